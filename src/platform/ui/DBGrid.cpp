/*
 * Shows a client dataset's cached rows in a table view and writes cell edits back into the
 * dataset. DataSetGridModel takes its columns from the grid, resolves each column to a field index
 * once per reset, and grows as a load brings rows in. Rows that arrive while some are already on
 * show are added in batches from a 300 ms timer. DBGrid follows its data source to the current
 * dataset and rebuilds the columns when the dataset opens or changes. The current cell and the
 * dataset's record number are kept in step in both directions, and m_syncing stops each side from
 * echoing the other.
 */
#include "platform/ui/DBGrid.h"

#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace platform {

namespace {

// An empty alignment counts as left, and every result is also centred vertically.
Qt::Alignment qtAlignment(std::optional<Alignment> a)
{
    switch (a.value_or(Alignment::Left)) {
    case Alignment::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case Alignment::Center: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Draws each data cell as usual, then frames it in aqua.
class FramedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // Saving and restoring the painter keeps the aqua pen and empty brush out of whatever the
        // view paints after this cell.
        painter->save();
        painter->setPen(QColor(0, 255, 255));
        painter->setBrush(Qt::NoBrush);
        // Shrinking the rect by one pixel keeps the frame's right and bottom lines inside the
        // cell, since a one-pixel pen draws a rect one pixel wider and taller than the QRect.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

// The title row is part of the grid: a release there (the end of a column
// border drag, say) is the grid's mouse-up too.
class TitleMouseUp : public QObject {
public:
    explicit TitleMouseUp(DBGrid *grid) : QObject(grid), m_grid(grid) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            QMetaObject::invokeMethod(m_grid, &DBGrid::mouseUp, Qt::QueuedConnection);
        // The filter never consumes the release, so the header still ends its own drag or click.
        return QObject::eventFilter(watched, event);
    }

private:
    DBGrid *m_grid;
};

} // namespace

// ------------------------------------------------------------------ model

DataSetGridModel::DataSetGridModel(DBGrid *grid) : QAbstractTableModel(grid), m_grid(grid)
{
    // Single-shot timer: rowsArrived starts it only when it is idle, so every slice that comes in
    // within 300 ms of the first is added in one pass.
    m_arrivals.setSingleShot(true);
    m_arrivals.setInterval(300);
    connect(&m_arrivals, &QTimer::timeout, this, &DataSetGridModel::addArrivedRows);
}

void DataSetGridModel::setDataSet(ClientDataSet *dataSet)
{
    m_dataSet = dataSet;
    reset();
}

void DataSetGridModel::setColumns(const GridColumns &columns)
{
    // A reset lays out the whole grid, so a pending "rows only below the view" layout no longer
    // applies.
    m_grid->m_appendedOutOfView = false;
    beginResetModel();
    m_arrivals.stop();
    // A snapshot of the rows loaded so far; an inactive or absent dataset gives an empty grid.
    m_rows = m_dataSet && m_dataSet->Active() ? m_dataSet->LoadedCount() : 0;
    m_columns = columns;
    m_fields.clear();
    for (const GridColumn &c : m_columns) {
        const auto f = m_dataSet && m_dataSet->Active() ? m_dataSet->FindField(c.fieldName) : std::nullopt;
        // A column whose field name is not found maps to -1, which data shows as blank text and
        // flags and setData treat as not editable.
        m_fields.push_back(f ? *f : -1);
    }
    endResetModel();
}

void DataSetGridModel::reset()
{
    setColumns(m_grid->Columns());
}

int DataSetGridModel::rowCount(const QModelIndex &parent) const
{
    // The rows in so far: a grid never waits for the rest of a load.
    if (parent.isValid() || !m_dataSet)
        return 0;
    return m_rows;
}

void DataSetGridModel::rowsArrived()
{
    // Every addition lays out and paints the grid again: rows that come in
    // while some are on show are added a few times a second, not per slice.
    if (m_rows > 0) {
        // A running timer is not restarted: slices at 0, 100 and 250 ms are all added at 300 ms.
        if (!m_arrivals.isActive())
            m_arrivals.start();
        return;
    }
    // With no rows on show, the first rows appear at once instead of after the delay.
    addArrivedRows();
}

void DataSetGridModel::addArrivedRows()
{
    // loadFinished also calls this directly, so stopping here drops a pass that would otherwise
    // follow with nothing left to add.
    m_arrivals.stop();
    const int n = m_dataSet && m_dataSet->Active() ? m_dataSet->LoadedCount() : 0;
    if (n > m_rows) {
        // Rows added under a full grid change nothing on show but the
        // scroll bar.
        m_grid->m_appendedOutOfView = m_rows > 0 && m_grid->rowAt(m_grid->viewport()->height() - 1) >= 0;
        // For example, with 40 rows shown and 100 loaded, rows 40 to 99 are inserted.
        beginInsertRows(QModelIndex(), m_rows, n - 1);
        m_rows = n;
        endInsertRows();
    } else if (n < m_rows) {
        // Fewer rows loaded than shown means the dataset was reloaded, so everything is reset.
        reset();
    }
}

int DataSetGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DataSetGridModel::data(const QModelIndex &index, int role) const
{
    if (!m_dataSet || !index.isValid())
        return {};
    const int field = fieldOf(index.column());
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return field < 0 ? QString() : m_dataSet->displayText(index.row(), field);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(qtAlignment(m_columns[index.column()].alignment));
    return {};
}

QVariant DataSetGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return {};
    const GridColumn &c = m_columns[section];
    if (role == Qt::DisplayRole)
        return c.titleCaption.value_or(c.fieldName);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(qtAlignment(c.titleAlignment));
    return {};
}

