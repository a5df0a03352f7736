// Table creation screen: its rows, states, questions and the user's path to
// a new ledger table.
#include "MakeFixture.h"

#include "platform/Files.h"
#include "settings/ColumnStream.h"
#include "tables/DefinitionChecks.h"

#include <QFile>
#include <QScrollBar>

using maketest::kDb;
using maketest::MakeFixture;
using platform::DialogRecord;

namespace {

// The default field names of the seventeen rows in order; rows 15 and 16 hold the two BLOB
// columns.
const QStringList kDefaultNames = {"FIELDA", "FIELDB", "FIELDC", "FIELDD", "FIELDE", "FIELDF",
                                   "FIELDG", "FIELDH", "FIELDI", "FIELDJ", "FIELDK", "FIELDL",
                                   "FIELDM", "FIELDN", "FIELDO", "IMAGE",  "TEXT"};

class MakeScreen : public MakeFixture {
protected:
    void SetUp() override
    {
        MakeFixture::SetUp();
        // Every test starts with one user table, LEDGER, which gives the list an entry and the
        // duplicate-name check a name to hit.
        createLedger("LEDGER", {{"A001"}});
    }
};

TEST_F(MakeScreen, OpensWithoutDatabaseAsDesigned)
{
    // Opening from the menu hides the menu and sets CallerMode 1. The import path sets 2, and
    // closing resets it to 0.
    testsupport::Click(AddMainForm->btnMakeMain);
    TMakeSubForm *m = MakeSubForm;
    EXPECT_TRUE(m->isVisible());
    EXPECT_FALSE(AddMainForm->isVisible());
    EXPECT_EQ(m->CallerMode, 1);
    EXPECT_EQ(m->Caption(), QStringLiteral("ホタル録　テーブル作成画面"));
    EXPECT_EQ(QSize(m->ClientWidth(), m->ClientHeight()), QSize(794, 572));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(m->minimumSize(), m->maximumSize());

    EXPECT_EQ(m->PanelDBNameMake->height(), 76);
    EXPECT_EQ(m->PanelBtnMake->height(), 56);
    EXPECT_EQ(m->PanelLabelMake->height(), 25);
    EXPECT_EQ(m->PanelDBMake->height(), 95);
    EXPECT_EQ(m->PanelTableListMake->width(), 300);
    const struct { QPushButton *b; const char *caption; } buttons[] = {
        {m->btnNewTableMake, "新規に作成"}, {m->btnTableMake, "テーブル作成"}, {m->btnCloseMake, "画面を閉じる"}};
    for (const auto &b : buttons) {
        EXPECT_EQ(b.b->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(b.b->size(), QSize(110, 35));
        EXPECT_TRUE(b.b->font().bold());
    }
    EXPECT_EQ(m->ChbTableSetMake->text(), QStringLiteral("テーブル作成を確定する"));
    EXPECT_EQ(m->LabelInMake->text(), QStringLiteral("テーブル名入力"));
    EXPECT_EQ(m->LabelDBMake->text(), QStringLiteral("データベース選択"));
    EXPECT_EQ(m->LabelChaCodeMake->text(), QStringLiteral("文字コード選択"));
    EXPECT_EQ(m->LabelTableListMake->text(), QStringLiteral("登録されているテーブル名一覧"));
    EXPECT_EQ(m->LabelShowMake->text(), QStringLiteral("作成したテーブルを下記に表示します"));
    QStringList headings;
    for (const char *name : {"LabelFieldMake", "LabelCaptionMake", "LabelDataSizeMake", "LabelSizeMake",
                             "LabelScaleMake", "LabelNullMake", "LabelKeyMake"})
        if (auto *l = find<QLabel>(m->PanelLabelMake, QString::fromLatin1(name)))
            headings << l->text();
    EXPECT_EQ(headings, QStringList({"フィールド名入力", "Caption名入力", "データ型を選択する", "精度", "スケール",
                                     "Null値", "主キー"}));

    ASSERT_EQ(m->CombDBMake->count(), 1);
    EXPECT_EQ(m->CombDBMake->itemText(0), kDb);
    // Index -1 with a placeholder: the database is listed but not chosen, so no definition rows
    // exist yet.
    EXPECT_EQ(m->CombDBMake->currentIndex(), -1);
    EXPECT_EQ(m->CombDBMake->placeholderText(), QStringLiteral("データベース名を選択"));
    EXPECT_EQ(m->CombChaCodeMake->count(), 0);
    EXPECT_EQ(m->CombChaCodeMake->placeholderText(), QStringLiteral("文字コードを選択"));
    EXPECT_EQ(state(), kNoDatabase);
    EXPECT_EQ(m->btnTableListMake->text(), QStringLiteral("一覧表示"));
    EXPECT_FALSE(m->PanelTableListMake->isVisible());
    // Rows are built only when a database is picked, so both the array slot and a child lookup by
    // name find nothing.
    EXPECT_EQ(m->EditField[0], nullptr);
    EXPECT_EQ(m->findChild<QLineEdit *>(QStringLiteral("EditField0")), nullptr);
    EXPECT_FALSE(m->ClientDataSetMake->Active());
    EXPECT_TRUE(m->DBGridMake->ReadOnly());
    EXPECT_TRUE(m->SelectedDBName.isEmpty());

    // The hidden edit lies behind the top panel: nothing of it can be seen or clicked.
    EXPECT_TRUE(m->PanelDBNameMake->geometry().contains(m->DBEditMake->geometry()));
    EXPECT_NE(m->childAt(m->DBEditMake->geometry().center()), m->DBEditMake);
    // The hidden edit stays bound to the screen's data source; a later test reads which field it
    // was last pointed at.
    EXPECT_EQ(m->DBEditMake->dataSource(), m->DataSourceMake);

    // Closing the database list without a choice changes nothing.
    testsupport::DismissWithEscape(m->CombDBMake);
    EXPECT_EQ(m->EditField[0], nullptr);
    EXPECT_TRUE(m->SelectedDBName.isEmpty());

    // The title-bar close does nothing; the list and new-definition buttons
    // do nothing without a database.
    m->close();
    EXPECT_TRUE(m->isVisible());
    // Calling the handlers directly bypasses the disabled buttons, so this checks the handlers'
    // own no-database guard.
    m->btnTableListMakeClick();
    m->btnNewTableMakeClick();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(m->PanelTableListMake->isVisible());
}

TEST_F(MakeScreen, ChoosingTheDatabaseBuildsSeventeenLockedRows)
{
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    EXPECT_EQ(m->SelectedDBName, kDb);
    EXPECT_EQ(m->RowCount, 17);
    EXPECT_EQ(listed(m->ListBoxTableMake), QStringList{"LEDGER"});
    // 31 character sets and none chosen; entries 0, 13 and 30 are spot checks of the order.
    ASSERT_EQ(m->CombChaCodeMake->count(), 31);
    EXPECT_EQ(m->CombChaCodeMake->itemText(0), "ASCII");
    EXPECT_EQ(m->CombChaCodeMake->itemText(13), "SJIS_0208");
    EXPECT_EQ(m->CombChaCodeMake->itemText(30), "DOS865");
    EXPECT_EQ(m->CombChaCodeMake->currentIndex(), -1);
    EXPECT_EQ(state(), kEditing);

    // Every row offers the same fourteen entries: thirteen engine types followed by one entry that
    // is not a type.
    const QStringList typeList = {"BLOB", "BLOB SUB_TYPE 1", "INTEGER", "SMALLINT", "FLOAT",
                                  "DOUBLE PRECISION", "DECIMAL", "NUMERIC", "DATE", "TIME",
                                  "TIMESTAMP", "CHAR", "VARCHAR", "この行を削除したい"};
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        // Rows are 30 pixels apart starting at 12, so row 16 lies at 30*16+12 = 492, as checked
        // after the loop.
        const int top = 30 * i + 12;
        QLineEdit *field = m->EditField[i];
        ASSERT_TRUE(field && m->EditCaption[i] && m->CombDataSize[i] && m->EditSize[i] && m->EditScale[i]
                    && m->ChbNull[i] && m->ChbKey[i]);
        EXPECT_EQ(field->objectName(), QStringLiteral("EditField%1").arg(i));
        EXPECT_EQ(field->geometry(), QRect(15, top, 160, 24));
        EXPECT_EQ(field->text(), kDefaultNames[i]);
        EXPECT_TRUE(field->isEnabled());
        EXPECT_EQ(m->EditCaption[i]->geometry(), QRect(181, top, 135, 24));
        EXPECT_TRUE(m->EditCaption[i]->text().isEmpty());
        EXPECT_FALSE(m->EditCaption[i]->isEnabled());
        platform::ComboBox *type = m->CombDataSize[i];
        EXPECT_EQ(type->geometry(), QRect(322, top, 200, 24));
        EXPECT_TRUE(type->isEditable());
        EXPECT_EQ(type->placeholderText(), QStringLiteral("データ型選択"));
        QStringList items;
        for (int k = 0; k < type->count(); ++k)
            items << type->itemText(k);
        EXPECT_EQ(items, typeList);
        // Rows 15 and 16 default to the binary and text BLOB types, and every other row to
        // VARCHAR.
        EXPECT_EQ(type->currentText(), i == 15 ? "BLOB" : i == 16 ? "BLOB SUB_TYPE 1" : "VARCHAR");
        EXPECT_FALSE(type->isEnabled());
        EXPECT_EQ(m->EditSize[i]->geometry(), QRect(528, top, 40, 24));
        // Row 0 has size 60, rows 1 to 14 have 120, and the two BLOB rows have no size.
        EXPECT_EQ(m->EditSize[i]->text(), i == 0 ? "60" : i < 15 ? "120" : "");
        EXPECT_EQ(m->EditSize[i]->font().pointSize(), 12);
        EXPECT_FALSE(m->EditSize[i]->isEnabled());
        EXPECT_EQ(m->EditScale[i]->geometry(), QRect(590, top, 40, 24));
        EXPECT_TRUE(m->EditScale[i]->text().isEmpty());
        EXPECT_EQ(m->EditScale[i]->font().pointSize(), 12);
        EXPECT_FALSE(m->EditScale[i]->isEnabled());
        // Check boxes sit 6 pixels below their row's edits, which puts row 16's at 498.
        EXPECT_EQ(m->ChbNull[i]->geometry(), QRect(660, top + 6, 25, 17));
        EXPECT_TRUE(m->ChbNull[i]->text().isEmpty());
        EXPECT_TRUE(m->ChbNull[i]->isChecked());
        EXPECT_FALSE(m->ChbNull[i]->isEnabled());
        EXPECT_EQ(m->ChbKey[i]->geometry(), QRect(719, top + 6, 25, 17));
        EXPECT_FALSE(m->ChbKey[i]->isChecked());
        EXPECT_FALSE(m->ChbKey[i]->isEnabled());
        // Every cell of a row carries the row index as its tag.
        for (QWidget *cell : std::initializer_list<QWidget *>{field, m->EditCaption[i], type, m->EditSize[i],
                                                                m->EditScale[i], m->ChbNull[i], m->ChbKey[i]})
            EXPECT_EQ(platform::Tag(cell), i);
    }
    EXPECT_EQ(m->EditField[17], nullptr);
    EXPECT_EQ(m->EditField[16]->y(), 492);
    EXPECT_EQ(m->ChbNull[16]->y(), 498);

    // The last row lies below the visible area; the box scrolls to it.
    QScrollBar *bar = m->ScrollBoxMake->verticalScrollBar();
    // Seventeen 30-pixel rows exceed the box's height, so the vertical bar has a range and starts
    // at the top.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    m->ScrollBoxMake->ensureWidgetVisible(m->EditField[16]);
    EXPECT_GT(bar->value(), 0);
    EXPECT_FALSE(m->EditField[16]->visibleRegion().isEmpty());

    // Only the field name cells take input.
    testsupport::TypeText(m->EditCaption[3], "CAP");
    testsupport::TypeText(m->EditSize[3], "9");
    testsupport::Click(m->ChbNull[3]);
    EXPECT_TRUE(m->EditCaption[3]->text().isEmpty());
    EXPECT_EQ(m->EditSize[3]->text(), "120");
    EXPECT_TRUE(m->ChbNull[3]->isChecked());
    // renameField goes through the same keyboard path, showing that the name cell does accept it.
    renameField(3, "KIND");
    EXPECT_EQ(m->EditField[3]->text(), "KIND");
}

TEST_F(MakeScreen, TickingLocksTheDefinitionAndUntickingFreesIt)
{
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    typeTableName("NEWT");
    tick();
    EXPECT_EQ(state(), kConfirmed);
    EXPECT_FALSE(m->EditField[0]->isEnabled());
    // Input sent to locked cells after the tick must not change them.
    testsupport::TypeText(m->EditField[0], "X");
    testsupport::TypeText(m->EditTNMake, "X");
    EXPECT_EQ(m->EditField[0]->text(), "FIELDA");
    EXPECT_EQ(m->EditTNMake->text(), "NEWT");

    tick();
    // Unticking returns every control to kEditing and keeps the typed table name.
    EXPECT_EQ(state(), kEditing);
    EXPECT_TRUE(m->EditField[0]->isEnabled());
    EXPECT_EQ(m->EditTNMake->text(), "NEWT");
}

TEST_F(MakeScreen, ClosingTheDatabaseListAgainRestoresTheDefaults)
{
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    renameField(0, "NUMBER");
    renameField(16, "MEMO");
    typeTableName("NEWT");
    // Picking the same database again rebuilds the rows, which discards the renamed fields and the
    // typed table name.
    testsupport::PickWithMouse(m->CombDBMake, 0);
    EXPECT_EQ(m->EditField[0]->text(), "FIELDA");
    EXPECT_EQ(m->EditField[16]->text(), "TEXT");
    EXPECT_TRUE(m->EditTNMake->text().isEmpty());
    EXPECT_EQ(state(), kEditing);

    // Closing the list with Escape on the same entry does the same.
    renameField(5, "COLOUR");
    // With a database chosen, Escape also rebuilds the rows, unlike before a choice, and asks
    // nothing.
    testsupport::DismissWithEscape(m->CombDBMake);
    EXPECT_EQ(m->EditField[5]->text(), "FIELDF");
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(MakeScreen, CreatesTheLedgerWithOneBlankRecordAndItsSettingsFile)
{
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    renameField(1, "KIND");
    createTable("ABC");

    // Streaming the last dialog's text makes an unexpected message readable in the failure output.
    ASSERT_EQ(dialogs.size(), 1u) << lastDialog().text.toStdString();
    const DialogRecord &done = dialogs.back();
    EXPECT_EQ(done.kind, DialogRecord::Kind::Message);
    EXPECT_EQ(done.text, QStringLiteral("テーブルを作成しました。\n"
                                        "＜ 詳細 ＞\n"
                                        "1.文字コードは設定していません。\n"
                                        "2.「登録されているテーブル名一覧」に、作成した\n"
                                        "\u3000テーブル名を再登録しました。\n"
                                        "3.テーブル書式固定の為、各項目を強制設定しました。"));
    EXPECT_EQ(done.title, QStringLiteral("確認事項"));
    EXPECT_EQ(done.type, platform::MsgDlgType::Information);
    // Size and button position are recorded, so the message box's layout is part of the check.
    EXPECT_EQ(QSize(done.outerWidth, done.outerHeight), QSize(380, 200));
    ASSERT_EQ(done.buttons.size(), 1u);
    EXPECT_EQ(done.buttons[0].geometry.topLeft(), QPoint(150, 130));

    // The table as the database describes it.
    const QStringList columns = column(
        "SELECT TRIM(rf.RDB$FIELD_NAME) || ' ' || f.RDB$FIELD_TYPE || ' ' || COALESCE(f.RDB$FIELD_SUB_TYPE, 0)"
        " || ' ' || COALESCE(f.RDB$CHARACTER_LENGTH, 0) || ' ' || COALESCE(rf.RDB$NULL_FLAG, 0)"
        " || ' ' || COALESCE(CAST(rf.RDB$DEFAULT_SOURCE AS VARCHAR(100)), '-')"
        " FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE"
        " WHERE rf.RDB$RELATION_NAME = 'ABC' ORDER BY rf.RDB$FIELD_POSITION");
    QStringList expected;
    // The ternary gives KIND only for row 1 and length 60 only for row 0; for example, row 1
    // expects "KIND 37 0 120 0 DEFAULT '(空白)'".
    for (int i = 0; i < 15; ++i)
        expected << QStringLiteral("%1 37 0 %2 0 DEFAULT '(空白)'").arg(i == 1 ? "KIND" : kDefaultNames[i]).arg(i ? 120 : 60);
    // The two BLOB rows share one type and differ only in sub-type, with no length, no not-null
    // flag and no default.
    expected << "IMAGE 261 0 0 0 -" << "TEXT 261 1 0 0 -";
    EXPECT_EQ(columns, expected);
    // No index and no constraint, matching the key boxes that were left unticked.
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$RELATION_NAME = 'ABC'"), QStringList{"0"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$RELATION_NAME = 'ABC'"),
              QStringList{"0"});
    EXPECT_EQ(column("SELECT f.RDB$SEGMENT_LENGTH FROM RDB$RELATION_FIELDS rf JOIN RDB$FIELDS f"
                     " ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE WHERE rf.RDB$RELATION_NAME = 'ABC'"
                     " AND rf.RDB$FIELD_NAME = 'TEXT'"),
              QStringList{"1024"});

