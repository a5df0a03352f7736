/*
 * Builds the program's modal dialogs: a message box laid out at fixed pixel positions, open, save
 * and print dialogs around Qt's own, and the reporting of exceptions. A process-wide
 * DialogResponder, once set, is handed a DialogRecord for each dialog in place of showing it, and
 * its DialogAnswer becomes the dialog's result, so every dialog can run without a user. Callers
 * size a MessageDialog from LinesMessageGeometry or FittedMessageGeometry through SetOuterSize,
 * move the buttons found by FindButton, then call ShowModal, which centres the dialog and either
 * shows it or asks the responder. The application title and the last folder used for each filter
 * are process-wide statics.
 */
#include "platform/Dialogs.h"

#include "platform/Files.h"
#include "platform/data/Database.h"
#include "platform/ui/Form.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>

namespace platform {

namespace {
// A function-local static, so it exists on first use whatever the order of static initialisation;
// it stays empty until SetDialogResponder, and every dialog tests it before showing anything.
DialogResponder &responder()
{
    static DialogResponder r;
    return r;
}
} // namespace

// Empty until SetApplicationTitle; ShowExceptionMessage titles its box with it.
QString &applicationTitle()
{
    static QString title;
    return title;
}

void SetDialogResponder(DialogResponder r) { responder() = std::move(r); }
bool HasDialogResponder() { return static_cast<bool>(responder()); }

// The text label sits at 52, 8, right of the 32-pixel icon, and is sized to its own text; the
// buttons and the client size are derived from that size.
MessageDialog::MessageDialog(const QString &text, MsgDlgType type, int buttons, QWidget *parent)
    : QDialog(parent), m_type(type)
{
    setObjectName(QStringLiteral("MessageDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    // Any other type value keeps the information icon.
    QStyle::StandardPixmap pix = QStyle::SP_MessageBoxInformation;
    switch (type) {
    case MsgDlgType::Warning: pix = QStyle::SP_MessageBoxWarning; break;
    case MsgDlgType::Error: pix = QStyle::SP_MessageBoxCritical; break;
    case MsgDlgType::Information: pix = QStyle::SP_MessageBoxInformation; break;
    case MsgDlgType::Confirmation: pix = QStyle::SP_MessageBoxQuestion; break;
    }
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image"));
    icon->setPixmap(style()->standardIcon(pix).pixmap(32, 32));
    icon->setGeometry(8, 8, 32, 32);

    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("Message"));
    // The system's message font, not the forms' larger one: every message
    // is laid out for it.
    m_text->setFont(MessageFont());
    // Plain text, so markup in a message is shown as typed and not rendered.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->move(52, 8);
    m_text->adjustSize();

    // The platform's own layout; callers usually move the buttons after.
    struct Spec { int flag; const char *name; const char *caption; int result; };
    // Buttons are placed in this order, Yes, No, OK, and only those whose flag is set in buttons;
    // each ends the dialog with its own result code.
    const Spec specs[] = {{Yes, "Yes", "&Yes", mrYes}, {No, "No", "&No", mrNo}, {OK, "OK", "OK", mrOk}};
    int count = 0;
    for (const Spec &s : specs)
        if (buttons & s.flag)
            ++count;
    // Wide enough for the text plus margins or for the button row. For example, a text 200 wide
    // with Yes and No gives max(264, 182) = 264 and a button row of 2*75 + 8 = 158, so the first
    // button starts at (264 - 158) / 2 = 53.
    const int clientWidth = std::max(m_text->width() + 64, count * 83 + 16);
    // The buttons go 20 pixels below the text or the icon, whichever is taller.
    const int top = std::max(m_text->height(), 32) + 20;
    int left = (clientWidth - (count * 75 + (count - 1) * 8)) / 2;
    for (const Spec &s : specs) {
        if (!(buttons & s.flag))
            continue;
        auto *b = new QPushButton(QString::fromUtf8(s.caption), this);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setGeometry(left, top, 75, 25);
        const int result = s.result;
        // The result is captured by value, because the loop's Spec does not outlive the
        // constructor; done ends exec with it.
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        m_buttons.push_back(b);
        left += 83;
    }
    // 25 for the button row and 12 below it.
    resize(clientWidth, top + 25 + 12);
}

// Takes the outer size, frame included, and keeps only the client part, at least 1 by 1; Record
// adds the same frame constants back, so outerWidth and outerHeight return what was given here.
void MessageDialog::SetOuterSize(int width, int height)
{
    setFixedSize(std::max(1, width - kFrameWidth), std::max(1, height - kFrameHeight));
}

// Looks up by object name ("Yes", "No" or "OK"); null when that button was not requested in the
// constructor.
QPushButton *MessageDialog::FindButton(const QString &name) const
{
    for (QPushButton *b : m_buttons)
        if (b->objectName() == name)
            return b;
    return nullptr;
}

QString MessageDialog::Text() const { return m_text->text(); }

// The snapshot a responder receives, with positions and sizes as they stand at the time of the
// call.
DialogRecord MessageDialog::Record() const
{
    DialogRecord r;
    r.kind = DialogRecord::Kind::Message;
    r.title = windowTitle();
    r.text = m_text->text();
    r.textRect = m_text->geometry();
    r.position = pos();
    r.outerWidth = width() + kFrameWidth;
    r.outerHeight = height() + kFrameHeight;
    r.type = m_type;
    for (QPushButton *b : m_buttons)
        r.buttons.push_back({b->objectName(), b->text(), b->geometry()});
    return r;
}

// Centred before the responder is asked, so the record carries the centred position; with a
// responder, exec never runs.
int MessageDialog::ShowModal()
{
    CenterOnDesktop(this, width() + kFrameWidth, height() + kFrameHeight);
    if (responder())
        return responder()(Record()).modalResult;
    // Closed from the title bar or with Escape: neither Yes nor No.
    const int result = exec();
    return result == QDialog::Rejected ? mrCancel : result;
}

namespace {

// Centres one 75-pixel button in the client width, the outer width less kFrameWidth.
int centredButtonLeft(int outerWidth) { return (outerWidth - kFrameWidth - 75) / 2; }

// "description|*.a;*.b|..." as Qt takes it. Our descriptions end with their
// patterns already, which Qt would show a second time; Qt reads patterns
// separated by blanks.
QString qtFilter(const QString &filter)
{
    // Strips a trailing parenthesised group and the blanks around it, so "Text
    // (*.csv)|*.csv;*.txt" becomes "Text (*.csv *.txt)".
    static const QRegularExpression shownPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken as label and pattern pairs; an odd last part has no patterns and is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString label = parts[i];
        label.remove(shownPatterns);
        out << QStringLiteral("%1 (%2)").arg(label, parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' ')));
    }
    // Qt separates filters with two semicolons.
    return out.join(QStringLiteral(";;"));
}

