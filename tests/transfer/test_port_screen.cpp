// The import/export screen driven as a user drives it: modes and their
// cascades, the export's checks, questions, files, reports and cancel.
#include "AppFixture.h"
#include "UserInput.h"

#include "platform/Files.h"
#include "platform/text/AnsiCodec.h"
#include "search/DetailExpSubForm.h"
#include "search/ImageTextSubForm.h"
#include "settings/ColumnStream.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "transfer/PortSubForm.h"
#include "transfer/ProgressWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QTabBar>
#include <QTest>
#include <QTimer>

namespace {

using testsupport::Click;
using testsupport::PickWithKeys;
using testsupport::PickWithMouse;
using testsupport::TypeText;

// Drives the import/export sub-form through simulated clicks, keyboard and mouse picks and typing,
// then checks widget states, the dialogs it raised and the files written under the data root.
// Every test starts from PortScreen::SetUp, which builds a five-row LEDGER table and opens the
// screen from the main form's button, so p points at a shown form. Dialogs are recorded in the
// fixture's dialogs list instead of being shown; answer() picks the reply given to the questions
// that follow, and onDialog runs as each dialog is recorded. Export tests call chooseTable first,
// because the export and row buttons only enable once a table's rows are loaded. The three strings
// below are the notices an export ends with: a refused range, a stopped run and a finished run.
const QString kRange = QStringLiteral("レコード数(行数)を指定する入力範囲が違っています。");
const QString kAborted = QStringLiteral("エクスポート作業を中断します。");
const QString kDone = QStringLiteral("エクスポート作業が全て終了しました。");

// Reads a whole file for byte-for-byte comparison. A file that fails to open records a failure
// naming the path, and the test goes on with the empty result readAll then gives.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Lists only files, hidden ones included and subfolders left out, sorted by name, so expected
// lists can be written in name order; a folder that does not exist gives an empty list.
QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Fixture for every test below: a fresh ledger table, the screen opened as a user opens it, and
// helpers that reach the export's states by the same clicks a user makes.
class PortScreen : public testsupport::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // A002 leaves its third item empty and adds a fourth, A003 puts a comma inside its second
        // item, and A004 and A005 give only two items; the export tests rely on these rows for
        // blanks and quoting.
        createLedger("LEDGER", {{"A001", "財布", "保管中"},
                                {"A002", "傘", "", "赤"},
                                {"A003", "鍵, 2本", "保管中"},
                                {"A004", "帽子"},
                                {"A005", "手袋"}});
        p = PortSubForm;
        Click(AddMainForm->btnInEXportMain);
        // An ASSERT in SetUp ends the test before its body runs, so no test body works on a screen
        // that failed to open.
        ASSERT_TRUE(p->isVisible());
    }

    QString exportFolder(const QString &table = "LEDGER") const
    {
        // For example, LEDGER gives root()/R730ExPortFile/ZodoTsumugiConnection/LEDGER: the data
        // root, a fixed folder, the database name the list offers, then the table name.
        return root() + "/R730ExPortFile/ZodoTsumugiConnection/" + table;
    }

    // Export mode with a table chosen, as a user gets there.
    void chooseTable(const QString &table = "LEDGER")
    {
        // Clicks the mode box only when it is unticked, because clicking a ticked box would leave
        // export mode; this lets a test call chooseTable again whether the last export left the
        // mode on or off.
        if (!p->ChbExPort->isChecked())
            Click(p->ChbExPort);
        // Index 0 is the only database the list offers; the table is then picked by name, which
        // loads its rows.
        PickWithMouse(p->CombDBExPort, 0);
        PickWithMouse(p->CombTNExPort, table);
        // Every later export step needs the loaded rows, so the test stops here if the pick did
        // not open the data set.
        ASSERT_TRUE(p->ClientDataSetPort->Active());
    }

    // The user brings a page to the front by its tab.
    void showPage(QWidget *sheet)
    {
        // Clicks the centre of the tab rather than setting the current index, so the page change
        // comes through the tab bar as a user's click does.
        QTabBar *tabs = p->PageControlPort->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(p->PageControlPort->indexOf(sheet)).center());
        ASSERT_EQ(p->PageControlPort->currentWidget(), sheet);
    }

    // Opens its own connection and transaction with the fixture's params and commits, so the write
    // happens apart from the screen's session; tests use it to play another user storing pictures
    // and texts. The bytes bind to the statement's first placeholder.
    void setBlob(const QString &sql, const QByteArray &bytes)
    {
        platform::Connection c;
        c.params() = params();
        c.open();
        platform::Transaction tr(c);
        platform::Statement st(tr, sql);
        st.bindBlob(0, bytes);
        st.execute();
        tr.commit();
    }

    void typeRange(const QString &start, const QString &end)
    {
        // Unticking and ticking again empties both boxes.
        if (p->ChbRecordAppPort->isChecked())
            Click(p->ChbRecordAppPort);
        // After this click the box is ticked with both edits empty, so the typed text replaces
        // whatever the previous range case left; an empty start or end then stays empty, which the
        // range cases use.
        Click(p->ChbRecordAppPort);
        TypeText(p->EditRecordStartPort, start);
        TypeText(p->EditRecordEndPort, end);
    }

    // Checks the shape shared by one-button information notices: the fixed title, a 380 × 120
    // outer size and the single button at (150, 50). A failed ASSERT on the button count returns
    // from this helper only, so the caller keeps running.
    static void expectNotice(const platform::DialogRecord &d, const QString &text)
    {
        EXPECT_EQ(d.text, text);
        EXPECT_EQ(d.title, QStringLiteral("確認事項"));
        EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), QSize(380, 120));
        ASSERT_EQ(d.buttons.size(), 1u);
        EXPECT_EQ(d.buttons[0].geometry.topLeft(), QPoint(150, 50));
        EXPECT_EQ(d.type, platform::MsgDlgType::Information);
    }

    // Set once in SetUp; every test reaches the screen's widgets through it.
    TPortSubForm *p = nullptr;
};

