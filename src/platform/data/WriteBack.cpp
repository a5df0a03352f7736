#include "platform/data/CachePrivate.h"

#include <cstring>

namespace platform {

using namespace rowcache;

// ------------------------------------------------------------------ write-back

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

} // namespace platform
