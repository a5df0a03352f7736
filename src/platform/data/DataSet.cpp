/*
 * Implements the client dataset's opening and closing, navigation and field access, plus the Field
 * handle and DataSource. Open chooses how to read: a keyed read of the whole table that is sorted
 * here, or the ordinary keyed or plain read. It reads a first slice before returning, and a
 * zero-interval timer runs the rest between events. Requery reuses the rows on show for a new
 * column order when nothing is waiting to be written; otherwise it closes and opens again. Each
 * navigation or field call first makes sure the rows it depends on are in, then moves the cursor
 * and sets bof and eof.
 */
#include "platform/data/CachePrivate.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace platform {

using namespace rowcache;

// ------------------------------------------------------------------ ClientDataSet

namespace {
// The timer is single-shot at 0 ms, so each start runs tick once, at the next pass of the event
// loop. It must be started again for another tick.
void setupTimer(ClientDataSet *q, QTimer *&timer, const std::function<void()> &tick)
{
    timer = new QTimer(q);
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, q, tick);
}
} // namespace

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent), d(std::make_unique<Impl>(this))
{
    // d is built in the initializer list, so the timer can be stored in it here. The lambda
    // reaches d through this.
    setupTimer(this, d->timer, [this] { d->tick(); });
}

ClientDataSet::~ClientDataSet()
{
    // Work still under way is dropped while d and everything it holds still exist.
    d->dropWork();
}

// An empty cache gives current -1 with both bof and eof true. Otherwise the cursor is on row 0,
// with bof true and eof false.
void ClientDataSet::Impl::resetCursor()
{
    current = cache->rows.empty() ? -1 : 0;
    bof = true;
    eof = cache->rows.empty();
}

// ------------------------------------------------------------------ opening and closing

SQLDataSet *ClientDataSet::providedDataSet() const
{
    // Throws when there is no provider or the provider has no dataset.
    if (!m_provider || !m_provider->dataSet())
        throw DatabaseError(QStringLiteral("The client dataset has no provider."));
    return m_provider->dataSet();
}

Connection *ClientDataSet::providedConnection() const
{
    Connection *connection = providedDataSet()->connection();
    if (!connection)
        throw DatabaseError(QStringLiteral("The dataset has no connection."));
    return connection;
}

// Does nothing when already active. A missing provider or connection, or blank command text,
// throws before any state changes.
void ClientDataSet::Open()
{
    if (d->active)
        return;
    SQLDataSet *source = providedDataSet();
    Connection *connection = providedConnection();
    const QString sql = source->selectText();
    if (sql.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("The dataset has no command text."));
    const QVariantList params = source->params();

    const QString table = source->tableName();
    // The text is matched against plainSelect only when the dataset names a table. Capture 2, the
    // text after the table, is kept as rest.
    const auto match = table.isEmpty() ? QRegularExpressionMatch() : plainSelect().match(sql);
    const bool keyed = match.hasMatch();
    const QString rest = keyed ? match.captured(2) : QString();
    // A column order is considered only for a keyed read with no parameters.
    const std::optional<QString> order = keyed && params.isEmpty() ? orderedBy(rest) : std::nullopt;

    connection->open();
    auto store = std::make_unique<RowStore>();
    std::unique_ptr<Loader> loader;
    std::optional<QString> sortHere;
    if (order) {
        // The whole table in the order of one column: read in the table's
        // own order and sorted here when this column sorts here as the
        // engine sorts it (the engine would sort whole rows before the
        // first one comes).
        loader = std::make_unique<Loader>(*connection, keyedRead(*connection, table, QString(), {}), *store);
        // The store's fields are read right after the loader is made, as its constructor left
        // them.
        const auto &fields = store->fields;
        const auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldInfo &f) { return f.name == *order; });
        if (it != fields.end() && sortableHere(*connection, *it)) {
            sortHere = *order;
        } else {
            // Otherwise the unordered read and its store are discarded, and the ordinary read
            // below takes their place.
            loader.reset();
            store = std::make_unique<RowStore>();
        }
    }
    if (!loader)
        loader = std::make_unique<Loader>(
            *connection, keyed ? keyedRead(*connection, table, rest, params) : plainRead(sql, params), *store);
    store->table = table;
    // For example, "SELECT * FROM T" with nothing after the table gives wholeTable and tableOrder
    // both true. Any text in rest clears tableOrder, even when the table is still read whole.
    store->wholeTable = keyed && params.isEmpty() && readsWholeTable(rest);
    store->tableOrder = store->wholeTable && rest.trimmed().isEmpty();

    // Any leftover work is dropped before the cache and loader are replaced.
    d->dropWork();
    if (sortHere) {
        // Shown only once sorted: Open returns when it is.
        d->cache = std::make_unique<RowStore>();
        d->cache->fields = store->fields;
        d->cache->slotCount = store->slotCount;
        d->reorder = std::make_unique<Reorder>();
        d->reorder->stage = Reorder::Stage::Reload;
        d->reorder->table = table;
        d->reorder->sortField = *sortHere;
        d->reorder->fresh = std::move(store);
        d->reorder->reload = std::move(loader);
    } else {
        d->cache = std::move(store);
        d->load = std::move(loader);
    }
    d->startShowing(connection);
    // With a local sort, firstSlice waits for everything, so Open returns with the sorted rows.
    d->firstSlice(sortHere.has_value());
}