TEST_F(PortScreen, StartsIdleAsDesigned)
{
    // Opening the screen hides the main form that launched it, and a later test checks that
    // closing brings it back.
    EXPECT_FALSE(AddMainForm->isVisible());
    EXPECT_EQ(p->Caption(), QStringLiteral("ホタル録　インポート・エクスポート画面"));
    EXPECT_GE(p->Width(), 800);
    EXPECT_GE(p->Height(), 600);
    // Only the three mode boxes start enabled, each unticked and in bold.
    for (QCheckBox *mode : {p->ChbExPort, p->ChbInPort, p->ChbFormPort}) {
        EXPECT_TRUE(mode->isEnabled()) << mode->objectName().toStdString();
        EXPECT_FALSE(mode->isChecked());
        EXPECT_TRUE(mode->font().bold());
    }
    // Every choice box, edit and action button starts disabled until a mode is ticked.
    for (QWidget *w : std::initializer_list<QWidget *>{
             p->ChbInputPort, p->CombDBExPort, p->CombTNExPort, p->ChbCSVEXPort, p->ChbXMLExPort, p->EditChaPort,
             p->EditImagePort, p->EditTextPort, p->ChbRecordAppPort, p->EditRecordStartPort, p->EditRecordEndPort,
             p->CombDBInPort, p->ChbCSVInPort, p->ChbXMLInPort, p->EditTNPort, p->ChbCSVReadPort, p->ChbXMLReadPort,
             p->ChbFormSaveNamePort, p->EditFormSaveNamePort, p->ChbCSVExMoji1Port, p->CombCSVExMojiPort,
             p->ChbCSVInMoji1Port, p->CombCSVInMojiPort, p->ChbCSVReadMoji1Port, p->CombCSVReadMojiPort,
             p->ChbCSVSaveMoji1Port, p->CombCSVSaveMojiPort, p->btnExPort, p->btnInPort, p->btnChangePort,
             p->btnFirstPort, p->btnAlongPort, p->btnNextPort, p->btnLastPort})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The form's "ファイル名を入力" never shows.
    for (QLineEdit *e : {static_cast<QLineEdit *>(p->EditChaPort), static_cast<QLineEdit *>(p->EditImagePort),
                         static_cast<QLineEdit *>(p->EditTextPort), static_cast<QLineEdit *>(p->EditFormSaveNamePort)})
        EXPECT_TRUE(e->text().isEmpty());
    EXPECT_TRUE(p->btnClosePort->isEnabled());
    EXPECT_EQ(p->PageControlPort->currentWidget(), p->TabSheetExPort);
    // Panel and page heights and the table list width are fixed layout values.
    EXPECT_EQ(p->PageControlPort->height(), 295);
    EXPECT_EQ(p->PanelbtnPort->height(), 55);
    EXPECT_EQ(p->PanelAFLNPort->height(), 55);
    // The convert button belongs to the form itself, not to a page, and shares the export button's
    // height.
    EXPECT_EQ(p->btnChangePort->parentWidget(), p);
    EXPECT_EQ(p->btnChangePort->y(), p->btnExPort->y());
    EXPECT_EQ(p->PanelTableListPort->width(), 280);
    // Only the first and the seventeenth of the XML spreadsheet markers are pinned as anchors.
    EXPECT_EQ(p->PortXMLMarkers[0], "<Workbook xmlns=");
    EXPECT_EQ(p->PortXMLMarkers[16], "</WorksheetOptions>");
    // The grid lies on top of the working buffers.
    const QObjectList stack = p->PanelDBGridPort->children();
    // The last child is painted above its siblings, so the grid hides the buffers in the same
    // panel.
    EXPECT_EQ(stack.indexOf(p->DBGridPort), stack.size() - 1);
    // Buttons re-centred for the screen's width, as the resize helpers place them.
    const int base = (p->ClientWidth() - 530) / 2;
    // Worked example: with a ClientWidth of 830, base is (830 − 530) / 2 = 150, so btnFirstPort
    // sits at x 150 and btnLastPort at 570, and the close button at (830 − 630) / 2 + 573 = 673.
    EXPECT_EQ(p->btnFirstPort->x(), base);
    EXPECT_EQ(p->btnLastPort->x(), base + 420);
    EXPECT_EQ(p->btnClosePort->x(), (p->ClientWidth() - 630) / 2 + 573);
    p->close(); // the title-bar close does nothing
    EXPECT_TRUE(p->isVisible());
}

