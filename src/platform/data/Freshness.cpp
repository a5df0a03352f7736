#include "platform/data/CachePrivate.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace rowcache {

// ------------------------------------------------------------------ unchanged since read?

namespace {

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

} // namespace

// The store's rows are the table as its reading's snapshot saw it. Let A be
// the store's firstUnseen number: every change that snapshot did not see was
// committed by a transaction numbered A or higher (one running as it began,
// or begun later), and a record's version is the number of the transaction
// that wrote it. So every record version in the table now that the store
// lacks has a version of at least A. If the table's records with versions of
// at least A are exactly the store's rows with such versions, everything the
// table holds is in the store; if the table also holds as many records as
// the store, the two are the same. One pass over the table gives both: a
// block of the engine's procedural language counts every record and returns
// the identities from A up, with a count every few thousand records so that
// the pass can be sliced. The pass reads a snapshot of its own, so its count
// and its identities are the table at one moment, however long it lasts.
//
// Often nobody could have written at all: when no transaction but the
// reading's own was running as its snapshot began (A is then the reading's
// own number), nothing was missing from it; when every transaction begun on
// the database since is one of this connection's read-only ones (the probes
// and snapshots of later readings among them), no change can have been
// committed since either. The transaction numbers tell this at once.
FreshnessCheck::FreshnessCheck(Connection &connection, const RowStore &store, const QString &table)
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
    m_store = &store;
    m_from = from;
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

// The store's identities from the check's first number up. Only their set
// counts: the rows may be put in another order meanwhile, not changed.
bool FreshnessCheck::collect(Budget &budget)
{
    const RowIndex &rows = m_store->rows;
    const size_t n = static_cast<size_t>(m_cachedCount);
    while (m_collected < n) {
        const size_t end = std::min(n, m_collected + kPiece);
        for (; m_collected < end; ++m_collected) {
            if (m_collected + kAhead < end)
                __builtin_prefetch(rows[m_collected + kAhead].data);
            const Slot s = slotOf(rows[m_collected].data, 0, m_store->slotCount);
            if (s.size != kVersionBytes + 8) {
                // Not a table's DB key: read again.
                m_cursor.reset();
                m_decided = true;
                return true;
            }
            qint64 version;
            std::memcpy(&version, s.data, kVersionBytes);
            if (version >= m_from) {
                quint64 key;
                std::memcpy(&key, s.data + kVersionBytes, sizeof key);
                m_cached.emplace_back(key, version);
            }
        }
        budget.countRow();
        if (budget.over())
            return false;
    }
    return true;
}

bool FreshnessCheck::step(Budget &budget)
{
    if (m_decided)
        return true;
    if (!collect(budget) || m_decided)
        return m_decided;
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

} // namespace rowcache
} // namespace platform
