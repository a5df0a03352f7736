#include "platform/data/TableDrop.h"

#include "platform/data/Engine.h"

#include <algorithm>
#include <memory>
#include <string>

namespace platform {

namespace {

// Another transaction or attachment stands in the way; nothing was changed.
bool someoneElsesUse(const DatabaseError &e)
{
    const std::vector<long> &codes = e.engineCodes();
    return std::any_of(codes.begin(), codes.end(),
                       [](long c) { return c == isc_lock_conflict || c == isc_obj_in_use; });
}

class ReservedTransaction {
public:
    // Concurrency, no waiting, the table reserved for protected writing:
    // no other transaction may write it until this one ends, and one that
    // has written it already makes the start fail.
    ReservedTransaction(Connection &connection, const QByteArray &table)
    {
        connection.open();
        std::string tpb{char(isc_tpb_version3), char(isc_tpb_write), char(isc_tpb_concurrency), char(isc_tpb_nowait),
                        char(isc_tpb_lock_write)};
        tpb.push_back(static_cast<char>(table.size()));
        tpb.append(table.constData(), static_cast<size_t>(table.size()));
        tpb.push_back(char(isc_tpb_protected));
        ISC_STATUS_ARRAY status;
        m_db = connection.impl()->db;
        if (isc_start_transaction(status, &m_tr, 1, &m_db, static_cast<unsigned short>(tpb.size()), tpb.data()))
            engine::raise(status);
    }
    ~ReservedTransaction()
    {
        if (m_tr) {
            ISC_STATUS_ARRAY status;
            isc_rollback_transaction(status, &m_tr);
        }
    }
    ReservedTransaction(const ReservedTransaction &) = delete;
    ReservedTransaction &operator=(const ReservedTransaction &) = delete;

    bool holdsAnyRow(const QString &quotedTable)
    {
        const QByteArray sql =
            QStringLiteral("SELECT COUNT(*) FROM (SELECT FIRST 1 1 AS X FROM %1)").arg(quotedTable).toUtf8();
        auto *out = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(1)));
        const std::unique_ptr<XSQLDA, decltype(&std::free)> guard(out, &std::free);
        out->version = SQLDA_VERSION1;
        out->sqln = out->sqld = 1;
        ISC_INT64 count = 0;
        short null = 0;
        out->sqlvar[0].sqltype = SQL_INT64 + 1;
        out->sqlvar[0].sqllen = sizeof count;
        out->sqlvar[0].sqldata = reinterpret_cast<char *>(&count);
        out->sqlvar[0].sqlind = &null;
        ISC_STATUS_ARRAY status;
        if (isc_dsql_exec_immed2(status, &m_db, &m_tr, 0, sql.constData(), 3, nullptr, out))
            engine::raise(status);
        return count != 0;
    }

    void execute(const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        ISC_STATUS_ARRAY status;
        if (isc_dsql_execute_immediate(status, &m_db, &m_tr, 0, text.constData(), 3, nullptr))
            engine::raise(status);
    }

    void commit()
    {
        ISC_STATUS_ARRAY status;
        if (isc_commit_transaction(status, &m_tr))
            engine::raise(status); // still open: rolled back when this goes
        m_tr = 0;
    }

private:
    isc_db_handle m_db = 0;
    isc_tr_handle m_tr = 0;
};

} // namespace

TableDrop DropTableIfUnused(Connection &connection, const QString &tableName)
{
    const QString quoted = Connection::quoteIfNeeded(tableName);
    try {
        ReservedTransaction tr(connection, tableName.toUtf8());
        // With the table reserved, no row can come or go until the drop is
        // committed: what the count sees is what would be dropped.
        if (tr.holdsAnyRow(quoted))
            return TableDrop::HoldsRows;
        // The drop itself is done at commit, where the engine refuses it
        // while another attachment has the table open.
        tr.execute(QStringLiteral("DROP TABLE ") + quoted);
        tr.commit();
    } catch (const DatabaseError &e) {
        if (someoneElsesUse(e))
            return TableDrop::InUse;
        throw;
    }
    return TableDrop::Dropped;
}

} // namespace platform
