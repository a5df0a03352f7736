#pragma once

// The client dataset's internals as the data layer's own .cpp files see
// them: slices of work, what a reading runs, the work done between events
// and the dataset's own state. Included only inside src/platform/data/.

#include "platform/data/DataSet.h"
#include "platform/data/RowStore.h"

#include <QElapsedTimer>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QRegularExpression;
class QTimer;

namespace platform {
namespace rowcache {

// ------------------------------------------------------------------ slices of work

// How much one slice may do: a time, or (when set) a number of rows read.
class Budget {
public:
    Budget(int ms, int rows) : m_ms(rows > 0 ? std::numeric_limits<qint64>::max() : ms), m_rowLimit(rows)
    {
        m_timer.start();
    }
    static Budget first();
    static Budget slice();
    void countRow() { ++m_rows; }
    bool over() const { return (m_rowLimit > 0 && m_rows >= m_rowLimit) || m_timer.elapsed() >= m_ms; }
    // For tight loops: the clock is read every sixteenth row only.
    bool overAfterRow() const
    {
        if (m_rowLimit > 0)
            return m_rows >= m_rowLimit;
        return (m_rows & 15) == 0 && m_timer.elapsed() >= m_ms;
    }

private:
    QElapsedTimer m_timer;
    qint64 m_ms;
    int m_rowLimit;
    int m_rows = 0;
};

// ------------------------------------------------------------------ what a reading runs

// "SELECT * FROM table" with an optional WHERE or ORDER part: the table,
// then the rest.
const QRegularExpression &plainSelect();
// " ORDER BY field" with one plain or quoted field, ascending: the field's name.
std::optional<QString> orderedBy(const QString &rest);
bool readsWholeTable(const QString &rest);

// What a reading runs, and for a single table the columns it stands for.
struct ReadPlan {
    QString sql;
    QVariantList params;
    bool keyed = false;
    std::vector<FieldInfo> fields; // keyed: the table's columns as SELECT * gives them
    // keyed: for each of those columns, the column of the result that
    // carries it; -1 for a BLOB, which the reading leaves out
    std::vector<int> source;
    qsizetype columnCount = 0; // keyed: the columns of the result
};

// A single table's rows, each with its identity and without its BLOBs.
ReadPlan keyedRead(Connection &connection, const QString &table, const QString &rest, const QVariantList &params);
ReadPlan plainRead(const QString &sql, const QVariantList &params);

// ------------------------------------------------------------------ reading rows

// Reads a query's rows into a store, a slice at a time. Each row is copied
// from the message buffer straight into the store's block.
class Loader {
public:
    Loader(Connection &connection, const ReadPlan &plan, RowStore &store);

    // Reads rows until the slice is used up; true once every row is in.
    bool step(Budget &budget);
    // The rows the whole reading brings; -1 once they are all in.
    long long countRows() const { return m_cursor.countRows(); }

private:
    static bool isNullIn(const char *buffer, const MessageCursor::Layout &l);

    // Copies a value with a fixed-size copy when it is short, as most are,
    // and in whole 32-byte pieces otherwise: a copy whose length varies from
    // value to value costs a mispredicted branch per value. Up to 96 bytes
    // more than the value are read (the message buffer has room past its
    // end) and written (into the room reserved for the row, overwritten by
    // what follows).
    static constexpr unsigned kShortCopy = 96;
    static void copyValue(char *to, const char *from, unsigned size);

    void pack();
    // Any column types: each value's size first, then the row.
    void packGeneral();

    struct Source {
        MessageCursor::Layout layout;
        int column; // -1: a BLOB left out of the reading
    };

    MessageCursor m_cursor;
    RowStore &m_store;
    bool m_keyed;
    std::vector<Source> m_sources;
    size_t m_maxRow = 0;
    bool m_bounded = true;
    std::vector<QByteArray> m_scratch;
};

// ------------------------------------------------------------------ order of the engine

// Whether the rows can be sorted here by this column exactly as the engine
// would order them.
bool sortableHere(Connection &connection, const FieldInfo &field);

struct SortKey {
    // The first bytes, blank-padded, most significant first: values next to
    // each other in the order often share their first words, and a look at
    // the rest is a cache miss.
    static constexpr int kHeadWords = 4;
    quint64 head[kHeadWords];
    const char *tail;
    quint32 tailSize;
    quint32 row;
};

// A stable merge sort of a store's rows by one column, a slice at a time:
// runs sorted first, then merged pass by pass.
class Sorter {
public:
    Sorter(const RowStore &store, int field) : m_store(store), m_field(field) {}

    bool step(Budget &budget);