    // Exactly one record: fifteen "(空白)", no picture, no text.
    EXPECT_EQ(column("SELECT COUNT(*) FROM ABC"), QStringList{"1"});
    // The fifteen VARCHAR columns are joined with '|', so one expected string checks all of their
    // values at once.
    QStringList items = kDefaultNames.mid(0, 15);
    items[1] = "KIND";
    EXPECT_EQ(column("SELECT " + items.join(" || '|' || ") + " FROM ABC"),
              QStringList{QStringList(15, "(空白)").join('|')});
    // TRIM keeps any padding of the IIF result out of the comparison.
    EXPECT_EQ(column("SELECT TRIM(IIF(IMAGE IS NULL AND TEXT IS NULL, 'null', 'set')) FROM ABC"), QStringList{"null"});

    // Its settings file lists the seventeen fields, with nothing of their own.
    QFile file(settingsFolder() + "/ABC.dat");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Every saved column must lack its own caption and width; only the field names are recorded,
    // with the rename included.
    const platform::GridColumns saved = settings::ReadColumns(file.readAll());
    QStringList savedNames;
    for (const platform::GridColumn &c : saved) {
        savedNames << c.fieldName;
        EXPECT_FALSE(c.titleCaption.has_value());
        EXPECT_FALSE(c.width.has_value());
    }
    QStringList names = kDefaultNames;
    names[1] = "KIND";
    EXPECT_EQ(savedNames, names);

