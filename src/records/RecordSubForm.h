#pragma once

#include "shell/SubScreen.h"

class QPushButton;

class TRecordSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    explicit TRecordSubForm(QWidget *parent = nullptr);

    QPushButton *btnCloseRecord;

};