void ClientDataSet::Impl::startShowing(Connection *on)
{
    connection = on;
    deleted.clear();
    uncertain.clear();
    editBuffer.clear();
    modified = false;
    // Just before the connection closes, pending work is finished. A DatabaseError at that point
    // drops the work instead of escaping the close.
    hook = on->addBeforeClose([this] {
        try {
            settleAll();
        } catch (const DatabaseError &) {
            dropWork();
        }
    });
    active = true;
    state = DataSetState::Browse;
}

// On a DatabaseError the dataset goes back to inactive with an empty cache and the error is
// rethrown. A failed Open therefore leaves nothing half shown.
void ClientDataSet::Impl::firstSlice(bool whole)
{
    try {
        Budget first = Budget::first();
        work(first);
        swapped = false;
        if (whole)
            settleAll();
        else
            ensureRows(1); // the first row, or the knowledge that there is none
    } catch (const DatabaseError &) {
        dropWork();
        active = false;
        state = DataSetState::Inactive;
        cache = std::make_unique<RowStore>();
        throw;
    }
    swapped = false;
    // The cursor is reset only after the first rows are in, so row 0 exists whenever the result
    // has any rows.
    resetCursor();
    announced = cache->rows.size();
    emit q->activeChanged();
    emit q->dataSetChanged();
    emit q->stateChanged();
    emit q->scrolled();
    endWorkIfIdle();
    schedule();
}

// Inactive: behaves as Open. The fast path needs several things at once: a new order on a column;
// Browse state with no logged change; a keyed cache of the same table on the same connection; and
// a column that sorts here. Anything else closes and reopens.
void ClientDataSet::Requery()
{
    if (!d->active) {
        Open();
        return;
    }
    SQLDataSet *source = m_provider ? m_provider->dataSet() : nullptr;
    const QString sql = source ? source->selectText() : QString();
    const QString table = source ? source->tableName() : QString();
    const auto match = table.isEmpty() ? QRegularExpressionMatch() : plainSelect().match(sql);
    const std::optional<QString> order =
        match.hasMatch() && source->params().isEmpty() ? orderedBy(match.captured(2)) : std::nullopt;
    const RowStore &shown = *d->cache;
    const bool unchangedHere = d->state == DataSetState::Browse && ChangeCount() == 0;
    std::optional<int> field;
    if (order && unchangedHere && shown.keyed && shown.table == table && source->connection() == d->connection) {
        const auto it = std::find_if(shown.fields.begin(), shown.fields.end(),
                                     [&](const FieldInfo &f) { return f.name == *order; });
        if (it != shown.fields.end() && sortableHere(*d->connection, *it))
            field = static_cast<int>(it - shown.fields.begin());
    }
    if (!field) {
        Close();
        Open();
        return;
    }

    d->reorder.reset();
    d->fold.reset(); // a search not on show yet gives way, as a sort not made yet does
    d->recheck.reset(); // the new order proves its own rows
    auto r = std::make_unique<Reorder>();
    r->table = table;
    r->sortField = *order;
    // A reorder already waiting, a pending search and a pending recheck are all replaced by the
    // new order.
    if (shown.wholeTable) {
        // The rows already read, if the table still holds them; a load
        // still under way finishes first.
        r->stage = Reorder::Stage::Check;
    } else {
        // Some rows of the table (a search): the whole table is read again.
        d->load.reset();
        r->stage = Reorder::Stage::Reload;
        r->fresh = std::make_unique<RowStore>();
        r->reload = std::make_unique<Loader>(*d->connection, keyedRead(*d->connection, table, QString(), {}), *r->fresh);
    }
    d->reorder = std::move(r);
    // A hook is added only when none is held, so two are never installed.
    if (!d->hook) {
        d->hook = d->connection->addBeforeClose([this] {
            try {
                d->settleAll();
            } catch (const DatabaseError &) {
                d->dropWork();
            }
        });
    }
    try {
        Budget first = Budget::first();
        d->work(first);
    } catch (const DatabaseError &) {
        Close();
        throw;
    }
    d->announce();
    d->endWorkIfIdle();
    d->schedule();
}

