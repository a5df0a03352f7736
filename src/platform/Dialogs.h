#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>

#include <exception>
#include <functional>
#include <vector>

class QLabel;
class QPrinter;
class QPushButton;

namespace platform {

// Icon and sound of a message dialog.
enum class MsgDlgType { Warning = 0, Error = 1, Information = 2, Confirmation = 3 };

// Modal results as the screens compare them.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrYes = 6;
constexpr int mrNo = 7;

// What a modal dialog showed, as a test responder sees it.
struct DialogRecord {
    enum class Kind { Message, FileOpen, Exception, FileSave, Print };
    struct Button {
        QString name;
        QString caption;
        QRect geometry; // in the dialog's client area
    };
    Kind kind = Kind::Message;
    QString title;
    QString text;
    QRect textRect;     // where the text is drawn, in the client area
    QPoint position;    // outer top-left on the desktop
    int outerWidth = 0;
    int outerHeight = 0;
    MsgDlgType type = MsgDlgType::Information;
    std::vector<Button> buttons;
    QString filter;     // file dialogs
    QString initialDir; // file dialogs
};

struct DialogAnswer {
    int modalResult = mrCancel;
    QString fileName; // file dialogs: empty cancels
};

// Installed by tests: answers every modal dialog without showing it.
using DialogResponder = std::function<DialogAnswer(const DialogRecord &)>;
void SetDialogResponder(DialogResponder responder);
bool HasDialogResponder();

// The platform's standard message dialog; callers may move and re-caption
// its buttons (named "OK", "Yes", "No") before showing it.
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    enum Button { OK = 1, Yes = 2, No = 4 };
    MessageDialog(const QString &text, MsgDlgType type, int buttons, QWidget *parent = nullptr);

    void SetOuterSize(int width, int height);
    QPushButton *FindButton(const QString &name) const;
    QString Text() const;
    MsgDlgType Type() const { return m_type; }
    DialogRecord Record() const;
    // Shows the dialog centred on the desktop and returns the modal result.
    int ShowModal();

private:
    MsgDlgType m_type;
    QLabel *m_text;
    std::vector<QPushButton *> m_buttons;
};

// Where an OK message's edges and its button go: the outer size, and the
// button's top-left in the client area.
struct MessageGeometry {
    int height = 0;
    int width = 0;
    int top = 0;
    int left = 0;
};

// A message of so many lines at lineHeight pixels a line (the screens count
// 16, 17 or 18): the lines and two more, then the button 70 pixels above the
// bottom edge. A negative left centres the button.
MessageGeometry LinesMessageGeometry(int lines, int lineHeight, int width, int left = -1);

// A message measured in the message font as the dialog lays out its text,
// for names and reasons of any length: at least leastWidth wide, the button
// centred under the text.
MessageGeometry FittedMessageGeometry(const QString &text, int leastWidth = 380);

// The file-open dialog; the filter is "description|*.ext|description|*.a;*.b".
// Without an initial folder it opens in the folder a file of the same kind
// (the same filter) was last chosen from, at first in the current folder.
class OpenDialog {
public:
    QString Filter;
    QString InitialDir;
    QString Title;
    QString FileName;
    bool Execute(QWidget *parent = nullptr);
};

// Qt's own texts (the file dialog's and the standard buttons') in the
// system's language, in Japanese when Qt has none for it.
void InstallQtTranslations();

// The file-save dialog, which asks before it replaces a file. A test's
// answer is taken as the user's choice; the suggested name reaches it as
// the record's text.
class SaveDialog {
public:
    QString Filter;
    QString InitialDir;
    QString Title;
    QString FileName;   // suggested, then chosen
    QString DefaultExt; // added to a name typed without one
    bool Execute(QWidget *parent = nullptr);
};

// The system's print dialog for a printer the caller has set up. A test
// answers it with a file name: the printer then prints into that file.
class PrintDialog {
public:
    QString Title;
    bool Execute(QPrinter *printer, QWidget *parent = nullptr);
};

// The font message dialogs draw their text in.
QFont MessageFont();


// The title of the standard exception display.
void SetApplicationTitle(const QString &title);
QString ApplicationTitle();

// The standard exception display: an error dialog with the exception's
// message. A row another user changed (DatabaseError::isConflict) is no
// fault: it is said as a caution ("注意事項") in a dialog sized to its text.
void ShowException(const std::exception &e);
void ShowExceptionMessage(const QString &message);

} // namespace platform
