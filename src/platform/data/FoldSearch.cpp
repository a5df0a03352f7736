#include "platform/data/CachePrivate.h"
#include "platform/text/Fold.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace platform {
namespace rowcache {

// ------------------------------------------------------------------ searching folded texts

namespace {

// The bytes of a row's values, its identity left out.
qint64 valueBytesOf(const char *row, int slotCount)
{
    return static_cast<qint64>((endOf(row, slotCount - 1) & kOffsetMask) - (endOf(row, 0) & kOffsetMask));
}

bool contains(std::string_view text, const std::string &value)
{
    return value.empty() || ::memmem(text.data(), text.size(), value.data(), value.size()) != nullptr;
}

} // namespace

FoldColumn::~FoldColumn()
{
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        if (m_sizes[i] == BlockPool::kBlockSize)
            BlockPool::instance().give(m_blocks[i]);
        else
            delete[] m_blocks[i];
    }
}

bool FoldColumn::add(std::string_view folded)
{
    constexpr quint32 kOffset = BlockPool::kBlockSize - 1;
    quint32 at = used();
    const size_t block = at >> kShift;
    if (block >= m_blocks.size() || (at & kOffset) + folded.size() > m_sizes[block]) {
        // A new block; its position has to stay clear of kSame.
        const size_t next = m_blocks.size();
        if (folded.size() > BlockPool::kBlockSize || ((next + 1) << kShift) >= kSame)
            return false;
        const size_t size =
            std::max(std::min(kFirstBlock << std::min<size_t>(next, 8), BlockPool::kBlockSize), folded.size());
        m_blocks.push_back(size == BlockPool::kBlockSize ? static_cast<char *>(BlockPool::instance().take())
                                                         : new char[size]);
        m_sizes.push_back(size);
        m_bytes += static_cast<qint64>(size);
        at = static_cast<quint32>(next << kShift);
    }
    std::memcpy(m_blocks[at >> kShift] + (at & kOffset), folded.data(), folded.size());
    m_ends.push_back(at + static_cast<quint32>(folded.size()));
    return true;
}

std::string_view FoldColumn::text(size_t row) const
{
    const quint32 end = m_ends[row];
    const quint32 before = row == 0 ? 0 : m_ends[row - 1] & ~kSame;
    const quint32 block = (end - 1) >> kShift;
    const quint32 begin = std::max(before, block << kShift);
    return {m_blocks[block] + (begin - (block << kShift)), end - begin};
}

qint64 FoldBase::indexBytes() const
{
    qint64 n = 0;
    for (const auto &column : columns)
        if (column)
            n += column->bytes();
    return n;
}

std::vector<int> FoldSearch::fieldsOf(const std::vector<FieldInfo> &fields,
                                      const std::vector<FoldCondition> &conditions)
{
    std::vector<int> out;
    for (const FoldCondition &c : conditions) {
        const auto it =
            std::find_if(fields.begin(), fields.end(), [&](const FieldInfo &f) { return f.name == c.field; });
        if (it == fields.end())
            throw DatabaseError(QStringLiteral("Column unknown: %1.").arg(c.field));
        // Only their identities are read: their contents are not here to fold.
        if (isBlob(*it))
            throw DatabaseError(
                QStringLiteral("The column %1 holds BLOBs, which this search cannot read.").arg(c.field));
        out.push_back(static_cast<int>(it - fields.begin()));
    }
    return out;
}

std::shared_ptr<FoldBase> newFoldBase(Connection &connection, const QString &table)
{
    auto base = std::make_shared<FoldBase>();
    base->store = std::make_unique<RowStore>();
    base->rows = base->store.get();
    base->load = std::make_unique<Loader>(connection, keyedRead(connection, table, QString(), {}), *base->store);
    base->store->table = table;
    base->store->wholeTable = true;
    base->store->tableOrder = true;
    return base;
}

FoldSearch::FoldSearch(const QString &table, std::shared_ptr<FoldBase> base,
                       const std::vector<FoldCondition> &conditions, bool any, long long expected)
    : m_table(table), m_conditions(conditions), m_any(any), m_expected(expected)
{
    useBase(std::move(base));
}

// Searches this reading; the result, not on show yet, takes its fields.
void FoldSearch::useBase(std::shared_ptr<FoldBase> base)
{
    const RowStore &rows = *base->rows;
    const std::vector<int> fields = fieldsOf(rows.fields, m_conditions);
    base->columns.resize(rows.fields.size());
    std::vector<Term> terms;
    for (size_t i = 0; i < fields.size(); ++i) {
        const QByteArray value = m_conditions[i].value.toUtf8();
        std::string folded;
        AppendFolded({value.constData(), static_cast<size_t>(value.size())}, folded);
        std::unique_ptr<FoldColumn> &column = base->columns[fields[i]];
        if (!column) {
            column = std::make_unique<FoldColumn>();
            if (!base->load)
                column->reserve(rows.rows.size());
        }
        terms.push_back({fields[i], std::move(folded), column.get()});
    }
    auto result = std::make_unique<RowStore>();
    result->fields = rows.fields;
    result->slotCount = rows.slotCount;
    result->keyed = true;
    result->table = m_table;
    result->borrowed = base;
    m_terms = std::move(terms);
    m_base = std::move(base);
    m_result = std::move(result);
    m_target = m_result.get();
}