Qt::ItemFlags DataSetGridModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int field = fieldOf(index.column());
    // A cell is editable only on a grid that is not read-only, in a column mapped to a field, and
    // for a field that is not a blob type.
    if (!m_grid->ReadOnly() && field >= 0 && m_dataSet) {
        const FieldType t = m_dataSet->FieldDefs()[field].type;
        if (t != FieldType::Blob && t != FieldType::TextBlob)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

bool DataSetGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !m_dataSet)
        return false;
    const int field = fieldOf(index.column());
    if (field < 0)
        return false;
    // An editor opened and left without a change writes nothing: a NULL
    // stays NULL and the row stays unmodified.
    const QString text = value.toString();
    // A NULL field counts as unchanged for empty text; any other field counts as unchanged for
    // text equal to what it already displays.
    if (m_dataSet->valueIsNull(index.row(), field) ? text.isEmpty()
                                                   : text == m_dataSet->displayText(index.row(), field))
        return true;
    bool ok = false;
    // ok is set only after SetAsString returns, so it stays false if any step before it does not
    // finish.
    Guarded([&] {
        // RecNo is 1-based: model row 0 is record 1. The record is moved only when it is not
        // already current.
        if (m_dataSet->RecNo() != index.row() + 1)
            m_dataSet->SetRecNo(index.row() + 1);
        m_dataSet->Edit();
        m_dataSet->Fields(field).SetAsString(value.toString());
        ok = true;
    });
    return ok;
}

void DataSetGridModel::rowChanged(int row)
{
    // Rows not yet added to the model, or already removed from it, are ignored.
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ------------------------------------------------------------------ grid

DBGrid::DBGrid(QWidget *parent) : QTableView(parent), m_model(new DataSetGridModel(this))
{
    setModel(m_model);
    setItemDelegate(new FramedCellDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // No edit triggers, to match the read-only default of m_readOnly; SetReadOnly sets them.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setFixedWidth(12);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    setWordWrap(false);
    // The filter's parent is the grid, which owns it.
    horizontalHeader()->viewport()->installEventFilter(new TitleMouseUp(this));
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        emit titleClick(section);
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // m_applying skips the widths applyColumns sets itself, so only the user's border drags
        // are stored.
        if (m_applying || section < 0 || section >= ColumnCount())
            return;
        // The user dragged a border: the column keeps the new width.
        GridColumn c = Column(section);
        if (c.width != size) {
            c.width = size;
            // On default columns, the first drag copies the defaults into the collection, from
            // which point the grid has custom columns.
            if (m_columns.empty())
                m_columns = Columns();
            m_columns[section] = c;
        }
    });
}

DBGrid::~DBGrid() = default;

void DBGrid::setDataSource(DataSource *source)
{
    // Drops every connection from the old source to this grid before a new one is taken.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &DataSource::dataSetReplaced, this, &DBGrid::connectDataSet);
    // Runs for a null source too, which leaves the model empty.
    connectDataSet();
}