    // The rows in their new order, once done; the sorter keeps none.
    void takeSorted(RowIndex &rows) { rows.swap(m_sorted); }

    long long done() const;
    long long total() const;

private:
    // Sorted at one go: a few milliseconds, so that no slice runs long.
    static constexpr size_t kRun = 8192;
    // Work between two looks at the clock: well under a slice even when
    // every key is a cache miss.
    static constexpr size_t kPiece = 8192;
    static constexpr size_t kAhead = 16; // rows read ahead of the one in hand
    enum class Phase { Keys, Runs, Merge, Gather, Done };

    void addKey(size_t r);
    void mergeSome();

    const RowStore &m_store;
    int m_field;
    Phase m_phase = Phase::Keys;
    size_t m_next = 0;
    std::vector<quint32> m_nulls;
    std::vector<SortKey> m_keys;
    std::vector<SortKey> m_tmp;
    RowIndex m_sorted;
    size_t m_width = 0, m_lo = 0, m_mid = 0, m_hi = 0, m_i = 0, m_j = 0, m_k = 0;
    size_t m_passes = 0;
    bool m_inPair = false;
};

// ------------------------------------------------------------------ unchanged since read?

// Decides exactly whether a whole table still holds the rows of a store.
class FreshnessCheck {
public:
    FreshnessCheck(Connection &connection, const RowStore &store, const QString &table);

    bool step(Budget &budget);

    // Known at once, without a pass over the table.
    bool decided() const { return m_decided; }
    bool fresh() const { return m_fresh; }
    long long rowsNow() const { return m_count; }
    long long counted() const { return m_count; }

private:
    static constexpr size_t kPiece = 8192; // rows between two looks at the clock
    static constexpr size_t kAhead = 16;   // rows asked for ahead of the one in hand

    bool collect(Budget &budget);

    std::unique_ptr<MessageCursor> m_cursor;
    // The store's identities are gathered a slice at a time, in the pass's
    // first slices: one loop over a million rows (scattered in memory after
    // a sort) would hold the window up.
    const RowStore *m_store = nullptr;
    size_t m_collected = 0;
    long long m_from = 0;
    std::vector<std::pair<quint64, qint64>> m_cached;
    std::vector<std::pair<quint64, qint64>> m_seen;
    long long m_cachedCount = 0;
    long long m_count = 0;
    bool m_decided = false;
    bool m_fresh = false;
};

// A new order for the rows: checked, read again if needed, sorted. When
// the check needs a pass over the table, the rows read are sorted and shown
// first (they are the table at one moment) and the pass runs after them, as
// a Recheck.
struct Reorder {
    enum class Stage { Check, Reload, Sort } stage = Stage::Check;
    QString table;
    QString sortField;
    std::unique_ptr<FreshnessCheck> check;
    std::unique_ptr<RowStore> fresh;  // rows read again; shown once sorted
    std::unique_ptr<Loader> reload;
    std::unique_ptr<Sorter> sorter;
    bool engineOrdered = false;       // the rows came in order from the engine
    long long expected = -1;

    // The whole table read again, then sorted.
    void readAgain(Connection &connection, long long rowsNow);
};

// The rows on show came from a reading not yet proved to be the table as
// it is now, and the proof needs a pass over the table: it runs after they
// are shown, between events. Should it find the table changed, `again` sets
// up the work that makes them anew from the table read again; what that
// work makes then takes the place of the rows on show, the current record
// staying current when it is among them. A change of a row waits for all
// this; moving through the rows does not.
struct Recheck {
    std::unique_ptr<FreshnessCheck> check;
    std::function<void(long long rowsNow)> again;
    WaitProgress::Work work; // what a wait for it tells the user
    bool shown = false;      // the rows it proves are on show
    bool replacing = false;  // the table changed: the work `again` set up runs
};

// ------------------------------------------------------------------ searching folded texts

// The folded texts (platform::Folded) of one column for the rows of a
// reading, from the first up to rows(). They lie one after another in
// blocks (a text never spans two): small ones first, for a small table,
// then blocks of the pool the rows come from. ends[row] is where a row's
// text ends, each block counted as if it were of the pool's size: the text
// begins where the one before ends, or at its block's start.
// A row whose text folds to itself (or is NULL) has kSame there and nothing
// of its own.
class FoldColumn {
public:
    static constexpr quint32 kSame = 0x80000000u;

    FoldColumn() = default;
    FoldColumn(const FoldColumn &) = delete;
    FoldColumn &operator=(const FoldColumn &) = delete;
    ~FoldColumn();