void FoldSearch::letGoOf(std::unique_ptr<RowStore> shown)
{
    if (shown.get() == m_base->rows)
        m_base->store = std::move(shown);
}

long long FoldSearch::expected() const
{
    if (m_expected >= 0)
        return m_expected;
    return m_base->load ? -1 : static_cast<long long>(m_base->rows->rows.size());
}

// A column not yet folded this far takes the row's folded text. One whose
// text would no longer fit its offsets is let go, and folded each time.
void FoldSearch::extendColumns(size_t row, const char *data)
{
    const int slotCount = m_base->rows->slotCount;
    for (Term &t : m_terms) {
        FoldColumn *c = t.column;
        if (!c || c->rows() != row)
            continue;
        const Slot s = slotOf(data, t.field + 1, slotCount);
        const FoldedEnd folded =
            s.flags & kNull ? FoldedEnd{0, false} : FoldInto({s.data, static_cast<size_t>(s.size)}, m_scratch, 0);
        if (!folded.changed) {
            c->addSame();
        } else if (!c->add({m_scratch.data(), folded.end})) {
            m_base->columns[t.field].reset();
            for (Term &u : m_terms)
                if (u.field == t.field)
                    u.column = nullptr;
        }
    }
}

void FoldSearch::prefetchValues(size_t row, const char *data) const
{
    const int slotCount = m_base->rows->slotCount;
    for (const Term &t : m_terms) {
        const FoldColumn *c = t.column;
        if (!c || c->rows() <= row || c->same(row))
            __builtin_prefetch(slotOf(data, t.field + 1, slotCount).data);
    }
}

bool FoldSearch::holds(const Term &term, size_t row, const char *data)
{
    // A folded text kept is all it takes: the row itself is not touched.
    const FoldColumn *c = term.column;
    if (c && !c->same(row))
        return contains(c->text(row), term.value);
    const Slot s = slotOf(data, term.field + 1, m_base->rows->slotCount);
    if (s.flags & kNull)
        return false;
    std::string_view text(s.data, static_cast<size_t>(s.size));
    if (!c) {
        const FoldedEnd folded = FoldInto(text, m_scratch, 0);
        if (folded.changed)
            text = std::string_view(m_scratch.data(), folded.end);
    }
    return contains(text, term.value);
}

// The folded texts kept take at most half of what the values of the
// reading take: columns this search does not use go first, then the
// largest of its own, which it then folds as it goes.
void FoldSearch::keepWithinMemory()
{
    FoldBase &b = *m_base;
    if (b.measured == 0)
        return;
    const qint64 values = b.valueBytes * static_cast<qint64>(b.rows->rows.size()) / static_cast<qint64>(b.measured);
    const qint64 limit = values / 2;
    qint64 used = b.indexBytes();
    auto searched = [&](size_t field) {
        return std::any_of(m_terms.begin(), m_terms.end(), [&](const Term &t) { return t.field == int(field); });
    };
    for (size_t f = 0; f < b.columns.size() && used > limit; ++f) {
        if (b.columns[f] && !searched(f)) {
            used -= b.columns[f]->bytes();
            b.columns[f].reset();
        }
    }
    while (used > limit) {
        size_t largest = b.columns.size();
        for (size_t f = 0; f < b.columns.size(); ++f)
            if (b.columns[f] && (largest == b.columns.size() || b.columns[f]->bytes() > b.columns[largest]->bytes()))
                largest = f;
        if (largest == b.columns.size())
            return;
        used -= b.columns[largest]->bytes();
        b.columns[largest].reset();
        for (Term &t : m_terms)
            if (t.field == int(largest))
                t.column = nullptr;
    }
}

