#include "platform/data/CachePrivate.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace platform {

using namespace rowcache;

RowWriteError::RowWriteError(const DatabaseError &cause, int row, Action action)
    : DatabaseError(cause.message(), cause.sqlCode(), cause.engineCodes(), cause.kind()), m_row(row), m_action(action)
{
}

std::vector<RowWriteError> RowWriteError::refusals() const
{
    if (m_all.empty())
        return {RowWriteError(*this, m_row, m_action)};
    return m_all;
}

namespace {

std::function<void(CommitStage, Connection &)> &commitHook()
{
    static std::function<void(CommitStage, Connection &)> hook;
    return hook;
}

DatabaseError rowConflict(const DatabaseError *cause = nullptr)
{
    return DatabaseError(QStringLiteral("The record was changed or deleted by another user. Nothing of it was saved."),
                         cause ? cause->sqlCode() : 0, cause ? cause->engineCodes() : std::vector<long>{},
                         ErrorKind::Conflict);
}

// A concurrent change the engine caught is the same conflict to the user.
bool engineConflict(const DatabaseError &e) { return e.isConflict() && e.engineCode() != EngineCode::None; }

// The statements of one write-back, a row at a time, in its transaction.
// A row's statements run inside a savepoint: a refusal takes back that row
// alone, and the transaction goes on with the next one. One transaction
// for the whole log, rather than one a row, makes a save one moment for
// everyone else's readings and leaves one commit whose end can go unheard.
class WriteBack {
public:
    WriteBack(Transaction &tr, const RowStore &cache, std::vector<long long> uncertain = {})
        : m_tr(tr),
          m_fields(cache.fields),
          m_table(cache.table),
          m_n(static_cast<int>(cache.fields.size())),
          m_slotTotal(cache.slotCount),
          m_uncertain(std::move(uncertain))
    {
        for (int i = 0; i < m_n; ++i) {
            m_names << Connection::quoteIfNeeded(m_fields[i].name);
            if (!isBlob(m_fields[i]))
                m_plain.push_back(i);
        }
        if (!m_uncertain.empty())
            findCommitted(cache);
    }

    // One row's change, all or nothing: the refusal it met, if any. A lost
    // attachment is no row's refusal and ends the whole write-back.
    std::optional<DatabaseError> row(const std::function<void()> &step)
    {
        if (!m_savepoint) {
            m_savepoint.emplace(m_tr, QStringLiteral("SAVEPOINT HOTARU_ROW"));
            m_undo.emplace(m_tr, QStringLiteral("ROLLBACK TO SAVEPOINT HOTARU_ROW"));
        }
        m_savepoint->execute();
        try {
            step();
            return std::nullopt;
        } catch (const DatabaseError &e) {
            if (e.isLost())
                throw;
            m_undo->execute();
            return engineConflict(e) ? rowConflict(&e) : e;
        }
    }

    // A row deleted here, by its identity as read. A row already gone is
    // what the delete asked for.
    void deleteRow(const QByteArray &identity)
    {
        const RowIdentity id = identityOfSlot(identity.constData(), static_cast<int>(identity.size()));
        Statement st(m_tr, QStringLiteral("DELETE FROM %1").arg(m_table) + match(id));
        bindIdentity(st, 0, id);
        st.execute();
        if (st.affectedRows() == 1 || !existsAt(id.key))
            return;
        throw rowConflict();
    }

    // The values changed here; the row with its new identity, or nothing
    // when no value differs from the row as read.
    std::optional<QByteArray> updateRow(const CachedRow &row)
    {
        const char *was = row.own->original.constData();
        std::vector<int> changed;
        for (int i = 0; i < m_n; ++i) {
            const Slot now = slotOf(row.data, i + 1, m_slotTotal);
            const Slot before = slotOf(was, i + 1, m_slotTotal);
            if (now.flags & kUnloaded)
                continue;
            if (now.flags != before.flags || now.size != before.size
                || std::memcmp(now.data, before.data, now.size) != 0)
                changed.push_back(i);
        }
        if (changed.empty())
            return std::nullopt;
        const RowIdentity id = identityOf(was, m_slotTotal);
        if (auto written = updateAt(row, changed, id))
            return written;
        if (auto held = holding(row, changed, id.key))
            return held;
        throw rowConflict();
    }

