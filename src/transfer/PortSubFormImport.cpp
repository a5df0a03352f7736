// The import and conversion steps of the import/export screen. The reading,
// the analysis, the inserts and the written files are the transfer jobs';
// the steps here ask, report and lock.
#include "transfer/PortSubForm.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "tables/LedgerLayout.h"
#include "tables/MakeSubForm.h"
#include "transfer/ConvertJob.h"
#include "transfer/ExportJob.h"
#include "transfer/ImportFormats.h"
#include "transfer/ImportJob.h"
#include "transfer/ProgressWindow.h"

namespace {

// Dialog titles: kNotice heads the information dialogs (the creation notice, a cancelled import, a
// rejected file name), kCaution the warnings and the yes/no question before a file is chosen.
const QString kNotice = QStringLiteral("確認事項");
const QString kCaution = QStringLiteral("注意事項");
// Ends the import refusals and is shown on its own through notice() when the user answers anything
// but yes to reading a file.
const QString kImportStopped = QStringLiteral("インポート作業を中止します。");
const QString kNoFileChosen = QStringLiteral("読み込むファイル名が指定されていません。");

// The lines of messages 003-901 and 003-904: a document whose nodes cannot be used.
const QString kUnusableNodes = QStringLiteral("XMLファイル内のノード数に問題があり、\n"
                                              "読込んだファイル内容を解析できません。\n"
                                              "＜考えられる原因＞\n"
                                              "１．XML保存ファイル規格に該当していない。\n"
                                              "２．XMLファイル書式で、一部書式情報が欠落している。\n"
                                              "３．余分なノード名が存在している。\n"
                                              "４．XMLファイルに不適切なノード名指定が存在している。\n"
                                              "５．XMLファイルの書式情報が欠落および解析不可能な状態である。\n"
                                              "\n"
                                              "XMLファイルのインポート作業を中止します。");

// PortErrorCode of a value too long for its column, and of a character the
// table must not take (the analysis refuses both).
constexpr int kValueTooLongCode = 999004;
// Both codes are set only after their dialog was shown; being non-zero, they make importFile stop
// before any table is made.
constexpr int kBadCharacterCode = 999005;

// Enabled is set before checked; the format tick boxes are put back this way, enabled and
// unticked, once an import ends.
void setEnabledChecked(QCheckBox *box, bool enabled, bool checked)
{
    box->setEnabled(enabled);
    box->setChecked(checked);
}

// The database's own explanation, without our first line: its first few
// lines, each short enough for a dialog.
QStringList refusalCause(const platform::BatchError &e)
{
    // SkipEmptyParts drops blank lines, so trailing or doubled newlines give no empty entries; the
    // first line is removed only when another follows, so a one-line message is kept whole.
    QStringList lines = e.message().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 1)
        lines.removeFirst();
    // At most three lines are kept; a message with fewer keeps them all.
    lines = lines.mid(0, 3);
    // Lines are trimmed before measuring, so leading spaces do not count: a 60-character line
    // becomes its first 44 characters plus the ellipsis.
    constexpr int kShown = 44;
    for (QString &line : lines) {
        line = line.trimmed();
        if (line.size() > kShown)
            line = line.left(kShown) + QStringLiteral("…");
    }
    return lines;
}

} // namespace

// ------------------------------------------------------------------ shared import steps

bool TPortSubForm::importNameChecked()
{
    // CheckCode is reset first so a code left by an earlier check cannot refuse or pass this name;
    // only 10 and 2 refuse below, and any other value lets the name through.
    MakeSubForm->CheckCode = 0;
    MakeSubForm->SelectedDBName = PortDataBaseName;
    MakeSubForm->InPortNewTableNameChecked(EditTNPort, ListBoxTablePort);
    // The list shows the tables when the database was chosen on this page;
    // a table made since, or a list never filled, must not let the name through.
    if (MakeSubForm->CheckCode == 0 && AddMainForm->SQLConnectionMainMenu->tableNames().contains(PortNewTableName))
        MakeSubForm->CheckCode = 2;
    // Refusals re-enable the job controls themselves, since importFile locked them and returns at
    // once on false.
    if (MakeSubForm->CheckCode == 10) {
        AddMainForm->MessOKButtonSet(QStringLiteral("入力したテーブル名に半角英大文字以外\n"
                                                    "の文字が使われています。\n"
                                                    "＜ 詳細 ＞\n"
                                                    "1.テーブル名は、半角英大文字で入力して下さい。\n"
                                                    "2.半角英大文字以外を入力すると予期せぬエラーが\n"
                                                    "　発生する場合があります。\n"),
                                     kCaution, 200, 380, 130, 150, platform::MsgDlgType::Warning);
        btnTablePortComponentTrue();
        return false;
    }
    // Code 2 comes either from the name check or from the live table list above, so both duplicate
    // cases share this message.
    if (MakeSubForm->CheckCode == 2) {
        AddMainForm->MessOKButtonSet(QStringLiteral("入力したテーブル名は既に使われています。\n"
                                                    "違うテーブル名を入力して下さい。\n"
                                                    "＜ 詳細 ＞\n"
                                                    "1.登録されているテーブル名一覧を見ながら違う\n"
                                                    "　テーブル名を入力して下さい。"),
                                     kCaution, 180, 380, 110, 150, platform::MsgDlgType::Warning);
        btnTablePortComponentTrue();
        return false;
    }
    // On success the controls stay locked; importFile goes on reading the lines.
    return true;
}

