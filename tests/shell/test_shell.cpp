/*
 * Drives the main menu form and the helpers it offers the other screens, inside AppFixture's
 * running forms and ledger database. Dialogs are recorded by the fixture rather than shown: tests
 * read them through lastDialog() and dialogs, and preset answers with answer(). The tests cover a
 * refused second start and a later clean one, the menu's layout and the way out to each screen and
 * back, listing and statement helpers, fixed-size message boxes, and re-centred button rows. They
 * also cover saving and reloading grid column settings per table, with damaged or oversized files
 * falling back to the 17 default columns. The last tests prepare data roots directly and check the
 * sample ledger's contents and how it displays.
 */
#include "AppFixture.h"
#include "TestDatabase.h"

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBGrid.h"
#include "records/RecordSubForm.h"
#include "search/SeaSubForm.h"
#include "settings/ColumnStream.h"
#include "settings/TableSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "shell/Setup.h"
#include "tables/LedgerLayout.h"
#include "tables/MakeSubForm.h"
#include "transfer/PortSubForm.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>

using platform::DialogRecord;

namespace {

// Adds nothing; the forms, database and dialog capture all come from AppFixture.
class ShellTest : public testsupport::AppFixture {};

// The fixture's running menu already holds the lock, so a second main form must refuse to start.
// Once all forms are destroyed, a new start must succeed without any message.
TEST_F(ShellTest, SecondStartIsRefusedAndALaterStartSucceeds)
{
    ASSERT_TRUE(QFile::exists(root() + "/R730TMMmutex999.ch"));
    {
        // Create() runs the start-up check; the refused copy is marked terminated and never
        // connects.
        TAddMainForm second;
        second.Create();
        EXPECT_TRUE(second.Terminated());
        EXPECT_FALSE(second.SQLConnectionMainMenu->connected());
        const DialogRecord &d = lastDialog();
        EXPECT_EQ(d.title, QStringLiteral("確認事項 000-101"));
        EXPECT_EQ(d.text, QStringLiteral("アプリケーション２重起動防止\nアプリケーションが２重起動しました。"));
        EXPECT_EQ(d.outerHeight, 130);
        EXPECT_EQ(d.outerWidth, 380);
        EXPECT_EQ(d.type, platform::MsgDlgType::Information);
        ASSERT_EQ(d.buttons.size(), 1u);
        EXPECT_EQ(d.buttons[0].geometry.topLeft(), QPoint(150, 60));
        // Centred on the desktop, although its window was never placed.
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        EXPECT_NEAR(d.position.x() + d.outerWidth / 2, centre.x(), 2);
        EXPECT_NEAR(d.position.y() + d.outerHeight / 2, centre.y(), 2);
    }
    // The first copy is undisturbed.
    QComboBox combo;
    // The first copy still lists tables; the fixture's database has none, so TableNo() is 0.
    AddMainForm->MainMenuSQLTableSearchSet(&combo, "ZodoTsumugiConnection");
    EXPECT_EQ(AddMainForm->TableNo(), 0);
    shell::DestroyAllForms();
    // The lock file stays on disk after the forms are destroyed. Only the lock on it is released,
    // which is why the next start succeeds.
    ASSERT_TRUE(QFile::exists(root() + "/R730TMMmutex999.ch"));
    dialogs.clear();
    ASSERT_TRUE(shell::CreateAllForms());
    EXPECT_FALSE(AddMainForm->Terminated());
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(ShellTest, MainMenuLooksAsDesigned)
{
    EXPECT_EQ(AddMainForm->Caption(), QStringLiteral("ホタル録　メニュー画面"));
    EXPECT_EQ(AddMainForm->Width(), 800);
    EXPECT_EQ(AddMainForm->Height(), 600);
    // Every menu button is 311 by 73 and takes no keyboard focus; only its caption and position
    // differ.
    const struct { const char *name; const char *caption; int left, top; } buttons[] = {
        {"btnRecordMain", "レコードを編集する", 48, 120}, {"btnDisTableMain", "テーブル設定登録", 400, 120},
        {"btnSeaMain", "検索してテーブル表示", 48, 208}, {"btnMakeMain", "テーブル作成", 400, 208},
        {"btnInEXportMain", "インポート　エクスポート", 226, 296}, {"btnAllEndMain", "終了する", 226, 384},
    };
    for (const auto &b : buttons) {
        auto *button = find<QPushButton>(AddMainForm, b.name);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(button->geometry(), QRect(b.left, b.top, 311, 73)) << b.name;
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(find<QLabel>(AddMainForm, "LabelCopyMain")->pos(), QPoint(210, 538));
}

TEST_F(ShellTest, EveryMenuButtonOpensItsScreenAndTheScreenReturns)
{
    // The screens are cast to platform::Form so one loop can open and close each of them.
    const struct { const char *button; platform::Form *screen; const char *close; const char *caption; } cases[] = {
        {"btnRecordMain", (platform::Form *)RecordSubForm, "btnCloseRecord", "ホタル録　レコード編集画面"},
        {"btnDisTableMain", (platform::Form *)TableSubForm, "btnCloseTable", "ホタル録　テーブル設定登録画面"},
        {"btnSeaMain", (platform::Form *)SeaSubForm, "btnCloseSea", "ホタル録　検索画面"},
        {"btnMakeMain", (platform::Form *)MakeSubForm, "btnCloseMake", "ホタル録　テーブル作成画面"},
        {"btnInEXportMain", (platform::Form *)PortSubForm, "btnClosePort", "ホタル録　インポート・エクスポート画面"},
    };
    for (const auto &c : cases) {
        AddMainForm->show();
        find<QPushButton>(AddMainForm, c.button)->click();
        EXPECT_TRUE(c.screen->isVisible()) << c.button;
        EXPECT_FALSE(AddMainForm->isVisible()) << c.button;
        EXPECT_EQ(c.screen->Caption(), QString::fromUtf8(c.caption));
        // MakeSubForm records being opened from the menu as CallerMode 1; the close button resets
        // it to 0, as the check after the loop shows.
        if (c.screen == MakeSubForm) { // opened from the menu, until its close resets it
            EXPECT_EQ(MakeSubForm->CallerMode, 1);
        }
        c.screen->close(); // the title-bar close does nothing
        EXPECT_TRUE(c.screen->isVisible()) << c.button;
        find<QPushButton>(c.screen, c.close)->click();
        EXPECT_FALSE(c.screen->isVisible()) << c.button;
        EXPECT_TRUE(AddMainForm->isVisible()) << c.button;
    }
    EXPECT_EQ(MakeSubForm->CallerMode, 0);
}

TEST_F(ShellTest, ClosingTheMenuEndsLikeTheEndButton)
{
    // Closing the window and pressing the end button both hide the menu. After the end button, the
    // main connection is closed.
    AddMainForm->show();
    AddMainForm->close();
    EXPECT_FALSE(AddMainForm->isVisible());
    AddMainForm->show();
    find<QPushButton>(AddMainForm, "btnAllEndMain")->click();
    EXPECT_FALSE(AddMainForm->isVisible());
    EXPECT_FALSE(AddMainForm->SQLConnectionMainMenu->connected());
}

// The listing helpers fill a control from the named connection and close the connection again each
// time, even when nothing was found.
TEST_F(ShellTest, ListingHelpersFillAndLeaveTheConnectionClosed)
{
    QComboBox combo;
    AddMainForm->MainMenuSQLTableSearchSet(&combo, "ZodoTsumugiConnection");
    EXPECT_EQ(combo.count(), 0);
    EXPECT_EQ(AddMainForm->TableNo(), 0);
    EXPECT_FALSE(AddMainForm->SQLConnectionMainMenu->connected());

    // The quoted name has a space in it. The expected order is not plain byte order: '"' sorts
    // before 'Z', yet ZETA is listed first.
    createLedger("\"lost items\"", {{"a1"}});
    createLedger("ZETA", {});
    AddMainForm->MainMenuSQLTableSearchSet(&combo, "ZodoTsumugiConnection");
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), "ZETA");
    EXPECT_EQ(combo.itemText(1), "\"lost items\"");
    EXPECT_FALSE(AddMainForm->SQLConnectionMainMenu->connected());

    QListWidget list;
    AddMainForm->MainMenuMakeSQLTableSearchSet(&list, "ZodoTsumugiConnection");
    EXPECT_EQ(list.count(), 2);
    EXPECT_TRUE(list.isEnabled());

    // The quoted name works after "SELECT * FROM " and reconnects on demand.
    platform::DataSetProvider provider;
    provider.setDataSet(AddMainForm->SQLDataSetMainMenu);
    platform::ClientDataSet cds;
    cds.setProvider(&provider);
    // The quoted name from the list is used verbatim in the statement and reopens the connection.
    // 17 fields is the ledger layout createLedger uses.
    AddMainForm->MainMenuSQLTableSet(&cds, "SELECT * FROM " + combo.itemText(1));
    EXPECT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.FieldCount(), 17);
    EXPECT_EQ(cds.Fields(0).AsString(), "a1");

