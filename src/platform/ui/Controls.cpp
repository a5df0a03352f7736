/*
 * These helpers build widgets the way a form designer would: each is named, given fixed
 * coordinates, optionally made bold, and in places kept out of the tab order. They also set up
 * fonts, background palettes and face substitutes. ComboBox adds a closeUp signal that reaches
 * listeners from the event loop, after Qt has applied the pick. Two flags carry state between
 * showPopup, hidePopup, the activated handler and the queued call. m_popupOpen marks a list the
 * user opened. m_closeUpQueued keeps one pick from queuing closeUp twice. Edit adds a digits-only
 * switch and a signal that fires after a mouse release inside it.
 */
#include "platform/ui/Controls.h"

#include <QRegularExpressionValidator>
#include <QWheelEvent>

namespace platform {

// The tag is a dynamic property, and a control that never got one reads 0, because an invalid
// QVariant converts to 0.
int Tag(const QObject *control) { return control->property("Tag").toInt(); }
void SetTag(QObject *control, int tag) { control->setProperty("Tag", tag); }

void Place(QWidget *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
}

QPushButton *MakeButton(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                        int width, int height, bool bold)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    if (bold) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    Place(b, left, top, width, height);
    return b;
}

QPushButton *MakeBoldButton(QWidget *parent, const QString &name, const QString &caption, int left, int top)
{
    return MakeButton(parent, name, caption, left, top, 110, 35, true);
}

RowButtons MakeRowButtons(QWidget *parent, const QString &stem, int left, int top, bool bold)
{
    // Names are "btn" plus the kind plus the stem; for example, stem "Order" gives btnFirstOrder.
    const auto make = [&](const char *kind, const QString &caption, int offset) {
        return MakeButton(parent, QStringLiteral("btn") + QLatin1String(kind) + stem, caption, left + offset, top, 110,
                          35, bold);
    };
    QPushButton *first = make("First", QStringLiteral("最初の行へ"), 0);
    // Offsets 0, 130, 290 and 420 with 110-wide buttons leave gaps of 20, 50 and 20. With left 10,
    // the buttons start at 10, 140, 300 and 430.
    QPushButton *along = make("Along", QStringLiteral("手前の行へ"), 130);
    QPushButton *next = make("Next", QStringLiteral("次の行へ"), 290);
    QPushButton *last = make("Last", QStringLiteral("最後の行へ"), 420);
    return {first, along, next, last};
}

ComboBox *MakePickList(QWidget *parent, const QString &name, int left, int top, int width, const QString &hint)
{
    auto *c = new ComboBox(parent);
    c->setObjectName(name);
    // A pick list is non-editable, so only items from the list can be chosen.
    c->SetPickList(true);
    if (!hint.isEmpty())
        c->SetHint(hint);
    Place(c, left, top, width, 24);
    return c;
}

QFrame *MakePanel(QWidget *parent, const QString &name)
{
    auto *p = new QFrame(parent);
    p->setObjectName(name);
    p->setFrameShape(QFrame::StyledPanel);
    return p;
}

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &caption, int left, int top)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(name);
    // The label is sized once, from its caption and font at this point; it has no layout, so a
    // later setText does not resize it.
    l->move(left, top);
    l->adjustSize();
    return l;
}

QCheckBox *MakeCheck(QWidget *parent, const QString &name, const QString &caption, int left, int top, bool bold)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setFocusPolicy(Qt::ClickFocus);
    if (bold) {
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
    }
    c->move(left, top);
    c->adjustSize();
    return c;
}

void FillBackground(QWidget *widget, const QColor &colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    // Only the Disabled colour group is changed; active and inactive text keep the palette's
    // colours.
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(96, 96, 96));
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(96, 96, 96));
    widget->setPalette(pal);
    // Without this, a child widget does not paint the Window colour, and the parent shows through.
    widget->setAutoFillBackground(true);
}

QFont DesignFont(const QString &family, int pixelSize, bool bold)
{
    QFont font(family);
    // Pixel size rather than points keeps text at the designed pixel height, whatever the screen's
    // DPI setting.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void InstallFontSubstitutes()
{
    // When the named face is missing, the substitutes are tried in list order.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"), {QStringLiteral("IPAGothic")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans"), QStringLiteral("IPAPGothic")});
}

ComboBox::ComboBox(QWidget *parent) : QComboBox(parent)
{
    // Qt reports the pick of an opened list after hiding it, and that close
    // is already queued; a pick with the keys on the closed box is not.
    connect(this, &QComboBox::activated, this, [this] {
        // Checking the flag means a pick whose closeUp is already queued does not queue a second
        // one.
        if (!m_popupOpen && !m_closeUpQueued)
            queueCloseUp();
    });
}

void ComboBox::showPopup()
{
    // Set before the base shows the list, so hidePopup can tell a list the user opened from a
    // close with nothing open.
    m_popupOpen = true;
    QComboBox::showPopup();
}

void ComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Only a drop-down the user opened counts as closing up.
    if (m_popupOpen) {
        m_popupOpen = false;
        queueCloseUp();
    }
}

void ComboBox::queueCloseUp()
{
    // Set before the call is queued, so an activated signal arriving in the meantime does not
    // queue a second closeUp.
    m_closeUpQueued = true;
    // Also when Qt closed the list because the box went away or was
    // disabled; only a list the user can still see was picked from.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting, so a handler that causes another pick can queue its own
            // closeUp.
            m_closeUpQueued = false;
            if (isVisible() && isEnabled())
                emit closeUp();
        },
        Qt::QueuedConnection);
}

void ComboBox::wheelEvent(QWheelEvent *event)
{
    // An opened list takes the wheel itself; over the closed box the wheel
    // goes on to the scroll box or grid around it.
    event->ignore();
}

void ComboBox::SetPickList(bool pickList)
{
    // An editable box has a line edit for typing; a pick list has none.
    setEditable(!pickList);
}

void ComboBox::SetHint(const QString &hint)
{
    setPlaceholderText(hint);
    setToolTip(hint);
}

Edit::Edit(QWidget *parent) : QLineEdit(parent) {}

void Edit::SetNumbersOnly(bool on)
{
    // The pattern allows empty text and ASCII digits only, so pasting "12a" is refused as a whole;
    // the validator is parented to the edit.
    if (on)
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    else
        setValidator(nullptr);
}

void Edit::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    // Emitted after the base has handled the release, so listeners already see the moved cursor or
    // selection.
    emit clickedInside();
}

} // namespace platform