TEST_F(PortScreen, OneModeAtATimeAndPagesChangeNothing)
{
    // modes[i] lives on tab page i: export on 0, import on 1, conversion on 2.
    QCheckBox *const modes[] = {p->ChbExPort, p->ChbInPort, p->ChbFormPort};
    QTabBar *tabs = p->PageControlPort->tabBar();
    for (int page = 0; page < 3; ++page) {
        QCheckBox *mode = modes[page];
        SCOPED_TRACE(mode->objectName().toStdString());
        // The mode's page is brought to the front before its box is clicked.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        // Ticking one mode disables the other two, so at most one mode can be active.
        Click(mode);
        for (QCheckBox *other : modes) {
            EXPECT_EQ(other->isChecked(), other == mode);
            EXPECT_EQ(other->isEnabled(), other == mode);
        }
        // Looking at another page leaves the mode as it is.
        const int other = (page + 1) % 3;
        // (page + 1) % 3 wraps, so from the conversion page the loop looks at the export page.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(other).center());
        EXPECT_EQ(p->PageControlPort->currentIndex(), other);
        EXPECT_TRUE(mode->isChecked());
        EXPECT_FALSE(modes[other]->isEnabled());
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        // Unticking the same box restores all three boxes enabled and unticked, the state the next
        // round of the loop starts from.
        Click(mode);
        for (QCheckBox *other : modes) {
            EXPECT_FALSE(other->isChecked());
            EXPECT_TRUE(other->isEnabled());
        }
    }
    // None of these mode and page changes raises a dialog.
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(PortScreen, ExportModeCascades)
{
    Click(p->ChbExPort);
    EXPECT_TRUE(p->CombDBExPort->isEnabled());
    // One database entry but nothing selected yet: index −1 shows the placeholder until the user
    // picks.
    ASSERT_EQ(p->CombDBExPort->count(), 1);
    EXPECT_EQ(p->CombDBExPort->currentIndex(), -1);
    EXPECT_EQ(p->CombDBExPort->placeholderText(), QStringLiteral("データベース名を選択"));
    EXPECT_TRUE(p->ChbCSVEXPort->isEnabled());
    EXPECT_TRUE(p->ChbXMLExPort->isEnabled());
    // The name box opens only with the CSV format, so it stays disabled here.
    EXPECT_FALSE(p->ChbInputPort->isEnabled());

    // Closing a list without choosing changes nothing.
    testsupport::DismissWithEscape(p->CombDBExPort);
    // Escape on the database list leaves the table list unfilled.
    EXPECT_EQ(p->CombTNExPort->count(), 0);
    // A keyboard pick sets the database name and lists its single table, just as a mouse pick
    // does.
    PickWithKeys(p->CombDBExPort, 0);
    EXPECT_EQ(p->PortDataBaseName, QStringLiteral("ZodoTsumugiConnection"));
    ASSERT_EQ(p->CombTNExPort->count(), 1);
    // Escaping the table list neither loads rows nor opens the viewer forms.
    testsupport::DismissWithEscape(p->CombTNExPort);
    EXPECT_FALSE(p->ClientDataSetPort->Active());
    EXPECT_FALSE(ImageTextSubForm->isVisible());

    // The table pick builds a SELECT of every column, loads all five rows, sets the label and
    // shows both viewer forms.
    PickWithMouse(p->CombTNExPort, 0);
    EXPECT_EQ(p->PortSQLText, QStringLiteral("SELECT * FROM LEDGER"));
    EXPECT_EQ(p->ClientDataSetPort->RecordCount(), 5);
    EXPECT_EQ(p->LabelDBTNExPort->text(),
              QStringLiteral("選択したデータベース名： ZodoTsumugiConnection　　選択したテーブル名： LEDGER"));
    EXPECT_TRUE(ImageTextSubForm->isVisible());
    EXPECT_TRUE(DetailExpSubForm->isVisible());
    for (QPushButton *b : {p->btnExPort, p->btnFirstPort, p->btnAlongPort, p->btnNextPort, p->btnLastPort})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    // The viewers follow the screen's rows.
    EXPECT_EQ(DetailExpSubForm->ItemEdit(0)->text(), QStringLiteral("A001"));
    // From the last row, btnAlongPort gives RecNo 4; first then next lands on row 2, A002, whose
    // item 1 is 傘.
    Click(p->btnLastPort);
    EXPECT_EQ(DetailExpSubForm->ItemEdit(0)->text(), QStringLiteral("A005"));
    Click(p->btnAlongPort);
    EXPECT_EQ(p->ClientDataSetPort->RecNo(), 4);
    Click(p->btnFirstPort);
    Click(p->btnNextPort);
    EXPECT_EQ(DetailExpSubForm->ItemEdit(1)->text(), QStringLiteral("傘"));
    // The viewers' own buttons move this screen's rows, not the search screen's.
    Click(DetailExpSubForm->btnLastDetailExp);
    EXPECT_EQ(p->ClientDataSetPort->RecNo(), 5);
    Click(ImageTextSubForm->btnFirstImageText);
    EXPECT_EQ(p->ClientDataSetPort->RecNo(), 1);
    EXPECT_EQ(DetailExpSubForm->ItemEdit(0)->text(), QStringLiteral("A001"));
    EXPECT_TRUE(dialogs.empty());

    // The CSV format opens the name and range boxes; unticking it closes them again.
    Click(p->ChbCSVEXPort);
    // Ticking CSV enables the name and range boxes but not their edits, which wait for those
    // boxes.
    EXPECT_TRUE(p->ChbInputPort->isEnabled());
    EXPECT_TRUE(p->ChbRecordAppPort->isEnabled());
    EXPECT_FALSE(p->EditChaPort->isEnabled());
    Click(p->ChbInputPort);
    Click(p->ChbRecordAppPort);
    for (QWidget *w : std::initializer_list<QWidget *>{p->EditChaPort, p->EditImagePort, p->EditTextPort,
                                                       p->EditRecordStartPort, p->EditRecordEndPort})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    TypeText(p->EditChaPort, "name");
    // TypeText goes key by key, so the edit's filter sees each character.
    TypeText(p->EditRecordStartPort, "1a2");
    EXPECT_EQ(p->EditRecordStartPort->text(), QStringLiteral("12")); // digits only
    // XML is ticked before CSV is unticked to show that the CSV cascade leaves the XML box alone.
    Click(p->ChbXMLExPort);
    Click(p->ChbCSVEXPort);
    EXPECT_TRUE(p->ChbXMLExPort->isChecked()); // no handler of its own
    // Unticking CSV unticks and disables the name and range boxes and empties their edits, so no
    // old name or range carries over to the next tick.
    for (QCheckBox *c : {p->ChbInputPort, p->ChbRecordAppPort}) {
        EXPECT_FALSE(c->isChecked());
        EXPECT_FALSE(c->isEnabled());
    }
    for (QLineEdit *e : {static_cast<QLineEdit *>(p->EditChaPort), static_cast<QLineEdit *>(p->EditRecordStartPort)}) {
        EXPECT_TRUE(e->text().isEmpty());
        EXPECT_FALSE(e->isEnabled());
    }

    // Leaving the mode hides the viewers and empties the lists.
    Click(p->ChbExPort);
    // Leaving the mode also closes the data set and disables the export button.
    EXPECT_FALSE(ImageTextSubForm->isVisible());
    EXPECT_FALSE(DetailExpSubForm->isVisible());
    EXPECT_FALSE(p->ClientDataSetPort->Active());
    // The database list is emptied, so coming back to export mode needs a new pick.
    EXPECT_EQ(p->CombDBExPort->count(), 0);
    EXPECT_FALSE(p->ChbXMLExPort->isChecked());
    EXPECT_FALSE(p->btnExPort->isEnabled());
    EXPECT_EQ(p->LabelDBTNExPort->text(), QStringLiteral("ここには、現在表示しているテーブル名が表示されます"));
}

TEST_F(PortScreen, RangeCheckAndQuestions)
{
    chooseTable();
    // With no format ticked the export stops at its first check, before any range check or
    // question.
    Click(p->btnExPort);
    expectNotice(lastDialog(), QStringLiteral("保存ファイルの形式を選択していません。"));

    Click(p->ChbCSVEXPort);
    // Rows 1..5 exist. Accepted are 1..5 and 2..3; refused are equal ends (5..5), a reversed pair
    // (4..2), a start of 0, an end past the five rows (1..6), a blank side and an 11-digit start.
    const struct { const char *start, *end; bool ok; } ranges[] = {
        {"1", "5", true}, {"2", "3", true}, {"5", "5", false}, {"0", "3", false}, {"1", "6", false},
        {"4", "2", false}, {"", "3", false}, {"1", "", false}, {"99999999999", "3", false},
    };
    for (const auto &r : ranges) {
        SCOPED_TRACE(std::string(r.start) + ".." + r.end);
        typeRange(r.start, r.end);
        // Cleared after typing so that only the dialogs of this click are counted.
        dialogs.clear();
        Click(p->btnExPort);
        ASSERT_FALSE(dialogs.empty());
        // A refused range raises only the range notice, sets the range box's tag to 99 and locks
        // no choice.
        if (!r.ok) {
            ASSERT_EQ(dialogs.size(), 1u);
            expectNotice(dialogs[0], kRange);
            EXPECT_EQ(platform::Tag(p->ChbRecordAppPort), 99);
            EXPECT_TRUE(p->ChbCSVEXPort->isEnabled()); // nothing was locked
            continue;
        }
        // Accepted: the question comes; declining it unlocks the choices.
        ASSERT_EQ(dialogs.size(), 2u);
        // No answer was set, so the two-button question is not answered Yes and the stopped notice
        // follows; the range box stays ticked with its edits usable.
        EXPECT_EQ(dialogs[0].buttons.size(), 2u);
        expectNotice(dialogs[1], kAborted);
        EXPECT_TRUE(p->EditRecordStartPort->isEnabled());
        EXPECT_TRUE(p->ChbRecordAppPort->isChecked());
    }

    // The question's lines and size follow the formats ticked.
    const QString head = QStringLiteral("表示しているテーブルのエクスポートを開始します。\n＜確認事項＞\n選択した保存ファイル形式\n");
    const QString csv = QStringLiteral("CSV (コンマ区切り)で保存する。\n※画像マップとテキストマップのBLOB型は別ファイルで保存\n");
    const QString xml = QStringLiteral("XML（Excel保存ファイル）で保存する。\n※Excel2010およびExcel2007でサポートされている形式\n");
    const QString tail = QStringLiteral("\n保存先ディレクトリは強制設定されます。\n※レコード数が多いと処理に時間が掛かります。");
    // Unticking the range box empties the last refused range, so it no longer stops the export
    // before its question.
    Click(p->ChbRecordAppPort);
    // Height and button top grow with the format lines: one format gives 240 and 170, both give
    // 280 and 205, and the width stays 430.
    const struct { bool csv, xml; QString text; int height, top; } questions[] = {
        {true, false, head + csv + tail, 240, 170},
        {true, true, head + csv + xml + tail, 280, 205},
        {false, true, head + xml + tail, 240, 170},
    };
    for (const auto &q : questions) {
        // Clicks only the boxes that differ, so going from CSV to both to XML first ticks XML and
        // then unticks CSV.
        if (p->ChbCSVEXPort->isChecked() != q.csv)
            Click(p->ChbCSVEXPort);
        if (p->ChbXMLExPort->isChecked() != q.xml)
            Click(p->ChbXMLExPort);
        dialogs.clear();
        answer(platform::mrCancel); // closed without an answer: not a Yes
        Click(p->btnExPort);
        ASSERT_EQ(dialogs.size(), 2u);
        const platform::DialogRecord &d = dialogs[0];
        EXPECT_EQ(d.text, q.text);
        EXPECT_EQ(d.title, QStringLiteral("確認事項"));
        EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), QSize(430, q.height));
        for (const auto &b : d.buttons)
            EXPECT_EQ(b.geometry.top(), q.top) << b.name.toStdString();
        EXPECT_EQ(d.buttons[0].caption, QStringLiteral("はい"));
        EXPECT_EQ(d.buttons[1].caption, QStringLiteral("いいえ"));
        expectNotice(dialogs[1], kAborted);
        // After a declined question the choices stay: export mode, the table list and, with CSV
        // ticked, its name box.
        EXPECT_TRUE(p->ChbExPort->isChecked());
        EXPECT_TRUE(p->CombTNExPort->isEnabled());
        EXPECT_EQ(p->ChbInputPort->isEnabled(), q.csv);
    }
    // No question was answered Yes, so no export folder was ever made.
    EXPECT_FALSE(QDir(root() + "/R730ExPortFile").exists());
}