    // The screen: the list refreshed, the new table shown with its record,
    // the definition kept with its captions, ready for another name.
    EXPECT_EQ(listed(m->ListBoxTableMake), QStringList({"ABC", "LEDGER"}));
    EXPECT_EQ(state(), kEditing);
    EXPECT_TRUE(m->EditTNMake->text().isEmpty());
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(m->EditField[i]->text(), names[i]);
        // After creation each caption cell holds its field name.
        EXPECT_EQ(m->EditCaption[i]->text(), names[i]);
    }
    ASSERT_TRUE(m->ClientDataSetMake->Active());
    EXPECT_EQ(m->ClientDataSetMake->RecordCount(), 1);
    EXPECT_EQ(m->ClientDataSetMake->RecNo(), 1);
    // ChangeCount 0: the shown data set holds the committed record, not a pending edit.
    EXPECT_EQ(m->ClientDataSetMake->ChangeCount(), 0);
    EXPECT_EQ(m->ClientDataSetMake->displayText(0, 0), QStringLiteral("(空白)"));
    EXPECT_EQ(m->DBGridMake->ColumnCount(), 17);
    EXPECT_EQ(m->DBGridMake->TitleCaption(1), "KIND");
    EXPECT_EQ(m->DBGridMake->SelectedIndex(), 0);
    EXPECT_TRUE(m->DBGridMake->ReadOnly());

    // The same definition makes a second table under another name.
    createTable("ABD");
    EXPECT_EQ(lastDialog().title, QStringLiteral("確認事項"));
    EXPECT_EQ(tables(), QStringList({"ABC", "ABD", "LEDGER"}));
    EXPECT_EQ(column("SELECT COUNT(*) FROM ABD"), QStringList{"1"});
    EXPECT_EQ(listed(m->ListBoxTableMake), QStringList({"ABC", "ABD", "LEDGER"}));
    // The items were written through the hidden edit, the last one being item 15.
    EXPECT_EQ(m->DBEditMake->dataField(), "FIELDO");

    // Confirming again closes the shown table.
    ASSERT_TRUE(m->ClientDataSetMake->Active());
    // After creation the screen is unticked, so this tick confirms again and closes the table on
    // show.
    tick();
    EXPECT_FALSE(m->ClientDataSetMake->Active());
}

