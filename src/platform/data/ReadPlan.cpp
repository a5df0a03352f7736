#include "platform/data/CachePrivate.h"

#include <QRegularExpression>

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

namespace rowcache {

const QRegularExpression &plainSelect()
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+(\"(?:[^\"]|\"\")+\"|[A-Za-z][A-Za-z0-9_$]*)"
                       "((?:\\s+(?:WHERE|ORDER)\\b.*)?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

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

} // namespace rowcache

QString SQLDataSet::tableName() const
{
    if (m_commandType == CommandType::Table)
        return m_commandText.trimmed();
    const auto match = rowcache::plainSelect().match(m_commandText);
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

} // namespace platform
