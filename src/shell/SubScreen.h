#pragma once

#include "platform/ui/Form.h"

class QPushButton;

namespace shell {

// Common frame of a screen reached from the main menu: its title-bar close
// does nothing; it leaves through its own close button, back to the menu.
class SubScreen : public platform::Form {
    Q_OBJECT
public:
    SubScreen(const QString &objectName, const QString &caption, int clientWidth, int clientHeight,
              bool resizable, QWidget *parent = nullptr);

    // Shows the main menu and hides this screen.
    void ReturnToMenu();

protected:
    void FormClose(platform::CloseAction &action) override;
    QPushButton *makeCloseButton(const QString &name);
};

} // namespace shell
