#include "platform/data/CachePrivate.h"

#include <cstring>

namespace platform {

using namespace rowcache;

RowWriteError::RowWriteError(const DatabaseError &cause, int row, Action action)
    : DatabaseError(cause.message(), cause.sqlCode(), cause.engineCodes(), cause.kind()), m_row(row), m_action(action)
{
}

namespace {

DatabaseError rowConflict(const DatabaseError *cause = nullptr)
{
    return DatabaseError(QStringLiteral("The record was changed or deleted by another user. Nothing was saved."),
                         cause ? cause->sqlCode() : 0, cause ? cause->engineCodes() : std::vector<long>{},
                         ErrorKind::Conflict);
}

// A concurrent change the engine caught is the same conflict to the user.
bool engineConflict(const DatabaseError &e) { return e.isConflict() && e.engineCode() != EngineCode::None; }

// Runs one row's step of a write-back; a refusal names the row.
template<typename Step>
auto writingRow(int row, RowWriteError::Action action, Step step)
{
    try {
        return step();
    } catch (const DatabaseError &e) {
        throw RowWriteError(engineConflict(e) ? rowConflict(&e) : e, row, action);
    }
}

// The statements of one write-back, a row at a time, in its transaction.
class WriteBack {
public:
    WriteBack(Transaction &tr, const RowStore &cache)
        : m_tr(tr),
          m_fields(cache.fields),
          m_table(cache.table),
          m_n(static_cast<int>(cache.fields.size())),
          m_slotTotal(cache.slotCount)
    {
        for (int i = 0; i < m_n; ++i) {
            m_names << Connection::quoteIfNeeded(m_fields[i].name);
            if (!isBlob(m_fields[i]))
                m_plain.push_back(i);
        }
    }

    // A row deleted here, by its identity as read.
    void deleteRow(const QByteArray &identity)
    {
        Statement st(m_tr, QStringLiteral("DELETE FROM %1").arg(m_table) + m_match);
        bindIdentity(st, 0, identityOfSlot(identity.constData(), static_cast<int>(identity.size())));
        st.execute();
        if (st.affectedRows() != 1)
            throw rowConflict();
    }

    // The values changed here; the row with its new identity, or nothing
    // when no value differs from the row as read.
    std::optional<QByteArray> updateRow(const CachedRow &row)
    {
        const char *was = row.own->original.constData();
        QStringList sets;
        std::vector<int> changed;
        for (int i = 0; i < m_n; ++i) {
            const Slot now = slotOf(row.data, i + 1, m_slotTotal);
            const Slot before = slotOf(was, i + 1, m_slotTotal);
            if (now.flags & kUnloaded)
                continue;
            if (now.flags != before.flags || now.size != before.size
                || std::memcmp(now.data, before.data, now.size) != 0) {
                sets << m_names[i] + QStringLiteral(" = ?");
                changed.push_back(i);
            }
        }
        if (changed.empty())
            return std::nullopt;
        Statement st(m_tr,
                     QStringLiteral("UPDATE %1 SET %2").arg(m_table, sets.join(QStringLiteral(", "))) + m_match
                         + QStringLiteral(" RETURNING RDB$RECORD_VERSION"));
        int p = 0;
        for (int i : changed)
            bindValue(st, p++, i, slotOf(row.data, i + 1, m_slotTotal));
        const RowIdentity id = identityOf(was, m_slotTotal);
        bindIdentity(st, p, id);
        st.execute();
        if (!st.fetch() || st.affectedRows() != 1)
            throw rowConflict();
        return replaceSlot(row.data, m_slotTotal, 0, packIdentity(st.intValue(0), id.key), 0);
    }

    // A row appended here; the row as the database now holds it.
    QByteArray insertRow(const CachedRow &row)
    {
        QStringList cols;
        std::vector<int> given;
        for (int i = 0; i < m_n; ++i) {
            if (!(slotOf(row.data, i + 1, m_slotTotal).flags & kNull)) {
                cols << m_names[i];
                given.push_back(i);
            }
        }
        QString returning = QStringLiteral(" RETURNING RDB$RECORD_VERSION, RDB$DB_KEY");
        for (int i : m_plain)
            returning += QStringLiteral(", ") + m_names[i];
        QString sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table)
                                     : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                           .arg(m_table, cols.join(QLatin1Char(',')),
                                                QStringList(cols.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        Statement st(m_tr, sql + returning);
        int p = 0;
        for (int i : given)
            bindValue(st, p++, i, slotOf(row.data, i + 1, m_slotTotal));
        st.execute();
        if (!st.fetch())
            throw rowConflict();
        // Take the identity and the values the database filled in (defaults).
        RowBuilder b(m_slotTotal);
        const QByteArray identity = packIdentity(st.intValue(0), st.value(1));
        b.add(identity.constData(), identity.size(), 0);
        int col = 2;
        for (int i = 0; i < m_n; ++i) {
            if (isBlob(m_fields[i])) {
                const Slot s = slotOf(row.data, i + 1, m_slotTotal);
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
        return b.build();
    }

private:
    void bindIdentity(Statement &st, int first, const RowIdentity &id) const
    {
        st.bindRaw(first, id.key);
        st.bindText(first + 1, QByteArray::number(id.version));
    }
    void bindValue(Statement &st, int p, int field, const Slot &s) const
    {
        if (s.flags & kNull)
            st.bindNull(p);
        else if (isBlob(m_fields[field]))
            st.bindBlob(p, QByteArray(s.data, s.size));
        else
            st.bindText(p, QByteArray(s.data, s.size));
    }

    Transaction &m_tr;
    const std::vector<FieldInfo> &m_fields;
    const QString &m_table;
    const int m_n;
    const int m_slotTotal;
    QStringList m_names;
    std::vector<int> m_plain; // non-BLOB fields, read back after an insert
    // The row as it was read: same key and no change committed since.
    const QString m_match = QStringLiteral(" WHERE RDB$DB_KEY = ? AND RDB$RECORD_VERSION = ?");
};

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

    d->connection->open();
    Transaction tr(*d->connection);
    WriteBack write(tr, *d->cache);
    // New identities of the rows written, taken once the whole log is in.
    std::vector<std::pair<int, QByteArray>> refreshed;
    for (const QByteArray &identity : d->deleted)
        writingRow(-1, RowWriteError::Action::Delete, [&] { write.deleteRow(identity); });
    for (int r = 0; r < d->rowCount(); ++r) {
        const CachedRow &row = d->rows()[r];
        const RowStatus status = statusOf(row);
        if (status == RowStatus::Modified) {
            if (auto data = writingRow(r, RowWriteError::Action::Update, [&] { return write.updateRow(row); }))
                refreshed.emplace_back(r, std::move(*data));
        } else if (status == RowStatus::Inserted) {
            refreshed.emplace_back(r,
                                   writingRow(r, RowWriteError::Action::Insert, [&] { return write.insertRow(row); }));
        }
    }
    try {
        tr.commit();
    } catch (const DatabaseError &e) {
        if (engineConflict(e))
            throw rowConflict(&e);
        throw;
    }

    for (auto &[r, data] : refreshed) {
        // A row added goes where the table finds room for it, not last.
        if (statusOf(d->rows()[r]) == RowStatus::Inserted)
            d->cache->tableOrder = false;
        setOwnedData(d->rows()[r], std::move(data));
    }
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

} // namespace platform
