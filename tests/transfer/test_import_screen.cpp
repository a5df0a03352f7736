// Imports and conversions driven through the import/export screen as a
// user drives them: ticks, picks, typing, the questions and the file dialog.
#include "AppFixture.h"
#include "Spreadsheets.h"
#include "UserInput.h"

#include "platform/text/AnsiCodec.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "tables/MakeSubForm.h"
#include "transfer/PortSubForm.h"
#include "transfer/ProgressWindow.h"

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

using testsupport::Click;
using testsupport::PickWithMouse;
using testsupport::TypeText;

// Filler stored in the columns a short line leaves out; filled() pads expected rows with it.
const QString kMissing = QStringLiteral("読込み情報なし");
const QString kImportDone = QStringLiteral("インポート作業が終了しました。");
// Start of the report that the new table was made; the first test watches for it to inspect the
// creation screen at that moment.
const QString kCreated = QStringLiteral("インポート用新規テーブルを作成しました。");

// Reads a whole file for byte-for-byte comparison; a failed open is recorded as a failure and the
// bytes returned are then empty.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The Excel XML spreadsheet layout, written by hand: a header row, a left-out
// empty cell followed by ss:Index, a styled empty cell, a second worksheet.
QByteArray spreadsheetFile()
{
    // The text becomes UTF-8 bytes, which a declaration with no encoding implies; the second data
    // row leaves out column 2 and names column 3 by ss:Index, and the second worksheet must not be
    // read.
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n"
               "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
               " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
               " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\r\n"
               " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n"
               " <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">\r\n"
               "  <Author>紡</Author>\r\n </DocumentProperties>\r\n"
               " <OfficeDocumentSettings xmlns=\"urn:schemas-microsoft-com:office:office\">\r\n"
               "  <AllowPNG/>\r\n </OfficeDocumentSettings>\r\n"
               " <ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">\r\n"
               "  <WindowHeight>8000</WindowHeight>\r\n </ExcelWorkbook>\r\n"
               " <Styles>\r\n  <Style ss:ID=\"Default\" ss:Name=\"Normal\"/>\r\n  <Style ss:ID=\"s62\"/>\r\n </Styles>\r\n"
               " <Worksheet ss:Name=\"台帳\">\r\n"
               "  <Table ss:ExpandedColumnCount=\"5\" ss:ExpandedRowCount=\"3\" x:FullColumns=\"1\" x:FullRows=\"1\">\r\n"
               "   <Column ss:Width=\"60\"/>\r\n"
               "   <Row>\r\n"
               "    <Cell><Data ss:Type=\"String\">管理番号</Data></Cell>\r\n"
               "    <Cell><Data ss:Type=\"String\">種類</Data></Cell>\r\n"
               "    <Cell><Data ss:Type=\"String\">状態</Data></Cell>\r\n"
               "    <Cell><Data ss:Type=\"String\">拾得日時</Data></Cell>\r\n"
               "   </Row>\r\n"
               "   <Row>\r\n"
               "    <Cell><Data ss:Type=\"String\">A001</Data></Cell>\r\n"
               "    <Cell ss:Index=\"3\"><Data ss:Type=\"String\">保管中</Data></Cell>\r\n"
               "    <Cell><Data ss:Type=\"String\">2026/12/16 10:30</Data></Cell>\r\n"
               "   </Row>\r\n"
               "   <Row>\r\n"
               "    <Cell ss:StyleID=\"s62\"/>\r\n"
               "    <Cell><Data ss:Type=\"String\">傘, \"赤\"</Data></Cell>\r\n"
               "   </Row>\r\n"
               "  </Table>\r\n"
               "  <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">\r\n"
               "   <Selected/>\r\n  </WorksheetOptions>\r\n"
               " </Worksheet>\r\n"
               " <Worksheet ss:Name=\"別\">\r\n"
               "  <Table><Row><Cell><Data ss:Type=\"String\">読まない</Data></Cell></Row></Table>\r\n"
               " </Worksheet>\r\n"
               "</Workbook>\r\n")
        .toUtf8();
}

