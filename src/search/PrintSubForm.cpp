/*
 * Builds the print window of a search screen and turns the rows that screen shows into a
 * print::FormRequest for a preview, a printer or a PDF file. OpenPrint stores the dataset and the
 * database and table names. Every output button first calls formRequest, which refuses missing,
 * inactive or empty rows and reads the facility file. A receipt takes a snapshot of the current
 * row once, while the list reads the dataset whenever a page is painted. The preview is a separate
 * non-modal dialog tracked in m_preview and closed when a new one opens or this window closes.
 */
#include "search/PrintSubForm.h"

#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/ui/Application.h"
#include "records/Notices.h"
#include "search/FacilitySubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "tables/LedgerLayout.h"
#include "transfer/ProgressWindow.h"

#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>

#include <memory>

using platform::MakeButton;
using platform::MakeLabel;
using platform::On;

namespace {

const QString kCaution = QStringLiteral("注意事項");
const QString kNotice = QStringLiteral("確認事項");

QRadioButton *makeRadio(QWidget *parent, const QString &name, const QString &caption, int left, int top)
{
    auto *r = new QRadioButton(caption, parent);
    r->setObjectName(name);
    r->setFocusPolicy(Qt::ClickFocus);
    r->move(left, top);
    r->adjustSize();
    return r;
}

QString formTitle(print::FormKind kind)
{
    // The title is also the printer's document name and the first part of every suggested PDF file
    // name.
    return kind == print::FormKind::Receipt ? QStringLiteral("拾得物件預り書") : QStringLiteral("拾得物件一覧簿");
}

// A name part that stays one plain file name.
QString fileNamePart(QString s)
{
    s.remove(QLatin1Char('"'));
    // Quotes are removed, and each backslash, slash, colon, asterisk, question mark, angle
    // bracket, bar or whitespace becomes an underscore; for example a/b c gives a_b_c.
    s.replace(QRegularExpression(QStringLiteral("[\\\\/:*?<>|\\s]")), QStringLiteral("_"));
    return s;
}

void say(const QString &text, const QString &title, platform::MsgDlgType type)
{
    AddMainForm->MessOKButtonSet(text, title, platform::FittedMessageGeometry(text), type);
}

} // namespace

QPrintPreviewDialog *OpenFormPreview(QWidget *parent, const print::FormRequest &request)
{
    // The printer lives as long as the preview that draws on it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(print::FormPageLayout(request.kind));
    printer->setDocName(formTitle(request.kind));
    // The dialog only draws on the printer; the shared pointer captured by the lambda below keeps
    // the printer alive as long as the connection, which lives with the dialog.
    auto *dialog = new QPrintPreviewDialog(printer.get(), parent);
    dialog->setObjectName(QStringLiteral("PreviewPrint"));
    // Deleted on close, which turns the QPointer that callers keep into null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("ホタル録　印刷プレビュー"));
    // paintRequested can fire again whenever the preview refreshes, and each time the form is
    // painted from the same request with a new progress window.
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                     [printer, request, dialog](QPrinter *target) {
                         platform::Guarded([&] {
                             transfer::ProgressWindow progress(dialog->parentWidget(),
                                                               QStringLiteral("印刷プレビュー"));
                             QPainter painter(target);
                             // The reject is queued, so the dialog closes after this handler has
                             // returned, not while it is still painting.
                             if (print::PaintForm(painter, *target, request, &progress).cancelled)
                                 QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
                         });
                     });
    dialog->resize(1000, 760);
    platform::CenterOnDesktop(dialog, 1000 + platform::kFrameWidth, 760 + platform::kFrameHeight);
    // Beside the print window, not blocking it: another form can be chosen
    // and previewed while this one is open.
    dialog->show();
    return dialog;
}

