#pragma once

#include "platform/data/DataSet.h"
#include "platform/GridColumn.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <QTimer>

namespace platform {

class DataSetGridModel;

// A grid over a client dataset through its data source. While its column
// collection is empty it shows one default column per field.
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    ClientDataSet *dataSet() const;

    // The collection as set (empty = default columns).
    const GridColumns &customColumns() const { return m_columns; }
    bool hasCustomColumns() const { return !m_columns.empty(); }
    // The columns shown: the collection, or one default column per field.
    GridColumns Columns() const;
    int ColumnCount() const;
    GridColumn Column(int index) const;
    void SetColumn(int index, const GridColumn &column);
    void SetColumns(const GridColumns &columns);
    void ClearColumns();
    // Caption and width as shown, defaults included.
    QString TitleCaption(int index) const;
    int ColumnWidth(int index) const;

    int SelectedIndex() const;
    void SetSelectedIndex(int index);
    // Field index in the dataset of the selected column; -1 if none.
    int SelectedFieldIndex() const;
    QString SelectedFieldName() const;

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool on);

    static int DefaultColumnWidth(const FieldInfo &field);

    void doItemsLayout() override;
    // Typed text never looks for a row: the current row stays where it is.
    void keyboardSearch(const QString &search) override;

signals:
    void titleClick(int column);
    void cellClick(int column);
    void dblClick();
    // A mouse button released over the cells or the title row; for the
    // title row it arrives once the header has finished its own handling.
    void mouseUp();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void applyColumns();
    int columnWidthOf(const GridColumn &column) const;
    void followDataSet();
    void connectDataSet();

    DataSource *m_source = nullptr;
    ClientDataSet *m_connected = nullptr;
    DataSetGridModel *m_model;
    GridColumns m_columns;
    bool m_readOnly = true;
    bool m_appendedOutOfView = false; // the next layout is for rows added below the view
    friend class DataSetGridModel;
    bool m_syncing = false;
    bool m_applying = false;
};

// Model of the shown columns over a client dataset's cached rows.
class DataSetGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetGridModel(DBGrid *grid);
    void setDataSet(ClientDataSet *dataSet);
    void setColumns(const GridColumns &columns);
    const GridColumns &columns() const { return m_columns; }
    int fieldOf(int column) const { return column >= 0 && column < int(m_fields.size()) ? m_fields[column] : -1; }
    void reset();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    void rowChanged(int row);
    // More rows of a load are in: they are added below the others.
    void rowsArrived();
    void addArrivedRows();

private:
    DBGrid *m_grid;
    ClientDataSet *m_dataSet = nullptr;
    GridColumns m_columns;
    std::vector<int> m_fields;
    int m_rows = 0;
    QTimer m_arrivals;
};

} // namespace platform