    // A row appended here; the row as the database now holds it.
    QByteArray insertRow(const CachedRow &row)
    {
        std::vector<int> given;
        for (int i = 0; i < m_n; ++i)
            if (!(slotOf(row.data, i + 1, m_slotTotal).flags & kNull))
                given.push_back(i);
        // Written before by a write-back whose commit went unheard? Then it
        // stands at the key it got, with that transaction's number, or its
        // values do; and if that write-back is known to have been committed
        // and the row is gone, another user deleted it since.
        const RowIdentity tried = identityOf(row.data, m_slotTotal);
        if (!tried.key.isEmpty()) {
            if (auto written = updateAt(row, given, tried))
                return *written;
            if (existsAt(tried.key)) {
                if (auto held = holding(row, given, tried.key))
                    return *held;
                throw rowConflict();
            }
            if (m_committed.count(tried.version))
                throw rowConflict();
        }

        QStringList cols;
        for (int i : given)
            cols << m_names[i];
        const QString sql = cols.isEmpty()
            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table)
            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(m_table, cols.join(QLatin1Char(',')),
                       QStringList(cols.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        Statement st(m_tr, sql + returning());
        int p = 0;
        for (int i : given)
            bindValue(st, p++, i, slotOf(row.data, i + 1, m_slotTotal));
        st.execute();
        if (!st.fetch())
            throw rowConflict();
        return fromDatabase(st, row.data);
    }

    // The row at a key as the database holds it now, its BLOBs to be read
    // when wanted; nothing when the key holds no row.
    std::optional<QByteArray> current(const QByteArray &key)
    {
        Statement st(
            m_tr, QStringLiteral("SELECT ") + columns() + QStringLiteral(" FROM %1 WHERE RDB$DB_KEY = ?").arg(m_table));
        st.bindRaw(0, key);
        st.execute();
        if (!st.fetch())
            return std::nullopt;
        const QByteArray data = fromDatabase(st, nullptr);
        st.closeCursor();
        return data;
    }

private:
    // The row as it was read, or as a write-back whose commit went unheard
    // left it: the same key, and one of those versions.
    QString match(const RowIdentity &id) const
    {
        return QStringLiteral(" WHERE RDB$DB_KEY = ? AND RDB$RECORD_VERSION IN (%1)")
            .arg(QStringList(static_cast<int>(versions(id).size()), QStringLiteral("?")).join(QLatin1Char(',')));
    }
    std::vector<long long> versions(const RowIdentity &id) const
    {
        std::vector<long long> all{id.version};
        for (long long v : m_uncertain)
            if (v != id.version)
                all.push_back(v);
        return all;
    }
    void bindIdentity(Statement &st, int first, const RowIdentity &id) const
    {
        st.bindRaw(first++, id.key);
        for (long long v : versions(id))
            st.bindText(first++, QByteArray::number(v));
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
    QString columns() const
    {
        QString list = QStringLiteral("RDB$RECORD_VERSION, RDB$DB_KEY");
        for (int i : m_plain)
            list += QStringLiteral(", ") + m_names[i];
        return list;
    }
    QString returning() const { return QStringLiteral(" RETURNING ") + columns(); }

    // The fields written here, at the row as read; the row as the database
    // holds it afterwards, or nothing when no row matched.
    std::optional<QByteArray> updateAt(const CachedRow &row, const std::vector<int> &fields, const RowIdentity &id)
    {
        QStringList sets;
        for (int i : fields)
            sets << m_names[i] + QStringLiteral(" = ?");
        const QString sql = sets.isEmpty()
            ? QStringLiteral("SELECT %1 FROM %2").arg(columns(), m_table) + match(id)
            : QStringLiteral("UPDATE %1 SET %2").arg(m_table, sets.join(QStringLiteral(", "))) + match(id)
                + returning();
        Statement st(m_tr, sql);
        int p = 0;
        for (int i : fields)
            bindValue(st, p++, i, slotOf(row.data, i + 1, m_slotTotal));
        bindIdentity(st, p, id);
        st.execute();
        // An UPDATE ... RETURNING gives one row of NULLs when none matched.
        if (!st.fetch() || (!sets.isEmpty() && st.affectedRows() != 1))
            return std::nullopt;
        // No one else wrote it since: every BLOB is as this row holds it.
        const QByteArray data = fromDatabase(st, row.data);
        st.closeCursor();
        return data;
    }

    // The row at the key, when it already holds exactly these values of
    // ours: as the database holds it.
    std::optional<QByteArray> holding(const CachedRow &row, const std::vector<int> &fields, const QByteArray &key)
    {
        QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE RDB$DB_KEY = ?").arg(columns(), m_table);
        for (int i : fields)
            sql += QStringLiteral(" AND %1 IS NOT DISTINCT FROM ?").arg(m_names[i]);
        Statement st(m_tr, sql);
        st.bindRaw(0, key);
        int p = 1;
        for (int i : fields)
            bindValue(st, p++, i, slotOf(row.data, i + 1, m_slotTotal));
        st.execute();
        if (!st.fetch())
            return std::nullopt;
        const QByteArray data = fromDatabase(st, row.data, &fields);
        st.closeCursor();
        return data;
    }

    bool existsAt(const QByteArray &key)
    {
        Statement st(m_tr, QStringLiteral("SELECT 1 FROM %1 WHERE RDB$DB_KEY = ?").arg(m_table));
        st.bindRaw(0, key);
        st.execute();
        const bool found = st.fetch();
        st.closeCursor();
        return found;
    }

    // A row from a statement that returned columns(): its identity and
    // plain values. BLOBs come from `mine`, all of them or only those in
    // `kept`; the others are to be read when wanted.
    QByteArray fromDatabase(const Statement &st, const char *mine, const std::vector<int> *kept = nullptr) const
    {
        RowBuilder b(m_slotTotal);
        const QByteArray identity = packIdentity(st.intValue(0), st.value(1));
        b.add(identity.constData(), static_cast<int>(identity.size()), 0);
        int col = 2;
        for (int i = 0; i < m_n; ++i) {
            if (isBlob(m_fields[i])) {
                if (mine && (!kept || std::find(kept->begin(), kept->end(), i) != kept->end())) {
                    const Slot s = slotOf(mine, i + 1, m_slotTotal);
                    b.add(s.data, s.size, s.flags);
                } else {
                    b.endValue(kUnknown);
                }
            } else if (st.isNull(col++)) {
                b.endValue(kNull);
            } else {
                st.appendValue(col - 1, b.payload);
                b.endValue(0);
            }
        }
        return b.build();
    }

    // Which unheard commits did happen: a row they wrote still carries
    // their number. (One that carries it no longer was changed since.)
    void findCommitted(const RowStore &cache)
    {
        Statement st(m_tr, QStringLiteral("SELECT RDB$RECORD_VERSION FROM %1 WHERE RDB$DB_KEY = ?").arg(m_table));
        for (const CachedRow &row : cache.rows) {
            const RowStatus status = statusOf(row);
            const char *asRead = status == RowStatus::Modified ? row.own->original.constData() : row.data;
            if (status != RowStatus::Modified && status != RowStatus::Inserted)
                continue;
            const RowIdentity id = identityOf(asRead, m_slotTotal);
            if (id.key.isEmpty())
                continue;
            st.bindRaw(0, id.key);
            st.execute();
            if (st.fetch()) {
                const long long version = st.intValue(0);
                if (std::find(m_uncertain.begin(), m_uncertain.end(), version) != m_uncertain.end())
                    m_committed.insert(version);
            }
            st.closeCursor();
        }
    }

    Transaction &m_tr;
    const std::vector<FieldInfo> &m_fields;
    const QString &m_table;
    const int m_n;
    const int m_slotTotal;
    const std::vector<long long> m_uncertain;
    std::set<long long> m_committed;
    std::optional<Statement> m_savepoint;
    std::optional<Statement> m_undo;
    QStringList m_names;
    std::vector<int> m_plain; // non-BLOB fields, read back after a write
};

// Where refused deletes go back on show. The entries were taken off in
// order, each at its place then; going back from the last, a refused one
// is put back at its place, and one that stays off moves the places of the
// earlier ones behind it up by one.
template<typename Entry, typename Restore>
void putBack(std::vector<Entry> gone, const std::vector<bool> &refused, Restore restore)
{
    for (size_t k = gone.size(); k-- > 0;) {
        if (k < refused.size() && refused[k]) {
            restore(k, gone[k].position);
            continue;
        }
        for (size_t j = 0; j < k; ++j)
            if (gone[j].position > gone[k].position)
                --gone[j].position;
    }
}

} // namespace

void SetWriteBackCommitHook(std::function<void(CommitStage, Connection &)> hook) { commitHook() = std::move(hook); }

int ClientDataSet::ApplyUpdates(int maxErrors)
{
    requireActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        Post();
    if (ChangeCount() == 0)
        return 0;
    d->settleAll(); // written back as a whole result
    if (!d->cache->keyed)
        throw DatabaseError(QStringLiteral("These rows cannot be written back: the query does not read one table."));

    Connection &connection = *d->connection;
    connection.open();
    Transaction tr(connection);
    const long long number = tr.number();
    WriteBack write(tr, *d->cache, d->uncertain);

    struct Refusal {
        DatabaseError error;
        RowWriteError::Action action;
        int row;     // on show; -1 for a delete not on show
        size_t gone; // the entry of a delete not on show
    };
    std::vector<Refusal> refusals;
    auto tooMany = [&] { return maxErrors >= 0 && refusals.size() > static_cast<size_t>(maxErrors); };
    std::vector<bool> goneRefused(d->deleted.size(), false);
    std::vector<std::pair<int, QByteArray>> written; // rows on show with their new bytes
    std::vector<int> deletedOnShow;                  // refused deletes tried again, and written now

    for (size_t k = 0; k < d->deleted.size() && !tooMany(); ++k) {
        const QByteArray &identity = d->deleted[k].identity;
        if (identity.isEmpty())
            continue;
        if (auto refusal = write.row([&] { write.deleteRow(identity); })) {
            goneRefused[k] = true;
            refusals.push_back({*refusal, RowWriteError::Action::Delete, -1, k});
        }
    }
    for (int r = 0; r < d->rowCount() && !tooMany(); ++r) {
        const CachedRow &row = d->rows()[r];
        switch (statusOf(row)) {
        case RowStatus::Unchanged:
            break;
        case RowStatus::Deleted: {
            const Slot id = slotOf(row.own->original.constData(), 0, d->slotCount());
            if (auto refusal = write.row([&] { write.deleteRow(QByteArray(id.data, id.size)); }))
                refusals.push_back({*refusal, RowWriteError::Action::Delete, r, 0});
            else
                deletedOnShow.push_back(r);
            break;
        }
        case RowStatus::Modified: {
            std::optional<QByteArray> data;
            if (auto refusal = write.row([&] { data = write.updateRow(row); }))
                refusals.push_back({*refusal, RowWriteError::Action::Update, r, 0});
            else
                written.emplace_back(r, data ? std::move(*data) : QByteArray());
            break;
        }
        case RowStatus::Inserted: {
            QByteArray data;
            if (auto refusal = write.row([&] { data = write.insertRow(row); }))
                refusals.push_back({*refusal, RowWriteError::Action::Insert, r, 0});
            else
                written.emplace_back(r, std::move(data));
            break;
        }
        }
    }

    auto rowErrors = [&] {
        std::vector<RowWriteError> all;
        for (const Refusal &f : refusals)
            all.emplace_back(f.error, f.row, f.action);
        RowWriteError first = all.front();
        first.setRefusals(std::move(all));
        return first;
    };
    if (tooMany()) {
        // Nothing is written; the log stays as it was.
        tr.rollback();
        throw rowErrors();
    }

    try {
        if (commitHook())
            commitHook()(CommitStage::Before, connection);
        tr.commit();
        if (commitHook())
            commitHook()(CommitStage::After, connection);
    } catch (const DatabaseError &e) {
        if (e.isLost()) {
            // Written or not: the next write-back looks. Appended rows keep
            // the key they got, under this transaction's number.
            d->uncertain.push_back(number);
            for (const auto &[r, data] : written) {
                CachedRow &row = d->rows()[r];
                if (statusOf(row) != RowStatus::Inserted)
                    continue;
                const Slot id = slotOf(data.constData(), 0, d->slotCount());
                const RowIdentity got = identityOfSlot(id.data, id.size);
                setOwnedData(row, replaceSlot(row.data, d->slotCount(), 0, packIdentity(number, got.key), 0));
            }
        }
        if (engineConflict(e))
            throw rowConflict(&e);
        throw;
    }
    d->uncertain.clear();

    // The rows written take their new identity and leave the log.
    for (auto &[r, data] : written) {
        CachedRow &row = d->rows()[r];
        // A row added goes where the table finds room for it, not last.
        if (statusOf(row) == RowStatus::Inserted)
            d->cache->tableOrder = false;
        if (!data.isEmpty())
            setOwnedData(row, std::move(data));
        row.own->status = RowStatus::Unchanged;
        row.own->original.clear();
    }
    // Refused rows are told by where they stand once the rows are in place:
    // tagged by their own part, which does not move.
    std::vector<OwnedRow *> refusedRows(refusals.size(), nullptr);
    for (size_t i = 0; i < refusals.size(); ++i)
        if (refusals[i].row >= 0)
            refusedRows[i] = d->rows()[refusals[i].row].own;
    // Deletes written for rows on show take them off; they went last.
    std::vector<Impl::DeletedRow> gone = d->deleted;
    for (auto it = deletedOnShow.rbegin(); it != deletedOnShow.rend(); ++it) {
        d->eraseAt(*it);
        gone.push_back({{}, {}, {}, *it});
    }
    std::vector<OwnedRow *> goneRows(gone.size(), nullptr);
    putBack(gone, goneRefused, [&](size_t k, int position) {
        auto *own = new OwnedRow{gone[k].shown, gone[k].asRead, RowStatus::Deleted};
        d->insertAt(std::clamp(position, 0, d->rowCount()), CachedRow{own->data.constData(), own});
        goneRows[k] = own;
    });
    d->deleted.clear();
    d->keepCursorInRows();
    emit dataSetChanged();
    emit scrolled();
    if (refusals.empty())
        return 0;

    std::vector<std::pair<int, size_t>> placed; // row on show, refusal
    for (size_t i = 0; i < refusals.size(); ++i) {
        OwnedRow *own = refusals[i].row >= 0 ? refusedRows[i] : goneRows[refusals[i].gone];
        for (int r = 0; r < d->rowCount(); ++r) {
            if (d->rows()[r].own == own) {
                placed.emplace_back(r, i);
                break;
            }
        }
    }
    std::sort(placed.begin(), placed.end());
    std::vector<RowWriteError> all;
    for (const auto &[r, i] : placed)
        all.emplace_back(refusals[i].error, r, refusals[i].action);
    RowWriteError first = all.front();
    first.setRefusals(std::move(all));
    throw first;
}

void ClientDataSet::RefreshRecords(const std::vector<int> &rows)
{
    requireActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        Cancel();
    if (!d->cache->keyed)
        throw DatabaseError(QStringLiteral("These rows cannot be read again: the query does not read one table."));
    std::vector<int> order(rows);
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());

    d->connection->open();
    Transaction tr(*d->connection, true);
    WriteBack read(tr, *d->cache);
    std::vector<std::pair<int, std::optional<QByteArray>>> now;
    for (int r : order) {
        if (r < 0 || r >= d->rowCount())
            continue;
        const CachedRow &row = d->rows()[r];
        const RowStatus status = statusOf(row);
        const char *asRead =
            status == RowStatus::Modified || status == RowStatus::Deleted ? row.own->original.constData() : row.data;
        const RowIdentity id = identityOf(asRead, d->slotCount());
        now.emplace_back(r, id.key.isEmpty() ? std::nullopt : read.current(id.key));
    }
    tr.commit();

    for (auto it = now.rbegin(); it != now.rend(); ++it) {
        auto &[r, data] = *it;
        if (!data) {
            d->eraseUnlogged(r);
            continue;
        }
        CachedRow &row = d->rows()[r];
        setOwnedData(row, std::move(*data));
        row.own->status = RowStatus::Unchanged;
        row.own->original.clear();
    }
    d->keepCursorInRows();
    emit dataSetChanged();
    emit scrolled();
}

} // namespace platform