    QComboBox databases;
    AddMainForm->MainMenuSQLDataSearchSet(&databases);
    // Called twice, the list still has two entries, so the helper replaces the contents rather
    // than adding to them.
    AddMainForm->MainMenuSQLDataSearchSet(&databases);
    EXPECT_EQ(databases.count(), 2);
    EXPECT_EQ(databases.itemText(1), "ZodoTsumugiConnection");
}

TEST_F(ShellTest, MoreThanAHundredTablesAreAllListed)
{
    // Names are zero-padded to three digits, T000 to T102; i = 7 gives "T007".
    for (int i = 0; i < 103; ++i)
        exec(QStringLiteral("CREATE TABLE T%1 (A VARCHAR(1))").arg(i, 3, 10, QLatin1Char('0')));
    QComboBox combo;
    AddMainForm->MainMenuSQLTableSearchSet(&combo, "ZodoTsumugiConnection");
    EXPECT_EQ(AddMainForm->TableNo(), 103);
    EXPECT_EQ(combo.count(), 103);
    EXPECT_EQ(combo.itemText(102), "T102");
}

TEST_F(ShellTest, StatementAndWriteBackHelpers)
{
    // The default holds ":x" inside a string literal. After the call no command text is left and
    // parameter checking is still on.
    AddMainForm->SQLUpDate("CREATE TABLE K (A VARCHAR(10) DEFAULT ':x')");
    EXPECT_TRUE(AddMainForm->SQLDataSetMainMenu->commandText().isEmpty());
    EXPECT_TRUE(AddMainForm->SQLDataSetMainMenu->paramCheck());

    platform::DataSetProvider provider;
    provider.setDataSet(AddMainForm->SQLDataSetMainMenu);
    platform::ClientDataSet cds;
    cds.setProvider(&provider);
    std::vector<tables::FieldDefinition> def = tables::DefaultDefinition();
    // Creates NEWT from the default definition and opens it through cds, again leaving the command
    // text empty.
    AddMainForm->MainMenuMakeFormTableMakeSet(&cds, tables::CreateTableStatement("NEWT", def), "NEWT");
    EXPECT_TRUE(cds.Active());
    EXPECT_EQ(cds.FieldCount(), 17);
    EXPECT_TRUE(AddMainForm->SQLDataSetMainMenu->commandText().isEmpty());

    // Only FIELDA is given, so FIELDB takes its column default '(空白)' and the concatenation reads
    // "first(空白)".
    cds.Append();
    cds.Fields(0).SetAsString("first");
    AddMainForm->MainMenuRecordFormImTableSaveEditSet(&cds, "NEWT");
    EXPECT_EQ(column("SELECT FIELDA || FIELDB FROM NEWT"), QStringList{QStringLiteral("first(空白)")});
    EXPECT_EQ(AddMainForm->SQLDataSetSubMainMenu->commandType(), platform::CommandType::Query);
    EXPECT_EQ(AddMainForm->SQLDataSetSubMainMenu->dbxCommandType(), "Dbx.SQL");
}

