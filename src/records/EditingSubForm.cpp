#include "records/EditingSubForm.h"

#include "platform/ui/Controls.h"

#include <QPushButton>

TEditingSubForm::TEditingSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("EditingSubForm"), QStringLiteral("ホタル録　レコード詳細編集画面"), 784, 562, true, parent)
{
    btnCloseEditing = makeCloseButton(QStringLiteral("btnCloseEditing"));

}