TEST_F(MakeScreen, FailedChecksReportUntickAndCreateNothing)
{
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    // Each case gives a table name, rows to rename, and the expected CheckResult: a code and two
    // row numbers.
    const struct {
        const char *what;
        QString table;
        std::vector<std::pair<int, QString>> fields;
        tables::CheckResult want;
    } cases[] = {
        {"empty table name", "", {}, {1, 0, 0}},
        {"table name in lower case", "abc", {}, {10, 0, 0}},
        {"table name in full-width capitals", "ＡＢＣ", {}, {10, 0, 0}},
        {"listed table", "LEDGER", {}, {2, 0, 0}},
        {"empty field name in row 3", "NEWT", {{3, ""}}, {3, 3, 0}},
        {"same name in rows 2 and 5", "NEWT", {{2, "SAME"}, {5, "SAME"}}, {4, 2, 5}},
        {"digits in rows 4 and 9", "NEWT", {{4, "FIELD1"}, {9, "X2"}}, {11, 9, 0}},
        {"empty name and a digit", "NEWT", {{3, ""}, {6, "F6"}}, {11, 6, 0}},
        {"empty table name and a duplicate", "", {{2, "SAME"}, {5, "SAME"}}, {4, 2, 5}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::cerr << "ITER " << c.what << " en=" << m->CombDBMake->isEnabled() << " act=" << m->isActiveWindow() << " popup=" << (QApplication::activePopupWidget() != nullptr) << " modal=" << (QApplication::activeModalWidget() != nullptr) << "\n";
        testsupport::PickWithMouse(m->CombDBMake, 0); // fresh default rows
        for (const auto &[row, name] : c.fields)
            renameField(row, name);
        // Cleared for every case, so the single-dialog assertion counts only this creation.
        dialogs.clear();
        createTable(c.table);
        EXPECT_EQ(m->CheckCode, c.want.code);
        ASSERT_EQ(dialogs.size(), 1u);
        // The expected message is built from the code and the current field names, tying the
        // screen's dialog to MessageForCheck's table of texts and layouts.
        const tables::CheckMessage want = tables::MessageForCheck(c.want, m->FieldNames());
        EXPECT_EQ(dialogs[0].text, want.text);
        EXPECT_EQ(dialogs[0].title, want.title);
        EXPECT_EQ(QSize(dialogs[0].outerWidth, dialogs[0].outerHeight), QSize(want.width, want.height));
        EXPECT_EQ(dialogs[0].buttons[0].geometry.topLeft(), QPoint(want.okLeft, want.okTop));
        EXPECT_EQ(int(dialogs[0].type), want.type);
        // A failed check unticks: the screen goes back to kEditing with the typed name kept and no
        // table made.
        EXPECT_EQ(state(), kEditing);
        EXPECT_EQ(m->EditTNMake->text(), c.table);
        EXPECT_EQ(tables(), QStringList{"LEDGER"});
    }

    // The guard for direct callers: nothing is checked without the tick.
    dialogs.clear();
    m->btnTableMakeCreateSet();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("テーブル作成を確定していません。\n"
                                              "＜ 詳細 ＞\n"
                                              "1.チェックボックス「テーブル作成を確定する」\n"
                                              "\u3000にチェックを入れてください。"));
    EXPECT_EQ(dialogs[0].title, QStringLiteral("確認事項"));
    // The same box layout as the success message: 380 by 200, with OK at 150,130.
    EXPECT_EQ(QSize(dialogs[0].outerWidth, dialogs[0].outerHeight), QSize(380, 200));
    EXPECT_EQ(dialogs[0].buttons[0].geometry.topLeft(), QPoint(150, 130));
}

