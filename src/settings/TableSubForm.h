#pragma once

#include "shell/SubScreen.h"

class QPushButton;

class TTableSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    explicit TTableSubForm(QWidget *parent = nullptr);

    QPushButton *btnCloseTable;
    QPushButton *btnCaptionInputTable;
};
