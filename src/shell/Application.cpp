#include "shell/Application.h"

#include "platform/Dialogs.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

namespace shell {

void ConfigureApplication()
{
    // Not the display name: Qt would append it to every window title.
    platform::SetApplicationTitle(QStringLiteral("ホタル録"));
    platform::InstallFontSubstitutes();
    QApplication::setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
}

int RunApplication(int argc, char **argv)
{
    platform::Application app(argc, argv);
    ConfigureApplication();
    int rc = 0;
    try {
        if (CreateAllForms()) {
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