// Fixture over a LEDGER table whose first row has blanks, commas, double quotes and an apostrophe
// in its seven fields, and whose second row has an empty third field; it opens the screen and
// makes an "in" folder for input files.
class ImportScreen : public testsupport::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // The first row has seven values, the second four; export and import both pad these to
        // fifteen columns.
        createLedger("LEDGER", {{"A001", "財布", "保管中", "受付 A棚", "革製, 黒", "say \"hi\"", "O'Neil"},
                                {"A002", "傘", "", "赤"}});
        p = PortSubForm;
        Click(AddMainForm->btnInEXportMain);
        ASSERT_TRUE(p->isVisible());
        QDir().mkpath(root() + "/in");
    }

    QString inFile(const QString &name, const QByteArray &bytes) const
    {
        // Opening write-only empties any earlier file of the same name; the path is returned for
        // answerFile.
        const QString path = root() + "/in/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    void showPage(QWidget *sheet)
    {
        QTabBar *tabs = p->PageControlPort->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(p->PageControlPort->indexOf(sheet)).center());
    }

    // Import mode with the database chosen, a format ticked and the table
    // name typed; then the button, with the file question answered Yes and
    // the file chosen.
    void import(bool csv, const QString &table, const QString &file)
    {
        // Import mode and the database are set up only once, so later imports keep both.
        if (!p->ChbInPort->isChecked()) {
            showPage(p->TabSheetInPort);
            Click(p->ChbInPort);
            PickWithMouse(p->CombDBInPort, 0);
        }
        // Both format boxes are unticked first so the one clicked next is the only one ticked; the
        // name is typed after that because unticking empties it.
        for (QCheckBox *box : {p->ChbCSVInPort, p->ChbXMLInPort})
            if (box->isChecked())
                Click(box); // unticking empties the name
        Click(csv ? p->ChbCSVInPort : p->ChbXMLInPort);
        TypeText(p->EditTNPort, table);
        // Answers are used in order: Yes to the file question, then the path for the open dialog.
        answer(platform::mrYes);
        answerFile(file);
        // Cleared just before the click, so dialogs holds only this import's dialogs.
        dialogs.clear();
        Click(p->btnInPort);
        // Every import also checks that none of its messages is cut off.
        expectEveryTextFits();
    }

    // No message is cut off: its text lies inside the dialog, above its buttons.
    void expectEveryTextFits() const
    {
        for (const platform::DialogRecord &d : dialogs) {
            if (d.kind != platform::DialogRecord::Kind::Message)
                continue;
            SCOPED_TRACE(d.text.toStdString());
            // The text's right edge must stay more than 8 pixels inside the outer width, and its
            // bottom above the top of every button.
            EXPECT_LT(d.textRect.right(), d.outerWidth - 8);
            for (const auto &b : d.buttons)
                EXPECT_LT(d.textRect.bottom(), b.geometry.top());
        }
    }

    // Each row's fifteen items joined by "|", in the order they were stored.
    QStringList rows(const QString &table)
    {
        // A separate connection with the fixture's params reads the rows as the database holds
        // them, not through the screen's data set.
        platform::Connection c;
        c.params() = params();
        c.open();
        QStringList out;
        // Columns are read by index, 0 to 14, so every table read here must have at least fifteen
        // columns.
        platform::RowCursor cursor(c, "SELECT * FROM " + table);
        while (cursor.next()) {
            QStringList items;
            for (int i = 0; i < 15; ++i)
                items << cursor.text(i);
            out << items.join('|');
        }
        return out;
    }

    // Pads to fifteen items with the filler; {"a", "b"} becomes a|b followed by thirteen filler
    // items.
    static QString filled(QStringList items)
    {
        while (items.size() < 15)
            items << kMissing;
        return items.join('|');
    }

    QStringList texts() const
    {
        QStringList out;
        for (const platform::DialogRecord &d : dialogs)
            out << d.text;
        return out;
    }

    // Asks the main form's connection, so a table counts whether or not the screen's list shows
    // it.
    bool tableExists(const QString &table) { return AddMainForm->SQLConnectionMainMenu->tableNames().contains(table); }

    // Checks that a refused or taken-back import left nothing: no table, no settings file named
    // after it, the controls unlocked, the creation screen hidden and the name missing from the
    // list.
    void expectUnlockedWithNothingMade(const QString &table)
    {
        EXPECT_FALSE(tableExists(table));
        EXPECT_FALSE(QFile::exists(settingsFolder() + "/" + table + ".dat"));
        EXPECT_TRUE(p->btnInPort->isEnabled());
        EXPECT_TRUE(p->ChbInPort->isEnabled());
        EXPECT_TRUE(p->CombDBInPort->isEnabled());
        EXPECT_TRUE(p->EditTNPort->isEnabled());
        EXPECT_FALSE(MakeSubForm->isVisible());
        for (int i = 0; i < p->ListBoxTablePort->count(); ++i)
            EXPECT_NE(p->ListBoxTablePort->item(i)->text(), table);
    }

    // Checks a one-button message's title, outer size, button position and icon; a failed ASSERT
    // returns from this helper only, so the test goes on.
    static void expectMessage(const platform::DialogRecord &d, const QString &title, QSize size, QPoint ok,
                              platform::MsgDlgType type)
    {
        EXPECT_EQ(d.title, title);
        EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), size);
        ASSERT_EQ(d.buttons.size(), 1u);
        EXPECT_EQ(d.buttons[0].geometry.topLeft(), ok);
        EXPECT_EQ(d.type, type);
    }

    TPortSubForm *p = nullptr;
};

TEST_F(ImportScreen, CsvSavedByASpreadsheetProgramImportsEveryItemInItsColumn)
{
    // Windows-31J, CR LF, quotes only around commas, quotes and line breaks;
    // dates and places with a blank unquoted.
    const QString csv = QStringLiteral(
        "管理番号,種類,状態,特徴1,特徴2,特徴3,特徴4,特徴5,特徴6,保管場所1,保管場所2,連絡先,担当者,拾得場所,拾得日時\r\n"
        "A101,財布,保管中,黒色,\"革製, 二つ折り\",,,,,受付 A棚,,03-1234-5678,山田 太郎,\"東京駅 \"\"丸の内\"\" 北口\",2026/12/16 10:30\r\n"
        "A102,\"傘\r\n（折りたたみ）\",返却済\r\n");
    // The creation screen, as it stands when it reports the new table.
    bool creationSeen = false;
    // The hook runs as each dialog is recorded; only the creation report is inspected, while the
    // creation screen still shows with the typed name filled in and all its controls disabled.
    onDialog = [&](const platform::DialogRecord &d) {
        if (!d.text.startsWith(kCreated))
            return;
        creationSeen = true;
        EXPECT_TRUE(MakeSubForm->isVisible());
        EXPECT_EQ(MakeSubForm->CallerMode, 2);
        EXPECT_EQ(MakeSubForm->EditTNMake->text(), QStringLiteral("FOUND"));
        EXPECT_TRUE(MakeSubForm->ChbTableSetMake->isChecked());
        for (QWidget *w : std::initializer_list<QWidget *>{MakeSubForm->ChbTableSetMake, MakeSubForm->CombDBMake,
                                                            MakeSubForm->EditTNMake, MakeSubForm->btnTableMake,
                                                            MakeSubForm->btnCloseMake, MakeSubForm->btnNewTableMake})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_EQ(MakeSubForm->CombDBMake->placeholderText(), QStringLiteral("ZodoTsumugiConnection"));
    };
    import(true, "FOUND", inFile("found.csv", platform::toAnsi(csv)));

    // Seven dialogs in order: the file question, the open dialog, the analysis report, the notice
    // about making the table, the creation report, the notice about importing and the done
    // message.
    ASSERT_EQ(dialogs.size(), 7u) << texts().join("\n---\n").toStdString();
    EXPECT_EQ(dialogs[0].text, QStringLiteral("外部ファイルCSV(コンマ区切り)の.csvファイル)\nを読込みますか。"));
    EXPECT_EQ(QSize(dialogs[0].outerWidth, dialogs[0].outerHeight), QSize(380, 130));
    EXPECT_EQ(dialogs[1].kind, platform::DialogRecord::Kind::FileOpen);
    EXPECT_EQ(dialogs[1].filter, QStringLiteral("CSVファイル (*.csv)|*.csv"));
    // Three lines are counted because the quoted line break inside A102's second item does not end
    // a line; that last line has three items, the header and A101 fifteen.
    EXPECT_EQ(dialogs[2].text, QStringLiteral("インポートするファイル内容を調べました。\n総行数は、3行です。\n"
                                              "１行当りの最小列数は、3列です。\n１行当りの最大列数は、15列です。\n"
                                              "列数は、統一されていません。\nテーブル仕様の総列数は15列です。\n"
                                              "総列数15列に達していない列には、仮データを強制入力します。"));
    expectMessage(dialogs[2], "注意事項", {420, 220}, {190, 150}, platform::MsgDlgType::Warning);
    EXPECT_EQ(dialogs[3].text, QStringLiteral("読み込んだファイル内容を\n表示する新規テーブルを作成します。\n＜作成手順＞\n"
                                              "１．テーブル作成画面が表示します。\n２．入力したテーブル名で新規テーブルを作成します。\n"
                                              "※テーブル作成画面の機能は使用できません。\n"));
    expectMessage(dialogs[3], "確認事項", {400, 210}, {160, 135}, platform::MsgDlgType::Information);
    EXPECT_TRUE(dialogs[4].text.startsWith(kCreated));
    EXPECT_TRUE(creationSeen);
    EXPECT_EQ(dialogs[5].text, QStringLiteral("読み込んだCSVファイル内容を\n新規テーブルにインポートします。"));
    expectMessage(dialogs[5], "確認事項", {320, 130}, {120, 60}, platform::MsgDlgType::Information);
    EXPECT_EQ(dialogs[6].text, kImportDone);

    // The header line is stored as the first record; the quoted item keeps its CR LF, doubled
    // quotes come back single, and the short line is padded with filler.
    EXPECT_EQ(rows("FOUND"),
              QStringList({QStringLiteral("管理番号|種類|状態|特徴1|特徴2|特徴3|特徴4|特徴5|特徴6|保管場所1|保管場所2|連絡先|担当者|拾得場所|拾得日時"),
                           QStringLiteral("A101|財布|保管中|黒色|革製, 二つ折り|||||受付 A棚||03-1234-5678|山田 太郎|東京駅 \"丸の内\" 北口|2026/12/16 10:30"),
                           filled({"A102", "傘\r\n（折りたたみ）", "返却済"})}));
    // Finished: still in import mode with the new table shown.
    EXPECT_FALSE(MakeSubForm->isVisible());
    EXPECT_TRUE(p->ChbInPort->isChecked());
    // Three records: the header and the two data lines.
    EXPECT_EQ(p->ClientDataSetPort->RecordCount(), 3);
    EXPECT_EQ(p->PortSQLText, QStringLiteral("SELECT * FROM FOUND"));
    EXPECT_EQ(p->LabelDBTNInPort->text(), QStringLiteral("インポートしたテーブル名：FOUND"));
    // The label must be at least as wide as its text needs, so the table name is not cut off.
    EXPECT_GE(p->LabelDBTNInPort->width(), p->LabelDBTNInPort->sizeHint().width());
    for (QCheckBox *box : {p->ChbCSVInPort, p->ChbXMLInPort})
        EXPECT_TRUE(box->isEnabled() && !box->isChecked());
    EXPECT_FALSE(p->EditTNPort->isEnabled());
    EXPECT_TRUE(p->EditTNPort->text().isEmpty());
    for (QPushButton *b : {p->btnInPort, p->btnFirstPort, p->btnLastPort})
        EXPECT_TRUE(b->isEnabled());
    // Moving to the last record gives record 3, matching the record count.
    Click(p->btnLastPort);
    EXPECT_EQ(p->ClientDataSetPort->RecNo(), 3);
    EXPECT_TRUE(QFile::exists(settingsFolder() + "/FOUND.dat"));
    // The list now shows two tables, LEDGER and the new FOUND.
    EXPECT_EQ(p->ListBoxTablePort->count(), 2);
}