bool FoldSearch::step(Budget &budget)
{
    FoldBase &base = *m_base;
    const RowStore &rows = *base.rows;
    for (;;) {
        const size_t n = rows.rows.size();
        while (m_next < n) {
            // The rows lie one after another but far apart: each is asked
            // for a few rows ahead, and the values it will be read for a
            // few rows after that, so that the misses overlap.
            if (m_next + 2 * kAhead < n)
                __builtin_prefetch(rows.rows[m_next + 2 * kAhead].data);
            if (m_next + kAhead < n)
                prefetchValues(m_next + kAhead, rows.rows[m_next + kAhead].data);
            const char *data = rows.rows[m_next].data;
            if (m_next == base.measured) {
                base.valueBytes += valueBytesOf(data, rows.slotCount);
                ++base.measured;
            }
            extendColumns(m_next, data);
            // Every condition, or any: the first that decides it.
            bool found = !m_any;
            for (const Term &t : m_terms) {
                if (holds(t, m_next, data) == m_any) {
                    found = m_any;
                    break;
                }
            }
            if (found)
                m_target->rows.push_back(CachedRow{data, nullptr});
            ++m_next;
            if ((m_next & 4095) == 0)
                keepWithinMemory();
            budget.countRow();
            if (budget.overAfterRow())
                return false;
        }
        keepWithinMemory();
        if (!base.load) {
            m_finished = true;
            return true;
        }
        if (!base.load->step(budget))
            return false;
        base.load.reset();
    }
}

} // namespace rowcache

// ------------------------------------------------------------------ ClientDataSet

using namespace rowcache;

void ClientDataSet::OpenFolded(const std::vector<FoldCondition> &conditions, bool any)
{
    SQLDataSet *source = providedDataSet();
    Connection *connection = providedConnection();
    const QString sql = source->selectText();
    const QString table = source->tableName();
    const auto match = table.isEmpty() ? QRegularExpressionMatch() : plainSelect().match(sql);
    if (!match.hasMatch() || !match.captured(2).trimmed().isEmpty() || !source->params().isEmpty())
        throw DatabaseError(QStringLiteral("A search of folded texts reads one whole table."));
    if (d->active && d->connection != connection)
        Close();
    connection->open();

    // What to search: the whole table on show, unchanged here and in its
    // own order; else the reading the last such search kept; else a new
    // reading. The ones read before are searched at once when nobody can
    // have written since; when that takes a pass over the table, the pass
    // runs after their result is on show, and should it find the table
    // changed, the table is read again and searched again.
    std::shared_ptr<FoldBase> base;
    RowStore &shown = *d->cache;
    if (d->active && d->state != DataSetState::Browse)
        Cancel();
    if (d->active && shown.table == table && shown.keyed && shown.tableOrder && ChangeCount() == 0) {
        base = std::make_shared<FoldBase>();
        base->rows = &shown;
    } else if (auto kept = d->foldBase.lock(); kept && d->active && kept->rows->table == table) {
        base = std::move(kept);
    }
    std::unique_ptr<FreshnessCheck> check;
    if (base && !base->load) {
        check = std::make_unique<FreshnessCheck>(*connection, *base->rows, table);
        if (check->decided()) {
            if (!check->fresh())
                base.reset();
            check.reset();
        }
    }
    if (!base)
        base = newFoldBase(*connection, table);
    // A refusal (a field the table lacks) leaves everything as it was.
    auto search = std::make_unique<FoldSearch>(table, base, conditions, any);

    d->reorder.reset();
    d->recheck.reset();
    d->fold = std::move(search);
    d->foldBase = base;
    if (check) {
        d->startRecheck(
            std::move(check), WaitProgress::Work::Searching, [this, table, conditions, any](long long rowsNow) {
                d->fold =
                    std::make_unique<FoldSearch>(table, newFoldBase(*d->connection, table), conditions, any, rowsNow);
            });
    }
    if (!d->active) {
        d->startShowing(connection);
        d->firstSlice(false);
        return;
    }
    if (!d->hook) {
        d->hook = connection->addBeforeClose([this] {
            try {
                d->settleAll();
            } catch (const DatabaseError &) {
                d->dropWork();
            }
        });
    }
    const RowStore *before = d->cache.get();
    try {
        Budget first = Budget::first();
        d->work(first);
    } catch (const DatabaseError &) {
        // The rows on show stay, the search given up; a result already on
        // show can no longer be told complete.
        if (d->cache.get() != before) {
            Close();
        } else {
            d->fold.reset();
            d->recheck.reset();
            d->endWorkIfIdle();
        }
        throw;
    }
    d->announce();
    d->endWorkIfIdle();
    d->schedule();
}

void ClientDataSet::Impl::showFoldResult()
{
    const QByteArray keep = keptRecord();
    std::unique_ptr<RowStore> shown = std::move(cache);
    cache = fold->takeResult();
    fold->letGoOf(std::move(shown));
    foldBase = fold->base(); // the table read again, it may be a new reading
    // The change log goes with the rows it was kept for, as on a new open.
    uncertain.clear();
    rowsReplaced(keep);
    if (recheck)
        recheck->shown = true;
}

qint64 ClientDataSet::FoldIndexBytes() const
{
    const auto base = d->foldBase.lock();
    return base ? base->indexBytes() : 0;
}

} // namespace platform
