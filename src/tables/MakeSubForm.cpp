#include "tables/MakeSubForm.h"

#include "platform/ui/Controls.h"

#include <QPushButton>

TMakeSubForm::TMakeSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("MakeSubForm"), QStringLiteral("ホタル録　テーブル作成画面"), 794, 572, false, parent)
{
    btnCloseMake = makeCloseButton(QStringLiteral("btnCloseMake"));

}
