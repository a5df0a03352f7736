#pragma once

#include <QApplication>

namespace platform {

// Catches every exception at event dispatch and shows it in the standard
// exception display, so none crosses the event loop.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Runs a handler the same way: an exception becomes the standard display.
template <typename F>
void Guarded(F &&f);

void ReportCurrentException();

template <typename F>
void Guarded(F &&f)
{
    try {
        f();
    } catch (...) {
        ReportCurrentException();
    }
}

} // namespace platform

namespace platform {

// Connects a signal to a handler method that takes no arguments; an
// exception in the handler goes to the standard exception display.
template <typename Sender, typename Signal, typename Receiver>
void On(Sender *sender, Signal signal, Receiver *receiver, void (Receiver::*handler)())
{
    QObject::connect(sender, signal, receiver, [receiver, handler] { Guarded([&] { (receiver->*handler)(); }); });
}

} // namespace platform