TEST_F(PortScreen, ExportWritesBothFormatsUnderTheDataRoot)
{
    // Captions from the table's settings file; the grid's column order rules.
    platform::GridColumns columns;
    // 17 columns, FIELDA to FIELDO then IMAGE and TEXT; only the first two get captions, so the
    // CSV header falls back to field names from FIELDC on.
    for (int i = 0; i < 17; ++i)
        columns.push_back({i < 15 ? QStringLiteral("FIELD") + QChar('A' + i) : i == 15 ? "IMAGE" : "TEXT"});
    columns[0].titleCaption = QStringLiteral("管理番号");
    columns[1].titleCaption = QStringLiteral("種類");
    // Written before the table is chosen, so the export reads these captions.
    platform::WriteFileWhole(settingsFolder() + "/LEDGER.dat", settings::WriteColumns(columns));
    // A003 gets a picture, A002 a text with a newline, and A003's FIELDO a date text.
    setBlob("UPDATE LEDGER SET IMAGE = ? WHERE FIELDA = 'A003'", "BM-stored-bitmap");
    setBlob("UPDATE LEDGER SET TEXT = ? WHERE FIELDA = 'A002'", "赤い傘\n柄が長い");
    exec("UPDATE LEDGER SET FIELDO = '2026/12/16 10:30' WHERE FIELDA = 'A003'");

    chooseTable();
    Click(p->ChbCSVEXPort);
    Click(p->ChbXMLExPort);
    // The range 2..3 limits the CSV to the second and third rows, A002 and A003.
    Click(p->ChbRecordAppPort);
    TypeText(p->EditRecordStartPort, "2");
    TypeText(p->EditRecordEndPort, "3");
    // Yes lets the export run, so the dialogs are the question and then the finished notice.
    answer(platform::mrYes);
    Click(p->btnExPort);
    ASSERT_EQ(dialogs.size(), 2u);
    expectNotice(dialogs[1], kDone);

    const QString folder = exportFolder();
    // One file per format with fixed names built from the table: TABLE_Character.csv and
    // TABLE_SHIFTJIS.xml.
    EXPECT_EQ(filesIn(folder), QStringList({"LEDGER_Character.csv", "LEDGER_SHIFTJIS.xml"}));
    // Eleven (空白) items follow the given ones in each row; the item holding a comma and the date
    // are quoted, and lines end in CRLF in the ANSI code page.
    const QString blanks = QStringLiteral(",(空白)").repeated(11);
    EXPECT_EQ(readBytes(folder + "/LEDGER_Character.csv"),
              platform::toAnsi(QStringLiteral("管理番号,種類,FIELDC,FIELDD,FIELDE,FIELDF,FIELDG,FIELDH,FIELDI,"
                                              "FIELDJ,FIELDK,FIELDL,FIELDM,FIELDN,FIELDO\r\n")
                               + "A002,傘,　,赤" + blanks + "\r\n"
                               + "A003,\"鍵, 2本\",保管中" + blanks + ",\"2026/12/16 10:30\"\r\n"));
    const QString xml = platform::fromAnsi(readBytes(folder + "/LEDGER_SHIFTJIS.xml"));
    // The range limits only the CSV: the XML holds the caption row plus all five rows.
    EXPECT_EQ(xml.count("    <LEDGER>"), 6); // captions and all five rows
    EXPECT_TRUE(xml.contains("        <FIELDA>管理番号</FIELDA>\r\n"));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"shift_jis\"?>\r\n"));
    EXPECT_TRUE(xml.endsWith("</ZodoTsumugiConnection>\r\n"));
    // Side files are named by table and row number: A003's picture is written byte for byte as
    // Image3.jpg, and texts exist for both rows in range, the newline becoming CRLF with a CRLF
    // added at the end.
    EXPECT_EQ(filesIn(folder + "/Image"), QStringList({"LEDGER_Image3.jpg"}));
    EXPECT_EQ(readBytes(folder + "/Image/LEDGER_Image3.jpg"), "BM-stored-bitmap");
    EXPECT_EQ(filesIn(folder + "/Text"), QStringList({"LEDGER_Text2.txt", "LEDGER_Text3.txt"}));
    EXPECT_EQ(readBytes(folder + "/Text/LEDGER_Text2.txt"), platform::toAnsi("赤い傘\r\n柄が長い\r\n"));
    // The XML format fills its own XMLImage and XMLText folders with the same file names.
    EXPECT_EQ(filesIn(folder + "/XMLImage"), QStringList({"LEDGER_Image3.jpg"}));
    EXPECT_EQ(filesIn(folder + "/XMLText"), QStringList({"LEDGER_Text2.txt", "LEDGER_Text3.txt"}));
    // After both formats, PortSavePath names the XML file.
    EXPECT_EQ(p->PortSavePath, folder + "/LEDGER_SHIFTJIS.xml");

    // A finished export leaves the screen idle.
    EXPECT_FALSE(p->ChbExPort->isChecked());
    // A finished run unticks export mode and re-enables all the modes, closing the data set and
    // the viewers.
    EXPECT_TRUE(p->ChbExPort->isEnabled());
    EXPECT_TRUE(p->ChbInPort->isEnabled());
    EXPECT_FALSE(p->ChbCSVEXPort->isEnabled());
    EXPECT_FALSE(p->ClientDataSetPort->Active());
    EXPECT_FALSE(ImageTextSubForm->isVisible());

    // Exporting again with typed names overwrites nothing but what it names.
    chooseTable();
    // The second run exports CSV only, with no range and the name book typed for the character
    // file.
    Click(p->ChbCSVEXPort);
    Click(p->ChbInputPort);
    TypeText(p->EditChaPort, "book");
    answer(platform::mrYes);
    Click(p->btnExPort);
    // The typed name gives book.csv, and the first run's files stay.
    EXPECT_EQ(filesIn(folder), QStringList({"LEDGER_Character.csv", "LEDGER_SHIFTJIS.xml", "book.csv"}));
    // Without a range all five rows get a text file, so Text now holds five.
    EXPECT_EQ(filesIn(folder + "/Text").size(), 5);
}

