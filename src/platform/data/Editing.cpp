/*
 * Implements the dataset's editing and its change log. Append and Edit put the row's values in
 * `editBuffer` and switch the state; setFieldBytes replaces one slot of that buffer; Post writes
 * it into the row's owned data and records the row's status; Cancel discards it. In every row,
 * slot 0 holds the identity and field i lives in slot i+1. A deleted row that carries an identity
 * goes into `deleted` with its shown and as-read values, and ChangeCount and RowUpdateStatus
 * report from the statuses and that log.
 */
#include "platform/data/CachePrivate.h"

#include <algorithm>
#include <cstring>

namespace platform {

using namespace rowcache;

// ------------------------------------------------------------------ editing and the change log

DataSetState ClientDataSet::State() const { return d->state; }
bool ClientDataSet::Modified() const { return d->modified; }

void ClientDataSet::Append()
{
    requireActive();
    d->settleAll(); // the new row goes after the last one
    leaveRecord();
    // The new row owns an empty row as its data, and `editBuffer` shares that data; in Insert
    // state Post always writes the buffer back.
    CachedRow row{nullptr, nullptr};
    setOwnedData(row, emptyRow(d->slotCount()));
    row.own->status = RowStatus::Inserted;
    d->rows().push_back(row);
    d->current = d->rowCount() - 1;
    d->editBuffer = d->rows().back().own->data;
    d->state = DataSetState::Insert;
    d->modified = false;
    d->bof = false;
    d->eof = true;
    d->announced = d->cache->rows.size();
    emit dataSetChanged();
    emit stateChanged();
    emit scrolled();
}

void ClientDataSet::Edit()
{
    requireActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        return;
    d->settleCheck();
    // Loads at least one row first, so an empty dataset is told apart from one still coming in;
    // when it is empty, Edit becomes Append.
    d->ensureRows(1);
    if (d->cache->rows.empty()) {
        Append();
        return;
    }
    d->editBuffer = bytesOf(d->rows()[d->current], d->slotCount());
    // Forces a copy of its own, so edits in the buffer never reach the cached row's bytes before
    // Post.
    d->editBuffer.detach();
    d->state = DataSetState::Edit;
    d->modified = false;
    emit stateChanged();
}

void ClientDataSet::Post()
{
    requireActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        return;
    CachedRow &row = d->rows()[d->current];
    // On the first modification of an unchanged row, the bytes as read are kept as `original`
    // before they are overwritten; a row with no owned part gets one here.
    if (d->state == DataSetState::Edit && d->modified && statusOf(row) == RowStatus::Unchanged) {
        QByteArray original = bytesOf(row, d->slotCount());
        if (!row.own)
            row.own = new OwnedRow{original, {}, RowStatus::Unchanged};
        row.own->original = std::move(original);
        row.own->status = RowStatus::Modified;
    } else if (d->state == DataSetState::Edit && d->modified && statusOf(row) == RowStatus::Deleted) {
        // An edit of a row whose delete was refused replaces the delete.
        row.own->status = RowStatus::Modified;
    }
    // An Edit that changed nothing leaves the row's data untouched; an Insert always stores its
    // buffer.
    if (d->modified || d->state == DataSetState::Insert)
        setOwnedData(row, d->editBuffer);
    d->editBuffer.clear();
    d->state = DataSetState::Browse;
    d->modified = false;
    emit recordChanged(d->current);
    emit stateChanged();
}

void ClientDataSet::Cancel()
{
    requireActive();
    if (d->state == DataSetState::Insert) {
        // Cancelling an insert removes the appended row; the cursor falls back to the last row, or
        // to -1 when no rows are left.
        d->eraseUnlogged(d->current);
        d->state = DataSetState::Browse;
        d->editBuffer.clear();
        d->modified = false;
        if (d->current >= d->rowCount())
            d->current = d->rowCount() - 1;
        d->eof = d->cache->rows.empty();
        d->announced = d->cache->rows.size();
        emit dataSetChanged();
        emit stateChanged();
        emit scrolled();
        return;
    }
    if (d->state == DataSetState::Edit) {
        d->state = DataSetState::Browse;
        d->editBuffer.clear();
        d->modified = false;
        emit recordChanged(d->current);
        emit stateChanged();
    }
}

void ClientDataSet::Delete()
{
    requireActive();
    if (d->state == DataSetState::Insert) {
        Cancel();
        return;
    }
    // Pending edits are dropped first, so the values logged below are those shown before the edit.
    if (d->state == DataSetState::Edit)
        Cancel();
    d->settleCheck();
    d->ensureRows(1);
    if (d->cache->rows.empty())
        throw DatabaseError(QStringLiteral("Cannot delete from an empty dataset."));
    CachedRow &row = d->rows()[d->current];
    const RowStatus status = statusOf(row);
    const QByteArray shown = bytesOf(row, d->slotCount());
    // The values as read from the database: for a modified or deleted row that is `original`, not
    // the shown data.
    const QByteArray asRead = status == RowStatus::Modified || status == RowStatus::Deleted ? row.own->original : shown;
    // An appended row has nothing to delete, unless a write-back whose end
    // was not heard may have written it: then it carries an identity.
    const Slot id = slotOf(asRead.constData(), 0, d->slotCount());
    if (id.size == 0) {
        d->eraseUnlogged(d->current);
    } else {
        // The identity and both value sets are copied out with detach, so the log entry keeps them
        // after the row leaves the cache.
        d->deleted.push_back({QByteArray(id.data, id.size), shown, asRead, d->current});
        d->deleted.back().shown.detach();
        d->deleted.back().asRead.detach();
        // This erases through `cache` rather than eraseAt, so `current` is not moved and now names
        // the row that followed.
        d->cache->erase(d->current);
    }
    // The row after the deleted one takes its place, even if it is still
    // to come in.
    d->ensureRows(d->current + 1);
    // Deleting the last row moves the cursor back one; e.g. with 3 rows and current 2, current
    // becomes 1 after the delete.
    if (d->current >= d->rowCount())
        d->current = d->rowCount() - 1;
    d->bof = d->current <= 0;
    d->eof = d->cache->rows.empty();
    d->announced = d->cache->rows.size();
    emit dataSetChanged();
    emit scrolled();
}

namespace {

// The values of two rows, their identities aside.
bool sameValues(const char *a, const char *b, int slotCount)
{
    // Starts at slot 1 to skip the identity, and compares the null flags as well as the bytes.
    for (int slot = 1; slot < slotCount; ++slot) {
        const Slot x = slotOf(a, slot, slotCount);
        const Slot y = slotOf(b, slot, slotCount);
        if (x.flags != y.flags || x.size != y.size || std::memcmp(x.data, y.data, x.size) != 0)
            return false;
    }
    return true;
}

} // namespace

void ClientDataSet::RevertFields(const std::vector<int> &fields)
{
    requireActive();
    if (d->current < 0 || d->current >= d->rowCount())
        return;
    const int n = d->slotCount();
    CachedRow &row = d->rows()[d->current];
    const RowStatus status = statusOf(row);
    // An inserted row reverts to an empty row; an unchanged one reverts to its own current data.
    const QByteArray asRead = status == RowStatus::Inserted ? emptyRow(n)
        : status == RowStatus::Modified                     ? row.own->original
                                                            : QByteArray(bytesOf(row, n));
    const auto revert = [&](const QByteArray &values) {
        QByteArray out = values;
        for (int field : fields) {
            // Field indices out of range are skipped without an error.
            if (field < 0 || field >= FieldCount())
                continue;
            const Slot s = slotOf(asRead.constData(), field + 1, n);
            out = replaceSlot(out.constData(), n, field + 1, QByteArray(s.data, s.size), s.flags);
        }
        return out;
    };
    if (status != RowStatus::Unchanged) {
        setOwnedData(row, revert(row.own->data));
        // A modified row whose values all match what was read again becomes Unchanged and drops
        // `original`.
        if (status == RowStatus::Modified && sameValues(row.data, asRead.constData(), n)) {
            row.own->status = RowStatus::Unchanged;
            row.own->original.clear();
        }
    }
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert) {
        d->editBuffer = revert(d->editBuffer);
        // `modified` now tells whether the buffer still differs from the row as stored.
        d->modified = !sameValues(d->editBuffer.constData(), row.data, n);
    }
    emit recordChanged(d->current);
}

