#include "transfer/PortSubForm.h"

#include "platform/ui/Controls.h"

#include <QPushButton>

TPortSubForm::TPortSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("PortSubForm"), QStringLiteral("ホタル録　インポート・エクスポート画面"), 784, 562, true, parent)
{
    btnClosePort = makeCloseButton(QStringLiteral("btnClosePort"));

}