// Another user works on the table while it is on show: the export writes
// the rows on show with their own pictures and texts, or, once one of them
// was changed, nothing, and says so.
TEST_F(PortScreen, ExportWritesTheRowsOnShowOrNothingWhenAnotherUserChangedThem)
{
    // With A002 gone, four rows remain.
    exec("DELETE FROM LEDGER WHERE FIELDA = 'A002'");
    column("SELECT COUNT(*) FROM LEDGER"); // lets the engine collect it
    // Each picture's bytes name its row, so a file's contents show which row it came from.
    for (const char *row : {"A001", "A003", "A004", "A005"})
        setBlob(QStringLiteral("UPDATE LEDGER SET IMAGE = ? WHERE FIELDA = '%1'").arg(row), QByteArray("BM-") + row);
    const QString folder = exportFolder();
    // Lists each file in Image as "name: bytes", in name order.
    const auto images = [&] {
        QStringList out;
        for (const QString &name : filesIn(folder + "/Image"))
            out << name + ": " + QString::fromLatin1(readBytes(folder + "/Image/" + name));
        return out;
    };
    // The table is chosen before the insert, so the four rows are the ones on show.
    chooseTable();
    // Another user's new item takes the place the deleted one freed.
    exec("INSERT INTO LEDGER (FIELDA) VALUES ('B999')");
    // B999's picture is stored after the screen loaded its rows.
    setBlob("UPDATE LEDGER SET IMAGE = ? WHERE FIELDA = 'B999'", "BM-B999");
    Click(p->ChbCSVEXPort);
    answer(platform::mrYes);
    Click(p->btnExPort);
    ASSERT_EQ(dialogs.size(), 2u);
    expectNotice(dialogs[1], kDone);
    const QStringList rows = platform::fromAnsi(readBytes(folder + "/LEDGER_Character.csv")).split("\r\n");
    ASSERT_EQ(rows.size(), 6); // captions, four rows, the end of the last line
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rows[i + 1].startsWith(QStringList({"A001", "A003", "A004", "A005"})[i])) << rows[i + 1].toStdString();
    // Picture files are numbered by position on show, 1 to 4, and each holds its own row's picture
    // even though B999 was added in between.
    const QStringList written = {"LEDGER_Image1.jpg: BM-A001", "LEDGER_Image2.jpg: BM-A003",
                                 "LEDGER_Image3.jpg: BM-A004", "LEDGER_Image4.jpg: BM-A005"};
    EXPECT_EQ(images(), written);

    // Another user stores a new picture for a row on show: refused, the files
    // stay as they were, the screen and its choices stay for another try.
    chooseTable();
    Click(p->ChbCSVEXPort);
    // This change comes after the table is chosen and before the export, so a row on show no
    // longer matches the stored one.
    setBlob("UPDATE LEDGER SET IMAGE = ? WHERE FIELDA = 'A004'", "BM-A004-new");
    dialogs.clear();
    answer(platform::mrYes);
    Click(p->btnExPort);
    ASSERT_EQ(dialogs.size(), 2u);
    const platform::DialogRecord &refusal = dialogs[1];
    EXPECT_EQ(refusal.text, QStringLiteral("他のユーザーがテーブルを変更しました。\n"
                                           "テーブルを選択し直してから、エクスポートしてください。"));
    EXPECT_EQ(refusal.title, QStringLiteral("注意事項 003-511"));
    EXPECT_EQ(refusal.type, platform::MsgDlgType::Warning);
    EXPECT_EQ(QSize(refusal.outerWidth, refusal.outerHeight), QSize(460, 138));
    EXPECT_EQ(refusal.buttons[0].geometry.topLeft(), QPoint(190, 68));
    EXPECT_EQ(images(), written);
    // Only the character file is in the folder, since no run in this test ticked XML.
    EXPECT_EQ(filesIn(folder), QStringList({"LEDGER_Character.csv"}));
    EXPECT_TRUE(p->ChbExPort->isChecked());
    EXPECT_TRUE(p->ChbCSVEXPort->isEnabled() && p->ChbCSVEXPort->isChecked());
    EXPECT_TRUE(p->CombTNExPort->isEnabled());
    // The data set still holds what the second pick loaded: the four rows plus B999.
    EXPECT_EQ(p->ClientDataSetPort->RecordCount(), 5);

    // Chosen again, the table shows as it is now, and the export writes it.
    PickWithMouse(p->CombTNExPort, "LEDGER");
    // After the same table is picked again, the reloaded rows export without refusal.
    dialogs.clear();
    answer(platform::mrYes);
    Click(p->btnExPort);
    ASSERT_EQ(dialogs.size(), 2u);
    expectNotice(dialogs[1], kDone);
    const QString now = images().join('\n');
    // Five picture files now, among them A004's new picture and B999's.
    EXPECT_EQ(images().size(), 5);
    EXPECT_TRUE(now.contains(": BM-A004-new") && now.contains(": BM-B999")) << now.toStdString();
}

