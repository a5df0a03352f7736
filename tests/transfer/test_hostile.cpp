// Hostile input on the import/export screen: tables of any name export into
// their own folder or are refused; typed file names never leave their folder;
// the record range takes digits only; typed names of new tables are refused
// before anything is made.
#include "AppFixture.h"
#include "Hostile.h"

#include "platform/text/AnsiCodec.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "tables/LedgerLayout.h"
#include "tables/MakeSubForm.h"
#include "transfer/PortSubForm.h"

#include <QDir>
#include <QFile>
#include <QTabBar>

using platform::DialogRecord;
using testsupport::Click;
using testsupport::EnterText;
using testsupport::PickWithMouse;

namespace {

const QString kDone = QStringLiteral("エクスポート作業が全て終了しました。");
const QString kRange = QStringLiteral("レコード数(行数)を指定する入力範囲が違っています。");

// Fixture that opens the import/export screen over a two-row LEDGER table; the helpers below drive
// the screen only through clicks, picks and typing, and read back the dialogs it recorded and the
// files it wrote.
class HostilePort : public testsupport::AppFixture {
protected:
    void SetUp() override
    {
        // The base SetUp must run first so that root(), params() and dialog recording exist before
        // the ledger is made and the screen is opened.
        AppFixture::SetUp();
        createLedger("LEDGER", {{"A001", "財布"}, {"A002", "傘"}});
        p = PortSubForm;
        Click(AddMainForm->btnInEXportMain);
        // Stops the test at once if the main form's button did not bring up the screen, since
        // every helper below dereferences p.
        ASSERT_TRUE(p->isVisible());
    }
    // Absolute folder that exports of this connection write under; a table's files go into a
    // subfolder named after it.
    QString exportRoot() const { return root() + "/R730ExPortFile/ZodoTsumugiConnection"; }

    void showPage(QWidget *sheet)
    {
        // The tab is chosen by clicking the centre of its rectangle, as a user would, so the
        // handlers that run on a page change also run here.
        QTabBar *tabs = p->PageControlPort->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(p->PageControlPort->indexOf(sheet)).center());
    }
    // Export mode, the table chosen, CSV ticked.
    void chooseForCsv(const QString &listed)
    {
        // An already ticked box is unticked first, so the next click always turns export mode on
        // from a fresh start, whatever the previous export left behind.
        if (p->ChbExPort->isChecked())
            Click(p->ChbExPort);
        Click(p->ChbExPort);
        // The database is picked by its index and the table by its listed text; picking the table
        // must open the data set before CSV can be ticked.
        PickWithMouse(p->CombDBExPort, 0);
        PickWithMouse(p->CombTNExPort, listed);
        ASSERT_TRUE(p->ClientDataSetPort->Active());
        Click(p->ChbCSVEXPort);
    }
    // The export button with the question answered Yes: the dialogs' texts.
    QStringList exportNow()
    {
        // Both lists are emptied before the click, so the returned texts and the queued answers
        // belong to this one export only.
        dialogs.clear();
        answers.clear();
        // Queues a Yes for the confirmation the export button asks; queued answers are used in the
        // order the dialogs appear.
        answer(platform::mrYes);
        Click(p->btnExPort);
        QStringList texts;
        for (const DialogRecord &d : dialogs) {
            // Any dialog that is not a plain message, such as an exception or a file dialog, fails
            // here with its text shown.
            EXPECT_EQ(d.kind, DialogRecord::Kind::Message) << d.text.toStdString();
            texts << d.text;
        }
        // Answers left unused are dropped so they cannot answer a dialog of the next step.
        answers.clear();
        return texts;
    }
    // Files added under the data root since `before`.
    QStringList added(const QStringList &before) const
    {
        // Paths come back relative to the data root, as the expectations below show; removeAll
        // takes out every path that existed before, leaving only new files.
        QStringList now = testsupport::FilesUnder(root());
        for (const QString &f : before)
            now.removeAll(f);
        return now;
    }

    // Set in SetUp to the screen's form; the fixture does not own it.
    TPortSubForm *p = nullptr;
};

