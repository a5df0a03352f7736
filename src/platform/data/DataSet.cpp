#include "platform/data/DataSet.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace platform {

// ------------------------------------------------------------------ SQLDataSet

SQLDataSet::SQLDataSet(Connection *connection, QObject *parent)
    : QObject(parent), m_connection(connection)
{
}

QString SQLDataSet::selectText() const
{
    if (m_commandType == CommandType::Table)
        return QStringLiteral("SELECT * FROM ") + m_commandText;
    return m_commandText;
}

namespace {

const QRegularExpression &plainSelect()
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+(\"(?:[^\"]|\"\")+\"|[A-Za-z][A-Za-z0-9_$]*)"
                       "((?:\\s+(?:WHERE|ORDER)\\b.*)?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// " ORDER BY field" with one plain or quoted field, ascending: the field's name.
std::optional<QString> orderedBy(const QString &rest)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s+ORDER\\s+BY\\s+(\"(?:[^\"]|\"\")+\"|[A-Za-z][A-Za-z0-9_$]*)(?:\\s+ASC(?:ENDING)?)?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(rest);
    if (!m.hasMatch())
        return std::nullopt;
    const QString id = m.captured(1);
    if (id.startsWith(QLatin1Char('"')))
        return id.mid(1, id.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return id.toUpper();
}

bool readsWholeTable(const QString &rest)
{
    return rest.trimmed().isEmpty() || orderedBy(rest).has_value();
}

bool isBlob(const FieldInfo &f) { return f.type == FieldType::Blob || f.type == FieldType::TextBlob; }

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

// A single-table query reads each row's identity first, so that write-back
// and late BLOB reads reach exactly the row that was read, as it was read.
// A BLOB is not read at all: not even whether it is NULL, which the engine
// would work out for every row at a cost of its own (several per cent of a
// whole reading). That is asked, by identity, for the few rows on show.
ReadPlan keyedRead(Connection &connection, const QString &table, const QString &rest, const QVariantList &params)
{
    ReadPlan plan;
    plan.keyed = true;
    plan.params = params;
    plan.fields = MessageCursor::describe(connection, QStringLiteral("SELECT * FROM ") + table + rest);
    QStringList columns{table + QStringLiteral(".RDB$RECORD_VERSION"), table + QStringLiteral(".RDB$DB_KEY")};
    for (const FieldInfo &f : plan.fields) {
        if (isBlob(f)) {
            plan.source.push_back(-1);
        } else {
            plan.source.push_back(static_cast<int>(columns.size()));
            columns << table + QLatin1Char('.') + Connection::quoteIfNeeded(f.name);
        }
    }
    plan.columnCount = columns.size();
    plan.sql = QStringLiteral("SELECT %1 FROM %2%3").arg(columns.join(QStringLiteral(", ")), table, rest);
    return plan;
}

ReadPlan plainRead(const QString &sql, const QVariantList &params)
{
    ReadPlan plan;
    plan.sql = sql;
    plan.params = params;
    return plan;
}

} // namespace

QString SQLDataSet::tableName() const
{
    if (m_commandType == CommandType::Table)
        return m_commandText.trimmed();
    const auto match = plainSelect().match(m_commandText);
    return match.hasMatch() ? match.captured(1) : QString();
}

void SQLDataSet::ExecSQL()
{
    if (!m_connection)
        throw DatabaseError(QStringLiteral("The dataset has no connection."));
    if (m_commandText.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("The dataset has no command text."));
    if (m_commandType == CommandType::Table)
        throw DatabaseError(QStringLiteral("A table cannot be executed as a statement."));
    m_connection->open();
    Transaction tr(*m_connection);
    Statement st(tr, m_commandText);
    st.bindParams(m_params);
    st.execute();
    tr.commit();
}

// ------------------------------------------------------------------ packed rows

namespace {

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

QByteArray replaceSlot(const char *row, int slotCount, int slot, const QByteArray &value, quint32 flags)
{
    RowBuilder b(slotCount);
    for (int i = 0; i < slotCount; ++i) {
        if (i == slot) {
            b.add(value.constData(), value.size(), flags);
        } else {
            const Slot s = slotOf(row, i, slotCount);
            b.add(s.data, s.size, s.flags);
        }
    }
    return b.build();
}

struct RowIdentity {
    QByteArray key;
    qint64 version = 0;
};

RowIdentity identityOfSlot(const char *data, int size)
{
    RowIdentity id;
    if (size < kVersionBytes)
        return id;
    std::memcpy(&id.version, data, kVersionBytes);
    id.key = QByteArray(data + kVersionBytes, size - kVersionBytes);
    return id;
}

RowIdentity identityOf(const char *row, int slotCount)
{
    const Slot s = slotOf(row, 0, slotCount);
    return identityOfSlot(s.data, s.size);
}

QByteArray packIdentity(qint64 version, const QByteArray &key)
{
    QByteArray out(kVersionBytes, Qt::Uninitialized);
    std::memcpy(out.data(), &version, kVersionBytes);
    return out + key;
}

QByteArray emptyRow(int slotCount)
{
    RowBuilder b(slotCount);
    b.add(nullptr, 0, 0);
    for (int i = 1; i < slotCount; ++i)
        b.add(nullptr, 0, kNull);
    return b.build();
}

enum class RowStatus : quint8 { Unchanged, Modified, Inserted };

// A row whose bytes live on their own: changed here, appended, or with a
// picture or text read into it.
struct OwnedRow {
    QByteArray data;
    QByteArray original; // the row as read, while it is modified
    RowStatus status = RowStatus::Unchanged;
};

// Sixteen bytes a row, copied as plain bytes; the store owns `own`.
struct CachedRow {
    const char *data; // in a block of the store, or in own->data
    OwnedRow *own;
};

inline RowStatus statusOf(const CachedRow &row) { return row.own ? row.own->status : RowStatus::Unchanged; }

// The rows in order: an array that grows by asking the system to move its
// pages rather than by copying them into fresh memory.
class RowIndex {
public:
    RowIndex() = default;
    RowIndex(const RowIndex &) = delete;
    RowIndex &operator=(const RowIndex &) = delete;
    ~RowIndex()
    {
        if (m_data)
            ::munmap(m_data, m_bytes);
    }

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

    void grow(size_t atLeast)
    {
        size_t bytes = std::max(m_bytes * 2, kStep);
        while (bytes / sizeof(CachedRow) < atLeast)
            bytes *= 2;
        void *p = m_data ? ::mremap(m_data, m_bytes, bytes, MREMAP_MAYMOVE)
                         : ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        ::madvise(p, bytes, MADV_HUGEPAGE);
        m_data = static_cast<CachedRow *>(p);
        m_bytes = bytes;
    }

    CachedRow *m_data = nullptr;
    size_t m_size = 0;
    size_t m_bytes = 0;
};

// Blocks of rows come from the system as huge pages where it offers them,
// so that filling one costs one page fault instead of five hundred. A block
// let go is kept for the next reading, up to a limit: memory the system
// hands out anew must be cleared first, which costs more than reading the
// rows that go into it.
class BlockPool {
public:
    static constexpr size_t kBlockSize = 2 * 1024 * 1024;
    static constexpr size_t kKeep = 512; // 1 GiB

    static BlockPool &instance()
    {
        static BlockPool pool;
        return pool;
    }

    void *take()
    {
        if (!m_free.empty()) {
            void *b = m_free.back();
            m_free.pop_back();
            return b;
        }
        // Twice the size, cut down to one aligned block.
        void *raw = ::mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kBlockSize - 1) & ~(uintptr_t(kBlockSize) - 1);
        if (aligned > start)
            ::munmap(raw, aligned - start);
        const uintptr_t end = start + 2 * kBlockSize;
        if (end > aligned + kBlockSize)
            ::munmap(reinterpret_cast<void *>(aligned + kBlockSize), end - aligned - kBlockSize);
        void *block = reinterpret_cast<void *>(aligned);
        ::madvise(block, kBlockSize, MADV_HUGEPAGE);
        return block;
    }

    void give(void *block)
    {
        if (m_free.size() < kKeep)
            m_free.push_back(block);
        else
            ::munmap(block, kBlockSize);
    }

private:
    std::vector<void *> m_free;
};

// Rows as read are packed one after another into large blocks: no
// allocation of its own per row.
class RowBlocks {
public:
    RowBlocks() = default;
    RowBlocks(const RowBlocks &) = delete;
    RowBlocks &operator=(const RowBlocks &) = delete;
    ~RowBlocks()
    {
        for (void *b : m_blocks)
            BlockPool::instance().give(b);
    }

    char *allocate(size_t size)
    {
        char *p = reserve(size);
        commit(size);
        return p;
    }

    // Room for a row of at most `size` bytes; commit() then takes what the
    // row used. Rows too large for a block get memory of their own.
    char *reserve(size_t size)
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
    bool blobStatesFailed = false; // asking for BLOB states failed: not asked again
    long long firstUnseen = 0; // see MessageCursor::firstUnseenTransaction
    long long readingNumber = 0; // the reading's own transaction
    quint64 readsBegun = 0;    // the connection's read-only transactions once it began
    RowIndex rows;
    RowBlocks blocks;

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

QByteArray bytesOf(const CachedRow &row, int slotCount)
{
    if (row.own)
        return row.own->data;
    return QByteArray::fromRawData(row.data, rowSize(row.data, slotCount));
}

void setOwnedData(CachedRow &row, QByteArray data)
{
    if (!row.own)
        row.own = new OwnedRow;
    row.own->data = std::move(data);
    row.data = row.own->data.constData();
}

// ------------------------------------------------------------------ slices of work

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

std::function<void(const DatabaseError &)> &errorHandler()
{
    static std::function<void(const DatabaseError &)> handler;
    return handler;
}

// How much one slice may do: a time, or (when set) a number of rows read.
class Budget {
public:
    Budget(int ms, int rows) : m_ms(rows > 0 ? std::numeric_limits<qint64>::max() : ms), m_rowLimit(rows)
    {
        m_timer.start();
    }
    static Budget first()
    {
        const LoadSlices &s = slicesSetting();
        return Budget(s.firstMs, s.firstRows);
    }
    static Budget slice()
    {
        const LoadSlices &s = slicesSetting();
        return Budget(s.sliceMs, s.sliceRows);
    }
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

// ------------------------------------------------------------------ reading rows

// Reads a query's rows into a store, a slice at a time. Each row is copied
// from the message buffer straight into the store's block.
class Loader {
public:
    Loader(Connection &connection, const ReadPlan &plan, RowStore &store)
        : m_cursor(connection, plan.sql, plan.params), m_store(store), m_keyed(plan.keyed)
    {
        const bool keyed = plan.keyed;
        const std::vector<FieldInfo> &all = m_cursor.fields();
        const auto &layout = m_cursor.layout();
        if (keyed ? static_cast<qsizetype>(all.size()) != plan.columnCount : all.empty())
            throw DatabaseError(QStringLiteral("The command returns no rows."));
        if (keyed)
            store.fields = plan.fields;
        else
            store.fields = all;
        store.slotCount = static_cast<int>(store.fields.size()) + 1;
        store.keyed = keyed;
        store.firstUnseen = m_cursor.firstUnseenTransaction();
        store.readingNumber = m_cursor.transactionNumber();
        store.readsBegun = m_cursor.readOnlyBegunWith();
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

    // Reads rows until the slice is used up; true once every row is in.
    bool step(Budget &budget)
    {
        if (m_cursor.atEnd())
            return true;
        for (;;) {
            if (!m_cursor.next())
                return true;
            m_bounded ? pack() : packGeneral();
            budget.countRow();
            if (budget.overAfterRow())
                return false;
        }
    }

private:
    static inline bool isNullIn(const char *buffer, const MessageCursor::Layout &l)
    {
        short null;
        std::memcpy(&null, buffer + l.nullOffset, sizeof null);
        return null != 0;
    }

    // Copies a value with a fixed-size copy when it is short, as most are,
    // and in whole 32-byte pieces otherwise: a copy whose length varies from
    // value to value costs a mispredicted branch per value. Up to 96 bytes
    // more than the value are read (the message buffer has room past its
    // end) and written (into the room reserved for the row, overwritten by
    // what follows).
    static constexpr unsigned kShortCopy = 96;
    static inline void copyValue(char *to, const char *from, unsigned size)
    {
        if (size <= kShortCopy) {
            std::memcpy(to, from, kShortCopy);
            return;
        }
        for (unsigned i = 0; i < size; i += 32)
            std::memcpy(to + i, from + i, 32);
    }

    void pack()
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
            if (source.column < 0) {
                flags = kUnknown;
            } else if (isNullIn(buffer, l)) {
                flags = kNull;
            } else {
                switch (l.kind) {
                case MessageCursor::Kind::Varying: {
                    unsigned short len;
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
        m_store.blocks.commit(slotTotal * sizeof(quint32) + offset);
        m_store.rows.push_back(CachedRow{row, nullptr});
    }

    // Any column types: each value's size first, then the row.
    void packGeneral()
    {
        RowBuilder b(m_store.slotCount);
        if (m_keyed) {
            const qint64 version = m_cursor.intValue(0);
            b.payload.append(reinterpret_cast<const char *>(&version), kVersionBytes);
            m_cursor.appendValue(1, b.payload);
        }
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

// The engine's ascending order for a UTF8 text column in its default
// collation: by code point, which is the order of the UTF-8 bytes, and with
// the shorter value padded with blanks (PAD SPACE), so trailing blanks do
// not count and a value sorts before its own extension by characters below
// the blank. NULLs come first. A column the engine orders otherwise is left
// to the engine.
bool sortableHere(Connection &connection, const FieldInfo &field)
{
    if (field.type != FieldType::Text || field.relation.isEmpty())
        return false;
    Transaction tr(connection, true);
    Statement st(tr, QStringLiteral(
        "SELECT F.RDB$CHARACTER_SET_ID, COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0), F.RDB$FIELD_TYPE, "
        "(SELECT TRIM(CS.RDB$DEFAULT_COLLATE_NAME) FROM RDB$CHARACTER_SETS CS "
        "WHERE CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID) "
        "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
        "WHERE RF.RDB$RELATION_NAME = ? AND RF.RDB$FIELD_NAME = ?"));
    st.bindText(0, field.relation);
    st.bindText(1, field.name);
    st.execute();
    bool ok = false;
    if (st.fetch()) {
        constexpr int kUtf8 = 4, kChar = 14, kVarchar = 37;
        const int type = static_cast<int>(st.intValue(2));
        ok = st.intValue(0) == kUtf8 && st.intValue(1) == 0 && (type == kChar || type == kVarchar)
             && st.value(3) == "UTF8";
    }
    st.closeCursor();
    tr.commit();
    return ok;
}

// Compares what follows equal leading bytes, blanks padding the shorter.
inline int comparePadded(const char *a, int na, const char *b, int nb)
{
    const int n = std::min(na, nb);
    if (const int r = std::memcmp(a, b, n))
        return r;
    const char *rest = na > nb ? a + n : b + n;
    const int restSize = na > nb ? na - n : nb - n;
    for (int i = 0; i < restSize; ++i) {
        const unsigned char c = static_cast<unsigned char>(rest[i]);
        if (c != ' ')
            return (c < ' ') == (na > nb) ? -1 : 1;
    }
    return 0;
}

struct SortKey {
    quint64 head; // the first eight bytes, blank-padded, most significant first
    const char *tail;
    quint32 tailSize;
    quint32 row;
};

inline bool keyLess(const SortKey &a, const SortKey &b)
{
    if (a.head != b.head)
        return a.head < b.head;
    return comparePadded(a.tail, static_cast<int>(a.tailSize), b.tail, static_cast<int>(b.tailSize)) < 0;
}

// A stable merge sort of a store's rows by one column, a slice at a time:
// runs sorted first, then merged pass by pass.
class Sorter {
public:
    Sorter(const RowStore &store, int field) : m_store(store), m_field(field) {}

    bool step(Budget &budget)
    {
        const size_t n = m_store.rows.size();
        while (!budget.over()) {
            switch (m_phase) {
            case Phase::Keys: {
                if (m_next == 0) {
                    // Both arrays at their full size once; their pages are
                    // first touched a piece at a time, so no slice pays for
                    // faulting in the whole of either.
                    m_keys.reserve(n);
                    m_tmp.reserve(n);
                }
                const size_t end = std::min(n, m_next + kPiece);
                for (; m_next < end; ++m_next)
                    addKey(m_next);
                if (m_next == n) {
                    m_phase = Phase::Runs;
                    m_next = 0;
                }
                break;
            }
            case Phase::Runs: {
                const size_t end = std::min(m_keys.size(), m_next + kRun);
                std::stable_sort(m_keys.begin() + m_next, m_keys.begin() + end, keyLess);
                m_tmp.resize(end);
                m_next = end;
                if (m_next == m_keys.size()) {
                    m_phase = Phase::Merge;
                    m_width = kRun;
                    m_lo = 0;
                    m_inPair = false;
                }
                break;
            }
            case Phase::Merge:
                if (m_width >= m_keys.size()) {
                    m_phase = Phase::Gather;
                    m_next = 0;
                    m_sorted.reserve(n);
                    break;
                }
                mergeSome();
                break;
            case Phase::Gather: {
                // The rows themselves into a new index, NULLs first as they stood.
                const size_t end = std::min(n, m_next + kPiece);
                for (; m_next < end; ++m_next) {
                    const quint32 row = m_next < m_nulls.size() ? m_nulls[m_next] : m_keys[m_next - m_nulls.size()].row;
                    m_sorted.push_back(m_store.rows[row]);
                }
                if (m_next == n)
                    m_phase = Phase::Done;
                break;
            }
            case Phase::Done:
                return true;
            }
            budget.countRow(); // a piece of sorting counts as a row read
        }
        return m_phase == Phase::Done;
    }

    // The rows in their new order, once done; the sorter keeps none.
    void takeSorted(RowIndex &rows) { rows.swap(m_sorted); }

    long long done() const
    {
        switch (m_phase) {
        case Phase::Keys: return static_cast<long long>(m_next);
        case Phase::Runs: return static_cast<long long>(m_store.rows.size() + m_next);
        case Phase::Merge: return static_cast<long long>(m_store.rows.size() * (2 + m_passes));
        case Phase::Gather: return static_cast<long long>(m_store.rows.size() * (2 + m_passes) + m_next);
        case Phase::Done: return total();
        }
        return 0;
    }
    long long total() const
    {
        size_t passes = 0;
        for (size_t w = kRun; w < m_store.rows.size(); w *= 2)
            ++passes;
        return static_cast<long long>(m_store.rows.size() * (3 + passes));
    }

private:
    static constexpr size_t kRun = 8192;
    // Work between two looks at the clock: well under a slice even when
    // every key is a cache miss.
    static constexpr size_t kPiece = 8192;
    enum class Phase { Keys, Runs, Merge, Gather, Done };

    void addKey(size_t r)
    {
        const Slot s = slotOf(m_store.rows[r].data, m_field + 1, m_store.slotCount);
        if (s.flags & kNull) {
            m_nulls.push_back(static_cast<quint32>(r));
            return;
        }
        unsigned char head[8];
        std::memset(head, ' ', sizeof head);
        std::memcpy(head, s.data, std::min(s.size, 8));
        quint64 h = 0;
        for (unsigned char c : head)
            h = (h << 8) | c;
        const int tail = std::max(0, s.size - 8);
        m_keys.push_back({h, s.data + (s.size - tail), static_cast<quint32>(tail), static_cast<quint32>(r)});
    }

    void mergeSome()
    {
        const size_t n = m_keys.size();
        size_t outputs = 0;
        while (outputs < kPiece) {
            if (!m_inPair) {
                if (m_lo >= n) {
                    m_keys.swap(m_tmp);
                    m_width *= 2;
                    ++m_passes;
                    m_lo = 0;
                    return;
                }
                m_mid = std::min(m_lo + m_width, n);
                m_hi = std::min(m_lo + 2 * m_width, n);
                m_i = m_lo;
                m_j = m_mid;
                m_k = m_lo;
                m_inPair = true;
            }
            const size_t limit = std::min(m_hi, m_k + kPiece - outputs);
            while (m_k < limit) {
                if (m_j >= m_hi || (m_i < m_mid && !keyLess(m_keys[m_j], m_keys[m_i])))
                    m_tmp[m_k++] = m_keys[m_i++];
                else
                    m_tmp[m_k++] = m_keys[m_j++];
                ++outputs;
            }
            if (m_k == m_hi) {
                m_inPair = false;
                m_lo = m_hi;
            }
        }
    }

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

bool sameFields(const std::vector<FieldInfo> &a, const std::vector<FieldInfo> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].size != b[i].size
            || a[i].relation != b[i].relation)
            return false;
    return true;
}

// Decides exactly whether a whole table still holds the rows of a store.
//
// Let A be the store's firstUnseen number: every change its reading did not
// see was committed by a transaction numbered A or higher, and a record's
// version is the number of the transaction that wrote it. So every record
// version in the table now that the store lacks has a version of at least A.
// If the table's records with versions of at least A are exactly the store's
// rows with such versions, everything the table holds is in the store; if
// the table also holds as many records as the store, the two are the same.
// One pass over the table gives both: a block of the engine's procedural
// language counts every record and returns the identities from A up, with a
// count every few thousand records so that the pass can be sliced.
//
// Often nobody could have written at all: when no transaction but the
// reading's own was running as it began, and every transaction begun on the
// database since is one of this connection's read-only ones, no change can
// have been committed since; the transaction numbers tell this at once.
class FreshnessCheck {
public:
    FreshnessCheck(Connection &connection, const RowStore &store, const QString &table)
    {
        // The engine's "next transaction" is the number the latest one got.
        if (store.firstUnseen == store.readingNumber && store.readingNumber > 0
            && connection.nextTransactionNumber()
                   == store.readingNumber
                          + static_cast<long long>(connection.readOnlyTransactionsBegun() - store.readsBegun)) {
            m_decided = true;
            m_fresh = true;
            m_count = static_cast<long long>(store.rows.size());
            return;
        }
        // A column added, dropped or retyped leaves the records as they
        // were: compare the columns too.
        if (!sameFields(MessageCursor::describe(connection, QStringLiteral("SELECT * FROM ") + table), store.fields)) {
            m_decided = true;
            return;
        }
        const long long from = store.firstUnseen;
        for (const CachedRow &row : store.rows) {
            const Slot s = slotOf(row.data, 0, store.slotCount);
            if (s.size != kVersionBytes + 8) {
                m_decided = true; // not a table's DB key: read again
                return;
            }
            qint64 version;
            std::memcpy(&version, s.data, kVersionBytes);
            if (version >= from) {
                quint64 key;
                std::memcpy(&key, s.data + kVersionBytes, sizeof key);
                m_cached.emplace_back(key, version);
            }
        }
        m_cachedCount = static_cast<long long>(store.rows.size());
        m_cursor = std::make_unique<MessageCursor>(
            connection,
            QStringLiteral("EXECUTE BLOCK (A BIGINT = ?) "
                           "RETURNS (K CHAR(8) CHARACTER SET OCTETS, V BIGINT, N BIGINT) AS "
                           "DECLARE I INTEGER = 0; "
                           "BEGIN "
                           "N = 0; "
                           "FOR SELECT RDB$DB_KEY, RDB$RECORD_VERSION FROM %1 INTO :K, :V DO "
                           "BEGIN "
                           "N = N + 1; I = I + 1; "
                           "IF (V >= A) THEN SUSPEND; "
                           "ELSE IF (I >= 4096) THEN BEGIN I = 0; K = NULL; V = NULL; SUSPEND; END "
                           "END "
                           "K = NULL; V = NULL; SUSPEND; "
                           "END")
                .arg(table),
            QVariantList{QString::number(from)});
    }

    bool step(Budget &budget)
    {
        if (m_decided)
            return true;
        while (!budget.over()) {
            if (!m_cursor->next()) {
                m_cursor.reset();
                std::sort(m_cached.begin(), m_cached.end());
                std::sort(m_seen.begin(), m_seen.end());
                m_fresh = m_count == m_cachedCount && m_seen == m_cached;
                m_decided = true;
                return true;
            }
            if (m_cursor->isNull(0)) {
                m_count = m_cursor->intValue(2);
            } else {
                const char *key;
                int size;
                m_cursor->textView(0, &key, &size);
                quint64 k = 0;
                std::memcpy(&k, key, std::min<size_t>(size, sizeof k));
                m_seen.emplace_back(k, m_cursor->intValue(1));
            }
            budget.countRow();
        }
        return false;
    }

    bool fresh() const { return m_fresh; }
    long long rowsNow() const { return m_count; }
    long long counted() const { return m_count; }

private:
    std::unique_ptr<MessageCursor> m_cursor;
    std::vector<std::pair<quint64, qint64>> m_cached;
    std::vector<std::pair<quint64, qint64>> m_seen;
    long long m_cachedCount = 0;
    long long m_count = 0;
    bool m_decided = false;
    bool m_fresh = false;
};

// A new order for the rows: checked, read again if needed, sorted.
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
};

} // namespace

void SetWaitReporter(WaitReporter reporter) { waitReporter() = std::move(reporter); }
void SetBackgroundErrorHandler(std::function<void(const DatabaseError &)> handler)
{
    errorHandler() = std::move(handler);
}

// ------------------------------------------------------------------ ClientDataSet

struct ClientDataSet::Impl {
    ClientDataSet *q;
    bool active = false;
    Connection *connection = nullptr;
    std::unique_ptr<RowStore> cache = std::make_unique<RowStore>();
    std::vector<QByteArray> deleted; // identities of deleted rows that exist in the database
    int current = -1;
    bool bof = true;
    bool eof = true;
    DataSetState state = DataSetState::Inactive;
    QByteArray editBuffer;
    bool modified = false;

    // Work between events.
    std::unique_ptr<Loader> load;     // fills the cache; rows show as they come
    std::unique_ptr<Reorder> reorder; // a new order; the cache shows the old one meanwhile
    QString loadSql;                  // what the load reads, for counting its rows
    QVariantList loadParams;
    long long expected = -1;
    QTimer *timer = nullptr;
    int hook = 0;
    bool waiting = false;
    bool swapped = false;             // a new order is in: the views must hear of it
    qsizetype announced = 0;

    explicit Impl(ClientDataSet *owner) : q(owner) {}

    RowIndex &rows() { return cache->rows; }
    int rowCount() const { return static_cast<int>(cache->rows.size()); }
    int slotCount() const { return cache->slotCount; }
    bool busy() const { return load || reorder; }

    const char *rowData(int row) const
    {
        if (row == current && (state == DataSetState::Edit || state == DataSetState::Insert))
            return editBuffer.constData();
        return cache->rows[row].data;
    }
    void loadBlob(int row, int field);
    void learnBlobStates(int row);
    // A slot of a row as shown, its BLOB state learnt first when not known.
    Slot shownSlot(int row, int field)
    {
        Slot s = slotOf(rowData(row), field + 1, slotCount());
        if ((s.flags & kUnknown) == kUnknown) {
            learnBlobStates(row);
            s = slotOf(rowData(row), field + 1, slotCount());
        }
        return s;
    }

    void work(Budget &budget);
    void stepReorder(Budget &budget);
    void applyOrder();
    void tick();
    void schedule();
    void announce();
    void settle(int rowsNeeded);
    void settleAll() { settle(std::numeric_limits<int>::max()); }
    void settleOrder()
    {
        if (reorder)
            settleAll();
    }
    void ensureRows(int n)
    {
        if (reorder || (load && rowCount() < n))
            settle(n);
    }
    void dropWork();
    void endWorkIfIdle();
    long long expectedRows();
    WaitProgress progress() const;
    void resetCursor();
};

namespace {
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
    setupTimer(this, d->timer, [this] { d->tick(); });
}

ClientDataSet::~ClientDataSet()
{
    d->dropWork();
}

void ClientDataSet::SetLoadSlices(const LoadSlices &slices) { slicesSetting() = slices; }
LoadSlices ClientDataSet::CurrentLoadSlices() { return slicesSetting(); }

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

void ClientDataSet::Impl::work(Budget &budget)
{
    while (busy() && active) {
        if (load) {
            if (load->step(budget))
                load.reset();
        } else {
            stepReorder(budget);
        }
        if (budget.over())
            break;
    }
}

void ClientDataSet::Impl::stepReorder(Budget &budget)
{
    Reorder &r = *reorder;
    switch (r.stage) {
    case Reorder::Stage::Check:
        if (!r.check)
            r.check = std::make_unique<FreshnessCheck>(*connection, *cache, r.table);
        if (!r.check->step(budget))
            return;
        if (r.check->fresh()) {
            r.stage = Reorder::Stage::Sort;
        } else {
            r.expected = r.check->counted();
            r.fresh = std::make_unique<RowStore>();
            r.reload = std::make_unique<Loader>(*connection, keyedRead(*connection, r.table, QString(), {}), *r.fresh);
            r.stage = Reorder::Stage::Reload;
        }
        r.check.reset();
        return;
    case Reorder::Stage::Reload:
        if (!r.reload->step(budget))
            return;
        r.reload.reset();
        r.fresh->table = r.table;
        r.fresh->wholeTable = true;
        if (r.engineOrdered) {
            applyOrder();
            return;
        }
        {
            const auto &fields = r.fresh->fields;
            const auto it = std::find_if(fields.begin(), fields.end(),
                                         [&](const FieldInfo &f) { return f.name == r.sortField; });
            if (it == fields.end() || !sortableHere(*connection, *it)) {
                // The column changed meanwhile: the engine orders, as it
                // would for any column it alone can order.
                r.fresh = std::make_unique<RowStore>();
                r.reload = std::make_unique<Loader>(
                    *connection,
                    keyedRead(*connection, r.table, QStringLiteral(" ORDER BY ") + Connection::quoteIfNeeded(r.sortField), {}),
                    *r.fresh);
                r.engineOrdered = true;
                return;
            }
        }
        r.stage = Reorder::Stage::Sort;
        return;
    case Reorder::Stage::Sort: {
        RowStore &target = r.fresh ? *r.fresh : *cache;
        if (!r.sorter) {
            const auto &fields = target.fields;
            const auto it = std::find_if(fields.begin(), fields.end(),
                                         [&](const FieldInfo &f) { return f.name == r.sortField; });
            r.sorter = std::make_unique<Sorter>(target, static_cast<int>(it - fields.begin()));
        }
        if (r.sorter->step(budget))
            applyOrder();
        return;
    }
    }
}

void ClientDataSet::Impl::applyOrder()
{
    Reorder &r = *reorder;
    RowStore &target = r.fresh ? *r.fresh : *cache;
    if (r.sorter)
        r.sorter->takeSorted(target.rows);
    if (r.fresh)
        cache = std::move(r.fresh);
    reorder.reset();
    cache->wholeTable = true;
    deleted.clear();
    state = DataSetState::Browse;
    editBuffer.clear();
    modified = false;
    resetCursor();
    swapped = true;
}

void ClientDataSet::Impl::resetCursor()
{
    current = cache->rows.empty() ? -1 : 0;
    bof = true;
    eof = cache->rows.empty();
}

void ClientDataSet::Impl::schedule()
{
    if (busy() && active && !waiting && !timer->isActive())
        timer->start();
}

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

void ClientDataSet::Impl::tick()
{
    if (waiting || !active || !busy())
        return;
    Budget budget = Budget::slice();
    try {
        work(budget);
    } catch (const DatabaseError &e) {
        // What it showed can no longer be told complete.
        q->Close();
        if (errorHandler())
            errorHandler()(e);
        return;
    }
    announce();
    endWorkIfIdle();
    schedule();
}

long long ClientDataSet::Impl::expectedRows()
{
    if (reorder && reorder->expected >= 0)
        return reorder->expected;
    if (expected >= 0)
        return expected;
    if (!load || loadSql.isEmpty())
        return -1;
    // Counted once, when a wait first shows its progress.
    try {
        Transaction tr(*connection, true);
        Statement st(tr, QStringLiteral("SELECT COUNT(*) FROM (%1)").arg(loadSql));
        st.bindParams(loadParams);
        st.execute();
        if (st.fetch())
            expected = st.intValue(0);
        st.closeCursor();
        tr.commit();
    } catch (const DatabaseError &) {
        expected = -1;
    }
    return expected;
}

WaitProgress ClientDataSet::Impl::progress() const
{
    WaitProgress p;
    if (load) {
        p.work = WaitProgress::Work::Reading;
        p.done = static_cast<long long>(cache->rows.size());
    } else if (reorder && reorder->stage == Reorder::Stage::Reload) {
        p.work = WaitProgress::Work::Reading;
        p.done = static_cast<long long>(reorder->fresh->rows.size());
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

void ClientDataSet::Impl::settle(int rowsNeeded)
{
    auto satisfied = [&] { return !active || (!reorder && (!load || rowCount() >= rowsNeeded)); };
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
        Budget budget(30, slicesSetting().sliceRows);
        try {
            work(budget);
        } catch (const DatabaseError &) {
            q->Close(); // what it showed can no longer be told complete
            throw;
        }
        announce();
        if (!reporter || !busy())
            continue;
        if (!shown && clock.elapsed() >= slicesSetting().noticeAfterMs) {
            shown = true;
            WaitProgress p = progress();
            p.stage = WaitProgress::Stage::Begin;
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

void ClientDataSet::Impl::dropWork()
{
    timer->stop();
    load.reset();
    reorder.reset();
    if (hook && connection)
        connection->removeBeforeClose(hook);
    hook = 0;
    expected = -1;
    swapped = false;
}

void ClientDataSet::Open()
{
    if (d->active)
        return;
    if (!m_provider || !m_provider->dataSet())
        throw DatabaseError(QStringLiteral("The client dataset has no provider."));
    SQLDataSet *source = m_provider->dataSet();
    Connection *connection = source->connection();
    if (!connection)
        throw DatabaseError(QStringLiteral("The dataset has no connection."));
    const QString sql = source->selectText();
    if (sql.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("The dataset has no command text."));
    const QVariantList params = source->params();

    const QString table = source->tableName();
    const auto match = table.isEmpty() ? QRegularExpressionMatch() : plainSelect().match(sql);
    const bool keyed = match.hasMatch();
    const QString rest = keyed ? match.captured(2) : QString();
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
        const auto &fields = store->fields;
        const auto it = std::find_if(fields.begin(), fields.end(), [&](const FieldInfo &f) { return f.name == *order; });
        if (it != fields.end() && sortableHere(*connection, *it)) {
            sortHere = *order;
        } else {
            loader.reset();
            store = std::make_unique<RowStore>();
        }
    }
    if (!loader)
        loader = std::make_unique<Loader>(
            *connection, keyed ? keyedRead(*connection, table, rest, params) : plainRead(sql, params), *store);
    store->table = table;
    store->wholeTable = keyed && params.isEmpty() && readsWholeTable(rest);

    d->dropWork();
    d->connection = connection;
    d->deleted.clear();
    d->editBuffer.clear();
    d->modified = false;
    d->loadSql = sql;
    d->loadParams = params;
    d->hook = connection->addBeforeClose([this] {
        try {
            d->settleAll();
        } catch (const DatabaseError &) {
            d->dropWork();
        }
    });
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
    d->active = true;
    d->state = DataSetState::Browse;
    try {
        Budget first = Budget::first();
        d->work(first);
        d->swapped = false;
        if (sortHere)
            d->settleAll();
        else
            d->ensureRows(1); // the first row, or the knowledge that there is none
    } catch (const DatabaseError &) {
        d->dropWork();
        d->active = false;
        d->state = DataSetState::Inactive;
        d->cache = std::make_unique<RowStore>();
        throw;
    }
    d->swapped = false;
    d->resetCursor();
    d->announced = d->cache->rows.size();
    emit activeChanged();
    emit dataSetChanged();
    emit stateChanged();
    emit scrolled();
    d->endWorkIfIdle();
    d->schedule();
}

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
    auto r = std::make_unique<Reorder>();
    r->table = table;
    r->sortField = *order;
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
    if (!d->active)
        return;
    d->dropWork();
    d->active = false;
    d->cache = std::make_unique<RowStore>();
    d->deleted.clear();
    d->current = -1;
    d->bof = d->eof = true;
    d->state = DataSetState::Inactive;
    d->editBuffer.clear();
    d->modified = false;
    d->announced = 0;
    emit activeChanged();
    emit dataSetChanged();
    emit stateChanged();
    emit scrolled();
}

bool ClientDataSet::Active() const { return d->active; }

void ClientDataSet::Execute()
{
    if (!m_provider || !m_provider->dataSet())
        throw DatabaseError(QStringLiteral("The client dataset has no provider."));
    m_provider->dataSet()->ExecSQL();
}

int ClientDataSet::LoadedCount() const { return d->active ? d->rowCount() : 0; }

qint64 ClientDataSet::CacheBytes() const
{
    const RowStore &c = *d->cache;
    qint64 n = c.blocks.bytes() + static_cast<qint64>(c.rows.bytes());
    for (const CachedRow &row : c.rows)
        if (row.own)
            n += static_cast<qint64>(sizeof(OwnedRow)) + row.own->data.capacity() + row.own->original.capacity();
    return n;
}
bool ClientDataSet::Loading() const { return d->active && d->busy(); }
bool ClientDataSet::Reordering() const { return d->active && d->reorder != nullptr; }

void ClientDataSet::FetchAll()
{
    d->settleAll();
}

void ClientDataSet::requireActive() const
{
    if (!d->active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset."));
}

int ClientDataSet::RecordCount() const
{
    if (!d->active)
        return 0;
    d->settleAll();
    return d->rowCount();
}

bool ClientDataSet::IsEmpty() const
{
    if (!d->active)
        return true;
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
    if (d->state == DataSetState::Edit) {
        Post();
    } else if (d->state == DataSetState::Insert) {
        if (d->modified)
            Post();
        else
            Cancel();
    }
}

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
    d->settleAll();
    moveTo(d->rowCount() - 1);
    d->eof = true;
    d->bof = d->cache->rows.empty();
}

void ClientDataSet::Next()
{
    requireActive();
    d->ensureRows(d->current + 2);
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
    d->settleOrder();
    return !d->active || d->bof;
}

bool ClientDataSet::Eof() const
{
    d->settleOrder();
    return !d->active || d->eof;
}

int ClientDataSet::FieldCount() const { return static_cast<int>(d->cache->fields.size()); }

Field ClientDataSet::Fields(int index)
{
    requireActive();
    if (index < 0 || index >= FieldCount())
        throw DatabaseError(QStringLiteral("Field index %1 is out of range.").arg(index));
    return Field(this, index);
}

std::optional<int> ClientDataSet::FindField(const QString &name) const
{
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

DataSetState ClientDataSet::State() const { return d->state; }
bool ClientDataSet::Modified() const { return d->modified; }

void ClientDataSet::Append()
{
    requireActive();
    d->settleAll(); // the new row goes after the last one
    leaveRecord();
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
    d->ensureRows(1);
    if (d->cache->rows.empty()) {
        Append();
        return;
    }
    d->editBuffer = bytesOf(d->rows()[d->current], d->slotCount());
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
    if (d->state == DataSetState::Edit && d->modified && statusOf(row) == RowStatus::Unchanged) {
        QByteArray original = bytesOf(row, d->slotCount());
        if (!row.own)
            row.own = new OwnedRow{original, {}, RowStatus::Unchanged};
        row.own->original = std::move(original);
        row.own->status = RowStatus::Modified;
    }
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
        d->cache->erase(d->current);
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
    if (d->state == DataSetState::Edit)
        Cancel();
    d->ensureRows(1);
    if (d->cache->rows.empty())
        throw DatabaseError(QStringLiteral("Cannot delete from an empty dataset."));
    CachedRow &row = d->rows()[d->current];
    const RowStatus status = statusOf(row);
    const char *asRead = status == RowStatus::Modified ? row.own->original.constData() : row.data;
    if (status != RowStatus::Inserted) {
        const Slot id = slotOf(asRead, 0, d->slotCount());
        d->deleted.push_back(QByteArray(id.data, id.size));
    }
    d->cache->erase(d->current);
    // The row after the deleted one takes its place, even if it is still
    // to come in.
    d->ensureRows(d->current + 1);
    if (d->current >= d->rowCount())
        d->current = d->rowCount() - 1;
    d->bof = d->current <= 0;
    d->eof = d->cache->rows.empty();
    d->announced = d->cache->rows.size();
    emit dataSetChanged();
    emit scrolled();
}

int ClientDataSet::ChangeCount() const
{
    int n = static_cast<int>(d->deleted.size());
    for (const CachedRow &row : d->cache->rows)
        if (statusOf(row) != RowStatus::Unchanged)
            ++n;
    return n;
}

QString ClientDataSet::updateTableName() const { return d->cache->table; }

bool ClientDataSet::valueIsNull(int row, int field) const
{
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
        return isNullSlot(s) || (!(s.flags & kUnloaded) && s.size == 0) ? QStringLiteral("(blob)") : QStringLiteral("(BLOB)");
    case FieldType::TextBlob:
        return isNullSlot(s) || (!(s.flags & kUnloaded) && s.size == 0) ? QStringLiteral("(memo)") : QStringLiteral("(MEMO)");
    case FieldType::Binary:
        return QString::fromLatin1(QByteArray(s.data, s.size).toHex());
    default:
        return QString::fromUtf8(s.data, s.size);
    }
}

void ClientDataSet::Impl::loadBlob(int row, int field)
{
    CachedRow &r = cache->rows[row];
    const RowIdentity id = identityOf(r.data, slotCount());
    QByteArray content;
    bool isNull = false;
    {
        Transaction tr(*connection, true);
        Statement st(tr, QStringLiteral("SELECT %1 FROM %2 WHERE RDB$DB_KEY = ? AND RDB$RECORD_VERSION = ?")
                             .arg(Connection::quoteIfNeeded(cache->fields[field].name), cache->table));
        st.bindRaw(0, id.key);
        st.bindText(1, QByteArray::number(id.version));
        st.execute();
        // Another user's row on the same key, or a newer state of this one,
        // would not match the values shown beside it: show nothing instead.
        if (!st.fetch())
            throw DatabaseError(QStringLiteral("The record was changed or deleted by another user.\n"
                                               "Its picture or text cannot be shown; open the table again."),
                                0, {}, ErrorKind::Conflict);
        isNull = st.isNull(0);
        content = st.blob(0);
        tr.commit();
    }
    const quint32 flags = isNull ? kNull : 0;
    setOwnedData(r, replaceSlot(r.data, slotCount(), field + 1, content, flags));
    if (!r.own->original.isEmpty())
        r.own->original = replaceSlot(r.own->original.constData(), slotCount(), field + 1, content, flags);
}

// Whether BLOBs are NULL is asked for the row and the next rows with any
// such state unknown, by their identity, in one go. A row changed or
// deleted by another user since it was read gets no answer: its BLOBs count
// as there, and reading them reports the conflict. Called while painting,
// so a failure is not thrown: the states stay unknown and are not asked
// for again.
void ClientDataSet::Impl::learnBlobStates(int row)
{
    constexpr int kRows = 64;
    if (cache->blobStatesFailed)
        return;
    const int slotTotal = slotCount();
    std::vector<int> blobSlots;
    QStringList flags;
    for (size_t i = 0; i < cache->fields.size(); ++i) {
        const FieldInfo &f = cache->fields[i];
        if (isBlob(f)) {
            blobSlots.push_back(static_cast<int>(i) + 1);
            flags << QStringLiteral("IIF(%1.%2 IS NULL, '0', '1')").arg(cache->table, Connection::quoteIfNeeded(f.name));
        }
    }
    auto unknownIn = [&](const char *data) {
        for (int slot : blobSlots)
            if ((slotOf(data, slot, slotTotal).flags & kUnknown) == kUnknown)
                return true;
        return false;
    };
    auto learn = [&](char *data, const QByteArray &states) {
        for (size_t b = 0; b < blobSlots.size(); ++b) {
            quint32 end = endOf(data, blobSlots[b]);
            if ((end & kUnknown) != kUnknown)
                continue;
            end = (end & kOffsetMask) | (b < size_t(states.size()) && states[b] == '0' ? kNull : kUnloaded);
            std::memcpy(data + blobSlots[b] * sizeof(quint32), &end, sizeof end);
        }
    };
    auto learnRow = [&](int r, const QByteArray &states) {
        CachedRow &c = cache->rows[r];
        if (c.own) {
            learn(c.own->data.data(), states);
            c.data = c.own->data.constData();
            if (!c.own->original.isEmpty())
                learn(c.own->original.data(), states);
        } else {
            learn(const_cast<char *>(c.data), states); // in a block of ours
        }
        if (r == current && !editBuffer.isEmpty())
            learn(editBuffer.data(), states);
    };

    std::vector<int> asked;
    std::vector<qint64> versions;
    QByteArray keys;
    for (int r = row; r < rowCount() && r < row + kRows; ++r) {
        if (!unknownIn(rowData(r)) && !unknownIn(cache->rows[r].data))
            continue;
        const RowIdentity id = identityOf(cache->rows[r].data, slotTotal);
        if (id.key.size() != 8) {
            learnRow(r, {});
            continue;
        }
        asked.push_back(r);
        versions.push_back(id.version);
        keys += id.key;
    }
    if (asked.empty())
        return;
    std::vector<QByteArray> answers(asked.size());
    try {
        Transaction tr(*connection, true);
        Statement st(tr, QStringLiteral("EXECUTE BLOCK (KEYS VARCHAR(%1) CHARACTER SET OCTETS = ?) "
                                        "RETURNS (V BIGINT, F VARCHAR(%2) CHARACTER SET OCTETS) AS "
                                        "DECLARE P INTEGER = 1; "
                                        "DECLARE K CHAR(8) CHARACTER SET OCTETS; "
                                        "BEGIN "
                                        "WHILE (P < OCTET_LENGTH(KEYS)) DO BEGIN "
                                        "K = SUBSTRING(KEYS FROM P FOR 8); V = NULL; F = NULL; "
                                        "SELECT %4.RDB$RECORD_VERSION, %3 FROM %4 WHERE RDB$DB_KEY = :K INTO V, F; "
                                        "SUSPEND; P = P + 8; "
                                        "END "
                                        "END")
                             .arg(kRows * 8)
                             .arg(blobSlots.size())
                             .arg(flags.join(QStringLiteral(" || ")), cache->table));
        st.bindRaw(0, keys);
        st.execute();
        for (size_t i = 0; i < asked.size() && st.fetch(); ++i)
            if (!st.isNull(0) && st.intValue(0) == versions[i])
                answers[i] = st.value(1);
        tr.commit();
    } catch (const DatabaseError &) {
        cache->blobStatesFailed = true;
        return;
    }
    for (size_t i = 0; i < asked.size(); ++i)
        learnRow(asked[i], answers[i]);
}

bool ClientDataSet::fieldIsNull(int field) const
{
    d->settleOrder();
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
    Slot s = slotOf(d->rowData(d->current), field + 1, d->slotCount());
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

void ClientDataSet::setFieldBytes(int field, const QByteArray &value, bool isNull)
{
    requireActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode."));
    if (field < 0 || field >= FieldCount())
        throw DatabaseError(QStringLiteral("Field index %1 is out of range.").arg(field));
    d->editBuffer = replaceSlot(d->editBuffer.constData(), d->slotCount(), field + 1, isNull ? QByteArray() : value,
                                isNull ? kNull : 0);
    d->modified = true;
    emit recordChanged(d->current);
}

namespace {

DatabaseError rowConflict(const DatabaseError *cause = nullptr)
{
    return DatabaseError(QStringLiteral("The record was changed or deleted by another user. Nothing was saved."),
                         cause ? cause->sqlCode() : 0, cause ? cause->engineCodes() : std::vector<long>{},
                         ErrorKind::Conflict);
}

} // namespace

int ClientDataSet::ApplyUpdates(int maxErrors)
{
    Q_UNUSED(maxErrors);
    requireActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        Post();
    if (ChangeCount() == 0)
        return 0;
    d->settleAll(); // written back as a whole result
    if (!d->cache->keyed)
        throw DatabaseError(QStringLiteral("These rows cannot be written back: the query does not read one table."));

    const int n = FieldCount();
    const int slotTotal = d->slotCount();
    const auto &fields = d->cache->fields;
    const QString &table = d->cache->table;
    QStringList names;
    std::vector<int> plain; // non-BLOB fields, read back after an insert
    for (int i = 0; i < n; ++i) {
        names << Connection::quoteIfNeeded(fields[i].name);
        if (!isBlob(fields[i]))
            plain.push_back(i);
    }
    // The row as it was read: same key and no change committed since.
    const QString match = QStringLiteral(" WHERE RDB$DB_KEY = ? AND RDB$RECORD_VERSION = ?");

    auto bindIdentity = [&](Statement &st, int first, const RowIdentity &id) {
        st.bindRaw(first, id.key);
        st.bindText(first + 1, QByteArray::number(id.version));
    };
    auto bindValue = [&](Statement &st, int p, int field, const Slot &s) {
        if (s.flags & kNull)
            st.bindNull(p);
        else if (isBlob(fields[field]))
            st.bindBlob(p, QByteArray(s.data, s.size));
        else
            st.bindText(p, QByteArray(s.data, s.size));
    };

    d->connection->open();
    Transaction tr(*d->connection);
    // New identities of the rows written, taken once the whole log is in.
    std::vector<std::pair<int, QByteArray>> refreshed;
    try {
        for (const QByteArray &identity : d->deleted) {
            Statement st(tr, QStringLiteral("DELETE FROM %1").arg(table) + match);
            bindIdentity(st, 0, identityOfSlot(identity.constData(), static_cast<int>(identity.size())));
            st.execute();
            if (st.affectedRows() != 1)
                throw rowConflict();
        }
        for (int r = 0; r < d->rowCount(); ++r) {
            CachedRow &row = d->rows()[r];
            const RowStatus status = statusOf(row);
            if (status == RowStatus::Modified) {
                const char *was = row.own->original.constData();
                QStringList sets;
                std::vector<int> changed;
                for (int i = 0; i < n; ++i) {
                    const Slot now = slotOf(row.data, i + 1, slotTotal);
                    const Slot before = slotOf(was, i + 1, slotTotal);
                    if (now.flags & kUnloaded)
                        continue;
                    if (now.flags != before.flags || now.size != before.size
                        || std::memcmp(now.data, before.data, now.size) != 0) {
                        sets << names[i] + QStringLiteral(" = ?");
                        changed.push_back(i);
                    }
                }
                if (changed.empty())
                    continue;
                Statement st(tr, QStringLiteral("UPDATE %1 SET %2").arg(table, sets.join(QStringLiteral(", ")))
                                     + match + QStringLiteral(" RETURNING RDB$RECORD_VERSION"));
                int p = 0;
                for (int i : changed)
                    bindValue(st, p++, i, slotOf(row.data, i + 1, slotTotal));
                const RowIdentity id = identityOf(was, slotTotal);
                bindIdentity(st, p, id);
                st.execute();
                if (!st.fetch() || st.affectedRows() != 1)
                    throw rowConflict();
                refreshed.emplace_back(r, replaceSlot(row.data, slotTotal, 0, packIdentity(st.intValue(0), id.key), 0));
            } else if (status == RowStatus::Inserted) {
                QStringList cols;
                std::vector<int> given;
                for (int i = 0; i < n; ++i) {
                    if (!(slotOf(row.data, i + 1, slotTotal).flags & kNull)) {
                        cols << names[i];
                        given.push_back(i);
                    }
                }
                QString returning = QStringLiteral(" RETURNING RDB$RECORD_VERSION, RDB$DB_KEY");
                for (int i : plain)
                    returning += QStringLiteral(", ") + names[i];
                QString sql = cols.isEmpty()
                    ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, cols.join(QLatin1Char(',')),
                               QStringList(cols.size(), QStringLiteral("?")).join(QLatin1Char(',')));
                Statement st(tr, sql + returning);
                int p = 0;
                for (int i : given)
                    bindValue(st, p++, i, slotOf(row.data, i + 1, slotTotal));
                st.execute();
                if (!st.fetch())
                    throw rowConflict();
                // Take the identity and the values the database filled in (defaults).
                RowBuilder b(slotTotal);
                const QByteArray identity = packIdentity(st.intValue(0), st.value(1));
                b.add(identity.constData(), identity.size(), 0);
                int col = 2;
                for (int i = 0; i < n; ++i) {
                    if (isBlob(fields[i])) {
                        const Slot s = slotOf(row.data, i + 1, slotTotal);
                        b.add(s.data, s.size, s.flags);
                    } else {
                        if (st.isNull(col)) {
                            b.endValue(kNull);
                        } else {
                            st.appendValue(col, b.payload);
                            b.endValue(0);
                        }
                        ++col;
                    }
                }
                refreshed.emplace_back(r, b.build());
            }
        }
        tr.commit();
    } catch (const DatabaseError &e) {
        // A concurrent change the engine caught is the same conflict to the user.
        if (e.isConflict() && e.engineCode() != EngineCode::None)
            throw rowConflict(&e);
        throw;
    }

    for (auto &[r, data] : refreshed)
        setOwnedData(d->rows()[r], std::move(data));
    for (CachedRow &row : d->rows()) {
        if (row.own) {
            row.own->status = RowStatus::Unchanged;
            row.own->original.clear();
        }
    }
    d->deleted.clear();
    emit dataSetChanged();
    return 0;
}

// ------------------------------------------------------------------ Field

QString Field::FieldName() const { return m_dataSet->FieldDefs()[m_index].name; }
FieldType Field::DataType() const { return m_dataSet->FieldDefs()[m_index].type; }
int Field::Size() const { return m_dataSet->FieldDefs()[m_index].size; }
bool Field::IsBlob() const { return isBlob(m_dataSet->FieldDefs()[m_index]); }
bool Field::IsNull() const { return m_dataSet->fieldIsNull(m_index); }
QString Field::AsString() const { return QString::fromUtf8(m_dataSet->fieldBytes(m_index)); }
void Field::SetAsString(const QString &value) const { m_dataSet->setFieldBytes(m_index, value.toUtf8(), false); }
QByteArray Field::AsBytes() const { return m_dataSet->fieldBytes(m_index); }
void Field::SetAsBytes(const QByteArray &value) const { m_dataSet->setFieldBytes(m_index, value, value.isEmpty()); }
void Field::Clear() const { m_dataSet->setFieldBytes(m_index, {}, true); }

// ------------------------------------------------------------------ DataSource

void DataSource::setDataSet(ClientDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    m_dataSet = dataSet;
    emit dataSetReplaced();
}

} // namespace platform