TEST_F(ShellTest, MessageHelpersForceTitleSizeAndButtons)
{
    // The numbers are height 200, width 380, button top 130 and button left 150, as the checks
    // below show: the outer size is 380×200 and the OK button sits at (150, 130).
    AddMainForm->MessOKButtonSet("一行目\n二行目", QStringLiteral("注意事項"), 200, 380, 130, 150,
                                 platform::MsgDlgType::Warning);
    DialogRecord d = lastDialog();
    EXPECT_EQ(d.text, QStringLiteral("一行目\n二行目"));
    EXPECT_EQ(d.title, QStringLiteral("注意事項"));
    EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), QSize(380, 200));
    EXPECT_EQ(d.type, platform::MsgDlgType::Warning);
    ASSERT_EQ(d.buttons.size(), 1u);
    EXPECT_EQ(d.buttons[0].name, "OK");
    EXPECT_EQ(d.buttons[0].caption, "OK");
    EXPECT_EQ(d.buttons[0].geometry.topLeft(), QPoint(150, 130));

    // A long text keeps the given size.
    AddMainForm->MessOKButtonSet(QString(400, QChar(0x3042)), "t", 130, 380, 60, 150, platform::MsgDlgType::Error);
    EXPECT_EQ(QSize(lastDialog().outerWidth, lastDialog().outerHeight), QSize(380, 130));

    // The preset answer for each round, with the number MessYesNoButtonSet must store through its
    // result pointer.
    const struct { int answer; int expected; } answersTable[] = {
        {platform::mrYes, 6}, {platform::mrNo, 7}, {platform::mrCancel, 2}};
    for (const auto &a : answersTable) {
        answer(a.answer);
        int result = -1;
        // Height 150, width 400, button row at 80. The Yes button is left of No, and both always
        // come as a Warning.
        AddMainForm->MessYesNoButtonSet("question", QStringLiteral("注意事項"), 150, 400, 80, &result);
        EXPECT_EQ(result, a.expected);
        d = lastDialog();
        EXPECT_EQ(d.type, platform::MsgDlgType::Warning);
        EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), QSize(400, 150));
        ASSERT_EQ(d.buttons.size(), 2u);
        EXPECT_EQ(d.buttons[0].name, "Yes");
        EXPECT_EQ(d.buttons[0].caption, QStringLiteral("はい"));
        EXPECT_EQ(d.buttons[0].geometry.top(), 80);
        EXPECT_EQ(d.buttons[1].name, "No");
        EXPECT_EQ(d.buttons[1].caption, QStringLiteral("いいえ"));
        EXPECT_EQ(d.buttons[1].geometry.top(), 80);
        EXPECT_LT(d.buttons[0].geometry.left(), d.buttons[1].geometry.left());
    }
}