    size_t rows() const { return m_ends.size(); }
    void reserve(size_t rows) { m_ends.reserve(rows); }
    void addSame() { m_ends.push_back(used() | kSame); }
    // False when the column cannot take the text (nothing is added then).
    bool add(std::string_view folded);
    bool same(size_t row) const { return m_ends[row] & kSame; }
    std::string_view text(size_t row) const;
    qint64 bytes() const { return m_bytes + static_cast<qint64>(m_ends.capacity() * sizeof(quint32)); }

private:
    static constexpr int kShift = 21; // log2 of BlockPool::kBlockSize
    static_assert(size_t(1) << kShift == BlockPool::kBlockSize);
    static constexpr size_t kFirstBlock = 64 * 1024;
    quint32 used() const { return m_ends.empty() ? 0 : m_ends.back() & ~kSame; }

    std::vector<quint32> m_ends;
    std::vector<char *> m_blocks;
    std::vector<size_t> m_sizes;
    qint64 m_bytes = 0;
};

// A whole reading of a table in its own order, kept for the searches that
// fold texts, with the folded texts of the columns searched so far: each
// folded once per reading, when a search first needs it.
struct FoldBase {
    // The rows: the base's own, or those on show until the search's result
    // takes their place (the base then takes them into `store`).
    RowStore *rows = nullptr;
    std::unique_ptr<RowStore> store;
    std::unique_ptr<Loader> load;                     // while its rows are still coming in
    std::vector<std::unique_ptr<FoldColumn>> columns; // by field; null when not kept
    qint64 valueBytes = 0;                            // the bytes of the values of the rows measured
    size_t measured = 0;

    qint64 indexBytes() const;
};

// A new reading of the whole table, to be searched as it comes in.
std::shared_ptr<FoldBase> newFoldBase(Connection &connection, const QString &table);

// One such search: the rows of a reading looked at in order, a slice at a
// time, those found added to the result.
// The result takes the place of the rows on show once it has its first row
// (or is known to have none); until then those stay on show.
class FoldSearch {
public:
    struct Term {
        int field;
        std::string value;  // folded
        FoldColumn *column; // its folded texts, or null: folded each time
    };

    FoldSearch(const QString &table, std::shared_ptr<FoldBase> base, const std::vector<FoldCondition> &conditions,
               bool any, long long expected = -1);

    // The fields of a reading the conditions name; a refusal when one is
    // missing or holds BLOBs.
    static std::vector<int> fieldsOf(const std::vector<FieldInfo> &fields,
                                     const std::vector<FoldCondition> &conditions);

    // True once every row is looked at.
    bool step(Budget &budget);

    // The result is not on show yet; it is ready to take the place of the
    // rows on show.
    bool pending() const { return m_result != nullptr; }
    bool ready() const { return m_result && (!m_result->rows.empty() || m_finished); }
    std::unique_ptr<RowStore> takeResult() { return std::move(m_result); }
    // The rows that were on show: the base keeps them when they are its rows.
    void letGoOf(std::unique_ptr<RowStore> shown);

    const std::shared_ptr<FoldBase> &base() const { return m_base; }
    long long done() const { return static_cast<long long>(m_next); }
    long long expected() const;

private:
    void useBase(std::shared_ptr<FoldBase> base);
    void extendColumns(size_t row, const char *data);
    bool holds(const Term &term, size_t row, const char *data);
    void prefetchValues(size_t row, const char *data) const;
    void keepWithinMemory();

    static constexpr size_t kAhead = 8; // rows between a prefetch and its use

    QString m_table;
    std::shared_ptr<FoldBase> m_base;
    std::vector<FoldCondition> m_conditions;
    std::vector<Term> m_terms;
    bool m_any;
    bool m_finished = false;
    long long m_expected;
    size_t m_next = 0;
    std::unique_ptr<RowStore> m_result; // until it is on show
    RowStore *m_target = nullptr;       // the result, on show or not
    std::string m_scratch;
};

} // namespace rowcache

// ------------------------------------------------------------------ ClientDataSet

struct ClientDataSet::Impl {
    ClientDataSet *q;
    bool active = false;
    Connection *connection = nullptr;
    std::unique_ptr<rowcache::RowStore> cache = std::make_unique<rowcache::RowStore>();
    // Rows deleted here and no longer on show, in the order they went, each
    // with its place and its bytes then, so that a refused delete can put
    // it back where it stood. An entry without an identity has no delete to
    // write (an appended row given up): it keeps the places right.
    struct DeletedRow {
        QByteArray identity;
        QByteArray shown;
        QByteArray asRead;
        int position;
    };
    std::vector<DeletedRow> deleted;
    // Transactions of write-backs whose commit was not confirmed (the
    // attachment was lost): a row may carry one of their numbers.
    std::vector<long long> uncertain;
    int current = -1;
    bool bof = true;
    bool eof = true;
    DataSetState state = DataSetState::Inactive;
    QByteArray editBuffer;
    bool modified = false;

