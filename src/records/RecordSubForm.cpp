#include "records/RecordSubForm.h"

#include "platform/ui/Controls.h"

#include <QPushButton>

TRecordSubForm::TRecordSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("RecordSubForm"), QStringLiteral("ホタル録　レコード編集画面"), 784, 562, true, parent)
{
    btnCloseRecord = makeCloseButton(QStringLiteral("btnCloseRecord"));

}