TEST_F(ImportScreen, AnalysisReportsLinesAndColumnsAndRefusesMoreThanFifteen)
{
    // Fifteen "v" items joined by commas; with ",extra" appended the SIXTEEN line has sixteen.
    const QString fifteen = QStringList(15, "v").join(',');
    const struct {
        const char *table;
        QString csv;
        QString report;
        QSize size;
        QPoint ok;
        QStringList stored; // empty: refused, nothing made
    } cases[] = {
        {"UNIFORM", "a,b\r\nc,d\r\n",
         "総行数は、2行です。\n１行当りの列数は、2列です。\nテーブル仕様の総列数は15列です。\n"
         "総列数15列に達していない列には、仮データを強制入力します。",
         {420, 180}, {190, 110}, {filled({"a", "b"}), filled({"c", "d"})}},
        {"EMPTYLINE", "a\r\n\r\n",
         "総行数は、2行です。\n１行当りの最小列数は、0列です。\n１行当りの最大列数は、1列です。\n"
         "列数は、統一されていません。\nテーブル仕様の総列数は15列です。\n総列数15列に達していない列には、仮データを強制入力します。",
         {420, 220}, {190, 150}, {filled({"a"}), filled({})}},
        {"SIXTEEN", "a\r\n" + fifteen + ",extra\r\nb\r\n",
         "１行当りの列数が、テーブル仕様の15列を超える情報量が存在します。\n"
         "テーブル仕様の総列数15列を超えてインポートする事はできません。\nインポート作業を中止します。",
         {460, 170}, {210, 100}, {}},
        // A blank no longer splits an item: fifteen values, one with a blank.
        {"BLANK", "a b," + QStringList(14, "v").join(',') + "\r\n",
         "総行数は、1行です。\n１行当りの列数は、15列です。\nテーブル仕様の総列数は15列です。\n"
         "総列数15列に達していない列には、仮データを強制入力します。",
         {420, 180}, {190, 110}, {"a b|" + QStringList(14, "v").join('|')}},
    };
    // Each case is a fresh import with its own table name; refused cases must leave nothing
    // behind.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        import(true, c.table, inFile(QString(c.table) + ".csv", platform::toAnsi(c.csv)));
        ASSERT_GE(dialogs.size(), 3u);
        EXPECT_EQ(dialogs[2].text, QStringLiteral("インポートするファイル内容を調べました。\n") + c.report);
        // A refusal carries a numbered title; the size and button position differ with the number
        // of lines in the report.
        expectMessage(dialogs[2], c.stored.isEmpty() ? "注意事項 003-501" : "注意事項", c.size, c.ok,
                      platform::MsgDlgType::Warning);
        if (c.stored.isEmpty()) {
            // A refused import stops at the report: question, open dialog and report, nothing
            // after.
            EXPECT_EQ(dialogs.size(), 3u);
            expectUnlockedWithNothingMade(c.table);
            EXPECT_TRUE(p->ChbCSVInPort->isChecked()); // the choices stay for another try
            EXPECT_EQ(p->EditTNPort->text(), QString(c.table));
            continue;
        }
        // EMPTYLINE shows an empty line counted as zero columns and stored as a row of filler
        // only.
        EXPECT_EQ(dialogs.back().text, kImportDone);
        EXPECT_EQ(rows(c.table), c.stored);
    }

    // An empty file: no lines, no columns; the table is made and stays empty.
    import(true, "NOTHING", inFile("empty.csv", {}));
    // Zero lines and zero columns are reported, yet the import goes on to make the table.
    EXPECT_EQ(dialogs[2].text, QStringLiteral("インポートするファイル内容を調べました。\n総行数は、0行です。\n"
                                              "１行当りの列数は、0列です。\nテーブル仕様の総列数は15列です。\n"
                                              "総列数15列に達していない列には、仮データを強制入力します。"));
    EXPECT_EQ(dialogs.back().text, kImportDone);
    EXPECT_TRUE(tableExists("NOTHING"));
    EXPECT_TRUE(rows("NOTHING").isEmpty());
}