    // Work between events.
    std::unique_ptr<rowcache::Loader> load;     // fills the cache; rows show as they come
    std::unique_ptr<rowcache::Reorder> reorder; // a new order; the cache shows the old one meanwhile
    std::unique_ptr<rowcache::FoldSearch> fold; // a search that fills the cache, from a kept reading
    std::weak_ptr<rowcache::FoldBase> foldBase; // that reading, while the rows on show point into it
    std::unique_ptr<rowcache::Recheck> recheck; // the rows on show proved after they are shown
    long long expected = -1;
    QTimer *timer = nullptr;
    int hook = 0;
    bool waiting = false;
    bool swapped = false;             // a new order is in: the views must hear of it
    qsizetype announced = 0;

    explicit Impl(ClientDataSet *owner) : q(owner) {}

    rowcache::RowIndex &rows() { return cache->rows; }
    int rowCount() const { return static_cast<int>(cache->rows.size()); }
    int slotCount() const { return cache->slotCount; }
    bool busy() const { return load || reorder || fold || recheck; }
    // The rows on show are being made anew from the table read again.
    bool replacing() const { return recheck && recheck->replacing; }
    // A new order still being made: the rows on show are in the old one.
    bool ordering() const { return reorder && !replacing(); }

    const char *rowData(int row) const
    {
        if (row == current && (state == DataSetState::Edit || state == DataSetState::Insert))
            return editBuffer.constData();
        return cache->rows[row].data;
    }
    void loadBlob(int row, int field);
    void learnBlobStates(int row);
    // A slot of a row as shown, its BLOB state learnt first when not known.
    rowcache::Slot shownSlot(int row, int field)
    {
        rowcache::Slot s = rowcache::slotOf(rowData(row), field + 1, slotCount());
        if ((s.flags & rowcache::kUnknown) == rowcache::kUnknown) {
            learnBlobStates(row);
            s = rowcache::slotOf(rowData(row), field + 1, slotCount());
        }
        return s;
    }

    // The rows on show are `cache` from now on, the work set up fills or
    // orders them: the dataset is open on them.
    void startShowing(Connection *on);
    // The first slice of that work (all of it when `whole`), then the views
    // hear of the rows. On a refusal the dataset is closed.
    void firstSlice(bool whole);
    void work(rowcache::Budget &budget);
    // A search's result takes the place of the rows on show.
    void showFoldResult();
    void stepReorder(rowcache::Budget &budget);
    void applyOrder();
    void showOrder();
    void tick();
    void schedule();
    void announce();
    // Runs the work until the rows asked for are in; the check of an order
    // already on show is waited for only when checkToo.
    void settle(int rowsNeeded, bool checkToo = true);
    void settleAll() { settle(std::numeric_limits<int>::max()); }
    bool foldPending() const { return fold && fold->pending() && !replacing(); }
    void settleOrder()
    {
        if (ordering())
            settle(std::numeric_limits<int>::max(), false);
        else if (foldPending())
            settle(1);
    }
    // The rows on show are to be proved after they are shown (see Recheck).
    void startRecheck(std::unique_ptr<rowcache::FreshnessCheck> check, WaitProgress::Work work,
                      std::function<void(long long rowsNow)> again);
    void stepRecheck(rowcache::Budget &budget);
    // Before a change: the rows it is made on must be the ones that stay.
    // When the check of the rows on show finds the table changed, the
    // current row is the same record in the rows made anew, or the change
    // is refused when that record is gone.
    void settleCheck();
    void ensureRows(int n)
    {
        if (ordering() || foldPending() || ((load || fold) && rowCount() < n))
            settle(n, false);
    }
    void dropWork();
    void readingFailed();
    void endWorkIfIdle();
    // Takes a row off show; one that leaves no delete to write still marks
    // its place among the deletes waiting to be written.
    void eraseUnlogged(int row);
    // Puts a row on show at this place; the current row stays the same.
    void insertAt(int row, const rowcache::CachedRow &cached);
    void eraseAt(int row);
    // After rows came and went: the current row within them.
    void keepCursorInRows();
    long long expectedRows();
    WaitProgress progress() const;
    void resetCursor();
    // The current record, when the rows about to take the place of those on
    // show are the same table read again: it stays current.
    QByteArray keptRecord() const;
    // Other rows are on show: the edit and the deletes kept for the old ones
    // go, the first row is current, or the record kept when it is there.
    void rowsReplaced(const QByteArray &keep = {});
};

} // namespace platform