// The folder a file of each kind (each filter) was last chosen from, for
// the life of the program.
QHash<QString, QString> &lastFolders()
{
    // Keyed by the whole filter string, so two dialogs with the same filter share a folder.
    static QHash<QString, QString> folders;
    return folders;
}

} // namespace

// Height grows with the line count: 3 lines of 12 pixels give (3 + 2) * 12 + 66 = 126, with the
// buttons at 126 - 70 = 56; a negative left centres one button.
MessageGeometry LinesMessageGeometry(int lines, int lineHeight, int width, int left)
{
    const int height = (lines + 2) * lineHeight + 66;
    return {height, width, height - 70, left < 0 ? centredButtonLeft(width) : left};
}

MessageGeometry FittedMessageGeometry(const QString &text, int leastWidth)
{
    // As the dialog lays out its text: at 52, 8 in the message font.
    const QFontMetrics metrics(MessageFont());
    // Without a word-wrap flag the text breaks only at its own line breaks, and the 4000-pixel box
    // only bounds the measurement.
    const QRect textRect = metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::AlignTop, text);
    // 52 to the left of the text, 28 to its right, plus the frame, but never narrower than
    // leastWidth.
    const int width = std::max(leastWidth, 52 + textRect.width() + 28 + kFrameWidth);
    const int top = 8 + std::max(textRect.height(), 32) + 16;
    // Room for the 25-pixel button, 14 below it and the frame.
    return {top + 25 + 14 + kFrameHeight, width, top, centredButtonLeft(width)};
}