TEST_F(ImportScreen, RefusalsBeforeAnythingIsMade)
{
    // A value longer than its column: named by line and item before any table exists.
    import(true, "TOOLONG", inFile("long.csv", platform::toAnsi("ok,fine\r\nx," + QString(121, u'長') + "\r\n")));
    // The length refusal is the fourth dialog; nothing comes after it.
    ASSERT_EQ(dialogs.size(), 4u) << texts().join("\n---\n").toStdString();
    EXPECT_EQ(dialogs[3].text, QStringLiteral("インポートするファイル内容を調べました。\n2行目の2列目の情報は121文字あります。\n"
                                              "2列目に登録できるのは120文字までです。\n"
                                              "テーブル仕様の文字数を超えてインポートする事はできません。\nインポート作業を中止します。"));
    expectMessage(dialogs[3], "注意事項 003-502", {460, 190}, {210, 120}, platform::MsgDlgType::Warning);
    expectUnlockedWithNothingMade("TOOLONG");

    // Names: not capital letters, or a table that exists; refused before the file question.
    const struct {
        const char *name;
        const char *first;
        int height;
    } names[] = {{"New1", "入力したテーブル名に半角英大文字以外", 200}, {"LEDGER", "入力したテーブル名は既に使われています。", 180}};
    for (const auto &n : names) {
        SCOPED_TRACE(n.name);
        // No answers are queued, since both names are refused before any question is asked.
        answers.clear();
        // Unticking and ticking CSV again empties the name box, so each name is typed into an
        // empty box.
        Click(p->ChbCSVInPort);
        Click(p->ChbCSVInPort);
        TypeText(p->EditTNPort, n.name);
        dialogs.clear();
        Click(p->btnInPort);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_TRUE(dialogs[0].text.startsWith(QString::fromUtf8(n.first)));
        EXPECT_EQ(dialogs[0].title, QStringLiteral("注意事項"));
        EXPECT_EQ(dialogs[0].outerHeight, n.height);
        EXPECT_TRUE(p->btnInPort->isEnabled());
    }

    // The database chosen in export mode carries over; the table list of
    // this page was never filled, yet a table of that name is refused.
    Click(p->ChbInPort);
    showPage(p->TabSheetExPort);
    Click(p->ChbExPort);
    PickWithMouse(p->CombDBExPort, 0);
    Click(p->ChbExPort);
    showPage(p->TabSheetInPort);
    Click(p->ChbInPort);
    // The list is still empty, so the check that LEDGER is taken cannot come from the list and
    // must ask the database.
    ASSERT_EQ(p->ListBoxTablePort->count(), 0);
    Click(p->ChbCSVInPort);
    TypeText(p->EditTNPort, "LEDGER");
    dialogs.clear();
    Click(p->btnInPort);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].text.startsWith(QStringLiteral("入力したテーブル名は既に使われています。")));

    // Declining the question, cancelling the dialog.
    Click(p->ChbCSVInPort);
    Click(p->ChbCSVInPort);
    TypeText(p->EditTNPort, "DECLINED");
    dialogs.clear();
    Click(p->btnInPort); // No
    EXPECT_EQ(texts(), QStringList({QStringLiteral("外部ファイルCSV(コンマ区切り)の.csvファイル)\nを読込みますか。"),
                                    QStringLiteral("インポート作業を中止します。")}));
    // Yes is queued but no file path, so the open dialog returns nothing and a third message says
    // no file was named.
    answer(platform::mrYes);
    dialogs.clear();
    Click(p->btnInPort); // no file chosen
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[2].text, QStringLiteral("読み込むファイル名が指定されていません。"));
    expectUnlockedWithNothingMade("DECLINED");
}

TEST_F(ImportScreen, ExportedFilesImportBackWithEveryValueWhole)
{
    showPage(p->TabSheetExPort);
    // Exports LEDGER as both CSV and XML, the question answered Yes; the files land in LEDGER's
    // folder.
    Click(p->ChbExPort);
    PickWithMouse(p->CombDBExPort, 0);
    PickWithMouse(p->CombTNExPort, "LEDGER");
    Click(p->ChbCSVEXPort);
    Click(p->ChbXMLExPort);
    answer(platform::mrYes);
    Click(p->btnExPort);
    const QString folder = root() + "/R730ExPortFile/ZodoTsumugiConnection/LEDGER/";

    // The field names FIELDA to FIELDO, which come back as the first record of both imports.
    const QString captions = QStringList({"FIELDA", "FIELDB", "FIELDC", "FIELDD", "FIELDE", "FIELDF", "FIELDG", "FIELDH",
                                          "FIELDI", "FIELDJ", "FIELDK", "FIELDL", "FIELDM", "FIELDN", "FIELDO"})
                                 .join('|');
    // Eight blank markers fill the columns after the first row's seven values, making fifteen.
    const QString blanks = QStringLiteral("|(空白)").repeated(8);
    const QString first = QStringLiteral("A001|財布|保管中|受付 A棚|革製, 黒|say \"hi\"|O'Neil") + blanks;

    // CSV: the captions are the first record; an empty value comes back as "　".
    import(true, "CSVBACK", folder + "LEDGER_Character.csv");
    EXPECT_EQ(dialogs.back().text, kImportDone);
    // The second row's empty third value comes back from CSV as a full-width blank; four values
    // plus eleven blank markers make fifteen.
    EXPECT_EQ(rows("CSVBACK"), QStringList({captions, first, QStringLiteral("A002|傘|　|赤") + QStringLiteral("|(空白)").repeated(11)}));

    // XML: the same, with the empty value left empty.
    import(false, "XMLBACK", folder + "LEDGER_SHIFTJIS.xml");
    // The XML import shows the same seven dialogs as the CSV one, with its own question and
    // filter.
    ASSERT_EQ(dialogs.size(), 7u) << texts().join("\n---\n").toStdString();
    EXPECT_EQ(dialogs[0].text, QStringLiteral("外部ファイルXML(Excel保存ファイル)を読込みますか。\n"));
    EXPECT_EQ(QSize(dialogs[0].outerWidth, dialogs[0].outerHeight), QSize(380, 115));
    EXPECT_EQ(dialogs[1].filter, QStringLiteral("XMLファイル (*.xml)|*.xml"));
    EXPECT_EQ(dialogs.back().text, kImportDone);
    EXPECT_EQ(rows("XMLBACK"), QStringList({captions, first, QStringLiteral("A002|傘||赤") + QStringLiteral("|(空白)").repeated(11)}));
}

