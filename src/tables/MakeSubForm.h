#pragma once

#include "platform/data/DataSet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "shell/SubScreen.h"
#include "tables/LedgerLayout.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>

#include <array>

// Table creation screen: the definition of a new ledger table (its name and
// the names of its seventeen fields), checked, created and shown with its
// first record. An import drives it to create the table it fills.
class TMakeSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 100;

    explicit TMakeSubForm(QWidget *parent = nullptr);
    ~TMakeSubForm() override;

    QFrame *PanelDBNameMake;
    QCheckBox *ChbTableSetMake;
    QLabel *LabelInMake;
    platform::Edit *EditTNMake;
    QLabel *LabelDBMake;
    platform::ComboBox *CombDBMake;
    QLabel *LabelChaCodeMake;
    platform::ComboBox *CombChaCodeMake;
    QPushButton *btnTableListMake;
    QFrame *PanelBtnMake;
    QPushButton *btnNewTableMake;
    QPushButton *btnTableMake;
    QPushButton *btnCloseMake;
    QFrame *PanelMainMake;
    QFrame *PanelTableListMake;
    QLabel *LabelTableListMake;
    QListWidget *ListBoxTableMake;
    QFrame *PanelTableMake;
    QFrame *PanelDBMake;
    QLabel *LabelShowMake;
    platform::DBGrid *DBGridMake;
    QFrame *PanelMake;
    QFrame *PanelLabelMake;
    QScrollArea *ScrollBoxMake;
    platform::DBEdit *DBEditMake;
    platform::DataSetProvider *DataSetProviderMake;
    platform::ClientDataSet *ClientDataSetMake;
    platform::DataSource *DataSourceMake;

    // 0 closed, 1 opened from the main menu, 2 driven by an import.
    int CallerMode = 0;
    QString SelectedDBName;
    QString NewTableName;
    int RowCount = tables::kLedgerColumns;
    // The cells of the definition rows; slots past RowCount stay null.
    std::array<QLineEdit *, kMaxRows> EditField{};
    std::array<QLineEdit *, kMaxRows> EditCaption{};
    std::array<platform::ComboBox *, kMaxRows> CombDataSize{};
    std::array<QLineEdit *, kMaxRows> EditSize{};
    std::array<QLineEdit *, kMaxRows> EditScale{};
    std::array<QCheckBox *, kMaxRows> ChbNull{};
    std::array<QCheckBox *, kMaxRows> ChbKey{};
    int CheckCode = 0;
    int CheckRow = 0;
    int CheckRow2 = 0;
    QString MessText;
    QString MessTitle;
    int MakeAnswer = 0;

    // In import-driven mode: the import's table list, refreshed once the
    // table exists.
    QListWidget *InPortTableList = nullptr;

    // Event handlers.
    void FormCreate() override;
    void FormDestroy();
    void CombDBMakeCloseUp();
    void ChbTableSetMakeClick();
    void btnTableMakeClick();
    void btnNewTableMakeClick();
    void btnTableListMakeClick();
    void btnCloseMakeClick();

    // Screen steps.
    void ComponentCreateMake();
    void ComponentNameCreateMake();
    void MemoryDeleteMake();
    void FormStatussSet();
    void FormFieldNameSet();
    void FieldTitleCombMake(QComboBox *combo);
    void ChaCodeSetCombMake(QComboBox *combo);
    void CombClearCreateMake();
    void CombDBMakeCloseUpCommon();
    void btnCloseClearCreateMake();

    // The create operation and its checks.
    void btnTableMakeCreateSet();
    void InPortNewTableNameChecked(QLineEdit *nameBox, QListWidget *tableList);
    void InPortNewFieldNameChecked();
    void NewTableRecordCelDataSet(const QString &tableName);

    // Puts the screen into import-driven mode, as an import does before it
    // has the table created: database, table name text and the import's own
    // table list.
    void InPortModeSet(const QString &databaseName, const QString &tableNameText, QListWidget *importTableList);

    // The field names of the definition rows, in row order.
    QStringList FieldNames() const;

private:
    void hideTableList();
    void resetRows();
    void updateScrollRange();
    QWidget *m_rowArea;   // the scrolled area holding the rows
    QWidget *m_headings;  // the column headings over the rows
};