TEST_F(MakeScreen, NamesTheDatabaseRefusesAreReportedAndTheScreenStaysConfirmed)
{
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    const struct {
        const char *what;
        QString table;
        std::vector<std::pair<int, QString>> fields;
        bool createMeanwhile;
        const char *named; // what the database's message points at
    } cases[] = {
        {"reserved word", "ORDER", {}, false, "ORDER"},
        {"longer than the engine allows", QString(64, 'L'), {}, false, "longer"},
        {"created meanwhile by someone else", "LATE", {}, true, "LATE already exists"},
        {"reserved field name", "GOOD", {{0, "SELECT"}}, false, "SELECT"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::PickWithMouse(m->CombDBMake, 0);
        for (const auto &[row, name] : c.fields)
            renameField(row, name);
        if (c.createMeanwhile)
            createLedger(c.table, {{"THEIRS"}});
        const QStringList before = tables();
        dialogs.clear();
        createTable(c.table);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].kind, DialogRecord::Kind::Exception);
        EXPECT_TRUE(dialogs[0].text.contains(QString::fromUtf8(c.named))) << dialogs[0].text.toStdString();
        EXPECT_EQ(dialogs[0].type, platform::MsgDlgType::Error);
        // Unlike a failed check, an engine refusal keeps the tick and the locked definition.
        EXPECT_EQ(state(), kConfirmed);
        EXPECT_EQ(m->EditTNMake->text(), c.table);
        EXPECT_EQ(tables(), before);
        if (c.createMeanwhile) {
            // The other table keeps its own record, so the refused creation left it untouched.
            EXPECT_EQ(column("SELECT FIELDA FROM LATE"), QStringList{"THEIRS"});
        }

        // Untick, correct the name, create.
        tick();
        EXPECT_EQ(state(), kEditing);
        // The reserved field name must be replaced too, or FIXED would be refused the same way.
        if (!c.fields.empty())
            renameField(0, "FIELDA");
        dialogs.clear();
        createTable("FIXED");
        EXPECT_EQ(lastDialog().title, QStringLiteral("確認事項"));
        EXPECT_TRUE(tables().contains("FIXED"));
        // Dropping FIXED lets the next case start from the same set of tables.
        exec("DROP TABLE FIXED");
    }
}