TEST_F(HostilePort, TablesOfAnyNameExportIntoTheirOwnFolderOrAreRefused)
{
    // The default field definition gives every hostile table the columns a real ledger has, so the
    // export takes its normal path; each table gets one row whose first field is R1.
    std::vector<tables::FieldDefinition> definition = tables::DefaultDefinition();
    // CreateHostileTables puts each hostile name in place of %1 in both the create statement and
    // the insert.
    testsupport::CreateHostileTables(params(), tables::CreateTableStatement("%1", definition),
                                     {"INSERT INTO %1 (FIELDA) VALUES ('R1')"});
    for (const auto &n : testsupport::HostileTableNames()) {
        SCOPED_TRACE(n.what);
        // A snapshot per name, so added() reports only what this name's export wrote.
        const QStringList before = testsupport::FilesUnder(root());
        chooseForCsv(n.listed);
        const QStringList texts = exportNow();
        ASSERT_FALSE(texts.isEmpty());
        // A name with a slash cannot be a folder name: the screen must refuse it with one message
        // quoting the name, and write nothing.
        if (n.listed.contains('/')) {
            EXPECT_EQ(texts, QStringList{QStringLiteral("テーブル名がフォルダ名に使えません。\n「") + n.listed
                                         + QStringLiteral("」\nエクスポート出来ません。")});
            EXPECT_TRUE(added(before).isEmpty());
            continue;
        }
        // Any other name, however odd, must get through the whole export.
        EXPECT_EQ(texts.last(), kDone);
        // Relative folder of this table; the expected list is the CSV file there and one text file
        // in its Text subfolder, joined with " | " so a mismatch prints the whole list.
        const QString folder = "R730ExPortFile/ZodoTsumugiConnection/" + n.listed + "/";
        // The row has no picture, so no picture file.
        EXPECT_EQ(added(before).join(" | ").toStdString(),
                  (folder + n.listed + "_Character.csv | " + folder + "Text/" + n.listed + "_Text1.txt").toStdString());
    }
}

TEST_F(HostilePort, TypedFileNamesNeverLeaveTheExportFolder)
{
    // Start of the refusal message; the text goes on, after a line break, with the typed name in
    // corner brackets, as the picture and text checks below show.
    const QString refused = QStringLiteral("保存ファイル名に使えない名前です。");
    const struct {
        const char *what;
        QString name;
        QString file; // written into the table's folder; empty: refused
    } cases[] = {
        {"parent folder", "../x", {}},
        {"path separator", "a/b", {}},
        {"absolute path", "/abs", {}},
        {"dot", ".", {}},
        {"two dots", "..", {}},
        {"300 bytes", QString(100, u'表'), {}},
        {"NUL", "a" + testsupport::Nul(), {}},
        {"lone surrogate", "a" + testsupport::LoneSurrogate(), {}},
        {"empty: the default name", "", "LEDGER_Character.csv"},
        {"leading blanks", "  lead", "  lead.csv"},
        {"injection", "' OR 1=1--", "' OR 1=1--.csv"},
        {"kanji", "表", "表.csv"},
    };
    // The typed-name box is ticked once here; after each accepted name the loop enters export mode
    // and ticks it again.
    chooseForCsv("LEDGER");
    Click(p->ChbInputPort);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EnterText(p->EditChaPort, c.name);
        // The box must hold exactly what was typed, so any refusal below comes from the check at
        // export time and not from the box filtering its input.
        EXPECT_EQ(p->EditChaPort->text(), c.name);
        const QStringList before = testsupport::FilesUnder(root());
        const QStringList texts = exportNow();
        if (c.file.isEmpty()) {
            // A refused name gives exactly one message and no new file, and the name box stays
            // enabled for another try.
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(texts[0].startsWith(refused + "\n")) << texts[0].toStdString();
            EXPECT_TRUE(added(before).isEmpty());
            EXPECT_TRUE(p->EditChaPort->isEnabled()) << "nothing locked";
            continue;
        }
        EXPECT_EQ(texts.last(), kDone);
        // The typed name gets .csv appended and lands in the table's folder; an empty name falls
        // back to the table's default file name.
        EXPECT_TRUE(QFile::exists(exportRoot() + "/LEDGER/" + c.file));
        // Every new file, text files included, must lie inside the LEDGER folder; none may escape
        // through the typed name.
        for (const QString &f : added(before))
            EXPECT_TRUE(f.startsWith("R730ExPortFile/ZodoTsumugiConnection/LEDGER/")) << f.toStdString();
        chooseForCsv("LEDGER"); // a finished export leaves export mode
        Click(p->ChbInputPort);
    }

    // The picture and text names are held to the same rule.
    for (QLineEdit *box : {static_cast<QLineEdit *>(p->EditImagePort), static_cast<QLineEdit *>(p->EditTextPort)}) {
        EnterText(p->EditChaPort, "");
        EnterText(box, "../x");
        const QStringList texts = exportNow();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].startsWith(refused + "\n「../x」"));
        // The box is emptied again so the next pass tests the other box alone.
        EnterText(box, "");
    }
}

