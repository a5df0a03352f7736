#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QString>

#include <exception>
#include <functional>
#include <vector>

class QLabel;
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
    enum class Kind { Message, FileOpen, Exception };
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

// The font message dialogs draw their text in.
QFont MessageFont();

// The outer size and OK button place of a message dialog whose text of
// varying length must fit: at least 380 wide, the button centred below.
struct MessageGeometry {
    int width = 0;
    int height = 0;
    int okTop = 0;
    int okLeft = 0;
};
MessageGeometry FittedMessageGeometry(const QString &text);

// The title of the standard exception display.
void SetApplicationTitle(const QString &title);
QString ApplicationTitle();

// The standard exception display: an error dialog with the exception's
// message. A row another user changed (DatabaseError::isConflict) is no
// fault: it is said as a caution ("注意事項") in a dialog sized to its text.
void ShowException(const std::exception &e);
void ShowExceptionMessage(const QString &message);

} // namespace platform