TEST_F(MakeScreen, NewDefinitionAsksFirst)
{
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    renameField(0, "NUMBER");
    typeTableName("NEWT");
    tick();

    testsupport::Click(m->btnNewTableMake); // answered No
    ASSERT_EQ(dialogs.size(), 1u);
    const DialogRecord &q = dialogs[0];
    EXPECT_EQ(q.text, QStringLiteral("新規にテーブルを作成します。\n"
                                     "＜ 詳細 ＞\n"
                                     "1.テーブル編集中の場合、全ての編集内容は破棄されます。\n"
                                     "2.破棄された内容は元に戻りません。\n"
                                     "本当によろしいですか？"));
    EXPECT_EQ(q.title, QStringLiteral("注意事項"));
    EXPECT_EQ(QSize(q.outerWidth, q.outerHeight), QSize(400, 190));
    ASSERT_EQ(q.buttons.size(), 2u);
    for (const auto &b : q.buttons) {
        EXPECT_EQ(b.geometry.top(), 115);
        EXPECT_EQ(b.caption, b.name == "Yes" ? QStringLiteral("はい") : QStringLiteral("いいえ"));
    }
    // Answering No leaves the tick, the renamed row and the locked state as they were.
    EXPECT_EQ(state(), kConfirmed);
    EXPECT_EQ(m->EditField[0]->text(), "NUMBER");

    // With Yes as the reply, the same button now discards the definition but keeps the chosen
    // database.
    answer(platform::mrYes);
    testsupport::Click(m->btnNewTableMake);
    EXPECT_EQ(state(), kEditing);
    EXPECT_EQ(m->EditField[0]->text(), "FIELDA");
    EXPECT_TRUE(m->EditTNMake->text().isEmpty());
    EXPECT_EQ(m->SelectedDBName, kDb);
    EXPECT_FALSE(m->ClientDataSetMake->Active());
    // Only one EditField0 after the reset: the old rows are removed, not left beside the new ones.
    EXPECT_EQ(m->findChildren<QLineEdit *>(QStringLiteral("EditField0")).size(), 1);

    // After a creation the grid is emptied too.
    createTable("ABC");
    ASSERT_TRUE(m->ClientDataSetMake->Active());
    answer(platform::mrYes);
    testsupport::Click(m->btnNewTableMake);
    EXPECT_FALSE(m->ClientDataSetMake->Active());
    // Captions filled in by the creation are cleared along with the rows.
    EXPECT_EQ(m->EditCaption[0]->text(), "");
}