// The path is the data folder's R730TableNames, then the database, then the new table with .dat:
// database SALES and table ITEMS give …/R730TableNames/SALES/ITEMS.dat.
QString TPortSubForm::importSettingsFile() const
{
    // This file goes to DropImportedTable together with the table, both in takeBackImport and in
    // the catch-all of InportReadCSVFiledSearch.
    const QString folder = platform::SafeJoin(platform::DataPath(QStringLiteral("R730TableNames")), PortDataBaseName);
    return platform::SafeJoin(folder, PortNewTableName + QStringLiteral(".dat"));
}

void TPortSubForm::importLines()
{
    // Shows the notice and puts the creation screen into import mode with the typed name;
    // btnTableMakeCreateSet then makes the table.
    InportReadCSVNewTable();
    // If making the table throws, the creation screen is closed and the controls let go before the
    // error travels on, so neither stays held.
    try {
        MakeSubForm->btnTableMakeCreateSet();
    } catch (...) {
        // The table was not made; the creation screen and the controls are let go.
        MakeSubForm->btnCloseClearCreateMake();
        btnTablePortComponentTrue();
        throw;
    }
    // The creation screen is closed on the normal path too, before the outcome is judged.
    MakeSubForm->btnCloseClearCreateMake();
    // Success is judged from the connection's table list, not from a returned value.
    if (!AddMainForm->SQLConnectionMainMenu->tableNames().contains(PortNewTableName)) {
        // The creation screen refused and said why.
        btnTablePortComponentTrue();
        return;
    }
    // The new table is shown before the code is checked; a PortErrorCode of 905003 afterwards ends
    // the import with the table left in place.
    NewTableIndicateSet(PortNewTableName);
    if (PortErrorCode == 905003) {
        btnTablePortComponentTrue();
        return;
    }
    // The lines are inserted only once the table exists and is shown.
    InportReadCSVFiledSearch();
}

void TPortSubForm::takeBackImport(const QString &report, const QString &title,
                                  const platform::MessageGeometry &geometry, platform::MsgDlgType type)
{
    clearGrid(); // the table must not be in use while it is dropped
    // The navigation buttons go off with the grid, since there is nothing left to move through.
    for (QPushButton *b : {btnFirstPort, btnAlongPort, btnNextPort, btnLastPort})
        b->setEnabled(false);
    // The table is in every user's list from its creation on: it goes only
    // while nothing of anyone else is in it or uses it.
    const transfer::ImportedTable outcome =
        transfer::DropImportedTable(*AddMainForm->SQLConnectionMainMenu, PortNewTableName, importSettingsFile());
    // The list is reloaded after the drop attempt, so it shows whether the table is still there.
    AddMainForm->MainMenuMakeSQLTableSearchSet(ListBoxTablePort, PortDataBaseName);
    QString text = report;
    platform::MessageGeometry shown = geometry;
    // A dropped table adds one line; a kept one is shown again and the reason it stayed is added.
    if (outcome == transfer::ImportedTable::Dropped) {
        text += QStringLiteral("\n作成した新規テーブルは削除しました。");
    } else {
        NewTableIndicateSet(PortNewTableName);
        text += QStringLiteral("\n作成した新規テーブル「%1」は、\n").arg(PortNewTableName);
        switch (outcome) {
        case transfer::ImportedTable::KeptWithRows:
            text += QStringLiteral("他のユーザーが登録した情報があるため、\n削除せずに残しています。");
            break;
        case transfer::ImportedTable::KeptInUse:
            text += QStringLiteral("他のユーザーが使用しているため、\n削除せずに残しています。");
            break;
        default:
            text += QStringLiteral("削除できずに残っています。");
            break;
        }
        // Room for the longer report: its lines and the table's name.
        const int added = 17 * static_cast<int>(text.count(QLatin1Char('\n')) - report.count(QLatin1Char('\n')) - 1);
        // The box grows 17 per line added beyond the first: KeptInUse adds three newlines, so two
        // lines and 34 more; the default case adds two newlines, so 17. Height and top grow by the
        // same amount.
        shown.height += added;
        shown.top += added;
        // A kept table's name needs width, so the box is at least 460 wide, placed at 210.
        if (shown.width < 460) {
            shown.width = 460;
            shown.left = 210;
        }
    }
    // One dialog is shown whatever the outcome, and the controls come back after it.
    AddMainForm->MessOKButtonSet(text, title, shown, type);
    btnTablePortComponentTrue();
}