TEST_F(ShellTest, ButtonRowsAreRecentredOnWideForms)
{
    platform::Form form;
    std::vector<QWidget *> w;
    for (int i = 0; i < 5; ++i) {
        w.push_back(new QWidget(&form));
        w.back()->setGeometry(7, 11, 10, 10);
    }
    using Call = std::function<void()>;
    // k is the width of the row being centred. On a form wider than the threshold, each widget's x
    // becomes (width − k) / 2 + offset and y is kept. For 1001 and k = 530 the base is 235, so
    // w[1] goes to 365. For k = 714, integer division gives 143, so w[0] goes to 578.
    const struct { Call call; int k; std::vector<int> offsets; } cases[] = {
        {[&] { AddMainForm->btnFormResize(&form, w[0], w[1], w[2], w[3]); }, 530, {0, 130, 290, 420}},
        {[&] { AddMainForm->btnFormResize3rd(&form, w[0], w[1]); }, 530, {343, 527}},
        {[&] { AddMainForm->btnFormResize9nd(&form, w[0], w[1]); }, 530, {343, 527}},
        {[&] { AddMainForm->btnFormResize6th(&form, w[0], w[1], w[2], w[3]); }, 630, {43, 193, 333, 573}},
        {[&] { AddMainForm->btnFormResize7th(&form, w[0], w[1], w[2], w[3], w[4]); }, 714, {435, 619, 15, 135, 315}},
        {[&] { AddMainForm->btnFormResize8th(&form, w[0], w[1], w[2], w[3], w[4]); }, 680, {20, 152, 310, 440, 590}},
    };
    for (const auto &c : cases) {
        form.SetClientSize(700, 500); // narrower than 800: nothing moves
        // Every widget goes back to (7, 11) before each call, so a case shows only its own moves.
        for (QWidget *x : w)
            x->move(7, 11);
        c.call();
        for (QWidget *x : w)
            EXPECT_EQ(x->pos(), QPoint(7, 11));
        form.SetClientSize(1001, 700);
        c.call();
        for (std::size_t i = 0; i < c.offsets.size(); ++i)
            EXPECT_EQ(w[i]->pos(), QPoint((1001 - c.k) / 2 + c.offsets[i], 11)) << c.k << " #" << i;
    }
    form.SetClientSize(500, 300);
    // A form smaller than the design is grown back to 800×600.
    AddMainForm->hwFormResize(&form);
    EXPECT_EQ(form.Width(), 800);
    EXPECT_EQ(form.Height(), 600);
}

