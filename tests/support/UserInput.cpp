#include "UserInput.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <memory>
#include <gtest/gtest.h>

namespace testsupport {

namespace {

QAbstractItemView *openList(QComboBox *box)
{
    EXPECT_TRUE(box->isVisible()) << "drop-down not shown: " << box->objectName().toStdString();
    EXPECT_TRUE(box->isEnabled()) << "drop-down disabled: " << box->objectName().toStdString();
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    Settle();
    QAbstractItemView *view = box->view();
    // Under a real X server a list closed a moment ago may swallow the next
    // click while its window goes; a user clicks again.
    if (view && !QTest::qWaitFor([view] { return view->isVisible(); }, 300)) {
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        (void)QTest::qWaitFor([view] { return view->isVisible(); }, 1000); // checked just below
    }
    EXPECT_TRUE(view && view->isVisible()) << "list did not open: " << box->objectName().toStdString();
    return view;
}

} // namespace

void CancelWhenProgressShows(QWidget *owner, std::function<void(QProgressDialog *)> seen)
{
    // Looks again on every turn until the window is there; the timer holds
    // the look, which holds itself only weakly.
    auto look = std::make_shared<std::function<void()>>();
    *look = [owner, seen = std::move(seen), self = std::weak_ptr(look)] {
        auto *dialog = owner->findChild<QProgressDialog *>(QStringLiteral("ProgressWindow"));
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(0, [again = self.lock()] { (*again)(); });
            return;
        }
        seen(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("btnCancelProgress")), Qt::LeftButton);
    };
    QTimer::singleShot(0, [look] { (*look)(); });
}

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

void PickWithMouse(QComboBox *box, int index)
{
    ASSERT_GE(index, 0);
    ASSERT_LT(index, box->count());
    QAbstractItemView *view = openList(box);
    if (!view || !view->isVisible())
        return;
    const QModelIndex item = box->model()->index(index, box->modelColumn(), box->rootModelIndex());
    view->scrollTo(item);
    const QPoint at = view->visualRect(item).center();
    // Qt ignores a release that comes soon after the opening click unless the
    // mouse travelled first; travel as a hand does.
    const QPoint opened = box->mapToGlobal(box->rect().center());
    QPoint away = view->viewport()->rect().topLeft();
    for (const QPoint corner : {view->viewport()->rect().bottomRight(), view->viewport()->rect().topRight(),
                                view->viewport()->rect().bottomLeft()})
        if ((view->viewport()->mapToGlobal(corner) - opened).manhattanLength()
            > (view->viewport()->mapToGlobal(away) - opened).manhattanLength())
            away = corner;
    QTest::mouseMove(view->viewport(), away);
    QTest::mouseMove(view->viewport(), at);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    Settle();
    // On a busy machine the list may take that click as the end of the one
    // that opened it and stay open; a user clicks the entry again.
    if (!QTest::qWaitFor([view] { return !view->isVisible(); }, 500)) {
        QTest::mouseMove(view->viewport(), at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        Settle();
    }
}

void PickWithMouse(QComboBox *box, const QString &text)
{
    const int index = box->findText(text, Qt::MatchExactly);
    ASSERT_GE(index, 0) << "no entry " << text.toStdString() << " in " << box->objectName().toStdString();
    PickWithMouse(box, index);
}

void PickWithKeys(QComboBox *box, int index)
{
    ASSERT_GE(index, 0);
    ASSERT_LT(index, box->count());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    Settle();
    QAbstractItemView *view = box->view();
    ASSERT_TRUE(view && view->isVisible()) << "list did not open: " << box->objectName().toStdString();
    int at = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    if (at < 0) {
        QTest::keyClick(view, Qt::Key_Down);
        at = view->currentIndex().row();
    }
    while (at < index) {
        QTest::keyClick(view, Qt::Key_Down);
        ++at;
    }
    while (at > index) {
        QTest::keyClick(view, Qt::Key_Up);
        --at;
    }
    QTest::keyClick(view, Qt::Key_Return);
    Settle();
}

void DismissWithEscape(QComboBox *box)
{
    QAbstractItemView *view = openList(box);
    if (!view)
        return;
    QTest::keyClick(view, Qt::Key_Escape);
    Settle();
}

void Click(QAbstractButton *button)
{
    EXPECT_TRUE(button->isVisible()) << "button not shown: " << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    Settle();
}

void TurnWheel(QWidget *over, int notches, QPoint at)
{
    EXPECT_TRUE(over->isVisible()) << "not shown: " << over->objectName().toStdString();
    if (at == QPoint(-1, -1))
        at = over->rect().center();
    QTest::mouseMove(over, at);
    QWidget *window = over->window();
    const QPoint inWindow = over->mapTo(window, at);
    QWidget *target = window->childAt(inWindow);
    if (!target)
        target = window;
    const QPoint global = over->mapToGlobal(at);
    // Toward the user is a negative delta, as a desktop reports it.
    QWheelEvent wheel(QPointF(target->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, -120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Spontaneous, as from the window system: only such an event goes on
    // to the parents when the widget under the pointer declines it.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
    Settle();
}

void TypeText(QWidget *target, const QString &text)
{
    target->setFocus();
    QTest::keyClick(target, Qt::Key_End, Qt::ControlModifier);
    // ASCII as key presses; anything else arrives as an input method's
    // commit, as Japanese input does.
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype j = i;
        const bool ascii = text[i].unicode() < 0x80;
        while (j < text.size() && (text[j].unicode() < 0x80) == ascii)
            ++j;
        const QString part = text.mid(i, j - i);
        if (ascii) {
            QTest::keyClicks(target, part);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(part);
            QApplication::sendEvent(target, &commit);
        }
        i = j;
    }
    Settle();
}

void PressKey(QWidget *target, int key, int count)
{
    for (int i = 0; i < count; ++i)
        QTest::keyClick(target, static_cast<Qt::Key>(key));
    Settle();
}

} // namespace testsupport