TEST_F(HostilePort, TheRecordRangeTakesDigitsOnly)
{
    chooseForCsv("LEDGER");
    // Ticks the record-range option so the range boxes are read at export time.
    Click(p->ChbRecordAppPort);
    // Keys other than digits do nothing; a paste that is not all digits is
    // not taken. The end row 1 makes every range a refused one.
    const struct {
        // value is what gets typed into the start box; kept is what the box must then hold.
        QString value, kept;
    } cases[] = {
        {"'", ""},   {"' OR 1=1--", "11"}, {"%", ""}, {"_", ""}, {"!", ""}, {"表", ""},
        {testsupport::Nul(), ""}, {testsupport::LoneSurrogate(), ""}, {"-1", "1"},
        {QString(10000, u'9'), p->EditRecordStartPort->maxLength() >= 10000 ? QString(10000, u'9') : QString()},
    };
    // Only the end is set here; each case below changes the start alone.
    EnterText(p->EditRecordEndPort, "1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.left(12).toStdString());
        EnterText(p->EditRecordStartPort, c.value);
        EXPECT_EQ(p->EditRecordStartPort->text(), c.kept);
        const QStringList before = testsupport::FilesUnder(root());
        // Each export must show exactly the range message and nothing else, and write no file.
        EXPECT_EQ(exportNow(), QStringList{kRange});
        EXPECT_TRUE(added(before).isEmpty());
    }
    // Ten thousand nines are no row number either.
    EnterText(p->EditRecordStartPort, "1");
    EnterText(p->EditRecordEndPort, QString(10000, u'9'));
    EXPECT_EQ(exportNow(), QStringList{kRange});
}

TEST_F(HostilePort, TypedConversionNamesNeverLeaveTheirFolder)
{
    // Relative folder that CSV-to-XML conversions write into, under the data root.
    const QString folder = "R730ChangePortFile/ChangeXMLFiles/";
    // Source CSV with a header line and one data line, written with toAnsi and ending each line
    // with CR LF.
    const QString in = root() + "/in.csv";
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::toAnsi(QStringLiteral("番号,場所\r\nA1,受付\r\n")));
    }
    const struct {
        const char *what;
        QString name;
        QString file; // empty: refused
    } cases[] = {
        {"parent folder", "../x", {}},
        {"path separator", "a/b", {}},
        {"absolute path", "/abs", {}},
        {"300 bytes", QString(100, u'表'), {}},
        {"NUL", "a" + testsupport::Nul(), {}},
        {"lone surrogate", "a" + testsupport::LoneSurrogate(), {}},
        {"empty: the default name", "", "ChangePort_XML.xml"},
        {"dot", ".", "..xml"},
        {"leading blanks", "  lead", "  lead.xml"},
    };
    // Each case enters conversion mode again from the format page, because every conversion,
    // refused or not, leaves the mode, as the check at the loop's end shows.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        showPage(p->TabSheetFormPort);
        Click(p->ChbFormPort);
        Click(p->ChbCSVReadPort);
        Click(p->ChbFormSaveNamePort);
        EnterText(p->EditFormSaveNamePort, c.name);
        const QStringList before = testsupport::FilesUnder(root());
        dialogs.clear();
        answers.clear();
        // Answers are used in order: OK for the opening notice, then, for accepted names only, Yes
        // to the file question and the path for the open dialog.
        answer(platform::mrOk); // the notice
        if (!c.file.isEmpty()) {
            answer(platform::mrYes);
            answerFile(in);
        }
        Click(p->btnChangePort);
        answers.clear();
        // At least the notice and one more dialog must appear, and none of them may be an
        // exception.
        ASSERT_GE(dialogs.size(), 2u);
        for (const DialogRecord &d : dialogs)
            EXPECT_NE(d.kind, DialogRecord::Kind::Exception) << d.text.toStdString();
        if (c.file.isEmpty()) {
            EXPECT_TRUE(dialogs.back().text.startsWith(QStringLiteral("変換ファイル名に使えない名前です。\n")))
                << dialogs.back().text.toStdString();
            EXPECT_TRUE(added(before).isEmpty());
        } else {
            EXPECT_EQ(dialogs.back().text, QStringLiteral("CSV形式からXML形式へ変換されました。"));
            // Exactly one new file appears, in the XML folder; "." becomes "..xml" since .xml is
            // appended to the typed name.
            EXPECT_EQ(added(before).join(" | ").toStdString(), (folder + c.file).toStdString());
            // The output is removed so the XML folder is the same at the start of every case.
            QFile::remove(root() + "/" + folder + c.file);
        }
        // Refused or done, the conversion mode must be off again.
        EXPECT_FALSE(p->ChbFormPort->isChecked()) << "the screen is idle again";
    }
}