TEST_F(MakeScreen, TableListButtonShowsAndHidesTheList)
{
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    const int fullWidth = m->ScrollBoxMake->viewport()->width();
    testsupport::Click(m->btnTableListMake);
    EXPECT_EQ(m->btnTableListMake->text(), QStringLiteral("一覧閉じる"));
    // The button's tag records the list's state, 1 when shown and 0 when hidden.
    EXPECT_EQ(platform::Tag(m->btnTableListMake), 1);
    EXPECT_TRUE(m->PanelTableListMake->isVisible());
    // The definition area narrows by the list and scrolls sideways.
    EXPECT_EQ(m->ScrollBoxMake->viewport()->width(), fullWidth - 300);
    EXPECT_GT(m->ScrollBoxMake->horizontalScrollBar()->maximum(), 0);
    m->ScrollBoxMake->ensureWidgetVisible(m->ChbKey[0]);
    EXPECT_FALSE(m->ChbKey[0]->visibleRegion().isEmpty());

    testsupport::Click(m->btnTableListMake);
    EXPECT_EQ(m->btnTableListMake->text(), QStringLiteral("一覧表示"));
    EXPECT_EQ(platform::Tag(m->btnTableListMake), 0);
    EXPECT_FALSE(m->PanelTableListMake->isVisible());

    // Every step that hides the list puts the caption back.
    testsupport::Click(m->btnTableListMake);
    // A create with an empty name fails the check and hides the list; picking the database again
    // does the same below.
    tick();
    testsupport::Click(m->btnTableMake); // empty name: message 1
    EXPECT_FALSE(m->PanelTableListMake->isVisible());
    EXPECT_EQ(m->btnTableListMake->text(), QStringLiteral("一覧表示"));
    testsupport::Click(m->btnTableListMake);
    testsupport::PickWithMouse(m->CombDBMake, 0);
    EXPECT_FALSE(m->PanelTableListMake->isVisible());
    EXPECT_EQ(m->btnTableListMake->text(), QStringLiteral("一覧表示"));
}

TEST_F(MakeScreen, CloseButtonAsksOnlyWhileConfirmed)
{
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    typeTableName("NEWT");
    tick();
    testsupport::Click(m->btnCloseMake); // answered No
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, QStringLiteral("テーブルを作成中です。\n作成を中止して画面を閉じますか？\n"));
    EXPECT_EQ(dialogs[0].title, QStringLiteral("注意事項"));
    EXPECT_EQ(QSize(dialogs[0].outerWidth, dialogs[0].outerHeight), QSize(300, 130));
    for (const auto &b : dialogs[0].buttons)
        EXPECT_EQ(b.geometry.top(), 60);
    EXPECT_TRUE(m->isVisible());
    EXPECT_EQ(state(), kConfirmed);

    answer(platform::mrCancel); // closed without an answer
    testsupport::Click(m->btnCloseMake);
    // A cancelled question counts as No: only Yes closes.
    EXPECT_TRUE(m->isVisible());

    answer(platform::mrYes);
    testsupport::Click(m->btnCloseMake);
    EXPECT_FALSE(m->isVisible());
    EXPECT_TRUE(AddMainForm->isVisible());
    // Closing clears the caller mode, removes the rows and empties the character sets, but the one
    // database entry stays listed.
    EXPECT_EQ(m->CallerMode, 0);
    EXPECT_EQ(m->EditField[0], nullptr);
    EXPECT_EQ(m->CombDBMake->count(), 1);
    EXPECT_EQ(m->CombDBMake->currentIndex(), -1);
    EXPECT_EQ(m->CombChaCodeMake->count(), 0);
    EXPECT_TRUE(m->SelectedDBName.isEmpty());

    // Unticked: closes at once, and opens again as new.
    openWithDatabase();
    renameField(0, "NUMBER");
    dialogs.clear();
    testsupport::Click(m->btnCloseMake);
    // Renamed fields alone ask nothing: without the tick the screen closes at once.
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(m->isVisible());
    EXPECT_TRUE(AddMainForm->isVisible());
    testsupport::Click(AddMainForm->btnMakeMain);
    EXPECT_EQ(state(), kNoDatabase);
    EXPECT_TRUE(m->EditTNMake->text().isEmpty());
}