TEST_F(PortScreen, RefusedNamesAndLostCharactersAreReported)
{
    // A typed name that would leave the folder: refused, nothing written, nothing locked.
    chooseTable();
    Click(p->ChbCSVEXPort);
    Click(p->ChbInputPort);
    // A name with parent-folder steps is typed in the image name box.
    TypeText(p->EditImagePort, "../../outside");
    Click(p->btnExPort);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(lastDialog().text, QStringLiteral("保存ファイル名に使えない名前です。\n「../../outside」\n"
                                                "「/」「\\」を含む名前、「.」「..」、\n長すぎる名前は使えません。"));
    // The four-line notice is 120 + 3 × 18 = 174 high, 18 for each line beyond the first.
    EXPECT_EQ(lastDialog().outerHeight, 120 + 3 * 18);
    EXPECT_EQ(lastDialog().title, QStringLiteral("確認事項"));
    EXPECT_TRUE(p->EditImagePort->isEnabled());
    EXPECT_FALSE(QDir(root() + "/R730ExPortFile").exists());
    // Leaving export mode empties the lists, so the next chooseTable reads them again and finds
    // the new table.
    Click(p->ChbExPort);

    // A table name that is no XML element name: refused for the XML format only.
    createLedger("\"Mixed\"", {{"M1"}});
    // The table name keeps its quotes, which the file and folder names later carry too.
    chooseTable("\"Mixed\"");
    Click(p->ChbXMLExPort);
    dialogs.clear();
    // No question comes, because the XML name check stops the export first.
    Click(p->btnExPort);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(lastDialog().text,
              QStringLiteral("テーブル名がXMLの要素名に使えません。\n「\"Mixed\"」\nXML形式では保存出来ません。"));
    // With XML unticked and CSV ticked the same table exports under the quoted name.
    Click(p->ChbXMLExPort);
    Click(p->ChbCSVEXPort);
    answer(platform::mrYes);
    Click(p->btnExPort);
    EXPECT_EQ(lastDialog().text, kDone);
    EXPECT_TRUE(QFile::exists(exportFolder("\"Mixed\"") + "/\"Mixed\"_Character.csv"));

    // Characters Windows-31J cannot hold: written as "?" and reported by row and item.
    exec(QString::fromUtf8("UPDATE LEDGER SET FIELDD = '森鷗外' WHERE FIELDA = 'A004'"));
    // A004 is the fourth row on show, which the report below names.
    chooseTable();
    Click(p->ChbCSVEXPort);
    dialogs.clear();
    answer(platform::mrYes);
    Click(p->btnExPort);
    // Three dialogs: the question, the report of lost characters, then the finished notice.
    ASSERT_EQ(dialogs.size(), 3u);
    const platform::DialogRecord &report = dialogs[1];
    EXPECT_EQ(report.title, QStringLiteral("注意事項"));
    EXPECT_EQ(report.type, platform::MsgDlgType::Warning);
    // The report counts one lost character and names its first place by row on show and column
    // name.
    EXPECT_EQ(report.text, QStringLiteral("シフトJISで表せない文字が 1 文字ありました。\n"
                                          "該当する文字は「?」に置き換えて保存しました。\n最初の箇所：\n"
                                          "　4 行目「FIELDD」"));
    // The button moves down past the report's extra lines, lower than 50 + 3 × 14.
    EXPECT_GT(report.buttons[0].geometry.top(), 50 + 3 * 14);
    EXPECT_EQ(dialogs[2].text, kDone);
    // The lost character is written as ? while the characters around it are kept.
    EXPECT_TRUE(platform::fromAnsi(readBytes(exportFolder() + "/LEDGER_Character.csv")).contains("森?外"));
}

