#pragma once

#include "platform/data/DataSet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBGrid.h"
#include "shell/SubScreen.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>


namespace platform {
class DatabaseError;
class RowWriteError;
}

// Record editing screen: browse a ledger table, filter it by one item, edit
// cells in place, add and delete rows, and open the detail editing screen on
// the current row. Every change goes into this screen's cache first and
// reaches the database only through the record save.
class TRecordSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    explicit TRecordSubForm(QWidget *parent = nullptr);

    QFrame *PanelDBTNameRecord;
    QLabel *LabelDBRecord;
    platform::ComboBox *CombDBRecord;
    QLabel *LabelTNRecord;
    platform::ComboBox *CombTNRecord;
    QLabel *LabelDBTNRecord;
    QCheckBox *ChbEntryRecord;
    QFrame *PanelMasterRecord;
    platform::DBGrid *DBGridRecord;
    QFrame *PanelHideRecord;
    QFrame *PanelAFLNRecord;
    QPushButton *btnFirstRecord;
    QPushButton *btnAlongRecord;
    QPushButton *btnNextRecord;
    QPushButton *btnLastRecord;
    QPushButton *btnAddRecord;
    QPushButton *btnDelRecord;
    QPushButton *btnEntryRecord;
    QPushButton *btnDetailRecord;
    QPushButton *btnCloseRecord;
    QFrame *PanelSeaRecord;
    QFrame *PanelTableSubEditing;
    QCheckBox *ChbSeaRecord;
    platform::ComboBox *CombSeaRecord;
    platform::Edit *EditSeaRecord;
    QPushButton *btnSeaRecord;
    platform::DBGrid *DBGridSubRecord;
    platform::DataSetProvider *DataSetProviderRecord;
    platform::ClientDataSet *ClientDataSetRecord;
    platform::DataSource *DataSourceRecord;
    platform::DataSetProvider *DataSetProviderSubRecord;
    platform::ClientDataSet *ClientDataSetSubRecord;
    platform::DataSource *DataSourceSubRecord;

    // Screen state; the detail editing screen reads the open table name.
    QString RecordDataBaseName;
    QString RecordTableName;
    int RecordSeaIndex = 0;
    int RecordFieldCount = 0;
    int RecordAnswer = 0;
    QString RecordMessText;
    QString RecordMessTitle;

    void FormCreate() override;
    void FormResize() override;
    void CombDBRecordCloseUp();
    void CombTNRecordCloseUp();
    void btnFirstRecordClick();
    void btnAlongRecordClick();
    void btnNextRecordClick();
    void btnLastRecordClick();
    void ChbSeaRecordClick();
    void CombSeaRecordChange();
    void btnSeaRecordClick();
    void DBGridSubRecordCellClick(int column);
    void btnAddRecordClick();
    void btnDelRecordClick();
    void ChbEntryRecordClick();
    void btnEntryRecordClick();
    void btnDetailRecordClick();
    void DBGridRecordDblClick();
    void btnCloseRecordClick();

    void ComponentCreateRecord();
    void ComponentSeabtnCreateRecord();
    void CombClearCreateRecord();
    // False when a save asked for on the way was refused: the detail screen
    // then stays open on its unsaved change, and the caller stops.
    bool SubFormClearCreateRecord();
    void CombTNRecordSet();
    void ComponentTrueRecord();
    void ResetCombSeaRecord();
    void ChbSeaRecordCreate();
    void BtnSeaRecordManage();
    void btnAddRecordTagOne();
    void btnCloseClearCreateRecord();

    // The record save of the open table. True when the database took every
    // change. What it refused is reported with its row, item and reason and
    // stays in the cache, the rest is written; a change another user's
    // overtook can then be taken back, showing the database's row.
    bool saveRecords();

private:
    void resetGrids();
    void setRowButtons(bool enabled);
    void placeHidePanel();
    void commitGridEditor();
    // Whether the cache holds anything the record save has not written.
    bool hasUnwrittenChanges();
    void okMessage(const QString &text, const QString &title, int height, int width, int top, int left);
    void reportRefusal(const platform::DatabaseError &error);
    void offerTakingBack(const platform::RowWriteError &refusal);
    // Caption of the field as the main grid titles it, for messages.
    QString itemCaption(int field) const;
    // The main grid's column at this index, or the table's field there when
    // the settings file lists fewer columns than the table has fields.
    platform::GridColumn columnAt(int index) const;
};
