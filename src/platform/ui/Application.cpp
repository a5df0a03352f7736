/*
 * Catches any exception escaping Qt event dispatch, shows it in the exception display, and reports
 * the event as unhandled.
 */
#include "platform/ui/Application.h"

#include "platform/Dialogs.h"

namespace platform {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}

void ReportCurrentException()
{
    try {
        // Rethrows the exception being handled so it can be sorted by type; it is only valid when
        // called from inside a catch block.
        throw;
    } catch (const std::exception &e) {
        ShowException(e);
    } catch (...) {
        // Not one of ours: reported with an empty message.
        ShowExceptionMessage(QString());
    }
}

} // namespace platform