// The edit is bound to the field. The label shows the given caption, or the field name when the
// caption is empty.
TEST_F(ShellTest, StatussSetRecordCaptionsTheLabel)
{
    platform::DataSource source;
    platform::DBEdit edit;
    QLabel label;
    AddMainForm->StatussSetRecord(&source, &edit, &label, "FIELDC", "");
    EXPECT_EQ(label.text(), "FIELDC");
    EXPECT_EQ(edit.dataField(), "FIELDC");
    AddMainForm->StatussSetRecord(&source, &edit, &label, "FIELDC", QStringLiteral("保管状態"));
    EXPECT_EQ(label.text(), QStringLiteral("保管状態"));
}

// A one-row LEDGER is opened through the main menu's data set into cds and shown in grid. file()
// gives the table's settings file in the settings folder.
class SettingsFileTest : public testsupport::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        createLedger("LEDGER", {{"x"}});
        provider.setDataSet(AddMainForm->SQLDataSetMainMenu);
        cds.setProvider(&provider);
        source.setDataSet(&cds);
        grid.setDataSource(&source);
        AddMainForm->MainMenuSQLTableSet(&cds, "SELECT * FROM LEDGER");
    }
    QString file(const QString &table = "LEDGER") const { return settingsFolder() + "/" + table + ".dat"; }
    platform::DataSetProvider provider;
    platform::ClientDataSet cds;
    platform::DataSource source;
    platform::DBGrid grid;
};

TEST_F(SettingsFileTest, SavedColumnsComeBackInEveryGrid)
{
    EXPECT_EQ(grid.ColumnCount(), 17);
    EXPECT_EQ(grid.TitleCaption(0), "FIELDA");
    platform::GridColumn c = grid.Column(0);
    c.titleCaption = QStringLiteral("管理番号");
    c.width = 150;
    c.alignment = platform::Alignment::Right;
    grid.SetColumn(0, c);
    // 17 is the column count handed to the save, matching the grid.
    AddMainForm->TableEmptyFileSaveMain(&grid, "LEDGER", 17, "ZodoTsumugiConnection");
    ASSERT_TRUE(QFile::exists(file()));

    platform::DBGrid other;
    other.setDataSource(&source);
    AddMainForm->ToFieldAfterCaptionMain(&other, "LEDGER", "ZodoTsumugiConnection");
    EXPECT_EQ(other.ColumnCount(), 17);
    EXPECT_EQ(other.TitleCaption(0), QStringLiteral("管理番号"));
    EXPECT_EQ(other.ColumnWidth(0), 150);
    EXPECT_EQ(other.Column(0).alignment, platform::Alignment::Right);
    EXPECT_EQ(other.TitleCaption(1), "FIELDB");
    // A width never set stays unset after saving and reloading, rather than being written as a
    // number.
    EXPECT_FALSE(other.Column(1).width.has_value());

    // A column naming a field the table lacks shows empty.
    other.SetColumns({platform::GridColumn{"NOSUCH", QStringLiteral("無い"), {}, {}, {}, false, true}});
    // The grid is rebuilt with a single column bound to a field the table lacks; its cell reads as
    // an empty string.
    EXPECT_EQ(other.model()->data(other.model()->index(0, 0)).toString(), "");
}