TEST_F(ImportScreen, SpreadsheetRowsImportWithEveryCellInItsColumn)
{
    import(false, "SHEET", inFile("sheet.xml", spreadsheetFile()));
    ASSERT_GE(dialogs.size(), 3u);
    // Three rows are counted: the second worksheet is left out.
    EXPECT_TRUE(dialogs[2].text.contains(QStringLiteral("総行数は、3行です。")));
    EXPECT_EQ(dialogs.back().text, kImportDone);
    // The cell left out before ss:Index 3 comes back empty, as does the styled empty cell at the
    // start of the third row.
    EXPECT_EQ(rows("SHEET"), QStringList({filled({"管理番号", "種類", "状態", "拾得日時"}),
                                          filled({"A001", "", "保管中", "2026/12/16 10:30"}),
                                          filled({"", "傘, \"赤\""})}));
}

TEST_F(ImportScreen, XmlFilesThatCannotBeUsedAreRefused)
{
    // Two outcomes: a file that parses but whose structure cannot be used, and one that does not
    // parse at all.
    const QString unusable = QStringLiteral("例外処理発生 003-901");
    const QString broken = QStringLiteral("致命的な例外処理発生 003-902");
    const struct {
        const char *name;
        const char *xml;
        QString title;
    } cases[] = {
        {"emptyroot", "<?xml version=\"1.0\"?><R></R>", unusable},
        {"emptyrecord", "<R><Rec><A>x</A></Rec><Rec/></R>", unusable},
        {"nested", "<R><Rec><A><B>x</B></A></Rec></R>", unusable},
        {"twoRoots", "<R><Rec><A>x</A></Rec></R><R2/>", broken},
        {"unclosed", "<R><Rec><A>x</Rec></R>", broken},
        {"entities", "<!DOCTYPE R [<!ENTITY e \"boom\">]><R><Rec><A>&e;</A></Rec></R>", broken},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        import(false, "REFUSED", inFile(QString(c.name) + ".xml", c.xml));
        // Each refusal is the third dialog, after the question and the open dialog, and nothing
        // more follows.
        ASSERT_EQ(dialogs.size(), 3u) << texts().join("\n---\n").toStdString();
        const platform::DialogRecord &d = dialogs[2];
        if (c.title == unusable) {
            EXPECT_TRUE(d.text.startsWith(QStringLiteral("XMLファイル内のノード数に問題があり、\n")));
            expectMessage(d, c.title, {450, 270}, {180, 200}, platform::MsgDlgType::Error);
        } else {
            EXPECT_TRUE(d.text.startsWith(QStringLiteral("読込んだXMLファイルは、XMLファイル形式を満たしていません。\n")));
            expectMessage(d, c.title, {450, 260}, {180, 190}, platform::MsgDlgType::Error);
        }
        // Both kinds end with the same closing line saying the XML import stops.
        EXPECT_TRUE(d.text.endsWith(QStringLiteral("\n\nXMLファイルのインポート作業を中止します。")));
        expectUnlockedWithNothingMade("REFUSED");
    }
}

TEST_F(ImportScreen, ALineTheDatabaseRefusesLeavesNothing)
{
    // A site rule in the database refuses one value, in whatever table is made.
    exec("CREATE EXCEPTION E_REFUSED '登録できない値です'");
    exec(QStringLiteral("CREATE TRIGGER REFUSE_MARKED AFTER CREATE TABLE AS "
                        "DECLARE N VARCHAR(63); BEGIN N = RDB$GET_CONTEXT('DDL_TRIGGER', 'OBJECT_NAME'); "
                        "EXECUTE STATEMENT 'CREATE TRIGGER ' || N || '_BI FOR ' || N || "
                        "' BEFORE INSERT AS BEGIN IF (NEW.FIELDB = ''拒否'') THEN EXCEPTION E_REFUSED; END'; END"));
    import(true, "RULED", inFile("ruled.csv", platform::toAnsi("A1,可\r\nA2,可\r\nA3,拒否\r\nA4,可\r\n")));
    // The dialogs are the same seven as a successful import, the last one being the refusal
    // instead of the done message.
    ASSERT_EQ(dialogs.size(), 7u) << texts().join("\n---\n").toStdString();
    const platform::DialogRecord &d = dialogs.back();
    EXPECT_TRUE(d.text.startsWith(QStringLiteral("3行目の情報をデータベースに登録できませんでした。\n＜データベースからの通知＞\n")))
        << d.text.toStdString();
    EXPECT_TRUE(d.text.contains(QStringLiteral("登録できない値です")));
    // The refusal must say every line read was taken back and the new table deleted; the table and
    // its settings file must then be gone.
    EXPECT_TRUE(d.text.endsWith(QStringLiteral("読み込んだ情報は全て登録を取り消しました。\n作成した新規テーブルは削除しました。")));
    EXPECT_EQ(d.title, QStringLiteral("例外処理発生 003-906"));
    EXPECT_EQ(d.type, platform::MsgDlgType::Error);
    expectUnlockedWithNothingMade("RULED");
    // The screen's data set is closed after the table is dropped.
    EXPECT_FALSE(p->ClientDataSetPort->Active());
}

TEST_F(ImportScreen, CancelInTheMiddleLeavesNothing)
{
    // Progress is shown at once so the cancel helper can find it; the guard puts back 1000 ms even
    // when an assertion ends the test early.
    transfer::ProgressWindow::ShowAfterMs = 0;
    const auto restore = qScopeGuard([] { transfer::ProgressWindow::ShowAfterMs = 1000; });
    QByteArray csv;
    // 600 lines, R0 to R599, in ASCII, so the insertion runs long enough to be cancelled.
    for (int i = 0; i < 600; ++i)
        csv += "R" + QByteArray::number(i) + ",v\r\n";
    bool seen = false;
    const auto pressCancel = [&] {
        // The callback is given the progress dialog; its label must show the total of 600 lines.
        testsupport::CancelWhenProgressShows(p, [&](QProgressDialog *dialog) {
        seen = true;
        EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("/ 600 行"))) << dialog->labelText().toStdString();
        });
    };
    // Armed once the insert begins, after the questions and reports.
    onDialog = [&](const platform::DialogRecord &d) {
        // Armed on the notice about importing, which comes just before the lines are inserted.
        if (d.text.startsWith(QStringLiteral("読み込んだCSVファイル内容を")))
            pressCancel();
    };
    import(true, "CANCELLED", inFile("many.csv", csv));
    EXPECT_TRUE(seen);
    ASSERT_EQ(dialogs.size(), 7u) << texts().join("\n---\n").toStdString();
    // The last message must say the import was stopped, nothing was stored and the new table was
    // deleted.
    EXPECT_EQ(dialogs.back().text, QStringLiteral("インポート作業を中断しました。\n読み込んだ情報は登録していません。\n"
                                                  "作成した新規テーブルは削除しました。"));
    expectUnlockedWithNothingMade("CANCELLED");
    // The progress dialog must be gone from the screen once the import is taken back.
    EXPECT_FALSE(p->findChild<QProgressDialog *>(QStringLiteral("ProgressWindow")));
}

