#include "platform/data/CachePrivate.h"

#include <algorithm>
#include <cstring>

namespace platform {

using namespace rowcache;

namespace {

// Which row of the range has a given DB key: open addressing on the key's
// eight bytes, with at least twice as many places as rows.
class KeyIndex {
public:
    explicit KeyIndex(size_t rows)
    {
        size_t places = 16;
        while (places < 2 * rows)
            places *= 2;
        m_keys.assign(places, 0);
        m_rows.assign(places, -1);
        m_mask = places - 1;
    }
    void add(quint64 key, int row)
    {
        size_t i = place(key);
        while (m_rows[i] >= 0)
            i = (i + 1) & m_mask;
        m_keys[i] = key;
        m_rows[i] = row;
    }
    int find(quint64 key) const
    {
        for (size_t i = place(key); m_rows[i] >= 0; i = (i + 1) & m_mask)
            if (m_keys[i] == key)
                return m_rows[i];
        return -1;
    }

private:
    size_t place(quint64 key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & m_mask; }

    std::vector<quint64> m_keys;
    std::vector<qint32> m_rows;
    size_t m_mask = 0;
};

quint64 keyOf(const QByteArray &key)
{
    quint64 k = 0;
    std::memcpy(&k, key.constData(), std::min<size_t>(key.size(), sizeof k));
    return k;
}

DatabaseError changedRow(int row)
{
    return DatabaseError(QStringLiteral("Row %1 was changed or deleted by another user since it was read.\n"
                                        "Its picture and text can no longer be read as they were.")
                             .arg(row + 1),
                         0, {}, ErrorKind::Conflict);
}

} // namespace

struct ShownRows::Impl {
    ClientDataSet::Impl *set;
    const RowStore *store;
    std::vector<int> blobFields; // the BLOB fields whose content rows first..last hand out
    int first = 0;
    int last = -1;
    int row = -1;
    bool lookedUp = false;
    std::unique_ptr<MessageCursor> snapshot; // kept until the rows go: BLOBs are read in it
    std::vector<quint64> ids;                // per row of the range, per BLOB field: the content's identifier

    bool handsOut(int field) const
    {
        return row >= first && row <= last
            && std::find(blobFields.begin(), blobFields.end(), field) != blobFields.end();
    }
    quint64 idOf(int field) const
    {
        const auto at = std::find(blobFields.begin(), blobFields.end(), field) - blobFields.begin();
        return ids[static_cast<size_t>(row - first) * blobFields.size() + static_cast<size_t>(at)];
    }
    // The cached slot, when it holds the content itself (read or set here).
    bool held(const Slot &s) const { return !(s.flags & kUnloaded); }
    void lookUp();
};

ShownRows::ShownRows(ClientDataSet &dataSet, const std::vector<int> &blobFields, int first, int last)
    : d(std::make_unique<Impl>())
{
    dataSet.FetchAll();
    if (!dataSet.Active())
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset."));
    d->set = dataSet.d.get();
    d->store = d->set->cache.get();
    const int rows = static_cast<int>(d->store->rows.size());
    d->first = std::max(first, 0);
    d->last = std::min(last, rows - 1);
    for (const int field : blobFields)
        if (field >= 0 && field < static_cast<int>(d->store->fields.size()) && isBlob(d->store->fields[field]))
            d->blobFields.push_back(field);
    if (d->blobFields.empty() || d->first > d->last)
        d->lookedUp = true; // nothing to read
    else if (!d->store->keyed || d->store->table.isEmpty())
        throw DatabaseError(QStringLiteral("The rows on show are not one table's rows: "
                                           "their pictures and texts cannot be read by their identity."));
}

ShownRows::~ShownRows() = default;

int ShownRows::count() const { return static_cast<int>(d->store->rows.size()); }

// One pass over the table in one snapshot finds, for every row of the range,
// the identifiers of its BLOBs in the record version the dataset read; the
// contents are then read by them in the same snapshot, row by row, so no
// query runs per row.
void ShownRows::Impl::lookUp()
{
    const int n = last - first + 1;
    KeyIndex index(static_cast<size_t>(n));
    std::vector<qint64> versions(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const RowIdentity id = identityOf(store->rows[first + i].data, store->slotCount);
        if (id.key.size() != 8)
            throw DatabaseError(QStringLiteral("Row %1 is not in the table yet: its picture and text cannot be read.")
                                    .arg(first + i + 1));
        index.add(keyOf(id.key), i);
        versions[i] = id.version;
    }
    const QString &table = store->table;
    QStringList columns{table + QStringLiteral(".RDB$DB_KEY"), table + QStringLiteral(".RDB$RECORD_VERSION")};
    for (const int field : blobFields)
        columns << table + QLatin1Char('.') + Connection::quoteIfNeeded(store->fields[field].name);
    snapshot = std::make_unique<MessageCursor>(
        *set->connection, QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), table),
        QVariantList{}, MessageCursor::Snapshot::KeptWithCursor);
    const size_t perRow = blobFields.size();
    ids.assign(static_cast<size_t>(n) * perRow, 0);
    std::vector<bool> found(static_cast<size_t>(n), false);
    int foundCount = 0;
    while (snapshot->next()) {
        const char *key = nullptr;
        int size = 0;
        snapshot->textView(0, &key, &size);
        quint64 k = 0;
        std::memcpy(&k, key, std::min<size_t>(static_cast<size_t>(size), sizeof k));
        const int i = index.find(k);
        if (i < 0)
            continue;
        // The key given again to another record, or a newer state of this one.
        if (snapshot->intValue(1) != versions[i])
            throw changedRow(first + i);
        if (!found[i]) {
            found[i] = true;
            ++foundCount;
        }
        for (size_t b = 0; b < perRow; ++b)
            ids[static_cast<size_t>(i) * perRow + b] = snapshot->blobId(static_cast<int>(2 + b));
    }
    if (foundCount != n)
        throw changedRow(first + static_cast<int>(std::find(found.begin(), found.end(), false) - found.begin()));
}

bool ShownRows::next()
{
    if (d->set->cache.get() != d->store || !d->set->active)
        throw DatabaseError(QStringLiteral("The rows on show changed while they were handed out."));
    if (!d->lookedUp) {
        d->lookUp();
        d->lookedUp = true;
    }
    if (d->row >= count())
        return false;
    ++d->row;
    return d->row < count();
}

bool ShownRows::isNull(int field) const
{
    if (field < 0 || field >= static_cast<int>(d->store->fields.size()))
        return true;
    const Slot s = slotOf(d->store->rows[d->row].data, field + 1, d->store->slotCount);
    if (!isBlob(d->store->fields[field]))
        return isNullSlot(s);
    if (!d->handsOut(field))
        return true;
    return d->held(s) ? isNullSlot(s) : d->idOf(field) == 0;
}

QByteArray ShownRows::bytes(int field) const
{
    if (field < 0 || field >= static_cast<int>(d->store->fields.size()))
        return {};
    const Slot s = slotOf(d->store->rows[d->row].data, field + 1, d->store->slotCount);
    if (!isBlob(d->store->fields[field]))
        return isNullSlot(s) ? QByteArray() : QByteArray(s.data, s.size);
    if (!d->handsOut(field))
        return {};
    if (d->held(s))
        return isNullSlot(s) ? QByteArray() : QByteArray(s.data, s.size);
    return d->snapshot->blobContent(d->idOf(field));
}

} // namespace platform
