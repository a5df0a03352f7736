/*
 * Declares the search screen; the conditions screen reads its grid, dataset, names and SQL text,
 * and enables or disables its controls.
 */
#pragma once

#include "platform/data/DataSet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Form.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

// Search screen: browse a ledger table read-only, sort it by a column,
// narrow it with the conditions screen and open the two viewers.
class TSeaSubForm : public platform::Form {
    Q_OBJECT
public:
    explicit TSeaSubForm(QWidget *parent = nullptr);

    QFrame *PanelDBTNameSea;
    QLabel *LabelDBSea;
    platform::ComboBox *CombDBSea;
    QLabel *LabelTNSea;
    platform::ComboBox *CombTNSea;
    QLabel *LabelDBTNSea;
    QFrame *PanelChbSea;
    QLabel *LabelCaptionSea;
    QCheckBox *ChbTermOneSea;
    QCheckBox *ChbTermTwoSea;
    QCheckBox *ChbTermThiSea;
    QCheckBox *ChbResConSea;
    QFrame *PanelTableSea;
    platform::DBGrid *DBGridSea;
    QFrame *PanelAFLNSea;
    QPushButton *btnFirstSea;
    QPushButton *btnAlongSea;
    QPushButton *btnNextSea;
    QPushButton *btnLastSea;
    QPushButton *btnDetailSea;
    QPushButton *btnCloseSea;
    QPushButton *btnPrintSea;
    // The provider reads from the main form's SQL dataset, the client dataset holds the rows, and
    // the source ties them to the grid.
    platform::DataSetProvider *DataSetProviderSea;
    platform::ClientDataSet *ClientDataSetSea;
    platform::DataSource *DataSourceSea;

    // Set when a database is chosen and cleared by CombClearCreateSea; the conditions screen
    // copies it before each search.
    QString SeaDataBaseName;
    QString SeaTableName;
    // The whole-table SELECT of the chosen table; a header sort does not change it.
    QString SeaSQLText;
    // Filled by MessYesNoButtonSet when closing during a table search.
    int SeaAnswer = 0;

    void FormCreate() override;
    void FormClose(platform::CloseAction &action) override;
    void FormResize() override;
    void CombDBSeaCloseUp();
    void CombTNSeaCloseUp();
    void ChbTermTwoSeaClick();
    void btnFirstSeaClick();
    void btnAlongSeaClick();
    void btnNextSeaClick();
    void btnLastSeaClick();
    void DBGridSeaTitleClick(int column);
    void DBGridSeaDblClick();
    void btnDetailSeaClick();
    void btnCloseSeaClick();
    void btnPrintSeaClick();

    void btnCreateSea();
    void CombClearCreateSea();
    void btnCloseClearCreateSea();

private:
    void uncheckAllTerms();
    void hideViewers();
};
