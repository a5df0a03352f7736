#include "TestDatabase.h"

#include <stdexcept>

namespace testsupport {

TempDatabase::TempDatabase()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_params.database = m_dir.filePath(QStringLiteral("TEST.FDB"));
    m_params.userName = QStringLiteral("SYSDBA");
    platform::Connection::createDatabase(m_params);
}

TempDatabase::~TempDatabase() = default;

void TempDatabase::exec(const QStringList &statements)
{
    platform::Connection c;
    c.params() = m_params;
    c.open();
    for (const QString &sql : statements)
        c.executeImmediate(sql);
}

QStringList QueryColumn(const platform::ConnectionParams &params, const QString &sql)
{
    platform::Connection c;
    c.params() = params;
    c.open();
    platform::Transaction tr(c, true);
    platform::Statement st(tr, sql);
    st.execute();
    QStringList out;
    while (st.fetch())
        out << (st.isNull(0) ? QStringLiteral("<null>") : QString::fromUtf8(st.value(0)));
    return out;
}

QStringList TempDatabase::column(const QString &sql) { return QueryColumn(m_params, sql); }

} // namespace testsupport