TEST_F(ImportScreen, SpreadsheetSavedByLibreOfficeKeepsItsColumnsAndRows)
{
    using testsupport::CalcCell;
    using testsupport::CalcRow;
    // A merged header, a row ended by a written empty cell, two rows the
    // sheet skips, a short row.
    const QString sheet = CalcRow(CalcCell("拾得物", "ss:MergeAcross=\"1\"") + CalcCell("状態"))
                          + CalcRow(CalcCell("A001") + CalcCell("財布") + CalcCell("黒", "ss:Index=\"6\"") + "<Cell ss:Index=\"15\"/>")
                          + CalcRow(CalcCell("A002") + CalcCell("傘") + "<Cell ss:Index=\"4\"/>", 5);
    import(false, "CALC", inFile("calc.xml", testsupport::LibreOfficeSpreadsheet(sheet)));
    ASSERT_GE(dialogs.size(), 3u);
    EXPECT_TRUE(dialogs[2].text.contains(QStringLiteral("総行数は、5行です。"))) << dialogs[2].text.toStdString();
    EXPECT_EQ(dialogs.back().text, kImportDone);
    // The merged header leaves column 2 empty; 黒 lands in column 6 and the written empty cell at
    // 15 gives fifteen items; the skipped rows store filler only; the short row ends at its empty
    // fourth cell.
    EXPECT_EQ(rows("CALC"), QStringList({filled({"拾得物", "", "状態"}),
                                         (QStringList({"A001", "財布", "", "", "", "黒"}) + QStringList(9, "")).join('|'),
                                         filled({}), filled({}), filled({"A002", "傘", "", ""})}));
}

TEST_F(ImportScreen, CsvInUtf8ImportsAndBytesNoEncodingReadsAreRefused)
{
    // LibreOffice's default "UTF-8": no mark.
    import(true, "UTF", inFile("utf8.csv", QStringLiteral("管理番号,種類\r\nA001,～①の財布\r\n").toUtf8()));
    EXPECT_EQ(dialogs.back().text, kImportDone);
    EXPECT_EQ(rows("UTF"), QStringList({filled({"管理番号", "種類"}), filled({"A001", "～①の財布"})}));

    const struct {
        const char *table;
        QByteArray bytes;
        QString named;
    } refused[] = {
        {"BAD", "A001,ok\r\nA002,x\x81\x20y,z\r\n",
         QStringLiteral("2行目の2列目に、文字として読めないデータがあります。\n"
                        "シフトJIS・UTF-8のどちらとしても読めないファイルは\nインポートする事はできません。\n")},
        {"NUL", QByteArray("A001,a\0b\r\n", 11),
         QStringLiteral("1行目の2列目に、NUL文字（文字コード0）があります。\nNUL文字を含む情報をインポートする事はできません。\n")},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.table);
        import(true, r.table, inFile(QString(r.table) + ".csv", r.bytes));
        // Each refusal is the third dialog and names the line and item where the bad data sits.
        ASSERT_EQ(dialogs.size(), 3u) << texts().join("\n---\n").toStdString();
        EXPECT_EQ(dialogs[2].text, QStringLiteral("インポートするファイル内容を調べました。\n") + r.named + QStringLiteral("インポート作業を中止します。"));
        expectMessage(dialogs[2], "注意事項 003-503", {460, 190}, {210, 120}, platform::MsgDlgType::Warning);
        expectUnlockedWithNothingMade(r.table);
    }
}

TEST_F(ImportScreen, ReadingALongXmlFileShowsItsProgressAndCancels)
{
    transfer::ProgressWindow::ShowAfterMs = 0;
    const auto restore = qScopeGuard([] { transfer::ProgressWindow::ShowAfterMs = 1000; });
    // 3000 records make the reading long enough for progress to show and be cancelled.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><R>");
    for (int i = 0; i < 3000; ++i)
        xml += QStringLiteral("<Rec><A>R%1</A><B>長い台帳の値</B><C>v</C></Rec>\r\n").arg(i);
    xml += QStringLiteral("</R>");
    bool seen = false;
    const auto pressCancel = [&] {
        testsupport::CancelWhenProgressShows(p, [&](QProgressDialog *dialog) {
        seen = true;
        EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("ファイルを読み込んでいます"))) << dialog->labelText().toStdString();
        });
    };
    // Armed as the file is chosen: the reading follows at once.
    onDialog = [&](const platform::DialogRecord &d) {
        // Armed on the open dialog, since reading the file follows at once.
        if (d.kind == platform::DialogRecord::Kind::FileOpen)
            pressCancel();
    };
    import(false, "LONGXML", inFile("long.xml", xml.toUtf8()));
    EXPECT_TRUE(seen);
    // Three dialogs: the question, the open dialog and the message that the import was stopped.
    ASSERT_EQ(dialogs.size(), 3u) << texts().join("\n---\n").toStdString();
    EXPECT_EQ(dialogs.back().text, QStringLiteral("インポート作業を中断しました。"));
    expectUnlockedWithNothingMade("LONGXML");
    EXPECT_FALSE(p->findChild<QProgressDialog *>(QStringLiteral("ProgressWindow")));
}