TEST_F(HostilePort, TypedNamesOfNewTablesAreRefusedBeforeAnythingIsMade)
{
    // Each hostile name becomes a one-column table, so the page's table list must show every one
    // of them.
    testsupport::CreateHostileTables(params(), "CREATE TABLE %1 (A INT)");
    const QString in = root() + "/in.csv";
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(platform::toAnsi(QStringLiteral("番号,場所\r\nA1,受付\r\n")));
    }
    showPage(p->TabSheetInPort);
    Click(p->ChbInPort);
    // Picking the first database in import mode fills the list box that is read below.
    PickWithMouse(p->CombDBInPort, 0);
    QStringList listed;
    for (int i = 0; i < p->ListBoxTablePort->count(); ++i)
        listed << p->ListBoxTablePort->item(i)->text();
    for (const auto &n : testsupport::HostileTableNames())
        EXPECT_TRUE(listed.contains(n.listed)) << n.listed.toStdString();

    // Start of the message for names that are not all half-width capital letters; most cases
    // expect it.
    const QString notCapitals = QStringLiteral("入力したテーブル名に半角英大文字以外\n");
    const struct {
        const char *what;
        QString name;
        QString first; // the first line of the one message
    } cases[] = {
        {"parent folder", "../x", notCapitals},
        {"path separator", "a/b", notCapitals},
        {"absolute path", "/abs", notCapitals},
        {"dot", ".", notCapitals},
        {"leading blanks", "  LEAD", notCapitals},
        {"300 bytes of kanji", QString(100, u'表'), notCapitals},
        {"NUL", "A" + testsupport::Nul(), notCapitals},
        {"lone surrogate", "A" + testsupport::LoneSurrogate(), notCapitals},
        {"empty", "", QStringLiteral("新規テーブル名を入力していません。")},
    };
    // CSV is ticked once; the loop only retypes the name.
    Click(p->ChbCSVInPort);
    // Files and table names are recorded here and compared at the end, proving nothing was made by
    // any of the refused names or the long one.
    const QStringList files = testsupport::FilesUnder(root());
    const QStringList tablesBefore = AddMainForm->SQLConnectionMainMenu->tableNames();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EnterText(p->EditTNPort, c.name);
        dialogs.clear();
        Click(p->btnInPort);
        // Exactly one message and no question: each name is refused before the file is asked for,
        // with the button and the name box left enabled.
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_TRUE(dialogs[0].text.startsWith(c.first)) << dialogs[0].text.toStdString();
        EXPECT_TRUE(p->btnInPort->isEnabled());
        EXPECT_TRUE(p->EditTNPort->isEnabled());
    }

    // Capital letters only, but 300 of them: the file is read, then the
    // engine refuses the table; its message is shown and all is let go.
    EnterText(p->EditTNPort, QString(300, u'A'));
    dialogs.clear();
    // Yes and the file path are queued because an all-capitals name gets past the name check to
    // the file question.
    answer(platform::mrYes);
    answerFile(in);
    Click(p->btnInPort);
    answers.clear();
    ASSERT_FALSE(dialogs.empty());
    // The last dialog must be the engine's exception about the table, with the screen unlocked and
    // the creation screen hidden.
    EXPECT_EQ(dialogs.back().kind, DialogRecord::Kind::Exception);
    EXPECT_TRUE(p->btnInPort->isEnabled());
    EXPECT_TRUE(p->EditTNPort->isEnabled());
    EXPECT_FALSE(MakeSubForm->isVisible());

    EXPECT_EQ(AddMainForm->SQLConnectionMainMenu->tableNames(), tablesBefore);
    EXPECT_EQ(testsupport::FilesUnder(root()), files);
}

} // namespace
