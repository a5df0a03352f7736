#pragma once

#include "shell/SubScreen.h"

class QPushButton;

class TEditingSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    explicit TEditingSubForm(QWidget *parent = nullptr);

    QPushButton *btnCloseEditing;

};
