#include "settings/TableSubForm.h"

#include "platform/ui/Controls.h"

#include <QPushButton>

TTableSubForm::TTableSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("TableSubForm"), QStringLiteral("ホタル録　テーブル設定登録画面"), 784, 562, true, parent)
{
    btnCloseTable = makeCloseButton(QStringLiteral("btnCloseTable"));
    btnCaptionInputTable = new QPushButton(QStringLiteral("テーブル設定登録"), this);
    btnCaptionInputTable->setObjectName(QStringLiteral("btnCaptionInputTable"));
    btnCaptionInputTable->setGeometry(width() - 260, height() - 50, 112, 35);
    btnCaptionInputTable->setEnabled(false);
    platform::SetTag(btnCaptionInputTable, 0);
}
