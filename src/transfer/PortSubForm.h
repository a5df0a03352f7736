#pragma once

#include "shell/SubScreen.h"

class QPushButton;

class TPortSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    explicit TPortSubForm(QWidget *parent = nullptr);

    QPushButton *btnClosePort;

};
