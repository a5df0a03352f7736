#pragma once

#include "platform/data/Database.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantList>

#include <array>

// Search conditions screen: one input row per text item of the table shown
// on the search screen; builds the WHERE clause and runs it there.
class TSeaParamSubForm : public platform::Form {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 100;

    explicit TSeaParamSubForm(QWidget *parent = nullptr);
    ~TSeaParamSubForm() override;

    QFrame *PanelDBTNameSeaParam;
    QLabel *LabelDBTNSeaParam;
    QLabel *LabelTypeSetSeaParam;
    platform::ComboBox *CombTypeSetSeaParam;
    platform::ComboBox *CombTermsSeaParam;
    QPushButton *btnNewTypeSeaParam;
    QPushButton *btnSeaStartSeaParam;
    QPushButton *btnCloseSeaParam;
    QScrollArea *ScrollBoxSeaParam;
    QLabel *LabelControlNumParam;
    platform::Edit *EditZodoSeaParam;

    std::array<QLabel *, kMaxRows> ParamLabels{};
    std::array<platform::Edit *, kMaxRows> ParamEdits{};

    QString ParamDataBaseName;
    QString ParamTableName;
    QString ParamTypeSet;
    QString ParamTerms;
    QString ParamSQLText;
    QVariantList ParamValues; // one per '?' of ParamSQLText, in order
    QString ParamFieldName;
    QString ParamValue;
    int ParamFieldCount = 0;
    int ParamAnswer = 0;

    void FormCreate() override;
    void FormClose(platform::CloseAction &action) override;
    void FormDestroy();
    void btnSeaStartSeaParamClick();
    void btnNewTypeSeaParamClick();
    void btnCloseSeaParamClick();

    void AllComponentCreate();
    void CombTypeSetCreate();
    void TermSetCreate();
    void EditCaptionCreateSeaParam();
    void EditCaptionReflectSeaParam();
    void AllComponentTrueSet();

    int RowCount() const { return m_rowCount; }

private:
    void freeRows();
    void runSearch();
    // Row i's column on the search grid: its field of the open dataset
    // (without a name when the dataset has no such field) and its caption.
    platform::FieldInfo rowField(int i) const;
    QString rowCaption(int i) const;

    QWidget *m_rows;
    int m_rowCount = 0;
};