TEST_F(PortScreen, CancelFromTheProgressWindowRemovesWhatThisRunWrote)
{
    // ShowAfterMs 0 shows the progress window at once; the guard puts 1000 back however the test
    // ends.
    transfer::ProgressWindow::ShowAfterMs = 0;
    const auto restore = qScopeGuard([] { transfer::ProgressWindow::ShowAfterMs = 1000; });
    chooseTable();
    Click(p->ChbCSVEXPort);
    Click(p->ChbXMLExPort);

    // The user presses the window's cancel button as soon as it shows.
    bool seen = false;
    const auto pressCancel = [&] {
        // The label carries the total as "/ 5 行", and the window is modal.
        testsupport::CancelWhenProgressShows(p, [&](QProgressDialog *dialog) {
        seen = true;
        EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("/ 5 行")));
        EXPECT_TRUE(dialog->isModal());
        });
    };
    pressCancel();
    // The window is gone before the message says the export stopped.
    bool windowBehindMessage = false;
    // Runs as each dialog is recorded and notes whether the progress window still exists at that
    // moment.
    onDialog = [&](const platform::DialogRecord &) {
        windowBehindMessage = windowBehindMessage || p->findChild<QProgressDialog *>(QStringLiteral("ProgressWindow"));
    };
    answer(platform::mrYes);
    Click(p->btnExPort);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(windowBehindMessage);
    ASSERT_EQ(dialogs.size(), 2u);
    expectNotice(dialogs[1], kAborted);
    // The cancelled run left no export folder behind, not even the top one.
    EXPECT_FALSE(QDir(root() + "/R730ExPortFile").exists());
    // The choices stay for another try.
    EXPECT_TRUE(p->ChbExPort->isChecked());
    EXPECT_TRUE(p->ChbCSVEXPort->isEnabled() && p->ChbCSVEXPort->isChecked());
    EXPECT_TRUE(p->CombTNExPort->isEnabled());
    // The progress window is no longer a child of the screen, not just hidden.
    EXPECT_FALSE(p->findChild<QProgressDialog *>(QStringLiteral("ProgressWindow")));
}

TEST_F(PortScreen, TheProgressWindowIsGoneBeforeTheClosingMessage)
{
    transfer::ProgressWindow::ShowAfterMs = 0;
    const auto restore = qScopeGuard([] { transfer::ProgressWindow::ShowAfterMs = 1000; });
    chooseTable();
    Click(p->ChbCSVEXPort);
    bool windowShown = false;
    // Polls through the event loop until the progress window has shown once; each round posts
    // itself again with a zero timer, so it runs while the export keeps the loop turning.
    std::function<void()> look = [&] {
        windowShown = windowShown || p->findChild<QProgressDialog *>(QStringLiteral("ProgressWindow"));
        if (!windowShown)
            QTimer::singleShot(0, look);
    };
    QTimer::singleShot(0, look);
    QStringList behind;
    // Collects the text of each dialog raised while the window still exists; the finished notice
    // must not be among them.
    onDialog = [&](const platform::DialogRecord &d) {
        if (p->findChild<QProgressDialog *>(QStringLiteral("ProgressWindow")))
            behind << d.text;
    };
    answer(platform::mrYes);
    Click(p->btnExPort);
    EXPECT_TRUE(windowShown);
    expectNotice(lastDialog(), kDone);
    EXPECT_TRUE(behind.isEmpty()) << behind.join('|').toStdString();
}

