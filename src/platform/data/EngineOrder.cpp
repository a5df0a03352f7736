#include "platform/data/CachePrivate.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace platform {
namespace rowcache {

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

namespace {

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

// Equal values in the order of their rows: the order is total, and a sort
// by it keeps equal values as they stood.
inline bool keyLess(const SortKey &a, const SortKey &b)
{
    for (int i = 0; i < SortKey::kHeadWords; ++i)
        if (a.head[i] != b.head[i])
            return a.head[i] < b.head[i];
    if (const int c = comparePadded(a.tail, static_cast<int>(a.tailSize), b.tail, static_cast<int>(b.tailSize)))
        return c < 0;
    return a.row < b.row;
}

} // namespace

// Built into step() whatever the compiler would choose: they run once per
// key, in its loops.

Q_ALWAYS_INLINE void Sorter::addKey(size_t r)
{
    const Slot s = slotOf(m_store.rows[r].data, m_field + 1, m_store.slotCount);
    if (s.flags & kNull) {
        m_nulls.push_back(static_cast<quint32>(r));
        return;
    }
    constexpr int headBytes = SortKey::kHeadWords * 8;
    unsigned char head[headBytes];
    std::memset(head, ' ', sizeof head);
    std::memcpy(head, s.data, std::min(s.size, headBytes));
    SortKey &k = m_keys.emplace_back();
    for (int i = 0; i < SortKey::kHeadWords; ++i)
        k.head[i] = qFromBigEndian<quint64>(head + 8 * i);
    const int tail = std::max(0, s.size - headBytes);
    k.tail = s.data + (s.size - tail);
    k.tailSize = static_cast<quint32>(tail);
    k.row = static_cast<quint32>(r);
}

Q_ALWAYS_INLINE void Sorter::mergeSome()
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

bool Sorter::step(Budget &budget)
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
            // After an earlier sort the rows lie scattered in memory: each
            // one is asked for a few keys ahead, so that the misses overlap.
            const size_t end = std::min(n, m_next + kPiece);
            for (; m_next < end; ++m_next) {
                if (m_next + kAhead < n)
                    __builtin_prefetch(m_store.rows[m_next + kAhead].data);
                addKey(m_next);
            }
            if (m_next == n) {
                m_phase = Phase::Runs;
                m_next = 0;
            }
            break;
        }
        case Phase::Runs: {
            const size_t end = std::min(m_keys.size(), m_next + kRun);
            // Equal values are ordered by their rows: no stable sort (and
            // its buffer) is needed.
            std::sort(m_keys.begin() + m_next, m_keys.begin() + end, keyLess);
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
                const size_t ahead = m_next + kAhead;
                if (ahead >= m_nulls.size() && ahead < n)
                    __builtin_prefetch(&m_store.rows[m_keys[ahead - m_nulls.size()].row]);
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

long long Sorter::done() const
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

long long Sorter::total() const
{
    size_t passes = 0;
    for (size_t w = kRun; w < m_store.rows.size(); w *= 2)
        ++passes;
    return static_cast<long long>(m_store.rows.size() * (3 + passes));
}

void Reorder::readAgain(Connection &connection, long long rowsNow)
{
    expected = rowsNow;
    fresh = std::make_unique<RowStore>();
    reload = std::make_unique<Loader>(connection, keyedRead(connection, table, QString(), {}), *fresh);
    stage = Stage::Reload;
}

} // namespace rowcache

// ------------------------------------------------------------------ a new order between events

using namespace rowcache;

void ClientDataSet::Impl::stepReorder(Budget &budget)
{
    Reorder &r = *reorder;
    switch (r.stage) {
    case Reorder::Stage::Check:
        if (!r.check) {
            r.check = std::make_unique<FreshnessCheck>(*connection, *cache, r.table);
            if (!r.check->decided()) {
                // A pass over the table: the rows read are sorted and shown
                // meanwhile.
                r.stage = Reorder::Stage::Sort;
                return;
            }
        }
        if (!r.check->step(budget))
            return;
        if (r.check->fresh())
            r.stage = Reorder::Stage::Sort;
        else
            r.readAgain(*connection, r.check->counted());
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
        if (!r.sorter->step(budget))
            return;
        if (r.check && !r.fresh) {
            showOrder();
            return;
        }
        applyOrder();
        return;
    }
    }
}

// The rows read, in their new order, on show while the check goes on.
void ClientDataSet::Impl::showOrder()
{
    Reorder &r = *reorder;
    r.sorter->takeSorted(cache->rows);
    cache->wholeTable = true;
    cache->tableOrder = false;
    std::unique_ptr<FreshnessCheck> check = std::move(r.check);
    const QString table = r.table;
    const QString field = r.sortField;
    reorder.reset();
    rowsReplaced();
    startRecheck(std::move(check), WaitProgress::Work::Sorting, [this, table, field](long long rowsNow) {
        reorder = std::make_unique<Reorder>();
        reorder->table = table;
        reorder->sortField = field;
        reorder->readAgain(*connection, rowsNow);
    });
}

void ClientDataSet::Impl::applyOrder()
{
    Reorder &r = *reorder;
    RowStore &target = r.fresh ? *r.fresh : *cache;
    if (r.sorter)
        r.sorter->takeSorted(target.rows);
    const QByteArray keep = keptRecord();
    if (r.fresh)
        cache = std::move(r.fresh);
    reorder.reset();
    cache->wholeTable = true;
    cache->tableOrder = false;
    rowsReplaced(keep);
}

} // namespace platform
