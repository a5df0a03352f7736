#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class QAbstractButton;
class QComboBox;
class QProgressDialog;
class QWidget;

namespace testsupport {

// A user's hands: real mouse and key events, delivered through the event loop
// as a desktop delivers them. The target's window must be shown.

// Clicks the box to open its list, then clicks entry `index` in the list.
void PickWithMouse(QComboBox *box, int index);
void PickWithMouse(QComboBox *box, const QString &text);
// Opens the list with Alt+Down, walks to entry `index` with Down/Up, takes it with Return.
void PickWithKeys(QComboBox *box, int index);
// Opens the list and closes it again with Escape: the old choice stays.
void DismissWithEscape(QComboBox *box);

void Click(QAbstractButton *button);
// Turns the mouse wheel over a point of the widget (its centre by default),
// `notches` toward the user when positive, as the desktop delivers it: to
// the widget under the pointer, passed on to its parents if it declines.
void TurnWheel(QWidget *over, int notches, QPoint at = QPoint(-1, -1));
// Puts the caret at the end and types the text (non-ASCII through the input method).
void TypeText(QWidget *target, const QString &text);
void PressKey(QWidget *target, int key, int count = 1);

// From the next turn of the event loop on, waits for the progress window
// under `owner` to show, hands it to `seen`, then clicks its 中断 button.
void CancelWhenProgressShows(QWidget *owner, std::function<void(QProgressDialog *)> seen);

// Lets queued events (close-ups, deferred repaints) run.
void Settle();

} // namespace testsupport