void TPortSubForm::importFile(const std::function<bool()> &readLines)
{
    // Reset so a code left by an earlier job cannot stop this one; the steps below test it for
    // non-zero.
    PortErrorCode = 0;
    // Controls stay locked for the whole job; each early return re-enables them, except
    // importNameChecked's, which has already done so.
    btnTablePortComponentFalse();
    try {
        if (!importNameChecked())
            return;
        // readLines returns false only after it has told the user why.
        if (!readLines()) {
            btnTablePortComponentTrue();
            return;
        }
        // MemoFieldSearch reads a CSV file here, or uses the XML records already read, and
        // reports; any non-zero code (1, 999003, kValueTooLongCode, kBadCharacterCode) stops the
        // import.
        MemoFieldSearch();
        if (PortErrorCode != 0) {
            btnTablePortComponentTrue();
            return;
        }
    } catch (...) {
        // An error from any step before the table is made lets the controls go, then propagates
        // unchanged.
        btnTablePortComponentTrue();
        throw;
    }
    // importLines is outside the try because it lets the controls go on its own failures.
    importLines();
}

bool TPortSubForm::importFileChosen(const QString &question, int height, int buttonTop, const QString &filter)
{
    // Cleared so no message text from an earlier step is left for later steps.
    PortMessText.clear();
    PortMessTitle.clear();
    // Height and button top vary with the question's length; the width is always 380.
    AddMainForm->MessYesNoButtonSet(question, kCaution, height, 380, buttonTop, &PortAnswer);
    // Any answer but yes stops the job with code 1, which both callers test.
    if (PortAnswer != platform::mrYes) {
        notice(kImportStopped);
        PortErrorCode = 1;
        return false;
    }
    OpenDialogPort.Filter = filter;
    // A cancelled dialog and an empty name are refused alike.
    if (!OpenDialogPort.Execute(this) || OpenDialogPort.FileName.isEmpty()) {
        notice(kNoFileChosen);
        PortErrorCode = 1;
        return false;
    }
    // On true the chosen path is in OpenDialogPort.FileName and PortErrorCode is left as the
    // caller set it.
    return true;
}