TEST_F(SettingsFileTest, MissingFolderIsReportedAndTheOldFileStays)
{
    // Without the connection's settings folder, the save is refused with a message. It marks the
    // table screen's caption-input button with tag 99 and does not create the folder.
    QDir(root() + "/R730TableNames/ELSEWHERE").removeRecursively();
    AddMainForm->TableEmptyFileSaveMain(&grid, "LEDGER", 17, "ELSEWHERE");
    const DialogRecord &d = lastDialog();
    EXPECT_EQ(d.text, QStringLiteral("テーブル設定情報を保存するディレクトリが見つかりません。\nテーブル設定作業を中断します。\n"));
    EXPECT_EQ(d.title, QStringLiteral("確認事項"));
    EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), QSize(410, 130));
    EXPECT_EQ(platform::Tag(TableSubForm->btnCaptionInputTable), 99);
    EXPECT_FALSE(QDir(root() + "/R730TableNames/ELSEWHERE").exists());

    // An existing file is left untouched by a refused save.
    QDir().mkpath(root() + "/R730TableNames/ELSEWHERE");
    // With the folder back, the save writes LEDGER.dat; its bytes are kept for comparison.
    AddMainForm->TableEmptyFileSaveMain(&grid, "LEDGER", 17, "ELSEWHERE");
    const QString path = root() + "/R730TableNames/ELSEWHERE/LEDGER.dat";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // The saved file is moved up to keep.dat before the folder is removed. The refused save that
    // follows must leave that file as it was.
    QDir(root() + "/R730TableNames/ELSEWHERE").rename("LEDGER.dat", "../keep.dat");
    QDir(root() + "/R730TableNames/ELSEWHERE").removeRecursively();
    AddMainForm->TableEmptyFileSaveMain(&grid, "LEDGER", 17, "ELSEWHERE");
    QFile kept(root() + "/R730TableNames/keep.dat");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);
}

TEST_F(SettingsFileTest, DamagedFilesAndBadNamesAreRefusedCleanly)
{
    AddMainForm->TableEmptyFileSaveMain(&grid, "LEDGER", 17, "ZodoTsumugiConnection");
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    // Half a good file, its first four bytes, a 20-byte fragment and plain text, each written in
    // turn over the table's settings file.
    const QByteArray damaged[] = {good.left(good.size() / 2), good.left(4), QByteArray("TPF0\x0fTColumnsWrapper", 20),
                                  QByteArray("garbage")};
    for (const QByteArray &bytes : damaged) {
        platform::WriteFileWhole(file(), bytes);
        dialogs.clear();
        // The grid is reduced to one column first, so a fallback to the 17 defaults is visible.
        grid.SetColumns({platform::GridColumn{"FIELDB", {}, {}, {}, {}, false, true}});
        // Guarded turns the thrown error into one recorded exception dialog, which must name the
        // settings file.
        platform::Guarded([&] { AddMainForm->ToFieldAfterCaptionMain(&grid, "LEDGER", "ZodoTsumugiConnection"); });
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].kind, DialogRecord::Kind::Exception);
        EXPECT_TRUE(dialogs[0].text.contains("LEDGER.dat"));
        EXPECT_EQ(grid.ColumnCount(), 17); // back to the default columns
    }
    // Names that cannot be a file name inside the folder, each refused with an exception.
    // Afterwards only LEDGER.dat remains in the folder.
    for (const QString &bad : {QStringLiteral("\"a/b\""), QStringLiteral("."), QStringLiteral("..")}) {
        dialogs.clear();
        platform::Guarded([&] { AddMainForm->TableEmptyFileSaveMain(&grid, bad, 17, "ZodoTsumugiConnection"); });
        ASSERT_EQ(dialogs.size(), 1u) << bad.toStdString();
        EXPECT_EQ(dialogs[0].kind, DialogRecord::Kind::Exception);
    }
    EXPECT_EQ(QDir(settingsFolder()).entryList(QDir::Files), QStringList{"LEDGER.dat"});
}