void ClientDataSet::Close()
{
    // Does nothing when inactive. The block pool is trimmed to kKeepAfterClose once the rows are
    // released.
    if (!d->active)
        return;
    d->dropWork();
    d->active = false;
    d->cache = std::make_unique<RowStore>();
    BlockPool::instance().trim(BlockPool::kKeepAfterClose);
    d->deleted.clear();
    d->uncertain.clear();
    d->current = -1;
    d->bof = d->eof = true;
    d->state = DataSetState::Inactive;
    d->editBuffer.clear();
    d->modified = false;
    d->announced = 0;
    // The same four signals as in firstSlice, in the same order, so views reset either way.
    emit activeChanged();
    emit dataSetChanged();
    emit stateChanged();
    emit scrolled();
}

bool ClientDataSet::Active() const { return d->active; }

void ClientDataSet::Execute()
{
    // Runs no matter whether the dataset is open.
    providedDataSet()->ExecSQL();
}

// Counts only rows already in, and gives 0 when inactive.
int ClientDataSet::LoadedCount() const { return d->active ? d->rowCount() : 0; }

qint64 ClientDataSet::CacheBytes() const
{
    const RowStore &c = *d->cache;
    // Adds the block storage, the row array, and, for each row with its own copy, the size of
    // OwnedRow plus the capacities of data and original. For example, a row whose two buffers each
    // hold 40 bytes adds sizeof(OwnedRow) + 80.
    qint64 n = c.blocks.bytes() + static_cast<qint64>(c.rows.bytes());
    for (const CachedRow &row : c.rows)
        if (row.own)
            n += static_cast<qint64>(sizeof(OwnedRow)) + row.own->data.capacity() + row.own->original.capacity();
    return n;
}
bool ClientDataSet::Loading() const { return d->active && d->busy(); }
// Also true while a search's first rows are still being found.
bool ClientDataSet::Reordering() const { return d->active && (d->ordering() || d->foldPending()); }

void ClientDataSet::FetchAll()
{
    d->settleAll();
}

// ------------------------------------------------------------------ navigation

