/*
 * Builds the common frame of the screens opened from the main menu. The frame uses a design font
 * and is either fixed in size or has a minimum size. Its close button hides the screen and shows
 * the menu again.
 */
#include "shell/SubScreen.h"

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QPushButton>

namespace shell {

SubScreen::SubScreen(const QString &objectName, const QString &caption, int clientWidth, int clientHeight,
                     bool resizable, QWidget *parent)
    : platform::Form(parent)
{
    setObjectName(objectName);
    SetCaption(caption);
    setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    if (resizable) {
        SetClientSize(clientWidth, clientHeight);
        // A resizable screen starts at the requested client size but can never be shrunk below 800
        // by 600 outer pixels.
        SetMinimumOuterSize(800, 600);
    } else {
        setFixedSize(clientWidth, clientHeight);
    }
}

void SubScreen::FormClose(platform::CloseAction &action) { action = platform::CloseAction::None; }

void SubScreen::ReturnToMenu()
{
    AddMainForm->show();
    hide();
}

QPushButton *SubScreen::makeCloseButton(const QString &name)
{
    auto *b = new QPushButton(QStringLiteral("画面を閉じる"), this);
    b->setObjectName(name);
    b->setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16, true));
    b->setFocusPolicy(Qt::NoFocus);
    // The button is placed from the current size, so the screen must already have its final size;
    // on a 794 by 572 screen it lands at 664, 522.
    b->setGeometry(width() - 130, height() - 50, 110, 35);
    platform::On(b, &QPushButton::clicked, this, &SubScreen::ReturnToMenu);
    return b;
}

} // namespace shell
