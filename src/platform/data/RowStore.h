#pragma once

// The rows a client dataset holds, as the data layer's own .cpp files see
// them: each row's values packed together, and the memory the rows live in.
// Included only inside src/platform/data/.

#include "platform/data/Database.h"

#include <QByteArray>
#include <QSet>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace rowcache {

inline bool isBlob(const FieldInfo &f) { return f.type == FieldType::Blob || f.type == FieldType::TextBlob; }

// ------------------------------------------------------------------ packed rows

// One row's values packed together: a table of end offsets, then the bytes.
// Slot 0 holds the record's identity (empty when the cache has none): its
// record version, 8 bytes, then its DB key. A DB key alone is not enough:
// the engine gives a deleted row's key to a new row. The record version is
// the number of the transaction that wrote the row's current state, so it
// changes with every committed change and differs on a reused key.
constexpr quint32 kNull = 0x80000000u;
constexpr quint32 kUnloaded = 0x40000000u; // a BLOB that is not read yet
// Both: a BLOB of which not even its being NULL is known yet.
constexpr quint32 kUnknown = kNull | kUnloaded;
constexpr quint32 kOffsetMask = 0x3FFFFFFFu;
constexpr int kVersionBytes = sizeof(qint64);

struct Slot {
    const char *data;
    int size;
    quint32 flags;
};

// NULL, and known to be: a BLOB whose state is not known is not NULL
// until it is.
inline bool isNullSlot(const Slot &s) { return (s.flags & kUnknown) == kNull; }

inline quint32 endOf(const char *row, int slot)
{
    quint32 end;
    std::memcpy(&end, row + slot * sizeof(quint32), sizeof end);
    return end;
}

inline Slot slotOf(const char *row, int slot, int slotCount)
{
    const char *payload = row + slotCount * sizeof(quint32);
    const quint32 begin = slot == 0 ? 0 : (endOf(row, slot - 1) & kOffsetMask);
    const quint32 end = endOf(row, slot);
    return {payload + begin, static_cast<int>((end & kOffsetMask) - begin), end & ~kOffsetMask};
}

inline qsizetype rowSize(const char *row, int slotCount)
{
    return static_cast<qsizetype>(slotCount * sizeof(quint32) + (endOf(row, slotCount - 1) & kOffsetMask));
}

struct RowBuilder {
    int slotCount;
    std::vector<quint32> ends;
    QByteArray payload;
    explicit RowBuilder(int n) : slotCount(n) { ends.reserve(n); }
    void add(const char *data, int size, quint32 flags)
    {
        payload.append(data, size);
        ends.push_back(static_cast<quint32>(payload.size()) | flags);
    }
    void endValue(quint32 flags) { ends.push_back(static_cast<quint32>(payload.size()) | flags); }
    QByteArray build() const
    {
        QByteArray row(slotCount * sizeof(quint32) + payload.size(), Qt::Uninitialized);
        std::memcpy(row.data(), ends.data(), slotCount * sizeof(quint32));
        if (!payload.isEmpty())
            std::memcpy(row.data() + slotCount * sizeof(quint32), payload.constData(), payload.size());
        return row;
    }
};

QByteArray replaceSlot(const char *row, int slotCount, int slot, const QByteArray &value, quint32 flags);

struct RowIdentity {
    QByteArray key;
    qint64 version = 0;
};

RowIdentity identityOfSlot(const char *data, int size);
RowIdentity identityOf(const char *row, int slotCount);
QByteArray packIdentity(qint64 version, const QByteArray &key);
QByteArray emptyRow(int slotCount);

// Deleted: on show again after its delete was refused; the delete stays in
// the log. An Inserted row has no identity, unless a write-back whose
// commit was not confirmed gave it one: the key and the number of that
// write-back's transaction, to be looked for before it is written again.
enum class RowStatus : quint8 { Unchanged, Modified, Inserted, Deleted };

// A row whose bytes live on their own: changed here, appended, or with a
// picture or text read into it.
struct OwnedRow {
    QByteArray data;
    QByteArray original; // the row as read, while it is modified or deleted
    RowStatus status = RowStatus::Unchanged;
};

// Sixteen bytes a row, copied as plain bytes; the store owns `own`.
struct CachedRow {
    const char *data; // in a block of the store, or in own->data
    OwnedRow *own;
};

inline RowStatus statusOf(const CachedRow &row) { return row.own ? row.own->status : RowStatus::Unchanged; }

QByteArray bytesOf(const CachedRow &row, int slotCount);
void setOwnedData(CachedRow &row, QByteArray data);

// ------------------------------------------------------------------ memory

// The rows in order: an array that grows by asking the system to move its
// pages rather than by copying them into fresh memory.
class RowIndex {
public:
    RowIndex() = default;
    RowIndex(const RowIndex &) = delete;
    RowIndex &operator=(const RowIndex &) = delete;
    ~RowIndex();

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t bytes() const { return m_bytes; }
    CachedRow &operator[](size_t i) { return m_data[i]; }
    const CachedRow &operator[](size_t i) const { return m_data[i]; }
    CachedRow &back() { return m_data[m_size - 1]; }
    CachedRow *begin() { return m_data; }
    CachedRow *end() { return m_data + m_size; }
    const CachedRow *begin() const { return m_data; }
    const CachedRow *end() const { return m_data + m_size; }

    void push_back(const CachedRow &row)
    {
        if (m_size == capacity())
            grow(m_size + 1);
        m_data[m_size++] = row;
    }
    void reserve(size_t n)
    {
        if (n > capacity())
            grow(n);
    }
    void insert(size_t i, const CachedRow &row)
    {
        if (m_size == capacity())
            grow(m_size + 1);
        std::memmove(m_data + i + 1, m_data + i, (m_size - i) * sizeof(CachedRow));
        m_data[i] = row;
        ++m_size;
    }
    void erase(size_t i)
    {
        std::memmove(m_data + i, m_data + i + 1, (m_size - i - 1) * sizeof(CachedRow));
        --m_size;
    }
    void swap(RowIndex &other)
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_bytes, other.m_bytes);
    }

