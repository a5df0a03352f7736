/*
 * Reads a query's rows into a row store in slices of bounded work, and drives a dataset's
 * background jobs between events. A Loader packs each fetched row in one of two ways. When every
 * value has a known longest size, it packs straight from the cursor's message buffer. Otherwise it
 * goes through a RowBuilder. Its step() fetches until the cursor ends or the budget is spent. The
 * dataset's timer-driven tick() and the blocking settle() both call work() to advance the jobs,
 * then announce() to emit what changed. The slice sizes, the wait reporter and the background
 * error handler are process-wide statics.
 */
#include "platform/data/CachePrivate.h"

#include <QScopeGuard>
#include <QTimer>

#include <cstring>

namespace platform {

// ------------------------------------------------------------------ slices of work

namespace {

// Function-local statics made on first use; each Budget::first() or Budget::slice() reads the
// slice setting as it stands at that moment.
LoadSlices &slicesSetting()
{
    static LoadSlices slices;
    return slices;
}

WaitReporter &waitReporter()
{
    static WaitReporter reporter;
    return reporter;
}

// Empty until SetBackgroundErrorHandler sets it; with no handler, tick() handles a reading error
// through readingFailed() and the error goes no further.
std::function<void(const DatabaseError &)> &errorHandler()
{
    static std::function<void(const DatabaseError &)> handler;
    return handler;
}

} // namespace

namespace rowcache {

// Both budgets copy their time and row limits from the current setting; first() takes the
// firstMs/firstRows pair, slice() the sliceMs/sliceRows pair.
Budget Budget::first()
{
    const LoadSlices &s = slicesSetting();
    return Budget(s.firstMs, s.firstRows);
}

Budget Budget::slice()
{
    const LoadSlices &s = slicesSetting();
    return Budget(s.sliceMs, s.sliceRows);
}

} // namespace rowcache

void SetWaitReporter(WaitReporter reporter) { waitReporter() = std::move(reporter); }
void SetBackgroundErrorHandler(std::function<void(const DatabaseError &)> handler)
{
    errorHandler() = std::move(handler);
}

void ClientDataSet::SetLoadSlices(const LoadSlices &slices) { slicesSetting() = slices; }
LoadSlices ClientDataSet::CurrentLoadSlices() { return slicesSetting(); }

// ------------------------------------------------------------------ reading rows

namespace rowcache {

// Constructing the cursor runs the query in its own snapshot. The store then records that
// snapshot's figures (first unseen number, own number, read-only count), which a later freshness
// check compares. A keyed plan's query returns the version and the DB key as columns 0 and 1.
// plan.source maps each store field to a cursor column, and -1 marks a field the query does not
// supply.
Loader::Loader(Connection &connection, const ReadPlan &plan, RowStore &store)
    : m_cursor(connection, plan.sql, plan.params), m_store(store), m_keyed(plan.keyed)
{
    const bool keyed = plan.keyed;
    const std::vector<FieldInfo> &all = m_cursor.fields();
    const auto &layout = m_cursor.layout();
    // A keyed reading must return exactly plan.columnCount columns; an unkeyed one must return at
    // least one.
    if (keyed ? static_cast<qsizetype>(all.size()) != plan.columnCount : all.empty())
        throw DatabaseError(QStringLiteral("The command returns no rows."));
    if (keyed)
        store.fields = plan.fields;
    else
        store.fields = all;
    // One 32-bit slot per field plus slot 0, which ends the leading version-and-key part; that
    // part is 0 bytes when unkeyed.
    store.slotCount = static_cast<int>(store.fields.size()) + 1;
    store.keyed = keyed;
    store.firstUnseen = m_cursor.firstUnseenTransaction();
    store.readingNumber = m_cursor.transactionNumber();
    store.readsBegun = m_cursor.readOnlyBegunWith();
    // Indexed by cursor column; only Flag and Other columns use their entry, as text scratch in
    // pack().
    m_scratch.resize(all.size());
    // Where each value of a row comes from, in the order of the row.
    for (size_t i = 0; i < store.fields.size(); ++i) {
        const int column = keyed ? plan.source[i] : static_cast<int>(i);
        m_sources.push_back({column < 0 ? MessageCursor::Layout{} : layout[column], column});
    }
    // The most one row can take, when every value is at its longest;
    // a column without such a bound (BLOB content read here) takes the
    // general way.
    m_maxRow = store.slotCount * sizeof(quint32) + (keyed ? kVersionBytes + 8 : 0);
    for (const Source &source : m_sources) {
        if (source.column < 0)
            continue;
        // Example: unkeyed, one Fixed column of length 10 and one number: 3 slots × 4 = 12, plus
        // 10, plus 64, gives 86 bytes.
        switch (source.layout.kind) {
        case MessageCursor::Kind::Varying:
        case MessageCursor::Kind::Fixed:
            m_maxRow += source.layout.length;
            break;
        case MessageCursor::Kind::Blob:
            m_bounded = false;
            break;
        case MessageCursor::Kind::Flag:
        case MessageCursor::Kind::Other:
            m_maxRow += 64; // a number, date or time as text
            break;
        }
    }
    // A table's DB key is eight bytes; anything else takes the general way.
    if (keyed && (layout[0].kind != MessageCursor::Kind::Other || layout[0].length != kVersionBytes
                  || layout[1].kind != MessageCursor::Kind::Fixed || layout[1].length != 8))
        m_bounded = false;
}

// Defined before pack() and inline, so that they are built into it: they run
// once per value.

inline bool Loader::isNullIn(const char *buffer, const MessageCursor::Layout &l)
{
    short null;
    std::memcpy(&null, buffer + l.nullOffset, sizeof null);
    return null != 0;
}

// Values of up to kShortCopy bytes take one fixed-size copy of kShortCopy bytes; longer ones go in
// whole 32-byte pieces, so a 40-byte value copies 64. Bytes copied past the value's end are
// overwritten by the next value or lie beyond the length pack() commits; on the source side they
// fall in the spare bytes after the message.
inline void Loader::copyValue(char *to, const char *from, unsigned size)
{
    if (size <= kShortCopy) {
        std::memcpy(to, from, kShortCopy);
        return;
    }
    for (unsigned i = 0; i < size; i += 32)
        std::memcpy(to + i, from + i, 32);
}

// Writes one row in place: first a table of slotCount 32-bit ends, then the payload. Each slot
// holds the payload offset where its value ends, ORed with kNull, kUnknown or kUnloaded, and a
// value begins where the previous slot ends. Reserving m_maxRow + kShortCopy lets the row be
// written before its length is known. Example: keyed, with one 3-byte VARCHAR: slot 0 is
// kVersionBytes + 8, slot 1 is kVersionBytes + 11.
void Loader::pack()
{
    const MessageCursor::Layout *layout = m_cursor.layout().data();
    const char *buffer = m_cursor.buffer();
    const int slotTotal = m_store.slotCount;
    char *row = m_store.blocks.reserve(m_maxRow + kShortCopy);
    char *out = row + slotTotal * sizeof(quint32);
    quint32 offset = 0;
    if (m_keyed) {
        // The version (BIGINT) and the DB key (8 bytes), as they lie.
        std::memcpy(out, buffer + layout[0].offset, kVersionBytes);
        std::memcpy(out + kVersionBytes, buffer + layout[1].offset, 8);
        offset = kVersionBytes + 8;
    }
    std::memcpy(row, &offset, sizeof offset);
    char *end = row + sizeof(quint32);
    for (const Source &source : m_sources) {
        const MessageCursor::Layout &l = source.layout;
        quint32 flags = 0;
        // A field the query does not supply gets no bytes, only the kUnknown mark.
        if (source.column < 0) {
            flags = kUnknown;
        } else if (isNullIn(buffer, l)) {
            flags = kNull;
        } else {
            switch (l.kind) {
            case MessageCursor::Kind::Varying: {
                unsigned short len;
                // A VARCHAR lies in the message as a 2-byte length followed by the bytes.
                std::memcpy(&len, buffer + l.offset, sizeof len);
                copyValue(out + offset, buffer + l.offset + 2, len);
                offset += len;
                break;
            }
            case MessageCursor::Kind::Fixed:
                copyValue(out + offset, buffer + l.offset, l.length);
                offset += l.length;
                break;
            case MessageCursor::Kind::Blob:
                flags = kUnloaded;
                break;
            case MessageCursor::Kind::Flag:
            // Booleans, numbers, dates and times go in as appendValue's text; the scratch array
            // keeps its capacity from row to row.
            case MessageCursor::Kind::Other: {
                QByteArray &text = m_scratch[source.column];
                text.resize(0);
                m_cursor.appendValue(source.column, text);
                std::memcpy(out + offset, text.constData(), text.size());
                offset += static_cast<quint32>(text.size());
                break;
            }
            }
        }
        const quint32 e = offset | flags;
        std::memcpy(end, &e, sizeof e);
        end += sizeof(quint32);
    }
    // Only the slot table and the payload actually written are kept from the reservation.
    m_store.blocks.commit(slotTotal * sizeof(quint32) + offset);
    m_store.rows.push_back(CachedRow{row, nullptr});
}

// The general way: RowBuilder gathers the payload and the slot ends, and build() gives the packed
// row, which is then copied into a block of exactly its size. BLOB columns come in by content
// here, since appendValue reads them. The keyed part is the version's kVersionBytes followed by
// the DB key as appendValue renders it.
void Loader::packGeneral()
{
    RowBuilder b(m_store.slotCount);
    if (m_keyed) {
        const qint64 version = m_cursor.intValue(0);
        b.payload.append(reinterpret_cast<const char *>(&version), kVersionBytes);
        m_cursor.appendValue(1, b.payload);
    }
    // Slot 0 ends the keyed part, or is empty when the reading is unkeyed.
    b.endValue(0);
    for (const Source &source : m_sources) {
        if (source.column < 0) {
            b.endValue(kUnknown);
        } else if (m_cursor.isNull(source.column)) {
            b.endValue(kNull);
        } else {
            m_cursor.appendValue(source.column, b.payload);
            b.endValue(0);
        }
    }
    const QByteArray packed = b.build();
    char *row = m_store.blocks.allocate(packed.size());
    std::memcpy(row, packed.constData(), packed.size());
    m_store.rows.push_back(CachedRow{row, nullptr});
}

// Returns true once the rows are exhausted, and false when the budget ends a slice with rows still
// to come. The next call then resumes with the next fetch. The block pool hears of the end only on
// the fetch that finds no row; later calls return at the atEnd() check.
bool Loader::step(Budget &budget)
{
    if (m_cursor.atEnd())
        return true;
    for (;;) {
        if (!m_cursor.next()) {
            BlockPool::instance().readingEnded();
            return true;
        }
        m_bounded ? pack() : packGeneral();
        budget.countRow();
        if (budget.overAfterRow())
            return false;
    }
}

} // namespace rowcache

// ------------------------------------------------------------------ work between events

using namespace rowcache;

// After a swap, the four whole-dataset signals go out and the announced count is reset first, so
// the rowsArrived check just after it stays quiet. Otherwise rowsArrived fires only when the row
// count differs from the last announced one.
void ClientDataSet::Impl::announce()
{
    if (swapped) {
        swapped = false;
        announced = cache->rows.size();
        emit q->activeChanged();
        emit q->dataSetChanged();
        emit q->stateChanged();
        emit q->scrolled();
    }
    if (static_cast<qsizetype>(cache->rows.size()) != announced) {
        announced = cache->rows.size();
        emit q->rowsArrived();
    }
}

// Runs whichever job comes first until nothing is busy, the dataset goes inactive or the budget is
// spent. The reading comes first, then the fold, then the reorder, and only then the recheck. A
// finished reading or fold is dropped, so the next job can use the rest of the same budget.
void ClientDataSet::Impl::work(Budget &budget)
{
    while (busy() && active) {
        if (load) {
            if (load->step(budget))
                load.reset();
        } else if (fold) {
            const bool done = fold->step(budget);
            // Rows made anew take the place of those on show whole.
            if (replacing() ? done && fold->pending() : fold->ready())
                showFoldResult();
            if (done)
                fold.reset();
        } else if (reorder) {
            stepReorder(budget);
        } else {
            stepRecheck(budget);
        }
        if (budget.over())
            break;
    }
}

// Never starts the timer during settle() (waiting), while inactive, with nothing busy, or when it
// is already running.
void ClientDataSet::Impl::schedule()
{
    if (busy() && active && !waiting && !timer->isActive())
        timer->start();
}

// Emits loadFinished on every call that finds no job left, after freeing the before-close hook and
// the cached expected count.
void ClientDataSet::Impl::endWorkIfIdle()
{
    if (busy())
        return;
    if (hook && connection)
        connection->removeBeforeClose(hook);
    hook = 0;
    expected = -1;
    emit q->loadFinished();
}

// One timer slice. A DatabaseError either closes the dataset or drops its work through
// readingFailed(), then goes to the handler if one is set. No further slice is scheduled after an
// error.
void ClientDataSet::Impl::tick()
{
    if (waiting || !active || !busy())
        return;
    Budget budget = Budget::slice();
    try {
        work(budget);
    } catch (const DatabaseError &e) {
        readingFailed();
        if (active)
            endWorkIfIdle();
        if (errorHandler())
            errorHandler()(e);
        return;
    }
    announce();
    endWorkIfIdle();
    schedule();
}

// A reorder's own expectation comes first, then the cached count. Otherwise the reading in
// progress (direct, or a reorder's reload) is counted with a COUNT query. A failed count leaves -1
// and so is tried again on the next call. With no reading, the result is -1.
long long ClientDataSet::Impl::expectedRows()
{
    if (reorder && reorder->expected >= 0)
        return reorder->expected;
    if (expected >= 0)
        return expected;
    const Loader *reading = load ? load.get() : reorder ? reorder->reload.get() : nullptr;
    if (!reading)
        return -1;
    // Counted once, when a wait first shows its progress, in the reading's
    // own snapshot: exactly the rows it brings.
    try {
        expected = reading->countRows();
    } catch (const DatabaseError &) {
        expected = -1;
    }
    return expected;
}

// Reports on the job work() would run now, checked in the same order; a recheck reports 0 of 1,
// since it has no count. With nothing busy, the default WaitProgress is returned.
WaitProgress ClientDataSet::Impl::progress() const
{
    WaitProgress p;
    if (load) {
        p.work = WaitProgress::Work::Reading;
        p.done = static_cast<long long>(cache->rows.size());
    } else if (fold) {
        p.work = WaitProgress::Work::Searching;
        p.done = fold->done();
        p.expected = fold->expected();
    } else if (reorder && reorder->stage == Reorder::Stage::Reload) {
        p.work = WaitProgress::Work::Reading;
        p.done = static_cast<long long>(reorder->fresh->rows.size());
    } else if (recheck && !reorder) {
        p.work = recheck->work;
        p.done = 0;
        p.expected = 1;
    } else if (reorder) {
        p.work = WaitProgress::Work::Sorting;
        if (reorder->sorter) {
            p.done = reorder->sorter->done();
            p.expected = reorder->sorter->total();
        } else {
            p.done = 0;
            p.expected = 1;
        }
    }
    return p;
}

// Runs work in the caller until the dataset holds rowsNeeded rows or has nothing left to read or
// fold, and no fold result is pending. It also waits for no reorder or recheck (with checkToo) or
// for no ordering (without it); closing the dataset ends it too. The waiting flag keeps tick() out
// meanwhile, and the outer value is restored on exit. The reporter gets Begin once noticeAfterMs
// has passed, Progress on that slice and every later one, and End on any exit, a thrown error
// included.
void ClientDataSet::Impl::settle(int rowsNeeded, bool checkToo)
{
    auto satisfied = [&] {
        return !active
            || ((checkToo ? !reorder && !recheck : !ordering()) && !foldPending()
                && ((!load && !fold) || rowCount() >= rowsNeeded));
    };
    if (satisfied())
        return;
    const bool wasWaiting = waiting;
    waiting = true;
    bool shown = false;
    WaitProgress last;
    QElapsedTimer clock;
    clock.start();
    const WaitReporter reporter = waitReporter();
    const auto done = qScopeGuard([&] {
        waiting = wasWaiting;
        if (shown) {
            last.stage = WaitProgress::Stage::End;
            reporter(last);
        }
        if (active) {
            endWorkIfIdle();
            schedule();
        }
    });
    while (!satisfied()) {
        // 30-millisecond slices, with the configured row limit.
        Budget budget(30, slicesSetting().sliceRows);
        try {
            work(budget);
        } catch (const DatabaseError &) {
            readingFailed();
            throw;
        }
        announce();
        // Nothing is reported without a reporter or once the work is over; the loop condition then
        // decides.
        if (!reporter || !busy())
            continue;
        if (!shown && clock.elapsed() >= slicesSetting().noticeAfterMs) {
            shown = true;
            WaitProgress p = progress();
            p.stage = WaitProgress::Stage::Begin;
            // progress() leaves the expected count out for readings; it comes from the one-time
            // count here.
            if (p.work == WaitProgress::Work::Reading)
                p.expected = expectedRows();
            last = p;
            reporter(p);
        }
        if (shown) {
            WaitProgress p = progress();
            p.stage = WaitProgress::Stage::Progress;
            if (p.work == WaitProgress::Work::Reading)
                p.expected = expectedRows();
            last = p;
            reporter(p);
        }
    }
}

// What the dataset showed can no longer be told complete: it closes. But
// changes made meanwhile are not dropped with it (a lost attachment must not
// cost an edit): the rows read so far stay on show with them, and the
// reading stops.
void ClientDataSet::Impl::readingFailed()
{
    // The dataset closes only when ChangeCount() is 0 and nothing is modified; otherwise only its
    // work goes.
    if (q->ChangeCount() == 0 && !modified)
        q->Close();
    else
        dropWork();
}

// Stops the timer and every job, and forgets the before-close hook, the cached count and any
// pending swap; the rows already in the store stay as they are.
void ClientDataSet::Impl::dropWork()
{
    timer->stop();
    load.reset();
    reorder.reset();
    fold.reset();
    recheck.reset();
    if (hook && connection)
        connection->removeBeforeClose(hook);
    hook = 0;
    expected = -1;
    swapped = false;
}

} // namespace platform
