/*
 * Reads a query's rows forward under its own snapshot transaction, which is committed as soon as
 * fetching runs out, after which next keeps returning false.
 */
#include "platform/data/Database.h"

namespace platform {

RowCursor::RowCursor(Connection &connection, const QString &sql, const QVariantList &params)
    : m_transaction(connection, Transaction::Kind::Snapshot), m_statement(m_transaction, sql)
{
    // Checked before parameters are bound, so a statement without rows is never executed here.
    if (!m_statement.returnsRows())
        throw DatabaseError(QStringLiteral("The command returns no rows."));
    m_statement.bindParams(params);
    m_statement.execute();
}

RowCursor::~RowCursor() = default;

bool RowCursor::next()
{
    if (!m_transaction.active())
        return false;
    if (m_statement.fetch())
        return true;
    m_transaction.commit();
    return false;
}

bool RowCursor::isNull(int column) const { return m_statement.isNull(column); }
QByteArray RowCursor::bytes(int column) const { return m_statement.value(column); }

long long RowCursor::forEach(Connection &connection, const QString &sql, const QVariantList &params,
                             const std::function<bool(const RowCursor &row)> &callback)
{
    RowCursor cursor(connection, sql, params);
    long long rows = 0;
    while (cursor.next()) {
        ++rows;
        if (!callback(cursor))
            break;
    }
    // The row on which the callback stops is counted: stopping on the third row returns 3.
    return rows;
}

} // namespace platform