TEST_F(MakeScreen, ImportDrivenModeCreatesAnEmptyTableAndCloses)
{
    TMakeSubForm *m = MakeSubForm;
    // What the import screen owns: its name box and table list.
    QLineEdit importName("IMPORTED");
    QListWidget importList;
    importList.addItem("LEDGER");

    // The import's own name check.
    const struct { const char *name; int code; } checks[] = {{"LEDGER", 2}, {"abc", 10}, {"", 1}, {"IMPORTED", 0}};
    for (const auto &c : checks) {
        importName.setText(QString::fromUtf8(c.name));
        // Reset before every call, so each code comes from that call alone.
        m->CheckCode = 0;
        m->SelectedDBName = kDb;
        m->InPortNewTableNameChecked(&importName, &importList);
        EXPECT_EQ(m->CheckCode, c.code) << c.name;
        // NewTableName takes the box's text whatever the outcome.
        EXPECT_EQ(m->NewTableName, importName.text());
    }
    // The check runs without showing the screen or any message.
    EXPECT_FALSE(m->isVisible());
    EXPECT_TRUE(dialogs.empty());

    AddMainForm->hide(); // the import screen is in front
    // Import mode shows the database only as placeholder text, takes the name from the import, and
    // locks every row.
    m->InPortModeSet(kDb, "IMPORTED", &importList);
    EXPECT_TRUE(m->isVisible());
    EXPECT_EQ(m->CallerMode, 2);
    EXPECT_EQ(state(), kImport);
    EXPECT_FALSE(m->CombChaCodeMake->isEnabled());
    EXPECT_EQ(m->EditTNMake->text(), "IMPORTED");
    EXPECT_EQ(m->CombDBMake->placeholderText(), kDb);
    EXPECT_EQ(m->CombDBMake->currentIndex(), -1);
    EXPECT_EQ(m->EditField[16]->text(), "TEXT");
    EXPECT_FALSE(m->EditField[0]->isEnabled());
    m->btnCloseMakeClick(); // does nothing in this mode
    EXPECT_TRUE(m->isVisible());

    // Called directly: import mode already has the tick set, so creation goes ahead without user
    // input.
    m->btnTableMakeCreateSet();
    ASSERT_EQ(dialogs.size(), 1u) << lastDialog().text.toStdString();
    EXPECT_EQ(dialogs[0].text, QStringLiteral("インポート用新規テーブルを作成しました。\n"
                                              "＜ 詳細 ＞\n"
                                              "1.文字コードは設定していません。\n"
                                              "2.「登録されているテーブル名一覧」に、作成した\n"
                                              "\u3000テーブル名を再登録しました。\n"
                                              "3.テーブル書式固定の為、各項目を強制設定しました。"));
    EXPECT_EQ(dialogs[0].title, QStringLiteral("確認事項"));
    EXPECT_EQ(QSize(dialogs[0].outerWidth, dialogs[0].outerHeight), QSize(380, 200));
    // No records, unlike the one blank record made on the menu path, yet all seventeen fields
    // exist.
    EXPECT_EQ(column("SELECT COUNT(*) FROM IMPORTED"), QStringList{"0"});
    EXPECT_EQ(column("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'IMPORTED'"),
              QStringList{"17"});
    // The new name goes into the import's list rather than the screen's own, sorted ahead of
    // LEDGER.
    EXPECT_EQ(listed(&importList), QStringList({"IMPORTED", "LEDGER"}));
    EXPECT_TRUE(platform::FileExists(settingsFolder() + "/IMPORTED.dat"));

    // Reset and hidden; the main menu stays hidden, also after the import's
    // second reset.
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(AddMainForm->isVisible());
    EXPECT_EQ(m->CallerMode, 0);
    EXPECT_EQ(m->EditField[0], nullptr);
    m->btnCloseClearCreateMake();
    EXPECT_FALSE(m->isVisible());
    EXPECT_FALSE(AddMainForm->isVisible());
    EXPECT_EQ(m->CombDBMake->count(), 1);
    EXPECT_EQ(state(), kNoDatabase);
}

TEST_F(MakeScreen, ImportDrivenRefusalReachesTheImport)
{
    TMakeSubForm *m = MakeSubForm;
    QListWidget importList;
    QLineEdit importName("LATE");
    m->CheckCode = 0;
    m->SelectedDBName = kDb;
    m->InPortNewTableNameChecked(&importName, &importList);
    ASSERT_EQ(m->CheckCode, 0);
    createLedger("LATE", {}); // came into being after the check
    m->InPortModeSet(kDb, "LATE", &importList);
    // In import mode the engine's refusal is thrown to the caller instead of shown, so no dialog
    // appears and the mode stays.
    EXPECT_THROW(m->btnTableMakeCreateSet(), platform::DatabaseError);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(state(), kImport);
    m->btnCloseClearCreateMake();
    EXPECT_FALSE(m->isVisible());
}

TEST_F(MakeScreen, ImportDrivenModeNeverCreatesUnderANameItsCheckRefused)
{
    TMakeSubForm *m = MakeSubForm;
    QListWidget importList;
    QLineEdit importName("lost_items");
    m->CheckCode = 0;
    m->SelectedDBName = kDb;
    m->InPortNewTableNameChecked(&importName, &importList);
    // "lost_items" is refused with code 10.
    ASSERT_EQ(m->CheckCode, 10);
    // An import that went on regardless.
    m->InPortModeSet(kDb, importName.text(), &importList);
    // Creation runs the name check again itself, so the refused name gives 10 and a message, the
    // tick is cleared and no table is made.
    m->btnTableMakeCreateSet();
    EXPECT_EQ(m->CheckCode, 10);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, tables::MessageForCheck({10, 0, 0}, {}).text);
    EXPECT_EQ(tables(), QStringList{"LEDGER"});
    EXPECT_FALSE(m->ChbTableSetMake->isChecked());
    m->btnCloseClearCreateMake();
    EXPECT_FALSE(m->isVisible());
    EXPECT_EQ(state(), kNoDatabase);
}

} // namespace