TEST_F(ImportScreen, ConversionsReadUtf8AndRefuseBytesNoEncodingReads)
{
    const QString base = root() + "/R730ChangePortFile/";
    // Queues OK for the notice, Yes for the question and the file path, then runs one CSV-to-XML
    // conversion under the typed name.
    const auto convert = [&](const QString &name, const QString &file) {
        showPage(p->TabSheetFormPort);
        Click(p->ChbFormPort);
        Click(p->ChbCSVReadPort);
        Click(p->ChbFormSaveNamePort);
        TypeText(p->EditFormSaveNamePort, name);
        answer(platform::mrOk);
        answer(platform::mrYes);
        answerFile(file);
        dialogs.clear();
        Click(p->btnChangePort);
        expectEveryTextFits();
    };
    // UTF-8 without a mark: converted, written in Windows-31J as every exchange file.
    convert("utf", inFile("utf8.csv", QStringLiteral("番号,場所\r\nA1,～①の棚\r\n").toUtf8()));
    EXPECT_EQ(dialogs.back().text, QStringLiteral("CSV形式からXML形式へ変換されました。"));
    // The output is decoded with fromAnsi, so the check shows the UTF-8 input came out in the
    // exchange encoding.
    EXPECT_TRUE(platform::fromAnsi(readBytes(base + "ChangeXMLFiles/utf.xml")).contains(QStringLiteral("<CellXML1>～①の棚</CellXML1>")));

    convert("bad", inFile("bad.csv", "A1,ok\r\nA2,ok\r\nA3,\x81\x20\r\n"));
    // Four dialogs: the notice, the question, the open dialog and the refusal; no output file is
    // written and the mode is left.
    ASSERT_EQ(dialogs.size(), 4u) << texts().join("\n---\n").toStdString();
    EXPECT_EQ(dialogs.back().text, QStringLiteral("変換するファイル内容を調べました。\n3行目の2列目に、文字として読めないデータがあります。\n"
                                                  "シフトJIS・UTF-8のどちらとしても読めないファイルは\n変換する事はできません。\n"
                                                  "データ変換作業を中止します。"));
    EXPECT_EQ(dialogs.back().title, QStringLiteral("注意事項 003-503"));
    EXPECT_FALSE(QFile::exists(base + "ChangeXMLFiles/bad.xml"));
    EXPECT_FALSE(p->ChbFormPort->isChecked());
}

// The new table is in every user's list from its creation on. Another user
// puts a row into it during the import, committed or not yet; the import is
// then cancelled or refused by the database. The table stays with that row,
// with its settings file, and the report says why; only the import's own
// lines are taken back.
TEST_F(ImportScreen, ATableAnotherUserHasTouchedIsKeptWhenTheImportIsTakenBack)
{
    transfer::ProgressWindow::ShowAfterMs = 0;
    const auto restore = qScopeGuard([] { transfer::ProgressWindow::ShowAfterMs = 1000; });
    // A site rule refuses one value, in whatever table is made.
    exec("CREATE EXCEPTION E_REFUSED '登録できない値です'");
    exec(QStringLiteral("CREATE TRIGGER REFUSE_MARKED AFTER CREATE TABLE AS "
                        "DECLARE N VARCHAR(63); BEGIN N = RDB$GET_CONTEXT('DDL_TRIGGER', 'OBJECT_NAME'); "
                        "EXECUTE STATEMENT 'CREATE TRIGGER ' || N || '_BI FOR ' || N || "
                        "' BEFORE INSERT AS BEGIN IF (NEW.FIELDB = ''拒否'') THEN EXCEPTION E_REFUSED; END'; END"));
    // 600 lines for the cancelled cases; the refused cases use a three-line file whose third line
    // holds the value the trigger refuses.
    QByteArray many;
    for (int i = 0; i < 600; ++i)
        many += "R" + QByteArray::number(i) + ",v\r\n";
    const QString cancelled = inFile("many.csv", many);
    const QString refused = inFile("ruled.csv", platform::toAnsi("A1,可\r\nA2,可\r\nA3,拒否\r\n"));

    const QString stopped = QStringLiteral("インポート作業を中断しました。\n読み込んだ情報は登録していません。\n");
    const QString withRows = QStringLiteral("他のユーザーが登録した情報があるため、\n削除せずに残しています。");
    const QString inUse = QStringLiteral("他のユーザーが使用しているため、\n削除せずに残しています。");
    const struct {
        const char *table;
        bool cancel;    // else the third line is refused
        bool committed; // else the other user's insert is still open
        QString ending;
    } cases[] = {
        {"KEPTA", true, true, withRows},
        {"KEPTB", true, false, inUse},
        {"KEPTC", false, true, withRows},
        {"KEPTD", false, false, inUse},
    };
    // A second connection with the same params stands for the other user.
    platform::Connection other;
    other.params() = params();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        // Holds the other user's transaction; it starts empty each case, so has_value later proves
        // the insert ran.
        std::optional<platform::Transaction> open;
        const auto otherUserAdds = [&] {
            // Starts a transaction on the other connection and inserts one row into the new table;
            // only the committed cases commit it, the others leave it open while the import is
            // taken back.
            open.emplace(other);
            platform::Statement(*open, QStringLiteral("INSERT INTO %1 (FIELDA) VALUES ('他の人の品')").arg(c.table))
                .execute();
            if (c.committed)
                open->commit();
        };
        const auto pressCancel = [&] {
            testsupport::CancelWhenProgressShows(p, [&](QProgressDialog *) {
            // The insert happens inside the progress callback, that is, while the lines are going
            // in and before the cancel.
            otherUserAdds(); // in the middle of the import
            });
        };
        // Both kinds of case act on the notice about importing, when the table already exists.
        onDialog = [&](const platform::DialogRecord &d) {
            if (!d.text.startsWith(QStringLiteral("読み込んだCSVファイル内容を")))
                return;
            if (c.cancel)
                pressCancel();
            else
                otherUserAdds(); // the table is made, the lines are next
        };
        import(true, c.table, c.cancel ? cancelled : refused);
        // The hook is cleared because it captures this iteration's locals by reference, which go
        // away when the iteration ends.
        onDialog = nullptr;
        ASSERT_TRUE(open.has_value()) << texts().join("\n---\n").toStdString();
        const platform::DialogRecord &d = dialogs.back();
        // The report must name the table and say it was kept, either for the rows another user
        // stored or because another user is using it.
        const QString kept = QStringLiteral("作成した新規テーブル「%1」は、\n").arg(c.table) + c.ending;
        if (c.cancel) {
            EXPECT_EQ(d.text, stopped + kept);
        } else {
            EXPECT_TRUE(d.text.startsWith(QStringLiteral("3行目の情報をデータベースに登録できませんでした。\n")))
                << d.text.toStdString();
            EXPECT_TRUE(d.text.endsWith(QStringLiteral("読み込んだ情報は全て登録を取り消しました。\n") + kept))
                << d.text.toStdString();
        }
        // A kept table must never be reported as deleted.
        EXPECT_FALSE(d.text.contains(QStringLiteral("削除しました")));
        // An open transaction is committed so its row is stored; closing the other connection lets
        // go of the table before it is read.
        if (open->active())
            open->commit();
        other.close();
        // The other user's row and nothing of the import's; the settings file stays with the table.
        EXPECT_TRUE(tableExists(c.table));
        // Only the other user's row remains, its fourteen unset columns holding the blank marker,
        // not the filler.
        EXPECT_EQ(rows(c.table),
                  QStringList{filled({QStringLiteral("他の人の品")}).replace(kMissing, QStringLiteral("(空白)"))});
        EXPECT_TRUE(QFile::exists(settingsFolder() + "/" + c.table + ".dat"));
        EXPECT_TRUE(p->btnInPort->isEnabled());
        // After the take-back the screen's data set is open again.
        EXPECT_TRUE(p->ClientDataSetPort->Active());
    }
    // Checks only the last case's dialogs, as dialogs is cleared by each import.
    expectEveryTextFits();
}