bool TPortSubForm::xmlLinesUsable(const QString &refusalTitle)
{
    // Sets PortXMLKind to 1 for a spreadsheet or 2 for another usable document; an unusable
    // non-spreadsheet gets PortErrorCode 2 and kind 0.
    MemoXMLFileSearch();
    if (PortErrorCode != 2) {
        // Kind 2 already has its lines; kind 1 is checked for a usable first worksheet, which can
        // also give code 2.
        if (PortXMLKind == 2) {
            XMLNoFormCSVDataChange();
        } else {
            XMLAnalysisDelete();
            if (PortErrorCode != 2)
                XMLAnalysisCSVDataChange();
        }
    }
    // Both kinds share one refusal under the caller's title, 003-901 for the import and 003-904
    // for the conversion; PortErrorCode stays 2.
    if (PortErrorCode == 2) {
        AddMainForm->MessOKButtonSet(kUnusableNodes, refusalTitle, 270, 450, 200, 180, platform::MsgDlgType::Error);
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ CSV import

void TPortSubForm::InportReadCSVFiledSave()
{
    // Code 1 means the user said no or chose no file; otherwise the file is only named here and
    // MemoFieldSearch reads it.
    importFile([this] {
        InportReadCSVFiledMemoRead();
        return PortErrorCode != 1;
    });
}

void TPortSubForm::InportReadCSVFiledMemoRead()
{
    if (!importFileChosen(QStringLiteral("外部ファイルCSV(コンマ区切り)の.csvファイル)\nを読込みますか。"), 130, 60,
                          QStringLiteral("CSVファイル (*.csv)|*.csv")))
        return;
    // The file is read as a stream when its lines are needed, never whole.
    m_importFile = transfer::ImportFile();
    // A fresh ImportFile with only the path set, so nothing from an XML choice (its format or
    // kind) carries over.
    m_importFile.path = OpenDialogPort.FileName;
    // Resetting the analysis makes MemoFieldSearch read this file instead of reusing the last
    // one's counts.
    m_analysis.reset();
    PortErrorCode = 0;
}

void TPortSubForm::MemoFieldSearch()
{
    PortMessText.clear();
    PortMessTitle.clear();
    // An XML file's records were read with the document; a CSV file is read here.
    if (!m_analysis) {
        // The progress window lives only inside this block, so it is gone before any dialog below.
        transfer::ProgressWindow progress(this, QStringLiteral("インポート"));
        m_analysis = transfer::AnalyseFile(m_importFile, &progress);
    }
    const transfer::RecordAnalysis &analysis = m_analysis->records;
    // A stopped reading gives code 1 and no counts are taken.
    if (analysis.cancelled) {
        notice(QStringLiteral("インポート作業を中断しました。"));
        PortErrorCode = 1;
        return;
    }
    PortLineCount = analysis.lineCount;
    PortMinColumns = analysis.minColumns;
    PortMaxColumns = analysis.maxColumns;
    const QString head = QStringLiteral("インポートするファイル内容を調べました。\n");
    const QString filler = QStringLiteral("テーブル仕様の総列数は15列です。\n総列数15列に達していない列には、仮データを強制入力します。");
    const auto lines = QStringLiteral("総行数は、%1行です。\n").arg(PortLineCount);
    // The counts are the file's only when it was read to its end.
    const bool counted = analysis.complete;
    // Equal column counts within tables::kItemCount show one figure: every line having 12 columns
    // reports 12.
    if (counted && PortMinColumns == PortMaxColumns && PortMaxColumns <= tables::kItemCount) {
        AddMainForm->MessOKButtonSet(head + lines + QStringLiteral("１行当りの列数は、%1列です。\n").arg(PortMaxColumns) + filler,
                                     kCaution, 180, 420, 110, 190, platform::MsgDlgType::Warning);
        PortErrorCode = 0;
    }
    // Differing counts within the limit show both, minimum and maximum; a reading that did not
    // reach the end shows neither notice.
    if (counted && PortMinColumns != PortMaxColumns && PortMaxColumns <= tables::kItemCount) {
        AddMainForm->MessOKButtonSet(head + lines + QStringLiteral("１行当りの最小列数は、%1列です。\n").arg(PortMinColumns)
                                         + QStringLiteral("１行当りの最大列数は、%1列です。\n").arg(PortMaxColumns)
                                         + QStringLiteral("列数は、統一されていません。\n") + filler,
                                     kCaution, 220, 420, 150, 190, platform::MsgDlgType::Warning);
        PortErrorCode = 0;
    }
    // Too many columns refuse the import even when the reading stopped early, since one such line
    // is enough.
    if (PortMaxColumns > tables::kItemCount) {
        AddMainForm->MessOKButtonSet(head + QStringLiteral("１行当りの列数が、テーブル仕様の15列を超える情報量が存在します。\n"
                                                           "テーブル仕様の総列数15列を超えてインポートする事はできません。\n")
                                         + kImportStopped,
                                     QStringLiteral("注意事項 003-501"), 170, 460, 100, 210,
                                     platform::MsgDlgType::Warning);
        // This code, being non-zero, stops importFile before any table is made.
        PortErrorCode = 999003;
        return;
    }
    // A value the column cannot hold would be refused by the database once
    // the table exists; it is refused here, before anything is made.
    if (analysis.tooLong) {
        const transfer::ValueTooLong &v = *analysis.tooLong;
        AddMainForm->MessOKButtonSet(head + QStringLiteral("%1行目の%2列目の情報は%3文字あります。\n").arg(v.line).arg(v.item).arg(v.length)
                                         + QStringLiteral("%1列目に登録できるのは%2文字までです。\n").arg(v.item).arg(v.limit)
                                         + QStringLiteral("テーブル仕様の文字数を超えてインポートする事はできません。\n")
                                         + kImportStopped,
                                     QStringLiteral("注意事項 003-502"), 190, 460, 120, 210,
                                     platform::MsgDlgType::Warning);
        PortErrorCode = kValueTooLongCode;
        return;
    }
    // A bad character is reported only when no value was too long, so one refusal is shown at
    // most.
    if (analysis.badCharacter) {
        badCharacterReported(*analysis.badCharacter, head, QStringLiteral("インポート"), kImportStopped);
        PortErrorCode = kBadCharacterCode;
    }
}

// look is the heading line, job the word put into the sentence and stopped the closing line; the
// import and the conversion pass their own.
void TPortSubForm::badCharacterReported(const transfer::BadCharacter &bad, const QString &look, const QString &job,
                                        const QString &stopped)
{
    QString text = look;
    // A NUL gets its own message; every other kind is reported as data readable neither as Shift
    // JIS nor as UTF-8.
    if (bad.kind == transfer::BadCharacter::Kind::Nul)
        text += QStringLiteral("%1行目の%2列目に、NUL文字（文字コード0）があります。\n"
                               "NUL文字を含む情報を%3する事はできません。\n")
                    .arg(bad.line)
                    .arg(bad.item)
                    .arg(job);
    else
        text += QStringLiteral("%1行目の%2列目に、文字として読めないデータがあります。\n"
                               "シフトJIS・UTF-8のどちらとしても読めないファイルは\n"
                               "%3する事はできません。\n")
                    .arg(bad.line)
                    .arg(bad.item)
                    .arg(job);
    // Import and conversion share the title 003-503.
    AddMainForm->MessOKButtonSet(text + stopped, QStringLiteral("注意事項 003-503"), 190, 460, 120, 210,
                                 platform::MsgDlgType::Warning);
}

void TPortSubForm::InportReadCSVNewTable()
{
    AddMainForm->MessOKButtonSet(QStringLiteral("読み込んだファイル内容を\n"
                                                "表示する新規テーブルを作成します。\n"
                                                "＜作成手順＞\n"
                                                "１．テーブル作成画面が表示します。\n"
                                                "２．入力したテーブル名で新規テーブルを作成します。\n"
                                                "※テーブル作成画面の機能は使用できません。\n"),
                                 kNotice, 210, 400, 135, 160, platform::MsgDlgType::Information);
    // The creation screen is given the database, the typed name and the list to fill.
    MakeSubForm->InPortModeSet(PortDataBaseName, EditTNPort->text(), ListBoxTablePort);
}

void TPortSubForm::InportReadCSVFiledSearch()
{
    PortMessText.clear();
    PortMessTitle.clear();
    // The typed name becomes the insert target for every batch.
    PortTableName = EditTNPort->text();
    AddMainForm->MessOKButtonSet(QStringLiteral("読み込んだCSVファイル内容を\n新規テーブルにインポートします。"), kNotice, 130, 320,
                                 60, 120, platform::MsgDlgType::Information);
    // Columns 0 to FieldCount−3 are named: 17 fields give 15 names when the grid has 15 columns or
    // more, and fewer than 3 fields give none.
    PortFieldCount = ClientDataSetPort->FieldCount();
    const platform::GridColumns columns = DBGridPort->Columns();
    QStringList fields;
    for (int i = 0; i <= PortFieldCount - 3 && i < static_cast<int>(columns.size()); ++i)
        fields << columns[i].fieldName;

    transfer::ImportOutcome outcome;
    try {
        // The window is scoped to the try, so it is closed before any take-back dialog.
        transfer::ProgressWindow progress(this, QStringLiteral("インポート"));
        // RunImport hands the rows in batches to the lambda, which inserts each into the new table
        // with the field names gathered above.
        outcome = transfer::RunImport(
            m_importFile, PortLineCount,
            [&](const platform::BatchRows &rows, const platform::BatchProgress &step) {
                return AddMainForm->MainMenuBatchInsert(PortTableName, fields, rows, step);
            },
            &progress);
    } catch (const platform::BatchError &e) {
        // Only the database's explanation is shown, at most three trimmed lines.
        const QStringList cause = refusalCause(e);
        // The cause's lines, three more of the report and one of the take-back.
        const int lines = 4 + static_cast<int>(cause.size());
        // The report names the row the database refused, then its explanation; its height follows
        // the line count worked out above.
        takeBackImport(QStringLiteral("%1行目の情報をデータベースに登録できませんでした。\n").arg(e.row())
                           + QStringLiteral("＜データベースからの通知＞\n") + cause.join(QLatin1Char('\n'))
                           + QStringLiteral("\n読み込んだ情報は全て登録を取り消しました。"),
                       QStringLiteral("例外処理発生 003-906"), platform::LinesMessageGeometry(lines, 17, 460, 210),
                       platform::MsgDlgType::Error);
        return;
    } catch (const transfer::ImportFileChanged &) {
        // The file differed from what the analysis saw; the import is taken back with a fixed-size
        // report.
        takeBackImport(QStringLiteral("読み込んだファイルが、調べた後に変更されています。\n"
                                      "読み込んだ情報は全て登録を取り消しました。"),
                       QStringLiteral("例外処理発生 003-907"), {150, 420, 80, 170}, platform::MsgDlgType::Error);
        return;
    } catch (...) {
        // Nothing was kept; the empty table goes too, then the error is shown.
        clearGrid();
        // The drop's outcome is not reported here; the list is reloaded and the controls let go
        // before the error is rethrown.
        transfer::DropImportedTable(*AddMainForm->SQLConnectionMainMenu, PortNewTableName, importSettingsFile());
        AddMainForm->MainMenuMakeSQLTableSearchSet(ListBoxTablePort, PortDataBaseName);
        btnTablePortComponentTrue();
        throw;
    }
    // A stopped insert takes the same take-back path as a failure, with an information dialog.
    if (outcome.cancelled) {
        takeBackImport(QStringLiteral("インポート作業を中断しました。\n読み込んだ情報は登録していません。"), kNotice,
                       {150, 380, 80, 150}, platform::MsgDlgType::Information);
        return;
    }
    NewTableIndicateSet(PortTableName);
    InportCompletionSet();
}

void TPortSubForm::InportCompletionSet()
{
    PortMessText.clear();
    PortMessTitle.clear();
    // The controls are let go one by one here, not through btnTablePortComponentTrue.
    btnInPort->setEnabled(true);
    ChbInPort->setEnabled(true);
    CombDBInPort->setEnabled(true);
    // Both format boxes are enabled but unticked, so the next import starts with no format chosen.
    setEnabledChecked(ChbCSVInPort, true, false);
    setEnabledChecked(ChbXMLInPort, true, false);
    EditTNPort->clear();
    EditTNPort->setEnabled(false);
    // The navigation buttons return because the grid now shows the imported table.
    for (QPushButton *b : {btnFirstPort, btnAlongPort, btnNextPort, btnLastPort})
        b->setEnabled(true);
    LabelDBTNInPort->setText(QStringLiteral("インポートしたテーブル名：") + PortTableName);
    // adjustSize fits the label to the longer text with the table name.
    LabelDBTNInPort->adjustSize();
    notice(QStringLiteral("インポート作業が終了しました。"));
    setEnabledChecked(ChbXMLInPort, true, false);
}

// ------------------------------------------------------------------ XML import

void TPortSubForm::InportReadXMLFiledSave()
{
    importFile([this] {
        InportReadXMLFiledMemoRead();
        // Choice and recognition, record reading, then the line check; && stops at the first
        // refusal, each of which reported itself.
        return PortErrorCode != 1 && xmlAnalysed() && xmlLinesUsable(QStringLiteral("例外処理発生 003-901"));
    });
}

void TPortSubForm::xmlBroken()
{
    XMLDocumentCreatePort();
    AddMainForm->MessOKButtonSet(QStringLiteral("読込んだXMLファイルは、XMLファイル形式を満たしていません。\n"
                                                "＜考えられる原因＞\n"
                                                "１．親ノードが複数存在する。\n"
                                                "２．データが含まれる列ノード名に、余分な設定表示がある。\n"
                                                "３．テーブル設定子ノードの設定表示に誤りがある。\n"
                                                "４．親ノード名と子ノード名の設定に誤りがある。\n"
                                                "５．XMLファイル書式で定義されていないファイルを読込んだ。\n"
                                                "\n"
                                                "XMLファイルのインポート作業を中止します。"),
                                 QStringLiteral("致命的な例外処理発生 003-902"), 260, 450, 190, 180,
                                 platform::MsgDlgType::Error);
    // Code 1 makes every caller stop: the import's lambda and XMLReadChangePort.
    PortErrorCode = 1;
}

void TPortSubForm::InportReadXMLFiledMemoRead()
{
    if (!importFileChosen(QStringLiteral("外部ファイルXML(Excel保存ファイル)を読込みますか。\n"), 115, 45,
                          QStringLiteral("XMLファイル (*.xml)|*.xml")))
        return;
    XMLDocumentInPort.FileName = OpenDialogPort.FileName;
    if (XMLDocumentInPort.FileName.isEmpty()) {
        AddMainForm->MessOKButtonSet(QStringLiteral("XMLDocumentコンポーネントエラー\n"), QStringLiteral("確認事項 003-903"), 120,
                                     380, 50, 150, platform::MsgDlgType::Information);
        PortErrorCode = 1;
        return;
    }
    // The document is read as a stream: here for its kind, its records when
    // they are needed. The window is gone before any message.
    m_importFile = transfer::ImportFile();
    // A fresh ImportFile marked as XML, so MemoFieldSearch and the conversion read it as a
    // document.
    m_importFile.path = XMLDocumentInPort.FileName;
    m_importFile.format = transfer::ImportFile::Format::Xml;
    // Reset so xmlAnalysed reads this document rather than reusing an earlier analysis.
    m_analysis.reset();
    bool read = false;
    try {
        transfer::ProgressWindow progress(this, QStringLiteral("インポート"));
        // RecognizeXmlFile returns false when the user stopped it; a parse failure throws and is
        // reported after the window has closed.
        read = transfer::RecognizeXmlFile(m_importFile, &progress);
    } catch (const transfer::XmlReadError &) {
        xmlBroken();
        return;
    }
    if (!read) {
        notice(QStringLiteral("インポート作業を中断しました。"));
        PortErrorCode = 1;
        return;
    }
    // The document counts as loaded only once recognized.
    XMLDocumentInPort.Active = true;
    // A spreadsheet later takes the first-worksheet path (PortXMLKind 1).
    m_xmlSpreadsheet = m_importFile.xmlKind == transfer::XmlKind::Spreadsheet;
    // Usable until the record reading or the conversion says otherwise.
    m_xmlUsable = true;
    PortErrorCode = 0;
}

bool TPortSubForm::xmlAnalysed()
{
    try {
        transfer::ProgressWindow progress(this, QStringLiteral("インポート"));
        // The full record reading; MemoFieldSearch then finds m_analysis set and does not read
        // again.
        m_analysis = transfer::AnalyseFile(m_importFile, &progress);
    } catch (const transfer::XmlReadError &) {
        xmlBroken();
        return false;
    }
    if (m_analysis->records.cancelled) {
        notice(QStringLiteral("インポート作業を中断しました。"));
        PortErrorCode = 1;
        return false;
    }
    // Its verdict decides the refusal in xmlLinesUsable.
    m_xmlUsable = m_analysis->usable;
    return true;
}

void TPortSubForm::MemoXMLFileSearch()
{
    // Reset so a kind left by an earlier document cannot carry over.
    PortXMLKind = 0;
    if (m_xmlSpreadsheet)
        PortXMLKind = 1;
    else
        MemoXMLFileSearch2();
}

void TPortSubForm::MemoXMLFileSearch2()
{
    // Kind 2 is set first and taken back to 0 with code 2 when the document gives no lines.
    PortXMLKind = 2;
    if (!m_xmlUsable) {
        PortErrorCode = 2;
        PortXMLKind = 0;
    }
}

void TPortSubForm::XMLNoFormCSVDataChange()
{
    // The reading made one line per record already; they are the import's lines.
}

void TPortSubForm::XMLAnalysisDelete()
{
    // Only the first worksheet's table gives lines: styles and worksheet
    // options never do. A spreadsheet without that table cannot be read.
    if (!m_xmlUsable)
        PortErrorCode = 2;
}

void TPortSubForm::XMLAnalysisCSVDataChange()
{
    // The reading made one line per row of the first worksheet already.
}

// ------------------------------------------------------------------ conversion

void TPortSubForm::ChangePortSaveDirYesNo()
{
    // The conversion root under the data path; it shares ExportBaseDir with the export naming, so
    // this must run before a conversion builds its paths.
    ExportBaseDir = platform::DataPath(QStringLiteral("R730ChangePortFile"));
    ChangeXMLDirName = QStringLiteral("ChangeXMLFiles");
    ChangeCSVDirName = QStringLiteral("ChangeCSVFiles");
    // Only the root for now; each conversion later replaces it with the full file path.
    PortSavePath = ExportBaseDir;
    // An existing folder is left alone; one that cannot be made throws FileError naming it.
    const auto force = [](const QString &folder) {
        if (!platform::DirectoryExists(folder) && !platform::ForceDirectories(folder))
            throw platform::FileError(folder, QStringLiteral("フォルダを作成できません。"));
    };
    force(PortSavePath);
    // Reading CSV writes XML, so a CSV read needs the XML folder, and an XML read the CSV folder.
    if (ChbCSVReadPort->isChecked())
        force(ExportBaseDir + QLatin1Char('/') + ChangeXMLDirName);
    if (ChbXMLReadPort->isChecked())
        force(ExportBaseDir + QLatin1Char('/') + ChangeCSVDirName);
}

namespace {

// The typed name of the converted file, or the default; empty when the
// typed name cannot be a file name (reported).
QString convertedFileName(const QString &typed, const QString &fallback, const QString &extension)
{
    // An empty entry checks the default: fallback ChangePort_XML with .xml checks
    // ChangePort_XML.xml and returns ChangePort_XML, and the callers add the extension.
    const QString name = (typed.isEmpty() ? fallback : typed) + extension;
    if (transfer::UsableFileName(name))
        return typed.isEmpty() ? fallback : typed;
    // A long name is shown as its first 24 characters and an ellipsis.
    AddMainForm->MessOKButtonSet(QStringLiteral("変換ファイル名に使えない名前です。\n「%1」\n"
                                                "「/」「\\」を含む名前、長すぎる名前は使えません。")
                                     .arg(typed.size() > 24 ? typed.left(24) + QStringLiteral("…") : typed),
                                 kNotice, 156, 420, 86, 170, platform::MsgDlgType::Information);
    // Empty tells the caller to stop; both callers test isEmpty.
    return {};
}

} // namespace

void TPortSubForm::conversionDone(const transfer::ConvertOutcome &outcome, const QString &done)
{
    // Undecodable input is reported alone, with the conversion's heading, word and closing line.
    if (outcome.undecodable) {
        badCharacterReported(*outcome.undecodable, QStringLiteral("変換するファイル内容を調べました。\n"),
                             QStringLiteral("変換"), QStringLiteral("データ変換作業を中止します。"));
        return;
    }
    // A stopped conversion says no file was saved, and nothing more.
    if (outcome.cancelled) {
        AddMainForm->MessOKButtonSet(QStringLiteral("データ変換作業を中断しました。\n変換ファイルは保存していません。"), kNotice,
                                     138, 380, 68, 150, platform::MsgDlgType::Information);
        return;
    }
    // The count of replaced characters comes before the done notice: 3 lost characters give "3
    // 文字".
    if (outcome.lostCharacters != 0)
        AddMainForm->MessOKButtonSet(QStringLiteral("シフトJISで表せない文字が %1 文字ありました。\n"
                                                    "該当する文字は「?」に置き換えて保存しました。")
                                         .arg(outcome.lostCharacters),
                                     kCaution, 138, 420, 68, 170, platform::MsgDlgType::Warning);
    notice(done);
}

void TPortSubForm::CSVReadChangePort()
{
    PortErrorCode = 0;
    PortMessText.clear();
    PortMessTitle.clear();
    MemoXMLAnalysisPort->clear();
    // The name is checked before any file is chosen, so a bad name stops before the yes/no
    // question.
    ChangeFileName = convertedFileName(EditFormSaveNamePort->text(), QStringLiteral("ChangePort_XML"), QStringLiteral(".xml"));
    if (ChangeFileName.isEmpty())
        return;
    // The CSV import's choose step is reused: same question and dialog, and it sets m_importFile.
    InportReadCSVFiledMemoRead();
    if (PortErrorCode != 0)
        return;
    PortDataBaseName = transfer::kConvertedRoot;
    // ChangePort_XML ends up as <root>/ChangeXMLFiles/ChangePort_XML.xml; ExportBaseDir must hold
    // the conversion root set by ChangePortSaveDirYesNo.
    PortSavePath = platform::SafeJoin(ExportBaseDir + QLatin1Char('/') + ChangeXMLDirName,
                                      ChangeFileName + QStringLiteral(".xml"));
    CSVReadChangeToXMLPort();
}

void TPortSubForm::CSVReadChangeToXMLPort()
{
    transfer::ConvertOutcome outcome;
    {
        // The window is scoped to this block, so it is closed before conversionDone shows its
        // dialogs.
        transfer::ProgressWindow progress(this, QStringLiteral("データ変換"));
        outcome = transfer::ConvertCsvFileToXml(m_importFile, PortSavePath, &progress);
    }
    conversionDone(outcome, QStringLiteral("CSV形式からXML形式へ変換されました。"));
}

void TPortSubForm::XMLReadChangePort()
{
    PortErrorCode = 0;
    PortMessText.clear();
    PortMessTitle.clear();
    // The same name check as the CSV side, with the .csv default ChangePort_CSV.
    ChangeFileName = convertedFileName(EditFormSaveNamePort->text(), QStringLiteral("ChangePort_CSV"), QStringLiteral(".csv"));
    if (ChangeFileName.isEmpty())
        return;
    // Chooses and recognizes the document; any refusal leaves code 1 and stops here.
    InportReadXMLFiledMemoRead();
    if (PortErrorCode != 0)
        return;
    PortSavePath = platform::SafeJoin(ExportBaseDir + QLatin1Char('/') + ChangeCSVDirName,
                                      ChangeFileName + QStringLiteral(".csv"));
    // Converted as it is read: a document that does not parse, or cannot be
    // used, is found on the way and leaves no file.
    transfer::ConvertOutcome outcome;
    try {
        transfer::ProgressWindow progress(this, QStringLiteral("データ変換"));
        outcome = transfer::ConvertXmlFileToCsv(m_importFile, PortSavePath, &progress);
    } catch (const transfer::XmlReadError &) {
        xmlBroken();
        return;
    }
    // The conversion's own verdict replaces the one from recognition.
    m_xmlUsable = outcome.usable;
    // A stopped conversion skips the check; an unusable document is refused as 003-904 and no done
    // notice is shown.
    if (!outcome.cancelled && !xmlLinesUsable(QStringLiteral("例外処理発生 003-904")))
        return;
    conversionDone(outcome, QStringLiteral("XML形式からCSV形式へ変換されました。"));
}
