#pragma once

#include "platform/ui/DBControls.h"
#include "platform/ui/Form.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

// Picture and text viewer of the current row; the export also borrows its
// plain picture and memo as scratch space.
class TImageTextSubForm : public platform::Form {
    Q_OBJECT
public:
    explicit TImageTextSubForm(QWidget *parent = nullptr);

    QFrame *PanelImage;
    QLabel *ImageImageText;
    platform::DBImage *DBImageSampleText;
    platform::DBImage *DBImageImageText;
    QFrame *PanelText;
    QPlainTextEdit *MemoImageText;
    platform::DBMemo *DBMemoSampleText;
    platform::DBMemo *DBMemoImageText;
    QFrame *PanelAFLNImageText;
    QPushButton *btnFirstImageText;
    QPushButton *btnAlongImageText;
    QPushButton *btnNextImageText;
    QPushButton *btnLastImageText;

    void FormClose(platform::CloseAction &action) override;
    void btnFirstImageTextClick();
    void btnAlongImageTextClick();
    void btnNextImageTextClick();
    void btnLastImageTextClick();
};