ClientDataSet *DBGrid::dataSet() const { return m_source ? m_source->dataSet() : nullptr; }

void DBGrid::connectDataSet()
{
    // A replaced dataset must no longer drive the grid, so all of its signals to this grid are
    // cut.
    if (m_connected)
        disconnect(m_connected, nullptr, this, nullptr);
    m_connected = dataSet();
    if (m_connected) {
        connect(m_connected, &ClientDataSet::activeChanged, this, &DBGrid::applyColumns);
        connect(m_connected, &ClientDataSet::dataSetChanged, this, &DBGrid::applyColumns);
        connect(m_connected, &ClientDataSet::recordChanged, this, [this](int row) { m_model->rowChanged(row); });
        connect(m_connected, &ClientDataSet::rowsArrived, m_model, &DataSetGridModel::rowsArrived);
        // The end of a load adds any rows still held by the timer at once.
        connect(m_connected, &ClientDataSet::loadFinished, m_model, &DataSetGridModel::addArrivedRows);
        connect(m_connected, &ClientDataSet::scrolled, this, &DBGrid::followDataSet);
    }
    m_model->setDataSet(m_connected);
    // setDataSet resets the model without widths; applyColumns resets it again and sets each width
    // and visibility.
    applyColumns();
}

GridColumns DBGrid::Columns() const
{
    if (!m_columns.empty())
        return m_columns;
    GridColumns defaults;
    const ClientDataSet *ds = dataSet();
    // An inactive dataset gives no default columns, so the grid shows none.
    if (ds && ds->Active())
        for (const FieldInfo &f : ds->FieldDefs())
            defaults.push_back(GridColumn{f.name, {}, {}, {}, {}, false, true});
    return defaults;
}

int DBGrid::ColumnCount() const { return static_cast<int>(Columns().size()); }

GridColumn DBGrid::Column(int index) const
{
    const GridColumns cols = Columns();
    // An out-of-range index gives a default-constructed GridColumn.
    return index >= 0 && index < int(cols.size()) ? cols[index] : GridColumn{};
}

void DBGrid::SetColumn(int index, const GridColumn &column)
{
    // Editing one default column first copies all the defaults, so the others keep what they
    // showed. An out-of-range index changes nothing.
    if (m_columns.empty())
        m_columns = Columns();
    if (index < 0 || index >= int(m_columns.size()))
        return;
    m_columns[index] = column;
    applyColumns();
}

void DBGrid::SetColumns(const GridColumns &columns)
{
    m_columns = columns;
    applyColumns();
}

void DBGrid::ClearColumns()
{
    m_columns.clear();
    applyColumns();
}

int DBGrid::DefaultColumnWidth(const FieldInfo &field)
{
    if (field.type == FieldType::Blob || field.type == FieldType::TextBlob)
        return 64;
    // Eight pixels per character plus 4, kept between 64 and 200: size 10 gives 84, size 5 gives
    // 44 and so 64, size 30 gives 244 and so 200.
    return std::clamp(field.size * 8 + 4, 64, 200);
}

QString DBGrid::TitleCaption(int index) const
{
    const GridColumn c = Column(index);
    return c.titleCaption.value_or(c.fieldName);
}

int DBGrid::ColumnWidth(int index) const { return columnWidthOf(Column(index)); }

int DBGrid::columnWidthOf(const GridColumn &c) const
{
    // A column's own width comes first, then the field's default, then 64 when the field is not
    // found or the dataset is inactive.
    if (c.width)
        return *c.width;
    const ClientDataSet *ds = dataSet();
    if (ds && ds->Active())
        if (const auto f = ds->FindField(c.fieldName))
            return DefaultColumnWidth(ds->FieldDefs()[*f]);
    return 64;
}

void DBGrid::applyColumns()
{
    m_applying = true;
    // The reset clears the current index, so its column is remembered and restored afterwards.
    const int keep = currentIndex().column();
    m_model->reset();
    // One pass over one copy: a long column list must not cost its square.
    const GridColumns &columns = m_model->columns();
    for (int i = 0; i < int(columns.size()); ++i) {
        // m_applying is set for the whole loop, so the sectionResized handler does not store these
        // widths as user drags.
        setColumnWidth(i, columnWidthOf(columns[i]));
        setColumnHidden(i, !columns[i].visible);
    }
    m_applying = false;
    // Places the current cell back on the dataset's record after the reset.
    followDataSet();
    if (keep >= 0)
        SetSelectedIndex(keep);
}