TEST_F(SettingsFileTest, OversizedFilesAreRefusedAndImpossibleNamesHaveNone)
{
    // More columns than any ledger can have: damaged, refused, defaults shown.
    for (const int count : {1000, 1001, 40000}) {
        SCOPED_TRACE(count);
        platform::GridColumns many(count, platform::GridColumn{"FIELDA", QStringLiteral("多"), {}, {}, 20, false, true});
        platform::WriteFileWhole(file(), settings::WriteColumns(many));
        dialogs.clear();
        AddMainForm->ToFieldAfterCaptionMain(&grid, "LEDGER", "ZodoTsumugiConnection");
        if (count <= 1000) {
            EXPECT_TRUE(dialogs.empty());
            EXPECT_EQ(grid.ColumnCount(), count);
        } else {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].kind, DialogRecord::Kind::Exception);
            EXPECT_TRUE(dialogs[0].text.contains("1000 columns"));
            EXPECT_EQ(grid.ColumnCount(), 17);
        }
    }
    // A quoted name holding "/" can have no file: default columns, silently.
    dialogs.clear();
    // Loading for such a name finds no file and shows the defaults without any message.
    AddMainForm->ToFieldAfterCaptionMain(&grid, "\"a/b\"", "ZodoTsumugiConnection");
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(grid.ColumnCount(), 17);
}

TEST(LedgerLayoutTest, DefaultStatementForABCIsExact)
{
    std::vector<tables::FieldDefinition> rows = tables::DefaultDefinition();
    // Fifteen text fields with the '(空白)' default, FIELDA 60 characters and the rest 120, then an
    // image BLOB and a text BLOB.
    const QString expected = QStringLiteral(
        "CREATE TABLE ABC (FIELDA VARCHAR(60) DEFAULT '(空白)' ,FIELDB VARCHAR(120) DEFAULT '(空白)' ,"
        "FIELDC VARCHAR(120) DEFAULT '(空白)' ,FIELDD VARCHAR(120) DEFAULT '(空白)' ,FIELDE VARCHAR(120) DEFAULT '(空白)' ,"
        "FIELDF VARCHAR(120) DEFAULT '(空白)' ,FIELDG VARCHAR(120) DEFAULT '(空白)' ,FIELDH VARCHAR(120) DEFAULT '(空白)' ,"
        "FIELDI VARCHAR(120) DEFAULT '(空白)' ,FIELDJ VARCHAR(120) DEFAULT '(空白)' ,FIELDK VARCHAR(120) DEFAULT '(空白)' ,"
        "FIELDL VARCHAR(120) DEFAULT '(空白)' ,FIELDM VARCHAR(120) DEFAULT '(空白)' ,FIELDN VARCHAR(120) DEFAULT '(空白)' ,"
        "FIELDO VARCHAR(120) DEFAULT '(空白)' ,IMAGE BLOB,TEXT BLOB SUB_TYPE 1 SEGMENT SIZE 1024 )");
    EXPECT_EQ(tables::CreateTableStatement("ABC", rows).toUtf8(), expected.toUtf8());
    EXPECT_EQ(rows[3].caption, "FIELDD"); // empty captions take the field name
}