TPrintSubForm::TPrintSubForm(QWidget *parent) : platform::Form(parent)
{
    setObjectName(QStringLiteral("PrintSubForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Application-modal, so other windows cannot be used while it is open; the preview is shown as
    // a separate, non-modal window.
    setWindowModality(Qt::ApplicationModal);
    SetCaption(QStringLiteral("ホタル録　印刷画面"));
    setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    SetFixedOuterSize(608, 208);

    LabelKindPrint = MakeLabel(this, QStringLiteral("LabelKindPrint"), QStringLiteral("印刷する内容"), 16, 18);
    RadioReceiptPrint = makeRadio(this, QStringLiteral("RadioReceiptPrint"), QStringLiteral("預り書（選択中の1件）"), 140, 16);
    RadioListPrint =
        makeRadio(this, QStringLiteral("RadioListPrint"), QStringLiteral("拾得物件一覧簿（表示中の全件）"), 140, 44);
    // Receipt is the default; the RadioPrintClick call at the end of the constructor sets the
    // paper label to match.
    RadioReceiptPrint->setChecked(true);
    LabelPaperPrint = MakeLabel(this, QStringLiteral("LabelPaperPrint"), QStringLiteral("用紙"), 16, 84);
    LabelPaperSizePrint = MakeLabel(this, QStringLiteral("LabelPaperSizePrint"), QString(), 140, 84);

    btnPreviewPrint = MakeButton(this, QStringLiteral("btnPreviewPrint"), QStringLiteral("プレビュー"), 10, 124);
    btnPrintPrint = MakeButton(this, QStringLiteral("btnPrintPrint"), QStringLiteral("印刷"), 128, 124);
    btnPdfPrint = MakeButton(this, QStringLiteral("btnPdfPrint"), QStringLiteral("PDFに保存"), 246, 124);
    btnFacilityPrint = MakeButton(this, QStringLiteral("btnFacilityPrint"), QStringLiteral("施設情報"), 364, 124);
    btnClosePrint = MakeButton(this, QStringLiteral("btnClosePrint"), QStringLiteral("画面を閉じる"), 482, 124);

    FacilitySubForm = new TFacilitySubForm(this);

    // Only the receipt button's toggled signal is connected: choosing either button changes the
    // receipt button's state, so this one connection covers both.
    On(RadioReceiptPrint, &QRadioButton::toggled, this, &TPrintSubForm::RadioPrintClick);
    On(btnPreviewPrint, &QPushButton::clicked, this, &TPrintSubForm::btnPreviewPrintClick);
    On(btnPrintPrint, &QPushButton::clicked, this, &TPrintSubForm::btnPrintPrintClick);
    On(btnPdfPrint, &QPushButton::clicked, this, &TPrintSubForm::btnPdfPrintClick);
    On(btnFacilityPrint, &QPushButton::clicked, this, &TPrintSubForm::btnFacilityPrintClick);
    On(btnClosePrint, &QPushButton::clicked, this, &TPrintSubForm::btnClosePrintClick);
    RadioPrintClick();
}

TPrintSubForm *TPrintSubForm::Of(QWidget *screen)
{
    // Looks only among direct children, by the object name the constructor sets, so repeated calls
    // for one screen reuse the window made the first time.
    auto *form = screen->findChild<TPrintSubForm *>(QStringLiteral("PrintSubForm"), Qt::FindDirectChildrenOnly);
    return form ? form : new TPrintSubForm(screen);
}

void TPrintSubForm::OpenPrint(platform::ClientDataSet *dataSet, const QString &databaseName,
                              const QString &tableName)
{
    // Held as a QPointer, so if the dataset is destroyed later, formRequest sees null and reports
    // that there is nothing to print.
    m_dataSet = dataSet;
    m_databaseName = databaseName;
    m_tableName = tableName;
    show();
    BringToFront();
}

print::FormKind TPrintSubForm::kind() const
{
    return RadioListPrint->isChecked() ? print::FormKind::List : print::FormKind::Receipt;
}

void TPrintSubForm::RadioPrintClick()
{
    LabelPaperSizePrint->setText(kind() == print::FormKind::Receipt ? QStringLiteral("A4 縦") : QStringLiteral("A4 横"));
    LabelPaperSizePrint->adjustSize();
}

bool TPrintSubForm::formRequest(print::FormRequest &request)
{
    platform::ClientDataSet *ds = m_dataSet;
    const bool active = ds && ds->Active();
    if (active)
        ds->FetchAll(); // every row the screen shows, in its order
    // A RecNo below 1 means there is no current row, which the receipt needs; both forms are
    // refused in that case.
    if (!active || ds->RecordCount() == 0 || ds->RecNo() < 1) {
        AddMainForm->MessOKButtonSet(QStringLiteral("印刷する行がありません。\n"
                                                    "検索画面にテーブルの行が表示されていません。"),
                                     kCaution, 130, 360, 60, 140, platform::MsgDlgType::Warning);
        return false;
    }
    // A damaged file only triggers a warning; printing continues with whatever facility data the
    // read returned.
    const print::FacilityRead facility = print::ReadFacility(print::FacilityFilePath());
    if (facility.damaged)
        say(QStringLiteral("施設情報ファイルが壊れているため、読み込めませんでした。\n"
                           "施設情報を空欄のまま印刷します。\n"
                           "「施設情報」ボタンで入力し直すことができます。"),
            kCaution, platform::MsgDlgType::Warning);

    request.kind = kind();
    request.facility = facility.facility;
    // Today's date goes onto the form and into the list's suggested PDF file name.
    request.date = QDate::currentDate();
    // Items by position, as every screen reads a ledger.
    const int itemFields = std::min(ds->FieldCount(), tables::kItemCount);
    // The QPointer makes itemsOf return an empty item, instead of reading a deleted dataset, when
    // a preview repaints later.
    const QPointer<platform::ClientDataSet> source(ds);
    // The row index is 0-based, while RecNo is 1-based, hence RecNo() - 1 for the current row.
    const auto itemsOf = [source, itemFields](int row) {
        print::FoundItem item;
        for (int i = 0; source && i < itemFields; ++i)
            item.items << source->displayText(row, i);
        return item;
    };
    if (request.kind == print::FormKind::Receipt) {
        // The current row, read once: its picture as the dataset holds it.
        print::FoundItem item = itemsOf(ds->RecNo() - 1);
        // The picture is taken only when the image position exists and its field is a Blob;
        // otherwise the receipt carries no picture.
        if (ds->FieldCount() > tables::kImagePosition
            && ds->FieldDefs()[tables::kImagePosition].type == platform::FieldType::Blob)
            item.picture = ds->Fields(tables::kImagePosition).AsBytes();
        request.rowCount = 1;
        // The captured item is returned for every row index, so moving the cursor afterwards does
        // not change an open receipt preview.
        request.rows = [item](int, bool) { return item; };
    } else {
        request.rowCount = ds->RecordCount();
        // The list reads the dataset again on each call, so a repaint shows the rows as they are
        // at that moment.
        request.rows = [itemsOf](int row, bool) { return itemsOf(row); };
    }
    return true;
}

void TPrintSubForm::btnPreviewPrintClick()
{
    print::FormRequest request;
    if (!formRequest(request))
        return;
    // The old preview is closed first, so at most one preview of this window is open at a time.
    if (m_preview)
        m_preview->close();
    m_preview = OpenFormPreview(this, request);
}

void TPrintSubForm::btnPrintPrintClick()
{
    print::FormRequest request;
    if (!formRequest(request))
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(print::FormPageLayout(request.kind));
    printer.setDocName(formTitle(request.kind));
    platform::PrintDialog dialog;
    dialog.Title = QStringLiteral("印刷");
    // A cancelled printer dialog returns quietly, before any progress window appears.
    if (!dialog.Execute(&printer, this))
        return;
    transfer::ProgressWindow progress(this, QStringLiteral("印刷"));
    QPainter painter;
    if (!painter.begin(&printer)) {
        say(QStringLiteral("プリンターに印刷できませんでした。\nプリンターの設定を確認してください。"), kCaution,
            platform::MsgDlgType::Warning);
        return;
    }
    if (print::PaintForm(painter, printer, request, &progress).cancelled) {
        // abort discards the job so that a partly drawn form is not printed; end still releases
        // the painter.
        printer.abort();
        painter.end();
        say(QStringLiteral("印刷を中断しました。"), kNotice, platform::MsgDlgType::Information);
        return;
    }
    painter.end();
    say(QStringLiteral("印刷作業が全て終了しました。"), kNotice, platform::MsgDlgType::Information);
}

QString TPrintSubForm::exportFolder() const
{
    // Starts from the R730ExPortFile data folder and creates it if missing, then prefers the
    // table's subfolder, then the database's, and falls back to the root.
    const QString root = platform::DataPath(QStringLiteral("R730ExPortFile"));
    if (!platform::DirectoryExists(root))
        platform::ForceDirectories(root);
    try {
        // SafeJoin throws FileError for a name that is not a folder name; that case also falls
        // back to the root.
        const QString database = platform::SafeJoin(root, m_databaseName);
        const QString table = platform::SafeJoin(database, m_tableName);
        if (platform::DirectoryExists(table))
            return table;
        if (platform::DirectoryExists(database))
            return database;
    } catch (const platform::FileError &) {
        // A name that is no folder name: the export folder itself.
    }
    return root;
}

QString TPrintSubForm::suggestedFileName(const print::FormRequest &request) const
{
    if (request.kind == print::FormKind::Receipt) {
        // The receipt's single row is read through rows(0, false), and its first item becomes the
        // number part: a number 123 gives the title, then _123.pdf, while an empty number drops
        // the underscore.
        const QString number = fileNamePart(print::PrintedValue(request.rows(0, false).items.value(0)));
        return formTitle(request.kind) + (number.isEmpty() ? QString() : QStringLiteral("_") + number)
            + QStringLiteral(".pdf");
    }
    // The list name joins the title, the cleaned table name and the request date as yyyyMMdd with
    // underscores.
    return formTitle(request.kind) + QStringLiteral("_") + fileNamePart(m_tableName) + QStringLiteral("_")
        + request.date.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".pdf");
}

void TPrintSubForm::btnPdfPrintClick()
{
    print::FormRequest request;
    if (!formRequest(request))
        return;
    platform::SaveDialog dialog;
    dialog.Title = QStringLiteral("PDFに保存");
    dialog.Filter = QStringLiteral("PDFファイル|*.pdf");
    dialog.InitialDir = exportFolder();
    dialog.FileName = suggestedFileName(request);
    dialog.DefaultExt = QStringLiteral("pdf");
    if (!dialog.Execute(this))
        return;

    print::PaintOutcome outcome;
    QByteArray pdf;
    {
        // The progress window lives only in this block, so it is gone before any message below is
        // shown.
        transfer::ProgressWindow progress(this, QStringLiteral("PDF出力"));
        pdf = print::FormPdf(request, &progress, &outcome);
        if (!outcome.cancelled)
            progress.finishing();
    }
    // On cancel nothing is written, not even a partial file.
    if (outcome.cancelled) {
        say(QStringLiteral("PDFファイルの作成を中断しました。\nファイルは保存していません。"), kNotice,
            platform::MsgDlgType::Information);
        return;
    }
    try {
        // The file is written only after the whole PDF has been built in memory; a failure is
        // reported with the reason and the chosen path.
        platform::WriteFileWhole(dialog.FileName, pdf);
    } catch (const platform::FileError &e) {
        say(QStringLiteral("PDFファイルを保存できませんでした。\n理由：") + records::WrapLines(e.reason())
                + QStringLiteral("\n") + records::WrapLines(dialog.FileName),
            kCaution, platform::MsgDlgType::Warning);
        return;
    }
    say(QStringLiteral("PDFファイルを保存しました。\n") + records::WrapLines(dialog.FileName), kNotice,
        platform::MsgDlgType::Information);
}

void TPrintSubForm::btnFacilityPrintClick() { FacilitySubForm->OpenFacility(); }

void TPrintSubForm::btnClosePrintClick()
{
    // The preview goes with the print window, so none remains open once this window is hidden.
    if (m_preview)
        m_preview->close();
    hide();
}
