/*
 * Gives top-level windows a fixed-frame size model and a create, show and close life cycle. Outer
 * sizes are turned into client sizes by subtracting kFrameWidth and kFrameHeight. FormCreate runs
 * only on the first Create call, and each show started by the program centres the window. On
 * close, FormClose may change the action: None keeps the window open, and Free on the main form
 * ends the event loop.
 */
#include "platform/ui/Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QShowEvent>

namespace platform {

Form::Form(QWidget *parent) : QWidget(parent, Qt::Window) {}

void Form::Create()
{
    if (m_created)
        return;
    m_created = true;
    FormCreate();
}

// For example, an outer width of 400 gives a client width of 394; the result is never below 1.
void Form::SetWidth(int w) { resize(std::max(1, w - kFrameWidth), height()); }
void Form::SetHeight(int h) { resize(width(), std::max(1, h - kFrameHeight)); }

void Form::SetFixedOuterSize(int w, int h)
{
    setFixedSize(w - kFrameWidth, h - kFrameHeight);
}

void Form::SetMinimumOuterSize(int w, int h)
{
    setMinimumSize(w - kFrameWidth, h - kFrameHeight);
}

void CenterOnDesktop(QWidget *window, int outerWidth, int outerHeight)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // For example, a 1920×1040 work area at 0,0 and an outer size of 406×328 put the window at
    // 757,356.
    window->move(area.x() + (area.width() - outerWidth) / 2, area.y() + (area.height() - outerHeight) / 2);
}

void Form::CenterOnDesktop() { platform::CenterOnDesktop(this, Width(), Height()); }

void Form::showEvent(QShowEvent *event)
{
    // Only shows the program asks for re-centre the window; a spontaneous show, such as a restore
    // by the window system, keeps its position.
    if (!event->spontaneous())
        CenterOnDesktop();
    QWidget::showEvent(event);
}

void Form::SetWindowStateNormal()
{
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void Form::BringToFront()
{
    raise();
    activateWindow();
}

void Form::closeEvent(QCloseEvent *event)
{
    // The default is Free for the main form and Hide for the others; the FormClose hook may change
    // it.
    CloseAction action = m_mainForm ? CloseAction::Free : CloseAction::Hide;
    FormClose(action);
    switch (action) {
    case CloseAction::None:
        event->ignore();
        break;
    case CloseAction::Hide:
        event->accept();
        break;
    case CloseAction::Free:
        event->accept();
        // Free on a form that is not the main form only accepts the close.
        if (m_mainForm)
            QCoreApplication::exit(0);
        break;
    }
}

void Form::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

} // namespace platform