void DBGrid::followDataSet()
{
    const ClientDataSet *ds = dataSet();
    // m_syncing is set while currentChanged moves the record, so the scrolled signal that results
    // does not move the cell again.
    if (!ds || m_syncing)
        return;
    // A RecNo of 0 or less (an empty dataset, for example) leaves the grid without a current cell.
    const int row = ds->RecNo() - 1;
    if (row < 0 || m_model->columnCount() == 0)
        return;
    int col = currentIndex().column();
    if (col < 0)
        col = 0;
    // Already on the record's row: setCurrentIndex is not called, so nothing is repainted or
    // re-signalled.
    if (currentIndex().row() == row && currentIndex().column() == col)
        return;
    m_syncing = true;
    setCurrentIndex(m_model->index(row, col));
    m_syncing = false;
}

void DBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    ClientDataSet *ds = dataSet();
    // While a new order is being made the rows on show are the old ones; the
    // new order starts on its first row, as a query run again would.
    if (m_syncing || !ds || !ds->Active() || !current.isValid() || ds->Reordering())
        return;
    if (current.row() != ds->RecNo() - 1) {
        // m_syncing keeps the scrolled signal from SetRecNo from reaching back into followDataSet.
        m_syncing = true;
        Guarded([&] { ds->SetRecNo(current.row() + 1); });
        m_syncing = false;
    }
}

// Gives 0 when there is no current cell.
int DBGrid::SelectedIndex() const { return std::max(0, currentIndex().column()); }

void DBGrid::SetSelectedIndex(int index)
{
    if (index < 0 || index >= m_model->columnCount())
        return;
    const int row = std::max(0, currentIndex().row());
    if (m_model->rowCount() == 0)
        return;
    // The row does not change, and m_syncing keeps currentChanged from touching the record.
    m_syncing = true;
    setCurrentIndex(m_model->index(row, index));
    m_syncing = false;
}

int DBGrid::SelectedFieldIndex() const { return m_model->fieldOf(SelectedIndex()); }

QString DBGrid::SelectedFieldName() const { return Column(SelectedIndex()).fieldName; }

void DBGrid::SetReadOnly(bool on)
{
    m_readOnly = on;
    // Editable: a double click, the platform edit key, or any typed key opens an editor.
    setEditTriggers(on ? QAbstractItemView::NoEditTriggers
                       : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                             | QAbstractItemView::AnyKeyPressed);
}

void DBGrid::doItemsLayout()
{
    // The flag set by addArrivedRows is used once: updateGeometries refreshes the scroll bar
    // without laying out the rows already shown.
    if (m_appendedOutOfView) {
        m_appendedOutOfView = false;
        updateGeometries();
        return;
    }
    QTableView::doItemsLayout();
}

void DBGrid::keyboardSearch(const QString &search) { Q_UNUSED(search); }

void DBGrid::inputMethodEvent(QInputMethodEvent *event)
{
    // Text from an input method goes where a typed letter goes: into the
    // current cell's editor, opened for it as a key opens it; on a grid that
    // cannot be edited, nowhere. Qt opens the editor without handing it the
    // text, and would look for a row starting with the committed text.
    if (event->commitString().isEmpty() && event->preeditString().isEmpty()) {
        event->ignore();
        return;
    }
    const QModelIndex cell = currentIndex();
    // An editor is opened only if none is open on the cell and typed keys may open one, which is
    // true only when the grid is not read-only.
    if (cell.isValid() && !indexWidget(cell) && (editTriggers() & AnyKeyPressed))
        edit(cell, AnyKeyPressed, event);
    if (QWidget *editor = cell.isValid() ? indexWidget(cell) : nullptr) {
        // An editor with a focus proxy receives the text through the proxy.
        QCoreApplication::sendEvent(editor->focusProxy() ? editor->focusProxy() : editor, event);
        return;
    }
    event->ignore();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base class runs first, so any editor opens before dblClick is emitted.
    QTableView::mouseDoubleClickEvent(event);
    emit dblClick();
}

void DBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    // cellClick needs a cell under the pointer; mouseUp is emitted for a release anywhere over the
    // cells.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid())
        emit cellClick(index.column());
    emit mouseUp();
}

} // namespace platform
