#pragma once

#include "shell/SubScreen.h"

class QPushButton;

class TMakeSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    explicit TMakeSubForm(QWidget *parent = nullptr);

    QPushButton *btnCloseMake;
    // 1 when opened from the main menu, 2 when an import drives it.
    int CallerMode = 0;
};