private:
    static constexpr size_t kStep = 2 * 1024 * 1024;
    size_t capacity() const { return m_bytes / sizeof(CachedRow); }

    void grow(size_t atLeast);

    CachedRow *m_data = nullptr;
    size_t m_size = 0;
    size_t m_bytes = 0;
};

// Blocks of rows come from the system as huge pages where it offers them,
// so that filling one costs one page fault instead of five hundred. A block
// let go is kept for the next reading, up to a limit: memory the system
// hands out anew must be cleared first, which costs more than reading the
// rows that go into it. A new order of the rows on show reads them again
// while the old ones stay, so a sort finds the blocks of the last one here.
// Once a dataset is closed, the next reading is of another query, whose
// size nothing tells: the pool keeps what an ordinary ledger takes and lets
// the system have the rest whenever it needs memory (MADV_FREE). Until it
// does, those blocks come back at the cost of a write, not of pages cleared
// anew; a block the system took back reads as zeros and gets fresh pages
// when written, as a new one would. What the next reading did not take back
// is unmapped once it has all its rows: a small ledger after a large one
// holds no more than it would alone.
// While a reading grows into fresh memory, a thread of the pool's own gets
// the next blocks' pages from the system ahead of it: the reading thread
// then only writes rows, and the cost of fresh pages (high where the system
// is itself a virtual machine that gives freed memory back to its host)
// runs beside the engine's reading instead of inside it.
class BlockPool {
public:
    static constexpr size_t kBlockSize = 2 * 1024 * 1024;
    static constexpr size_t kKeep = 512;          // 1 GiB
    static constexpr size_t kKeepAfterClose = 16; // 32 MB, about 100,000 rows
    static constexpr size_t kAhead = 8;           // 16 MB ready ahead of a growing reading

    static BlockPool &instance();
    ~BlockPool();

    void *take();
    void give(void *block);
    // The free blocks above `keep` become the system's to take back.
    void trim(size_t keep);
    // A reading has all its rows: what it did not take back is unmapped.
    void readingEnded();

private:
    BlockPool() = default;
    void *readyBlock();
    void prepareAhead();

    std::vector<void *> m_free;
    std::vector<void *> m_released; // given to the system to take back at will

    std::mutex m_readyLock; // guards what follows
    std::condition_variable m_readyWanted;
    std::vector<void *> m_ready; // fresh blocks with their pages in place
    bool m_growing = false;      // a reading takes fresh blocks
    bool m_stop = false;
    std::thread m_preparer; // started with the first fresh block
    long m_owner = 0;       // the process that started it: a forked child has none
};

// Rows as read are packed one after another into large blocks: no
// allocation of its own per row.
class RowBlocks {
public:
    RowBlocks() = default;
    RowBlocks(const RowBlocks &) = delete;
    RowBlocks &operator=(const RowBlocks &) = delete;
    ~RowBlocks();

    char *allocate(size_t size)
    {
        char *p = reserve(size);
        commit(size);
        return p;
    }

    // Room for a row of at most `size` bytes; commit() then takes what the
    // row used. Rows too large for a block get memory of their own. Built
    // into the loop that packs the rows as they are read, whatever the
    // compiler would choose.
    Q_ALWAYS_INLINE char *reserve(size_t size)
    {
        size = (size + 7) & ~size_t(7);
        if (size > BlockPool::kBlockSize / 4) {
            m_large.emplace_back(new char[size]);
            m_largeBytes += static_cast<qint64>(size);
            m_largePending = true;
            return m_large.back().get();
        }
        if (size > m_left) {
            m_blocks.push_back(BlockPool::instance().take());
            m_next = static_cast<char *>(m_blocks.back());
            m_left = BlockPool::kBlockSize;
        }
        return m_next;
    }
    void commit(size_t used)
    {
        if (m_largePending) {
            m_largePending = false;
            return;
        }
        used = (used + 7) & ~size_t(7);
        m_next += used;
        m_left -= used;
    }

private:
    std::vector<void *> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_large;
    char *m_next = nullptr;
    size_t m_left = 0;
    bool m_largePending = false;
    qint64 m_largeBytes = 0;

public:
    qint64 bytes() const { return static_cast<qint64>(m_blocks.size() * BlockPool::kBlockSize) + m_largeBytes; }
};

// The rows of one reading of a query, with what is known of them.
struct RowStore {
    std::vector<FieldInfo> fields;
    int slotCount = 1;
    bool keyed = false;
    QString table;           // as written in the query; empty when not one table
    bool wholeTable = false; // every row of the table, no condition
    bool tableOrder = false; // ...in the order the table gives them, unsorted
    bool blobStatesFailed = false; // asking for BLOB states failed: not asked again
    QSet<QByteArray> goneBlobRows; // rows whose BLOBs were found changed: said once, shown empty
    long long firstUnseen = 0; // see MessageCursor::firstUnseenTransaction
    long long readingNumber = 0; // the reading's own transaction
    quint64 readsBegun = 0;    // the connection's read-only transactions once it began
    RowIndex rows;
    RowBlocks blocks;
    // What rows not in blocks of this store point into, kept while they do.
    std::shared_ptr<const void> borrowed;

    RowStore() = default;
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;
    ~RowStore()
    {
        for (const CachedRow &row : rows)
            delete row.own;
    }
    void erase(int row)
    {
        delete rows[row].own;
        rows.erase(row);
    }
};

} // namespace rowcache
} // namespace platform