bool OpenDialog::Execute(QWidget *parent)
{
    // A kind not chosen yet starts where the program started, not in the
    // folder Qt last showed for another kind.
    const QString startIn = !InitialDir.isEmpty() ? InitialDir : lastFolders().value(Filter, QDir::currentPath());
    QString chosen;
    if (responder()) {
        DialogRecord r;
        r.kind = DialogRecord::Kind::FileOpen;
        r.title = Title;
        r.filter = Filter;
        r.initialDir = startIn;
        chosen = responder()(r).fileName;
    } else {
        QFileDialog dialog(parent, Title, startIn, qtFilter(Filter));
        dialog.setObjectName(QStringLiteral("OpenDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.resize(760, 480); // room for every column of the file list
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles().value(0);
    }
    // On cancel or an empty answer, FileName keeps its value and no folder is remembered.
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    // Remembered for responder answers as well, so the next dialog with this filter starts in that
    // folder.
    lastFolders().insert(Filter, QFileInfo(chosen).absolutePath());
    return true;
}

// Tries the system locale's Qt base translation first, then the Japanese one, and installs
// whichever loads; if neither loads, nothing is installed.
void InstallQtTranslations()
{
    // Lives as long as the program: Qt keeps a pointer to it.
    static QTranslator translator;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)
        || translator.load(QStringLiteral("qtbase_ja"), folder))
        QCoreApplication::installTranslator(&translator);
}

// Unlike OpenDialog, no folder is remembered; the responder receives the proposed file name in the
// record's text.
bool SaveDialog::Execute(QWidget *parent)
{
    if (responder()) {
        DialogRecord r;
        r.kind = DialogRecord::Kind::FileSave;
        r.title = Title;
        r.text = FileName;
        r.filter = Filter;
        r.initialDir = InitialDir;
        const DialogAnswer a = responder()(r);
        if (a.fileName.isEmpty())
            return false;
        FileName = a.fileName;
        return true;
    }
    QFileDialog dialog(parent, Title, InitialDir, qtFilter(Filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added when the user types a name without a suffix.
    dialog.setDefaultSuffix(DefaultExt);
    dialog.resize(760, 480);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    return true;
}

// With a responder, printing goes to a PDF file at the answered path, and only when the answer is
// OK with a file name.
bool PrintDialog::Execute(QPrinter *printer, QWidget *parent)
{
    if (responder()) {
        DialogRecord r;
        r.kind = DialogRecord::Kind::Print;
        r.title = Title;
        const DialogAnswer a = responder()(r);
        if (a.modalResult != mrOk || a.fileName.isEmpty())
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(a.fileName);
        return true;
    }
    QPrintDialog dialog(printer, parent);
    dialog.setWindowTitle(Title);
    // The forms are laid out for their own paper and print whole.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintCollateCopies);
    dialog.setMinimumWidth(520); // room for a printer's name and an output file
    return dialog.exec() == QDialog::Accepted;
}

// The first of these families installed is used; the fixed pixel size keeps the measured text in
// step with the dialog's pixel layout.
QFont MessageFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Yu Gothic UI"), QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    font.setPixelSize(12);
    return font;
}

void SetApplicationTitle(const QString &title) { applicationTitle() = title; }
QString ApplicationTitle() { return applicationTitle(); }

// With a responder, the record is sent as an exception and its answer is ignored.
void ShowExceptionMessage(const QString &message)
{
    MessageDialog dialog(message, MsgDlgType::Error, MessageDialog::OK);
    dialog.setWindowTitle(applicationTitle());
    CenterOnDesktop(&dialog, dialog.width() + kFrameWidth, dialog.height() + kFrameHeight);
    if (responder()) {
        DialogRecord r = dialog.Record();
        r.kind = DialogRecord::Kind::Exception;
        responder()(r);
        return;
    }
    dialog.exec();
}

namespace {

// The dialog is sized to its text and its OK button moved to the fitted spot; FindButton cannot
// return null here, since an OK dialog always has that button.
void showCaution(const QString &text)
{
    MessageDialog dialog(text, MsgDlgType::Warning, MessageDialog::OK);
    dialog.setWindowTitle(QStringLiteral("注意事項"));
    const MessageGeometry g = FittedMessageGeometry(text);
    dialog.SetOuterSize(g.width, g.height);
    dialog.FindButton(QStringLiteral("OK"))->move(g.left, g.top);
    dialog.ShowModal();
}

} // namespace

// A database conflict is shown as a warning caution; any other database error, and any other
// exception by its what() read as UTF-8, is shown as an error.
void ShowException(const std::exception &e)
{
    if (const auto *db = dynamic_cast<const DatabaseError *>(&e)) {
        if (db->isConflict())
            showCaution(db->message());
        else
            ShowExceptionMessage(db->message());
    } else {
        ShowExceptionMessage(QString::fromUtf8(e.what()));
    }
}

} // namespace platform
