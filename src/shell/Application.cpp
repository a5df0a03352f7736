#include "shell/Application.h"

#include "platform/Dialogs.h"
#include "platform/data/LockFolder.h"
#include "platform/data/Shutdown.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/WaitWindow.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "shell/Setup.h"
#include "transfer/ExportJob.h"

#include <QDialog>
#include <QIcon>

namespace shell {

void ConfigureApplication()
{
    // Not the display name: Qt would append it to every window title.
    platform::SetApplicationTitle(QStringLiteral("ホタル録"));
    platform::InstallQtTranslations();
    platform::InstallFontSubstitutes();
    QApplication::setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    platform::InstallDataSetWaitWindow();
    // The menu entry's name and icon for the window manager; the icon is
    // there once the package has installed it.
    QGuiApplication::setDesktopFileName(QStringLiteral("hotaru"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("hotaru")));
}

namespace {

bool endRequested = false;

// A session ending (SIGTERM) or Ctrl+C in a terminal: every window goes, an
// open question counts as unanswered, and every event loop ends; the teardown
// after the main loop then detaches the database and releases the lock.
void endOnRequest()
{
    endRequested = true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            dialog->reject();
    for (QWidget *w : QApplication::topLevelWidgets())
        w->hide();
    QCoreApplication::exit(0);
}

} // namespace

int RunApplication(int argc, char **argv)
{
    platform::UsePrivateLockFolder();    // before the first database call
    platform::CatchTerminationSignals(); // before the application starts its threads
    platform::Application app(argc, argv);
    platform::OnTerminationRequest(endOnRequest);
    ConfigureApplication();
    // What hotaru-setup prepares is made here too, so that a first start
    // from the desktop's menu on a fresh account needs nothing else.
    if (!PrepareOnStart())
        return 1;
    int rc = 0;
    try {
        // A request during start-up (answered inside a start-up dialog)
        // must not be followed by a fresh main loop that nothing ends.
        if (CreateAllForms() && !endRequested) {
            // Only the one running copy (the lock is held now) finishes
            // what a killed export or conversion left.
            transfer::RecoverJobFolders();
            AddMainForm->show();
            rc = app.exec();
        }
    } catch (...) {
        platform::ReportCurrentException();
        rc = 1;
    }
    DestroyAllForms();
    return rc;
}

} // namespace shell