TEST_F(PortScreen, ImportAndConversionModesCheckTheirChoices)
{
    showPage(p->TabSheetInPort);
    Click(p->ChbInPort);
    EXPECT_TRUE(p->btnInPort->isEnabled());
    Click(p->btnInPort);
    // Import checks the database first and then the new table name.
    expectNotice(lastDialog(), QStringLiteral("データベース名を選択していません。"));
    PickWithMouse(p->CombDBInPort, 0);
    // Picking the database lists its tables in the list box.
    EXPECT_EQ(p->ListBoxTablePort->count(), 1);
    EXPECT_EQ(p->ListBoxTablePort->item(0)->text(), QStringLiteral("LEDGER"));
    Click(p->btnInPort);
    expectNotice(lastDialog(), QStringLiteral("新規テーブル名を入力していません。"));
    // Exactly one format; the name box only while one is ticked.
    Click(p->ChbCSVInPort);
    // Ticking CSV disables XML and opens the name box.
    EXPECT_FALSE(p->ChbXMLInPort->isEnabled());
    EXPECT_TRUE(p->EditTNPort->isEnabled());
    TypeText(p->EditTNPort, "NEWTABLE");
    // Unticking the format disables the name box and clears the typed name.
    Click(p->ChbCSVInPort);
    EXPECT_TRUE(p->ChbXMLInPort->isEnabled());
    EXPECT_FALSE(p->EditTNPort->isEnabled());
    EXPECT_TRUE(p->EditTNPort->text().isEmpty());
    Click(p->ChbXMLInPort);
    EXPECT_FALSE(p->ChbCSVInPort->isEnabled());
    // Leaving import mode empties the table list, unticks the format and resets the label.
    Click(p->ChbInPort);
    EXPECT_EQ(p->ListBoxTablePort->count(), 0);
    EXPECT_FALSE(p->ChbXMLInPort->isChecked());
    EXPECT_EQ(p->LabelDBTNInPort->text(), QStringLiteral("ここには、インポートするテーブル名が表示されます"));

    // Conversion: without a direction it only says so; either way the screen ends idle.
    showPage(p->TabSheetFormPort);
    Click(p->ChbFormPort);
    EXPECT_TRUE(p->btnChangePort->isEnabled());
    // With no direction ticked the conversion only warns, then leaves the mode and disables its
    // button.
    Click(p->btnChangePort);
    expectNotice(lastDialog(), QStringLiteral("変換ファイルの形式を選択していません。"));
    EXPECT_FALSE(p->ChbFormPort->isChecked());
    EXPECT_FALSE(p->btnChangePort->isEnabled());
    Click(p->ChbFormPort);
    // Reading XML disables the CSV reading box and the CSV character-set box.
    Click(p->ChbXMLReadPort);
    EXPECT_FALSE(p->ChbCSVReadPort->isEnabled());
    EXPECT_FALSE(p->ChbCSVSaveMoji1Port->isEnabled());
    Click(p->ChbFormSaveNamePort);
    EXPECT_TRUE(p->EditFormSaveNamePort->isEnabled());
    dialogs.clear();
    Click(p->btnChangePort); // the notice, then the file question (declined)
    ASSERT_EQ(dialogs.size(), 3u);
    const platform::DialogRecord &n = dialogs[0];
    EXPECT_EQ(n.text, QStringLiteral("データ変換作業を開始します。\n＜確認事項＞\n選択した読込みおよび変換ファイル形式を表示します。\n\n"
                                     "読込みファイル形式\nXML（Excel保存ファイル）で読み込む。\n変換ファイル形式\n"
                                     "CSV (コンマ区切り)で保存する。\n\n保存先ディレクトリは強制設定されます。\n"
                                     "※読込み情報量が多いと処理に時間が掛かります。"));
    // The notice is 400 × 290 with its button at (150, 220); afterwards conversion mode has ended
    // and its choices are disabled.
    EXPECT_EQ(QSize(n.outerWidth, n.outerHeight), QSize(400, 290));
    EXPECT_EQ(n.buttons[0].geometry.topLeft(), QPoint(150, 220));
    EXPECT_FALSE(p->ChbFormPort->isChecked());
    EXPECT_FALSE(p->ChbXMLReadPort->isEnabled());
    EXPECT_FALSE(p->ChbFormSaveNamePort->isEnabled());
}

TEST_F(PortScreen, ClosingAsksInEveryModeButNotWhenIdle)
{
    // Each mode's question starts with its own line; the rest of the text and the 330 × 170 size
    // are shared.
    const struct { QCheckBox *mode; QWidget *page; const char *first; } cases[] = {
        {p->ChbExPort, p->TabSheetExPort, "エクスポート　編集中です。"},
        {p->ChbInPort, p->TabSheetInPort, "インポート　編集中です。"},
        {p->ChbFormPort, p->TabSheetFormPort, "テーブル情報変換中です。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        showPage(c.page);
        Click(c.mode);
        dialogs.clear();
        Click(p->btnClosePort); // No: everything stays
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].text, QString::fromUtf8(c.first) + QStringLiteral("\n＜確認事項＞\nはい　：編集を中断して、"
                                                                                "画面を閉じますか\nいいえ：編集を続けますか"));
        EXPECT_EQ(QSize(dialogs[0].outerWidth, dialogs[0].outerHeight), QSize(330, 170));
        EXPECT_EQ(dialogs[0].buttons[0].geometry.top(), 100);
        EXPECT_TRUE(p->isVisible());
        EXPECT_TRUE(c.mode->isChecked());
        // Yes closes the screen, shows the main form again and unticks the mode.
        answer(platform::mrYes);
        Click(p->btnClosePort);
        EXPECT_FALSE(p->isVisible());
        EXPECT_TRUE(AddMainForm->isVisible());
        EXPECT_FALSE(c.mode->isChecked());
        // Reopens the screen for the next case, with all three modes enabled and unticked.
        Click(AddMainForm->btnInEXportMain);
        for (QCheckBox *m : {p->ChbExPort, p->ChbInPort, p->ChbFormPort})
            EXPECT_TRUE(m->isEnabled() && !m->isChecked());
    }
    // After the loop the screen is open with no mode ticked, so the close button closes it without
    // a question.
    dialogs.clear();
    Click(p->btnClosePort);
    EXPECT_TRUE(dialogs.empty());
    EXPECT_FALSE(p->isVisible());
}

} // namespace