void ClientDataSet::requireActive() const
{
    if (!d->active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset."));
}

int ClientDataSet::RecordCount() const
{
    if (!d->active)
        return 0;
    // Unlike LoadedCount, waits for every row and any new order.
    d->settleAll();
    return d->rowCount();
}

bool ClientDataSet::IsEmpty() const
{
    if (!d->active)
        return true;
    // Reading one row is enough to tell whether there are any.
    d->ensureRows(1);
    return d->cache->rows.empty();
}

int ClientDataSet::RecNo() const
{
    if (!d->active)
        return 0;
    d->ensureRows(1);
    return d->current >= 0 ? d->current + 1 : 0;
}

void ClientDataSet::leaveRecord()
{
    // Edit always posts. Insert posts only if a field was set; an untouched appended row is
    // cancelled, which drops it.
    if (d->state == DataSetState::Edit) {
        Post();
    } else if (d->state == DataSetState::Insert) {
        if (d->modified)
            Post();
        else
            Cancel();
    }
}

// The record being left is posted or cancelled first. The target is then clamped: with 10 rows, 15
// lands on row 9 and -3 on row 0.
void ClientDataSet::moveTo(int row)
{
    leaveRecord();
    if (d->cache->rows.empty()) {
        d->current = -1;
    } else {
        d->current = std::clamp(row, 0, d->rowCount() - 1);
    }
    emit scrolled();
}

void ClientDataSet::SetRecNo(int recNo)
{
    requireActive();
    // At least recNo rows are read first; a recNo of 0 or less lands on row 0 through the clamp.
    // Afterwards bof and eof are both false on any row of a non-empty cache, including row 0.
    d->ensureRows(std::max(recNo, 1));
    moveTo(recNo - 1);
    d->bof = d->eof = d->cache->rows.empty();
}

void ClientDataSet::First()
{
    requireActive();
    d->ensureRows(1);
    moveTo(0);
    d->bof = true;
    d->eof = d->cache->rows.empty();
}

void ClientDataSet::Last()
{
    requireActive();
    // The last row is known only once every row is in.
    d->settleAll();
    moveTo(d->rowCount() - 1);
    d->eof = true;
    d->bof = d->cache->rows.empty();
}

void ClientDataSet::Next()
{
    requireActive();
    // Current plus two rows are needed to know whether a next row exists. For example, on row 4
    // (the fifth), six rows must be in. At the end eof is set and current stays where it is.
    d->ensureRows(d->current + 2);
    // Leaving comes before the bound check, because posting or cancelling can change the row
    // count.
    leaveRecord();
    if (d->current + 1 >= d->rowCount()) {
        d->eof = true;
        return;
    }
    moveTo(d->current + 1);
    d->bof = false;
    d->eof = false;
}

void ClientDataSet::Prior()
{
    requireActive();
    d->settleOrder();
    // Leaving an untouched appended row drops it, and the row before the
    // place where it stood is then already current.
    const bool dropsRow = d->state == DataSetState::Insert && !d->modified;
    leaveRecord();
    if (dropsRow) {
        d->bof = d->cache->rows.empty();
        d->eof = d->cache->rows.empty();
        return;
    }
    // On the first row, or with no current row, only bof changes.
    if (d->current <= 0) {
        d->bof = true;
        return;
    }
    moveTo(d->current - 1);
    d->bof = false;
    d->eof = false;
}

bool ClientDataSet::Bof() const
{
    // An inactive dataset reports both bof and eof.
    d->settleOrder();
    return !d->active || d->bof;
}

bool ClientDataSet::Eof() const
{
    d->settleOrder();
    return !d->active || d->eof;
}

// ------------------------------------------------------------------ fields and values

int ClientDataSet::FieldCount() const { return static_cast<int>(d->cache->fields.size()); }

Field ClientDataSet::Fields(int index)
{
    requireActive();
    // The bound is the field count of the cache as it is now.
    if (index < 0 || index >= FieldCount())
        throw DatabaseError(QStringLiteral("Field index %1 is out of range.").arg(index));
    return Field(this, index);
}

std::optional<int> ClientDataSet::FindField(const QString &name) const
{
    // Compared without regard to case; the first match wins. Finds nothing when the cache has no
    // fields, as after Close.
    for (int i = 0; i < FieldCount(); ++i)
        if (d->cache->fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return std::nullopt;
}

Field ClientDataSet::FieldByName(const QString &name)
{
    requireActive();
    const auto index = FindField(name);
    if (!index)
        throw DatabaseError(QStringLiteral("Field '%1' not found.").arg(name));
    return Field(this, *index);
}

const std::vector<FieldInfo> &ClientDataSet::FieldDefs() const { return d->cache->fields; }

QString ClientDataSet::updateTableName() const { return d->cache->table; }

bool ClientDataSet::valueIsNull(int row, int field) const
{
    // Inactive, or a row or field out of range, all count as null.
    if (!d->active || row < 0 || row >= d->rowCount() || field < 0 || field >= FieldCount())
        return true;
    return isNullSlot(d->shownSlot(row, field));
}

QString ClientDataSet::displayText(int row, int field) const
{
    if (!d->active || row < 0 || row >= d->rowCount() || field < 0 || field >= FieldCount())
        return {};
    const Slot s = d->shownSlot(row, field);
    switch (d->cache->fields[field].type) {
    case FieldType::Blob:
        // Lowercase marks a null or loaded-empty BLOB, uppercase any other. An unloaded BLOB shows
        // uppercase without its content being read.
        return isNullSlot(s) || (!(s.flags & kUnloaded) && s.size == 0) ? QStringLiteral("(blob)") : QStringLiteral("(BLOB)");
    case FieldType::TextBlob:
        return isNullSlot(s) || (!(s.flags & kUnloaded) && s.size == 0) ? QStringLiteral("(memo)") : QStringLiteral("(MEMO)");
    case FieldType::Binary:
        // Binary values show as lowercase hex: bytes 0x0A 0xFF give "0aff".
        return QString::fromLatin1(QByteArray(s.data, s.size).toHex());
    default:
        return QString::fromUtf8(s.data, s.size);
    }
}

bool ClientDataSet::fieldIsNull(int field) const
{
    d->settleOrder();
    // The current row is only meaningful once any pending order is settled and at least one row is
    // in.
    d->ensureRows(1);
    if (d->current < 0 || field < 0 || field >= FieldCount())
        return true;
    return isNullSlot(d->shownSlot(d->current, field));
}

QByteArray ClientDataSet::fieldBytes(int field) const
{
    d->settleOrder();
    d->ensureRows(1);
    if (d->current < 0 || field < 0 || field >= FieldCount())
        return {};
    // Field slots start at 1, so field 0 is slot 1.
    Slot s = slotOf(d->rowData(d->current), field + 1, d->slotCount());
    // An unloaded BLOB is read on first access. While editing or inserting, the edit buffer takes
    // the loaded content too, so the slot read again below holds it in every state.
    if (s.flags & kUnloaded) {
        d->loadBlob(d->current, field);
        if (d->state == DataSetState::Edit || d->state == DataSetState::Insert) {
            const Slot loaded = slotOf(d->rows()[d->current].data, field + 1, d->slotCount());
            d->editBuffer = replaceSlot(d->editBuffer.constData(), d->slotCount(), field + 1,
                                        QByteArray(loaded.data, loaded.size), loaded.flags);
        }
        s = slotOf(d->rowData(d->current), field + 1, d->slotCount());
    }
    return QByteArray(s.data, s.size);
}

// ------------------------------------------------------------------ Field

QString Field::FieldName() const { return m_dataSet->FieldDefs()[m_index].name; }
FieldType Field::DataType() const { return m_dataSet->FieldDefs()[m_index].type; }
int Field::Size() const { return m_dataSet->FieldDefs()[m_index].size; }
bool Field::IsBlob() const { return isBlob(m_dataSet->FieldDefs()[m_index]); }
bool Field::IsNull() const { return m_dataSet->fieldIsNull(m_index); }
// Bytes are decoded as UTF-8, so a null field reads as an empty string.
QString Field::AsString() const { return QString::fromUtf8(m_dataSet->fieldBytes(m_index)); }
// Never sets null, even for an empty string; SetAsBytes treats empty as null, and Clear always
// sets null.
void Field::SetAsString(const QString &value) const { m_dataSet->setFieldBytes(m_index, value.toUtf8(), false); }
QByteArray Field::AsBytes() const { return m_dataSet->fieldBytes(m_index); }
void Field::SetAsBytes(const QByteArray &value) const { m_dataSet->setFieldBytes(m_index, value, value.isEmpty()); }
void Field::Clear() const { m_dataSet->setFieldBytes(m_index, {}, true); }

// ------------------------------------------------------------------ DataSource

void DataSource::setDataSet(ClientDataSet *dataSet)
{
    // Setting the same dataset again emits nothing.
    if (m_dataSet == dataSet)
        return;
    m_dataSet = dataSet;
    emit dataSetReplaced();
}

} // namespace platform