// true also writes the sample ledger. Its settings file has 17 captioned columns, and its table
// has at least 30 rows, some images and texts, and exactly one '(空白)' in FIELDB. A second run must
// keep a row the user added.
TEST(SetupTest, FreshRootGetsTheSampleLedgerAndASecondRunChangesNothing)
{
    if (testsupport::OnTestServer())
        GTEST_SKIP() << "about the embedded database file setup creates; server databases are never created";
    QTemporaryDir dir;
    qputenv("HOTARU_ROOT", dir.path().toUtf8());
    qunsetenv("HOTARU_DATABASE");
    ASSERT_EQ(shell::PrepareDataRoot(true), QString());
    EXPECT_TRUE(QDir(dir.path() + "/R730TableNames/ZodoTsumugiConnection").exists());
    const QString settings = dir.path() + "/R730TableNames/ZodoTsumugiConnection/SAMPLE.dat";
    ASSERT_TRUE(QFile::exists(settings));
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const platform::GridColumns cols = settings::ReadColumns(f.readAll());
    ASSERT_EQ(cols.size(), 17u);
    EXPECT_EQ(cols[0].titleCaption, QStringLiteral("管理番号"));
    EXPECT_EQ(cols[14].titleCaption, QStringLiteral("発見日時"));

    platform::Connection c;
    c.params().database = dir.path() + "/R730DataBase/DEMOTSUMUGIKOBO.IB";
    c.params().roleName = "RoleName";
    EXPECT_EQ(c.fieldNames("SAMPLE"), (QStringList{"FIELDA", "FIELDB", "FIELDC", "FIELDD", "FIELDE", "FIELDF",
                                                   "FIELDG", "FIELDH", "FIELDI", "FIELDJ", "FIELDK", "FIELDL",
                                                   "FIELDM", "FIELDN", "FIELDO", "IMAGE", "TEXT"}));
    platform::Transaction tr(c, true);
    platform::Statement st(tr, "SELECT COUNT(*), COUNT(IMAGE), COUNT(TEXT), "
                               "SUM(IIF(FIELDB = '(空白)', 1, 0)) FROM SAMPLE");
    st.execute();
    ASSERT_TRUE(st.fetch());
    EXPECT_GE(st.value(0).toInt(), 30);
    EXPECT_GT(st.value(1).toInt(), 0);
    EXPECT_GT(st.value(2).toInt(), 0);
    EXPECT_EQ(st.value(3).toInt(), 1);
    tr.commit();
    c.executeImmediate("INSERT INTO SAMPLE (FIELDA) VALUES ('mine')");
    // The connection is closed before the second preparation and opened again after it to read the
    // result.
    c.close();
    ASSERT_EQ(shell::PrepareDataRoot(true), QString());
    c.open();
    platform::Transaction tr2(c, true);
    platform::Statement count(tr2, "SELECT COUNT(*) FROM SAMPLE WHERE FIELDA = 'mine'");
    count.execute();
    ASSERT_TRUE(count.fetch());
    // The added row is still there once, so the second run neither rebuilt the table nor inserted
    // the row again.
    EXPECT_EQ(count.value(0), "1");
    qunsetenv("HOTARU_ROOT");
}

// A grid is drawn as the screens draw it, on the sample with its saved columns. Every column must
// be at least as wide as its widest value and its caption.
TEST(SetupTest, TheSampleLedgerShowsEveryValueAndCaptionWhole)
{
    if (testsupport::OnTestServer())
        GTEST_SKIP() << "about the embedded database file setup creates";
    QTemporaryDir dir;
    qputenv("HOTARU_ROOT", dir.path().toUtf8());
    qunsetenv("HOTARU_DATABASE");
    ASSERT_EQ(shell::PrepareDataRoot(true), QString());
    QFile f(dir.path() + "/R730TableNames/ZodoTsumugiConnection/SAMPLE.dat");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));

    // A grid as the screens draw it, on the sample with its settings.
    platform::Connection connection;
    connection.params().database = dir.path() + "/R730DataBase/DEMOTSUMUGIKOBO.IB";
    platform::SQLDataSet sql(&connection);
    sql.setCommandText("SELECT * FROM SAMPLE");
    platform::DataSetProvider provider;
    provider.setDataSet(&sql);
    platform::ClientDataSet rows;
    rows.setProvider(&provider);
    platform::DataSource source;
    source.setDataSet(&rows);
    rows.Open();
    // The local subclass exists because sizeHintForColumn is protected in Qt's item views.
    struct Grid : platform::DBGrid {
        using platform::DBGrid::sizeHintForColumn; // what a cell's value needs, margins included
    } grid;
    grid.setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    grid.horizontalHeader()->setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16));
    grid.setDataSource(&source);
    grid.SetColumns(settings::ReadColumns(f.readAll()));
    // The grid is sized and shown so its rows are laid out; sizeHintForColumn measures the rows
    // the view shows.
    grid.resize(1200, 900);
    grid.show();
    ASSERT_EQ(grid.ColumnCount(), tables::kLedgerColumns);
    for (int c = 0; c < grid.ColumnCount(); ++c) {
        SCOPED_TRACE(grid.TitleCaption(c).toStdString());
        EXPECT_LE(grid.sizeHintForColumn(c), grid.columnWidth(c)) << "a value is cut";
        EXPECT_LE(grid.horizontalHeader()->sectionSizeHint(c), grid.columnWidth(c)) << "the caption is cut";
    }
    rows.Close();
    connection.close();
    qunsetenv("HOTARU_ROOT");
}

} // namespace
