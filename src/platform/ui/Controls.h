#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <tuple>

namespace platform {

// The small integer flag every control carries.
int Tag(const QObject *control);
void SetTag(QObject *control, int tag);

// Left/top/width/height in one call, as a designer places a control.
void Place(QWidget *control, int left, int top, int width, int height);

class ComboBox;

// A named button that is not a tab stop, placed as designed.
QPushButton *MakeButton(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                        int width = 110, int height = 35, bool bold = false);
// The screens' command button: the same, bold, 110 x 35.
QPushButton *MakeBoldButton(QWidget *parent, const QString &name, const QString &caption, int left, int top);
// The four buttons that move through a grid's rows ("最初の行へ", "手前の行へ",
// "次の行へ", "最後の行へ"), named btnFirst, btnAlong, btnNext and btnLast
// followed by the stem, on one line from left as the screens space them.
using RowButtons = std::tuple<QPushButton *, QPushButton *, QPushButton *, QPushButton *>;
RowButtons MakeRowButtons(QWidget *parent, const QString &stem, int left, int top, bool bold = false);
// A named pick-list combo box with an optional text hint.
ComboBox *MakePickList(QWidget *parent, const QString &name, int left, int top, int width,
                       const QString &hint = QString());

// A named framed panel, a label sized to its caption at a place, and a
// check box sized to its caption (not a tab stop), as a designer drops them.
QFrame *MakePanel(QWidget *parent, const QString &name);
QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &caption, int left, int top);
QCheckBox *MakeCheck(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                     bool bold = false);
// Fills the widget's background with the colour; captions of controls that
// are switched off stay readable on it.
void FillBackground(QWidget *widget, const QColor &colour);

QFont DesignFont(const QString &family, int pixelSize, bool bold = false);

// Maps the Windows faces the screens name to metric-compatible faces on this system.
void InstallFontSubstitutes();

// A combo box that reports every close of its drop-down, whether or not the
// choice changed. Qt hides the list before it applies the clicked item, so
// closeUp is delivered from the event loop, once the choice is in place. A
// choice made with the keys on the closed box closes up the same way. The
// mouse wheel never chooses on a closed box: it scrolls what holds the box.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget *parent = nullptr);
    void showPopup() override;
    void hidePopup() override;
    // A pick list (no typing) or a box the user may type into.
    void SetPickList(bool pickList);
    // The text hint shown while nothing is chosen, also as the tooltip.
    void SetHint(const QString &hint);

signals:
    void closeUp();

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    void queueCloseUp();
    bool m_popupOpen = false;
    bool m_closeUpQueued = false;
};

// A one-line edit; digits-only and maximum length as designed.
class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget *parent = nullptr);
    void SetNumbersOnly(bool on);

signals:
    void clickedInside();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace platform