TEST_F(ImportScreen, ConversionsBothWaysWithAndWithoutATypedName)
{
    const QString base = root() + "/R730ChangePortFile/";
    // Runs one conversion; the name box is ticked and filled only when a name is given, else the
    // default output name is used.
    const auto convert = [&](bool fromCsv, const QString &name, const QString &file) {
        showPage(p->TabSheetFormPort);
        Click(p->ChbFormPort);
        Click(fromCsv ? p->ChbCSVReadPort : p->ChbXMLReadPort);
        if (!name.isEmpty()) {
            Click(p->ChbFormSaveNamePort);
            TypeText(p->EditFormSaveNamePort, name);
        }
        answer(platform::mrOk); // the notice
        answer(platform::mrYes);
        answerFile(file);
        dialogs.clear();
        Click(p->btnChangePort);
        expectEveryTextFits();
        // Whatever happened, the screen is idle again.
        EXPECT_FALSE(p->ChbFormPort->isChecked());
        // The export and import mode boxes must be usable again once the conversion ends.
        EXPECT_TRUE(p->ChbExPort->isEnabled() && p->ChbInPort->isEnabled());
    };

    // Declining the question: the notice came first, the folders are made, nothing is written.
    showPage(p->TabSheetFormPort);
    Click(p->ChbFormPort);
    Click(p->ChbCSVReadPort);
    dialogs.clear();
    Click(p->btnChangePort);
    // With no answers queued the file question is declined; three dialogs appear, the notice
    // first.
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_TRUE(dialogs[0].text.startsWith(QStringLiteral("データ変換作業を開始します。\n")));
    EXPECT_TRUE(dialogs[0].text.contains(QStringLiteral("\nCSV (コンマ区切り)で読み込む。\n")));
    EXPECT_EQ(dialogs[1].text, QStringLiteral("外部ファイルCSV(コンマ区切り)の.csvファイル)\nを読込みますか。"));
    // The output folder is made before the question, yet stays empty.
    EXPECT_TRUE(QDir(base + "ChangeXMLFiles").exists());
    EXPECT_TRUE(QDir(base + "ChangeXMLFiles").isEmpty());

    // CSV to XML without a name.
    const QString csv = QStringLiteral("番号,場所\r\nA1,\"受付 A棚, 上\"\r\n");
    convert(true, {}, inFile("c.csv", platform::toAnsi(csv)));
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_EQ(dialogs.back().text, QStringLiteral("CSV形式からXML形式へ変換されました。"));
    // The whole output file is compared: shift_jis declaration, a header comment, one RowXML per
    // line and CellXML numbered from 0, the item with a comma written plainly.
    EXPECT_EQ(readBytes(base + "ChangeXMLFiles/ChangePort_XML.xml"),
              platform::toAnsi(QStringLiteral("<?xml version=\"1.0\" encoding=\"shift_jis\"?>\r\n<!-- ホタル録　テーブル情報 -->\r\n"
                                              "<FromCSVtoXML>\r\n  <RowXML>\r\n    <CellXML0>番号</CellXML0>\r\n"
                                              "    <CellXML1>場所</CellXML1>\r\n  </RowXML>\r\n  <RowXML>\r\n"
                                              "    <CellXML0>A1</CellXML0>\r\n    <CellXML1>受付 A棚, 上</CellXML1>\r\n"
                                              "  </RowXML>\r\n</FromCSVtoXML>\r\n")));
    EXPECT_TRUE(p->PortDataBaseName.isEmpty()); // leaving the mode empties it again

    // XML to CSV with a typed name: the same lines come back.
    convert(false, QStringLiteral("台帳2026"), base + "ChangeXMLFiles/ChangePort_XML.xml");
    ASSERT_EQ(dialogs.size(), 4u);
    EXPECT_EQ(dialogs.back().text, QStringLiteral("XML形式からCSV形式へ変換されました。"));
    EXPECT_EQ(readBytes(base + QStringLiteral("ChangeCSVFiles/台帳2026.csv")), platform::toAnsi(csv));

    // A spreadsheet without a name: one line per row, cells in their columns.
    convert(false, {}, inFile("sheet.xml", spreadsheetFile()));
    // A cell left out becomes an empty item; items with a blank, a comma or quotes are quoted,
    // with inner quotes doubled.
    EXPECT_EQ(readBytes(base + "ChangeCSVFiles/ChangePort_CSV.csv"),
              platform::toAnsi(QStringLiteral("管理番号,種類,状態,拾得日時\r\nA001,,保管中,\"2026/12/16 10:30\"\r\n"
                                              ",\"傘, \"\"赤\"\"\"\r\n")));

    // A CSV file with an empty line converts; the XML made of it cannot be converted back.
    convert(true, QStringLiteral("gap"), inFile("gap.csv", "a\r\n\r\nb\r\n"));
    // The empty CSV line becomes an empty RowXML element.
    EXPECT_TRUE(readBytes(base + "ChangeXMLFiles/gap.xml").contains("  <RowXML>\r\n  </RowXML>\r\n"));
    convert(false, QStringLiteral("gap"), base + "ChangeXMLFiles/gap.xml");
    ASSERT_EQ(dialogs.size(), 4u);
    // Converting that XML back is refused with a numbered exception, and no CSV file is written.
    EXPECT_EQ(dialogs.back().title, QStringLiteral("例外処理発生 003-904"));
    EXPECT_FALSE(QFile::exists(base + "ChangeCSVFiles/gap.csv"));

    // A typed name that would leave its folder is refused before the file question.
    showPage(p->TabSheetFormPort);
    Click(p->ChbFormPort);
    Click(p->ChbCSVReadPort);
    Click(p->ChbFormSaveNamePort);
    TypeText(p->EditFormSaveNamePort, "../out");
    dialogs.clear();
    Click(p->btnChangePort);
    // The name is refused right after the notice, before the file question, so only two dialogs
    // appear and nothing is written outside the folder.
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_TRUE(dialogs[1].text.startsWith(QStringLiteral("変換ファイル名に使えない名前です。\n「../out」")));
    EXPECT_FALSE(QFile::exists(base + "out.xml"));
}

} // namespace
