/*
 * Proves rows after they are on show: a FreshnessCheck runs in budgeted steps, and when it finds
 * them stale the callback given to startRecheck makes the rows anew. keptRecord supplies the
 * current record's identity key while replacing, rowsReplaced puts the cursor back on that record,
 * and settleCheck finishes all pending work at once, throwing a Conflict error when the record
 * that was current is gone.
 */
#include "platform/data/CachePrivate.h"

#include <cstring>

namespace platform {

using namespace rowcache;

// ------------------------------------------------------------------ rows proved after they are shown

void ClientDataSet::Impl::startRecheck(std::unique_ptr<FreshnessCheck> check, WaitProgress::Work work,
                                       std::function<void(long long rowsNow)> again)
{
    recheck = std::make_unique<Recheck>();
    recheck->check = std::move(check);
    recheck->again = std::move(again);
    recheck->work = work;
    recheck->shown = !fold;
}

// Runs once the work before it is done: the rows it proves are all on show,
// or (replacing) the rows made anew have taken their place.
void ClientDataSet::Impl::stepRecheck(Budget &budget)
{
    Recheck &c = *recheck;
    if (c.replacing) {
        recheck.reset();
        return;
    }
    // step returns false while the check still needs budget; the next call resumes it.
    if (!c.check->step(budget))
        return;
    if (c.check->fresh()) {
        recheck.reset();
        return;
    }
    // The check is dropped and replacing set before `again` runs, so the next step only ends the
    // recheck.
    const long long rowsNow = c.check->counted();
    c.check.reset();
    c.replacing = true;
    c.again(rowsNow);
}

QByteArray ClientDataSet::Impl::keptRecord() const
{
    if (!replacing() || current < 0 || current >= rowCount())
        return {};
    return identityOf(cache->rows[current].data, slotCount()).key;
}

void ClientDataSet::Impl::settleCheck()
{
    // With no shown recheck or no current record there is nothing to keep, though pending work is
    // still settled.
    if (!recheck || !recheck->shown || current < 0) {
        if (reorder || recheck)
            settleAll();
        return;
    }
    const QByteArray key = identityOf(cache->rows[current].data, slotCount()).key;
    // A search's rows made anew lose a record that no longer matches, too.
    const bool searched = recheck->work == WaitProgress::Work::Searching;
    settleAll();
    if (!active || key.isEmpty())
        return;
    if (current >= 0 && current < rowCount() && identityOf(cache->rows[current].data, slotCount()).key == key)
        return;
    // The Searching message covers changed records too, since a search's new rows drop records
    // that no longer match.
    throw DatabaseError(searched ? QStringLiteral("他のユーザーがこのレコードを変更または削除しました。\n"
                                                  "編集または削除は出来ません。")
                                 : QStringLiteral("他のユーザーがこのレコードを削除しました。\n"
                                                  "編集または削除は出来ません。"),
                        0, {}, ErrorKind::Conflict);
}

void ClientDataSet::Impl::rowsReplaced(const QByteArray &keep)
{
    deleted.clear();
    state = DataSetState::Browse;
    editBuffer.clear();
    modified = false;
    resetCursor();
    swapped = true;
    if (keep.isEmpty())
        return;
    for (size_t i = 0; i < cache->rows.size(); ++i) {
        const Slot s = slotOf(cache->rows[i].data, 0, slotCount());
        // Only the key after the version bytes is compared, so a row changed since it was read is
        // still found; with no match the cursor stays as resetCursor left it.
        if (s.size == kVersionBytes + keep.size()
            && std::memcmp(s.data + kVersionBytes, keep.constData(), keep.size()) == 0) {
            current = static_cast<int>(i);
            bof = eof = false;
            return;
        }
    }
}

} // namespace platform
