#pragma once

#include "platform/Dialogs.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBGrid.h"
#include "shell/SubScreen.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>

#include <array>
#include <optional>
#include <vector>

// Table settings screen: shows a ledger table read-only and edits how every
// grid shows it (captions, widths, alignments), saved as its settings file.
class TTableSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    static constexpr int kMaxRows = 100;
    // Widths the grid can sensibly show; anything else is refused on saving.
    static constexpr int kMaxWidth = 2000;

    explicit TTableSubForm(QWidget *parent = nullptr);
    ~TTableSubForm() override;

    QFrame *PanelDBTNameTable;
    QLabel *LabelDBTable;
    platform::ComboBox *CombDBTable;
    QLabel *LabelTNTable;
    platform::ComboBox *CombTNTable;
    QLabel *LabelDBTNTable;

    QTabWidget *PageControlTable;
    // First tab: display settings.
    QWidget *TabSheetCaptionTable;
    QFrame *PanelCaptionEditTable;
    QCheckBox *ChbCaptionInputTable;
    QCheckBox *ChbWidthSetTable;
    platform::Edit *EditWidthSetTable;
    QCheckBox *ChbRefiectCaptionSetTable;
    QLabel *LabelFieldNameTable;
    QLabel *LabelCaptionNameTable;
    QLabel *LabelFieldWidthTable;
    QLabel *LabelCaptionPointTable;
    QLabel *LabelCellPointTable;
    QScrollArea *ScrollBoxCaptionTable;
    // Structure tabs: present, never enabled.
    QWidget *TabSheetFieldAddTable;
    QCheckBox *ChbFieldAddUnionTable;
    QGroupBox *GroupFieldAddTable;
    QCheckBox *ChbNewFieldAddTable;
    QGroupBox *GroupUnionTable;
    QCheckBox *ChbUnionTable;
    QWidget *TabSheetDeleteOrderTable;
    QCheckBox *ChbDeleteOrderTable;
    QWidget *TabSheetFieldCopyTable;
    QCheckBox *ChbFieldCopyTable;
    QWidget *TabSheetEditMainTable;
    QCheckBox *ChbEditMainTable;

    QFrame *PanelTableTable;
    platform::DBGrid *DBGridTable;
    QFrame *PanelAFLNTable;
    QPushButton *btnFirstTable;
    QPushButton *btnAlongTable;
    QPushButton *btnNextTable;
    QPushButton *btnLastTable;
    QPushButton *btnCaptionInputTable;
    QPushButton *btnCloseTable;
    platform::DataSetProvider *DataSetProviderTable;
    platform::ClientDataSet *ClientDataSetTable;
    platform::DataSource *DataSourceTable;

    // Editing rows, one per field of the table; null where no row exists.
    std::array<QLabel *, kMaxRows> FieldLabels{};
    std::array<platform::Edit *, kMaxRows> CaptionEdits{};
    std::array<platform::Edit *, kMaxRows> WidthEdits{};
    std::array<platform::ComboBox *, kMaxRows> CaptionPointCombs{};
    std::array<platform::ComboBox *, kMaxRows> CellPointCombs{};

    QString SettingDataBaseName;
    QString SettingTableName;
    int SettingFieldCount = 0;
    QString SettingMessText;
    QString SettingMessTitle;
    int SettingAnswer = 0;

    void FormCreate() override;
    void FormClose(platform::CloseAction &action) override;
    void FormDestroy();
    void FormResize() override;
    void CombDBTableCloseUp();
    void CombTNTableCloseUp();
    void ChbCaptionInputTableClick();
    void ChbWidthSetTableClick();
    void ChbRefiectCaptionSetTableClick();
    void DBGridTableMouseUp();
    void DBGridTableTitleClick(int column);
    void btnFirstTableClick();
    void btnAlongTableClick();
    void btnNextTableClick();
    void btnLastTableClick();
    void btnCaptionInputTableClick();
    void btnCloseTableClick();

    void EditCaptionMake();
    void EditCaptionReflectMake();
    void MemoryDeleteCaptionEditMake();
    void PointCombMake(platform::ComboBox *combo);
    void CaptionPointSet(platform::GridColumns &columns);
    void FieldPointSet(platform::GridColumns &columns);
    void btnCaptionInputTableSaveSet(const platform::GridColumns &columns);
    void TableReSetUpCaption();
    void btnCloseClearCreateTable();
    void CombClearCreateTable();

    int RowCount() const { return m_rowCount; }

private:
    void buildDisplayTab();
    void buildStructureTabs();
    void setRowButtons(bool enabled);
    void okMessage(const QString &text, const platform::MessageGeometry &geometry);
    // Grid column showing field i of the table; -1 when the grid has none.
    int columnOfField(int field) const;
    // Field i's column as the grid holds it, or a plain one for the field.
    platform::GridColumn gridColumnFor(int field) const;
    // The widths to save, one per field, or nothing when one is unusable
    // (the user has been told which).
    std::optional<std::vector<int>> checkedWidths();
    // Captions, widths and positions of the rows, one column per field.
    platform::GridColumns editedColumns(const std::vector<int> &widths);
    void rememberGridWidths();

    QWidget *m_rows;
    // Position lists in a face that fits their entries into the designed width.
    QFont m_pointFont = platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 14);
    int m_rowCount = 0;
    // Grid widths as the width edits last took them: a release on the grid
    // updates only the rows whose column the user has resized since.
    std::vector<int> m_gridWidths;
    std::vector<QWidget *> m_structureControls;
};
