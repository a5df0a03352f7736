#include "platform/data/Database.h"

#include <QRegularExpression>

namespace platform {

// ------------------------------------------------------------------ BatchRow

int BatchRow::size() const { return m_statement.paramCount(); }
void BatchRow::setNull(int index) { m_statement.bindNull(index); }
void BatchRow::setText(int index, const QString &text) { m_statement.bindText(index, text.toUtf8()); }
void BatchRow::setText(int index, const QByteArray &utf8) { m_statement.bindText(index, utf8); }
void BatchRow::setBlob(int index, const QByteArray &bytes) { m_statement.bindBlob(index, bytes); }

// ------------------------------------------------------------------ BatchError

BatchError::BatchError(const DatabaseError &cause, long long row)
    : DatabaseError(QStringLiteral("Row %1 could not be written; nothing was saved.\n%2").arg(row).arg(cause.message()),
                    cause.sqlCode(), cause.engineCodes(), cause.kind()),
      m_row(row)
{
}

// ------------------------------------------------------------------ BatchWriter

BatchWriter::BatchWriter(Connection &connection, const QString &sql)
    : m_transaction(connection), m_statement(m_transaction, sql), m_row(m_statement)
{
    if (m_statement.returnsRows())
        throw DatabaseError(QStringLiteral("A batch statement must not return rows."));
    for (int i = 0; i < m_statement.paramCount(); ++i)
        m_statement.bindNull(i);
}

BatchWriter::~BatchWriter() = default; // the transaction rolls back unless committed

QString BatchWriter::insertStatement(const QString &tableName, const QStringList &fieldNames)
{
    // The name goes into the statement as it is, so it must be one identifier.
    static const QRegularExpression identifier(QStringLiteral("^(?:[A-Z][A-Z0-9_$]*|\"(?:[^\"]|\"\")+\")$"));
    if (!identifier.match(tableName).hasMatch())
        throw DatabaseError(QStringLiteral("'%1' is not a table name.").arg(tableName));
    if (fieldNames.isEmpty())
        throw DatabaseError(QStringLiteral("No fields were given for the table %1.").arg(tableName));
    QStringList quoted;
    for (const QString &name : fieldNames)
        quoted << Connection::quoteIfNeeded(name);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(tableName, quoted.join(QStringLiteral(", ")),
             QStringList(fieldNames.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

int BatchWriter::paramCount() const { return m_statement.paramCount(); }

void BatchWriter::writeRow()
{
    try {
        m_statement.execute();
    } catch (const DatabaseError &e) {
        throw BatchError(e, m_rowsWritten + 1);
    }
    ++m_rowsWritten;
    for (int i = 0; i < m_statement.paramCount(); ++i)
        m_statement.bindNull(i);
}

void BatchWriter::commit() { m_transaction.commit(); }
void BatchWriter::rollback() { m_transaction.rollback(); }

BatchResult BatchWriter::run(const BatchRows &source, const BatchProgress &progress, int progressEvery)
{
    BatchResult result;
    progressEvery = std::max(progressEvery, 1);
    for (;;) {
        bool more = false;
        try {
            more = source(m_row);
        } catch (const DatabaseError &e) {
            // A value the statement refused while it was being bound.
            throw BatchError(e, m_rowsWritten + 1);
        }
        if (!more)
            break;
        writeRow();
        if (progress && m_rowsWritten % progressEvery == 0 && !progress(m_rowsWritten)) {
            rollback();
            result.cancelled = true;
            return result;
        }
    }
    if (progress && m_rowsWritten % progressEvery != 0 && !progress(m_rowsWritten)) {
        rollback();
        result.cancelled = true;
        return result;
    }
    commit();
    result.rows = m_rowsWritten;
    return result;
}

} // namespace platform