int ClientDataSet::ChangeCount() const
{
    int n = 0;
    // Placeholders that eraseUnlogged adds carry no identity and are not counted.
    for (const Impl::DeletedRow &gone : d->deleted)
        if (!gone.identity.isEmpty())
            ++n;
    for (const CachedRow &row : d->cache->rows)
        if (statusOf(row) != RowStatus::Unchanged)
            ++n;
    return n;
}

UpdateStatus ClientDataSet::RowUpdateStatus(int row) const
{
    if (!d->active || row < 0 || row >= d->rowCount())
        return UpdateStatus::Unmodified;
    switch (statusOf(d->rows()[row])) {
    case RowStatus::Modified:
        return UpdateStatus::Modified;
    case RowStatus::Inserted:
        return UpdateStatus::Inserted;
    case RowStatus::Deleted:
        return UpdateStatus::Deleted;
    case RowStatus::Unchanged:
        break;
    }
    return UpdateStatus::Unmodified;
}

void ClientDataSet::Impl::eraseUnlogged(int row)
{
    // While deletes are logged, an erase without identity still gets an entry with its position,
    // and that entry has no identity.
    if (!deleted.empty())
        deleted.push_back({{}, {}, {}, row});
    eraseAt(row);
}

void ClientDataSet::Impl::insertAt(int row, const CachedRow &cached)
{
    cache->rows.insert(static_cast<size_t>(row), cached);
    // A row inserted at or before the cursor shifts it down one, so it stays on the same row; with
    // no current row, the cursor moves to the new one.
    if (current >= row)
        ++current;
    else if (current < 0)
        current = row;
}

void ClientDataSet::Impl::eraseAt(int row)
{
    cache->erase(row);
    if (current > row)
        --current;
}

void ClientDataSet::Impl::keepCursorInRows()
{
    // Keeps the cursor within [0, rows-1], or at -1 when there are no rows; e.g. current 5 with 3
    // rows becomes 2.
    current = std::clamp(current, cache->rows.empty() ? -1 : 0, rowCount() - 1);
    bof = current <= 0;
    eof = cache->rows.empty();
    announced = cache->rows.size();
}

void ClientDataSet::setFieldBytes(int field, const QByteArray &value, bool isNull)
{
    requireActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode."));
    if (field < 0 || field >= FieldCount())
        throw DatabaseError(QStringLiteral("Field index %1 is out of range.").arg(field));
    // Field i is stored in slot i+1; a NULL gets empty bytes and the kNull flag.
    d->editBuffer = replaceSlot(d->editBuffer.constData(), d->slotCount(), field + 1, isNull ? QByteArray() : value,
                                isNull ? kNull : 0);
    d->modified = true;
    emit recordChanged(d->current);
}

} // namespace platform
