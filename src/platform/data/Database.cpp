/*
 * Wraps the Firebird client library, through both its object interface and its classic isc_*
 * calls, as the Connection, Transaction and Statement classes and the DatabaseError they throw. A
 * Connection attaches with the object interface and keeps the matching classic handle, which
 * Transaction and Statement then pass to the isc_* calls. A Transaction needs an open Connection,
 * and a Statement needs a live Transaction: it is prepared against it, binds parameters into a
 * descriptor, executes, and then fetches rows whose raw bytes are turned into text by the engine
 * helpers. Every failing status vector goes through raise, which sorts its codes into an
 * ErrorKind. When that kind is Lost, raise also bumps a process-wide counter, so that each
 * Connection pings its own attachment once before its next open or close.
 */
#include "platform/data/Engine.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>

namespace platform {

namespace {

// Joins every message the client library can read from the status vector into one line per
// message. fb_interpret moves p forward on each call and returns zero once nothing is left.
QString statusMessage(const ISC_STATUS *status)
{
    QStringList parts;
    char buffer[1024];
    const ISC_STATUS *p = status;
    while (fb_interpret(buffer, sizeof buffer, &p) > 0)
        parts << QString::fromUtf8(buffer);
    return parts.join(QLatin1Char('\n'));
}

// Follows the classic vector layout: the first slot is 1 and the second holds the error code,
// which is zero when the call succeeded.
bool failed(const ISC_STATUS *status) { return status[0] == 1 && status[1] != 0; }

// These asserts keep each EngineCode equal to its engine constant, so that long(code) can be
// compared directly with the codes pulled from a status vector.
static_assert(long(EngineCode::ArithExcept) == isc_arith_except);
static_assert(long(EngineCode::Deadlock) == isc_deadlock);
static_assert(long(EngineCode::LockConflict) == isc_lock_conflict);
static_assert(long(EngineCode::NoDup) == isc_no_dup);
static_assert(long(EngineCode::UpdateConflict) == isc_update_conflict);
static_assert(long(EngineCode::UniqueKeyViolation) == isc_unique_key_violation);
static_assert(long(EngineCode::StringTruncation) == isc_string_truncation);
static_assert(long(EngineCode::Shutdown) == isc_shutdown);
static_assert(long(EngineCode::ConnLost) == isc_conn_lost);
static_assert(long(EngineCode::NetworkError) == isc_network_error);
static_assert(long(EngineCode::NetReadError) == isc_net_read_err);
static_assert(long(EngineCode::NetWriteError) == isc_net_write_err);
static_assert(long(EngineCode::LostDbConnection) == isc_lost_db_connection);
static_assert(long(EngineCode::AttShutdown) == isc_att_shutdown);

// The error codes of a status vector, up to its warnings.
std::vector<long> statusCodes(const ISC_STATUS *status)
{
    std::vector<long> codes;
    // The vector is a run of clusters, each starting with a tag. The walk stops at the first
    // warning, so warning codes never reach the error kind.
    for (const ISC_STATUS *p = status; *p != isc_arg_end && *p != isc_arg_warning;) {
        switch (*p) {
        // Only isc_arg_gds clusters carry an engine error code; the tag and its code take two
        // slots.
        case isc_arg_gds:
            codes.push_back(static_cast<long>(p[1]));
            p += 2;
            break;
        case isc_arg_cstring:
            // A counted string takes three slots: the tag, its length and its pointer.
            p += 3;
            break;
        default:
            p += 2;
            break;
        }
    }
    return codes;
}

ErrorKind kindOf(const std::vector<long> &codes)
{
    auto has = [&](EngineCode c) { return std::find(codes.begin(), codes.end(), long(c)) != codes.end(); };
    // A restarted server answers with a read or write error, an attachment
    // ended through MON$ATTACHMENTS with a shutdown.
    if (has(EngineCode::NetworkError) || has(EngineCode::NetReadError) || has(EngineCode::NetWriteError)
        || has(EngineCode::Shutdown) || has(EngineCode::AttShutdown) || has(EngineCode::LostDbConnection)
        || has(EngineCode::ConnLost))
        return ErrorKind::Lost;
    // Lost is tested first, so a vector that carries both a network code and, say, a deadlock is
    // reported as Lost, not as Conflict.
    if (has(EngineCode::UpdateConflict) || has(EngineCode::Deadlock) || has(EngineCode::LockConflict))
        return ErrorKind::Conflict;
    if (has(EngineCode::NoDup) || has(EngineCode::UniqueKeyViolation))
        return ErrorKind::Duplicate;
    if (has(EngineCode::StringTruncation) || has(EngineCode::ArithExcept))
        return ErrorKind::Truncation;
    return ErrorKind::Other;
}

} // namespace

namespace engine {

// Builds the message, prefixed by the caller's context when it has one, and throws it as a
// DatabaseError that carries the sqlcode, the engine codes and their kind. A Lost error also bumps
// the shared counter that dropIfLost compares against.
[[noreturn]] void raise(const ISC_STATUS *status, const QString &context)
{
    QString message = statusMessage(status);
    if (!context.isEmpty())
        message = context + QLatin1Char('\n') + message;
    std::vector<long> codes = statusCodes(status);
    const ErrorKind kind = kindOf(codes);
    if (kind == ErrorKind::Lost)
        ++lostAttachments();
    throw DatabaseError(message, static_cast<int>(isc_sqlcode(status)), std::move(codes), kind);
}

void check(const ISC_STATUS *status, const QString &context)
{
    if (failed(status))
        raise(status, context);
}

// Shared by every Connection in the process. It only counts up, so a connection can tell that a
// new loss happened since it last looked by comparing against the value it stored.
std::atomic<quint64> &lostAttachments()
{
    static std::atomic<quint64> count{0};
    return count;
}

// Takes a status object from the master interface and wraps it; dispose in the destructor hands
// that same object back.
Status::Status() : m_raw(Firebird::fb_get_master_interface()->getStatus()), m_wrapper(m_raw) {}
Status::~Status() { m_raw->dispose(); }

// Write is read committed with record versions and waits on locks. Read is the same but read-only.
// Snapshot is a read-only concurrency transaction that sees one fixed view of the database.
const std::vector<unsigned char> &tpb(Transaction::Kind kind)
{
    static const std::vector<unsigned char> writeTpb = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                                         isc_tpb_rec_version, isc_tpb_wait};
    static const std::vector<unsigned char> readTpb = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                                       isc_tpb_rec_version, isc_tpb_wait};
    static const std::vector<unsigned char> snapshotTpb = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency,
                                                           isc_tpb_wait};
    switch (kind) {
    case Transaction::Kind::Write:
        return writeTpb;
    case Transaction::Kind::Read:
        return readTpb;
    case Transaction::Kind::Snapshot:
        // Snapshot breaks out of the switch to the final return, so the function returns a value
        // on every path.
        break;
    }
    return snapshotTpb;
}

} // namespace engine

using engine::check;
using engine::kBooleanType;
using engine::raise;

namespace {

// An empty value adds nothing, so the engine uses its own default for that item. The length is
// held in one byte, so longer values are cut to their first 255 bytes.
void addDpbString(std::string &dpb, char tag, const QByteArray &value)
{
    if (value.isEmpty())
        return;
    const int n = std::min<int>(value.size(), 255);
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(n));
    dpb.append(value.constData(), n);
}

// The character set is always UTF8. The dialect is written as one tag, a length byte of 1 and the
// dialect value.
std::string buildDpb(const ConnectionParams &params)
{
    std::string dpb;
    dpb.push_back(isc_dpb_version1);
    addDpbString(dpb, isc_dpb_user_name, params.userName.toUtf8());
    addDpbString(dpb, isc_dpb_password, params.password.toUtf8());
    addDpbString(dpb, isc_dpb_sql_role_name, params.roleName.toUtf8());
    addDpbString(dpb, isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
    dpb.push_back(isc_dpb_sql_dialect);
    dpb.push_back(1);
    dpb.push_back(static_cast<char>(params.sqlDialect));
    return dpb;
}

} // namespace

// ---------------------------------------------------------------- DatabaseError

DatabaseError::DatabaseError(const QString &message, int sqlCode, std::vector<long> engineCodes, ErrorKind kind)
    : std::runtime_error(message.toStdString()),
      m_message(message),
      m_sqlCode(sqlCode),
      m_engineCodes(std::move(engineCodes)),
      m_kind(kind)
{
}

// Checks against every code gathered from the status vector up to its warnings, not just the first
// one.
bool DatabaseError::hasEngineCode(EngineCode code) const
{
    return std::find(m_engineCodes.begin(), m_engineCodes.end(), long(code)) != m_engineCodes.end();
}

// ---------------------------------------------------------------- Connection

Connection::Connection() : d(std::make_unique<Impl>()) {}

// Any error during close is swallowed here, so that a destructor never throws.
Connection::~Connection()
{
    try {
        close();
    } catch (...) {
    }
}

// A lost attachment is dropped first, so that open reconnects instead of keeping a dead handle. An
// attachment that is still alive makes this a no-op.
void Connection::open()
{
    dropIfLost();
    if (d->attachment)
        return;
    const std::string dpb = buildDpb(m_params);
    const QByteArray path = m_params.database.toUtf8();
    const QString context = QStringLiteral("Cannot open the database %1.").arg(m_params.database);
    engine::Status status;
    Firebird::IProvider *dispatcher = Firebird::fb_get_master_interface()->getDispatcher();
    Firebird::IAttachment *attachment = dispatcher->attachDatabase(
        &status, path.constData(), static_cast<unsigned>(dpb.size()), reinterpret_cast<const unsigned char *>(dpb.data()));
    // The dispatcher reference is released at once; the attachment it made stays valid on its own.
    dispatcher->release();
    if (status.failed()) {
        if (attachment)
            attachment->release();
        // check throws here, so the code below runs only with a working attachment.
        status.check(context);
    }
    ISC_STATUS_ARRAY classic;
    isc_db_handle handle = 0;
    // The classic handle is what Transaction and Statement pass to the isc_* calls. If it cannot
    // be had, the new attachment is detached, or released when the detach fails, before the error
    // is thrown.
    if (fb_get_database_handle(classic, &handle, attachment)) {
        engine::Status ignored;
        attachment->detach(&ignored);
        if (ignored.failed())
            attachment->release();
        raise(classic, context);
    }
    d->attachment = attachment;
    d->db = handle;
    // Stores the current loss count, so that only losses after this open make dropIfLost ping.
    d->lostChecked = engine::lostAttachments();
}

// Asked only after some attachment was found lost. A dead attachment is
// released, not detached: a detach would talk to a server that is gone.
// Work still reading through it (a background load) holds its own
// reference and ends with its own error; the hooks are not run for it.
void Connection::dropIfLost()
{
    const quint64 lost = engine::lostAttachments();
    // Returns without a ping unless the counter has moved since this connection last looked. With
    // ten connections and one lost error, each of the ten pings once.
    if (!d->attachment || d->lostChecked == lost)
        return;
    // The new count is stored before the ping, so a failed ping is not retried until the next
    // loss.
    d->lostChecked = lost;
    engine::Status status;
    d->attachment->ping(&status);
    if (!status.failed())
        return;
    Firebird::IAttachment *attachment = d->attachment;
    d->attachment = nullptr;
    d->db = 0;
    attachment->release();
}

void Connection::close()
{
    dropIfLost();
    if (!d->attachment)
        return;
    // Hooks run while the attachment is still set, so the work they finish can still use it.
    finishBeforeClose();
    Firebird::IAttachment *attachment = d->attachment;
    d->attachment = nullptr;
    d->db = 0;
    engine::Status status;
    // The fields are cleared before the detach, so even a failed close leaves the connection
    // looking closed, and a later open starts a fresh attachment.
    attachment->detach(&status); // releases the interface when it succeeds
    if (status.failed()) {
        attachment->release();
        status.check();
    }
}

// Work that still reads through the attachment finishes first; each piece
// takes itself off the list when it is done.
void Connection::finishBeforeClose()
{
    // The hook is copied before it runs, because a hook may remove itself and so destroy the
    // stored function. removeBeforeClose afterwards does nothing if the hook already removed
    // itself, and it keeps the loop from running the same hook twice.
    while (!d->beforeClose.empty()) {
        const int id = d->beforeClose.front().id;
        const std::function<void()> run = d->beforeClose.front().run;
        run();
        removeBeforeClose(id);
    }
}

int Connection::addBeforeClose(std::function<void()> finish)
{
    // Ids come from a per-connection counter, so each hook keeps a distinct id even after earlier
    // ones are removed.
    const int id = d->nextHook++;
    d->beforeClose.push_back({id, std::move(finish)});
    return id;
}

void Connection::removeBeforeClose(int id)
{
    auto &hooks = d->beforeClose;
    // Removing an id that is not in the list does nothing.
    hooks.erase(std::remove_if(hooks.begin(), hooks.end(), [id](const Impl::Hook &h) { return h.id == id; }),
                hooks.end());
}

bool Connection::connected() const { return d->attachment != nullptr; }

long long Connection::nextTransactionNumber()
{
    open();
    // The answer is laid out as an item byte, a two-byte little-endian length and then the value,
    // which is why the length is read at offset 1 and the value at offset 3.
    const unsigned char items[] = {isc_info_next_transaction, isc_info_end};
    unsigned char info[32] = {};
    engine::Status status;
    d->attachment->getInfo(&status, sizeof items, items, sizeof info, info);
    status.check();
    if (info[0] != isc_info_next_transaction)
        throw DatabaseError(QStringLiteral("The database did not tell its next transaction number."));
    const int len = static_cast<int>(isc_portable_integer(info + 1, 2));
    return isc_portable_integer(info + 3, static_cast<short>(len));
}

quint64 Connection::readOnlyTransactionsBegun() const { return d->readOnlyStarted; }

QStringList Connection::tableNames()
{
    open();
    // Each query runs in its own short transaction that is committed once the rows are read.
    Transaction tr(*this, true);
    Statement st(tr, QStringLiteral(
        "SELECT TRIM(TRAILING FROM RDB$RELATION_NAME) FROM RDB$RELATIONS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL "
        "ORDER BY RDB$RELATION_NAME"));
    st.execute();
    QStringList names;
    while (st.fetch())
        names << QString::fromUtf8(st.value(0));
    tr.commit();
    return names;
}

QStringList Connection::fieldNames(const QString &tableName)
{
    open();
    Transaction tr(*this, true);
    Statement st(tr, QStringLiteral(
        "SELECT TRIM(TRAILING FROM RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS "
        "WHERE RDB$RELATION_NAME = ? ORDER BY RDB$FIELD_POSITION"));
    // The table name is compared as given, so it must be spelled as the engine stores it.
    st.bindText(0, tableName);
    st.execute();
    QStringList names;
    while (st.fetch())
        names << QString::fromUtf8(st.value(0));
    tr.commit();
    return names;
}

void Connection::executeImmediate(const QString &sql)
{
    open();
    // Uses the default transaction kind and commits at once, so DDL statements take effect
    // immediately.
    Transaction tr(*this);
    Statement st(tr, sql);
    st.execute();
    tr.commit();
}

namespace {

// Null when the engine reads the table, else its refusal.
std::optional<DatabaseError> readRefusal(Connection &connection, const QString &tableName)
{
    // Reading one row is enough to make the engine check access to the table. The cursor is closed
    // before commit so that commit finds no open cursor.
    try {
        Transaction tr(connection, true);
        Statement st(tr, QStringLiteral("SELECT * FROM ") + Connection::quoteIfNeeded(tableName));
        st.execute();
        st.fetch();
        st.closeCursor();
        tr.commit();
    } catch (const DatabaseError &e) {
        // The error is copied into the optional before the transaction and statement are
        // destroyed, so the caller gets it after they are gone.
        return e;
    }
    return std::nullopt;
}

} // namespace

// When the new table cannot be read, it is dropped and made once more from the same statement. A
// second refusal is thrown with the table's name added to the message, and with the original
// sqlcode, codes and kind.
void Connection::ensureCreatedTableReadable(const QString &tableName, const QString &createStatement)
{
    open();
    if (!readRefusal(*this, tableName))
        return;
    executeImmediate(QStringLiteral("DROP TABLE ") + quoteIfNeeded(tableName));
    executeImmediate(createStatement);
    if (const std::optional<DatabaseError> refusal = readRefusal(*this, tableName))
        throw DatabaseError(QStringLiteral("The new table %1 cannot be read.\n%2").arg(tableName, refusal->message()),
                            refusal->sqlCode(), refusal->engineCodes(), refusal->kind());
}

void Connection::createTable(const QString &tableName, const QString &createStatement)
{
    // The create statement must make the same table that tableName names, because the read check
    // that follows probes that name.
    executeImmediate(createStatement);
    ensureCreatedTableReadable(tableName, createStatement);
}

void Connection::createDatabase(const ConnectionParams &params)
{
    // Single quotes are doubled for the SQL string literal; a path of O'Hare.fdb becomes
    // 'O''Hare.fdb'.
    QString sql = QStringLiteral("CREATE DATABASE '%1'").arg(QString(params.database).replace(QLatin1Char('\''), QStringLiteral("''")));
    if (!params.userName.isEmpty())
        sql += QStringLiteral(" USER '%1'").arg(QString(params.userName).replace(QLatin1Char('\''), QStringLiteral("''")));
    if (!params.password.isEmpty())
        sql += QStringLiteral(" PASSWORD '%1'").arg(QString(params.password).replace(QLatin1Char('\''), QStringLiteral("''")));
    sql += QStringLiteral(" PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8");
    const QByteArray text = sql.toUtf8();
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // With a zero database handle, execute_immediate runs the CREATE DATABASE and leaves db
    // attached to the new file; the detach then closes that attachment.
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, text.constData(),
                                   static_cast<unsigned short>(params.sqlDialect), nullptr))
        raise(status, QStringLiteral("Cannot create the database %1.").arg(params.database));
    isc_detach_database(status, &db);
}

void Connection::dropDatabase()
{
    open();
    // Pending hooks finish first, since once the drop succeeds the attachment is gone.
    finishBeforeClose();
    // Dropped through the interface that owns the attachment: the classic
    // handle is only a view of it. On a refusal the attachment stays valid
    // and is closed as usual.
    engine::Status status;
    d->attachment->dropDatabase(&status); // releases the interface when it succeeds
    // When this throws, the fields are left as they were, so the connection still holds its valid
    // attachment.
    status.check(QStringLiteral("Cannot drop the database %1.").arg(m_params.database));
    d->attachment = nullptr;
    d->db = 0;
}

namespace {

// The words the engine (Firebird 3) refuses as a bare table or column name:
// a table made as "ORDER" by another tool can only be reached quoted.
bool isReservedWord(const QString &name)
{
    // Built once, on first call, from the list below. The lookup is exact and case-sensitive,
    // which matches how quoteIfNeeded uses it, since it only asks about upper-case names.
    static const QSet<QString> words = [] {
        const char *const list[] = {
            "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT",
            "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHAR_LENGTH", "CHARACTER",
            "CHARACTER_LENGTH", "CHECK", "CLOSE", "COLLATE", "COLUMN", "COMMIT", "CONNECT", "CONSTRAINT", "CORR",
            "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE", "CROSS", "CURRENT", "CURRENT_CONNECTION", "CURRENT_DATE",
            "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_TRANSACTION", "CURRENT_USER", "CURSOR",
            "DATE", "DAY", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DELETE", "DELETING", "DETERMINISTIC",
            "DISCONNECT", "DISTINCT", "DOUBLE", "DROP", "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS", "EXTERNAL",
            "EXTRACT", "FALSE", "FETCH", "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GDSCODE",
            "GLOBAL", "GRANT", "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSENSITIVE", "INSERT",
            "INSERTING", "INT", "INTEGER", "INTO", "IS", "JOIN", "LEADING", "LEFT", "LIKE", "LOCALTIME",
            "LOCALTIMESTAMP", "LONG", "LOWER", "MAX", "MERGE", "MIN", "MINUTE", "MONTH", "NATIONAL", "NATURAL",
            "NCHAR", "NO", "NOT", "NULL", "NUMERIC", "OCTET_LENGTH", "OF", "OFFSET", "ON", "ONLY", "OPEN", "OR",
            "ORDER", "OUTER", "OVER", "PARAMETER", "PLAN", "POSITION", "POST_EVENT", "PRECISION", "PRIMARY",
            "PROCEDURE", "RDB$DB_KEY", "RDB$RECORD_VERSION", "REAL", "RECORD_VERSION", "RECREATE", "RECURSIVE",
            "REFERENCES", "REGR_AVGX", "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE",
            "REGR_SXX", "REGR_SXY", "REGR_SYY", "RELEASE", "RETURN", "RETURNING_VALUES", "RETURNS", "REVOKE",
            "RIGHT", "ROLLBACK", "ROW", "ROW_COUNT", "ROWS", "SAVEPOINT", "SCROLL", "SECOND", "SELECT", "SENSITIVE",
            "SET", "SIMILAR", "SMALLINT", "SOME", "SQLCODE", "SQLSTATE", "START", "STDDEV_POP", "STDDEV_SAMP", "SUM",
            "TABLE", "THEN", "TIME", "TIMESTAMP", "TO", "TRAILING", "TRIGGER", "TRIM", "TRUE", "UNION", "UNIQUE",
            "UNKNOWN", "UPDATE", "UPDATING", "UPPER", "USER", "USING", "VALUE", "VALUES", "VAR_POP", "VAR_SAMP",
            "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WHEN", "WHERE", "WHILE", "WITH", "YEAR"};
        QSet<QString> set;
        for (const char *w : list)
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words.contains(name);
}

} // namespace

// A name is left bare only if it is upper case, starts with a letter, uses just letters, digits, _
// and $, and is not reserved. For example, CUSTOMERS stays bare, while ORDER becomes "ORDER",
// Order becomes "Order" and a"b becomes "a""b".
QString Connection::quoteIfNeeded(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    if (plain.match(name).hasMatch() && !isReservedWord(name))
        return name;
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// ---------------------------------------------------------------- Transaction

struct Transaction::Impl {
    // Zero means no transaction is running. commit and rollback set it back to zero, and the
    // destructor rolls back only while it is non-zero.
    isc_tr_handle tr = 0;
};

Transaction::Transaction(Connection &connection, Kind kind)
    : m_connection(connection), d(std::make_unique<Impl>())
{
    // Opens the connection if needed, so a transaction always starts on a live attachment.
    connection.open();
    const std::vector<unsigned char> &parameters = engine::tpb(kind);
    ISC_STATUS_ARRAY status;
    if (isc_start_transaction(status, &d->tr, 1, &connection.d->db, static_cast<short>(parameters.size()),
                              reinterpret_cast<const char *>(parameters.data())))
        raise(status);
    // Read and Snapshot both count as read-only starts, which readOnlyTransactionsBegun then
    // reports.
    if (kind != Kind::Write)
        ++connection.d->readOnlyStarted;
}

Transaction::~Transaction()
{
    if (d->tr) {
        ISC_STATUS_ARRAY status;
        // A transaction that was neither committed nor rolled back is undone here, and any error
        // is ignored so that the destructor never throws.
        isc_rollback_transaction(status, &d->tr);
    }
}

void Transaction::commit()
{
    if (!d->tr)
        return;
    ISC_STATUS_ARRAY status;
    // After a failed commit the handle is not cleared, so the transaction stays active and the
    // destructor still rolls it back.
    if (isc_commit_transaction(status, &d->tr))
        raise(status);
    d->tr = 0;
}

void Transaction::rollback()
{
    if (!d->tr)
        return;
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &d->tr);
    d->tr = 0;
}

bool Transaction::active() const { return d->tr != 0; }

long long Transaction::number() const
{
    const char items[] = {isc_info_tra_id, isc_info_end};
    char info[32] = {};
    ISC_STATUS_ARRAY status;
    if (isc_transaction_info(status, &d->tr, sizeof items, items, sizeof info, info))
        raise(status);
    if (info[0] != isc_info_tra_id)
        throw DatabaseError(QStringLiteral("The database did not tell the transaction's number."));
    // The answer has the same layout as in nextTransactionNumber: an item byte, a two-byte length
    // and then the id.
    const short len = static_cast<short>(isc_portable_integer(reinterpret_cast<const unsigned char *>(info + 1), 2));
    return isc_portable_integer(reinterpret_cast<const unsigned char *>(info + 3), len);
}

// ---------------------------------------------------------------- values

namespace engine {

namespace {

void appendScaled(QByteArray &out, long long value, int scale)
{
    if (scale >= 0) {
        out.append(QByteArray::number(value));
        return;
    }
    // The magnitude is taken in unsigned arithmetic, so the most negative 64-bit value is still
    // converted without overflow.
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    QByteArray digits = QByteArray::number(magnitude);
    const int places = -scale;
    // Zeros are padded on so that at least one digit comes before the point. For -5 at scale -2,
    // the digits "5" become "005", then "0.05", and the output is -0.05. For 12345 at scale -2,
    // the output is 123.45.
    if (digits.size() <= places)
        digits.prepend(QByteArray(places - digits.size() + 1, '0'));
    digits.insert(digits.size() - places, '.');
    if (negative)
        out.append('-');
    out.append(digits);
}

} // namespace

FieldInfo describe(const QString &name, const QString &relation, unsigned sqlType, int subType, unsigned charSet,
                   unsigned length, int scale)
{
    FieldInfo f;
    f.name = name;
    f.relation = relation;
    // Only the low bits name the character set; the bits above them are masked off before the
    // comparisons below.
    charSet &= kCharSetMask;
    switch (sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // A scaled integer, such as NUMERIC(9,2), is reported as Float, because its text will
        // carry a decimal point.
        f.type = scale ? FieldType::Float : FieldType::Integer;
        break;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        f.type = FieldType::Float;
        break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        f.type = FieldType::DateTime;
        break;
    case kBooleanType:
        f.type = FieldType::Boolean;
        break;
    case SQL_BLOB:
        f.type = subType == isc_blob_text ? FieldType::TextBlob : FieldType::Blob;
        break;
    case SQL_TEXT:
    case SQL_VARYING:
        f.type = charSet == kOctets ? FieldType::Binary : FieldType::Text;
        // For UTF8 text the size is the byte length divided by kUtf8CharBytes, giving characters;
        // for any other character set it stays in bytes.
        f.size = static_cast<int>(charSet == kUtf8 ? length / kUtf8CharBytes : length);
        break;
    default:
        // A type not matched above is reported as Text.
        f.type = FieldType::Text;
        break;
    }
    return f;
}

void appendTyped(QByteArray &out, unsigned sqlType, int scale, unsigned length, const char *data)
{
    switch (sqlType) {
    // A VARYING value starts with a two-byte length, followed by that many bytes of data.
    case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, data, 2);
        out.append(data + 2, len);
        break;
    }
    case SQL_TEXT:
        // CHAR values keep their blank padding, because the whole declared length is appended.
        out.append(data, static_cast<qsizetype>(length));
        break;
    case SQL_SHORT: {
        short x;
        std::memcpy(&x, data, sizeof x);
        appendScaled(out, x, scale);
        break;
    }
    case SQL_LONG: {
        ISC_LONG x;
        std::memcpy(&x, data, sizeof x);
        appendScaled(out, x, scale);
        break;
    }
    case SQL_INT64: {
        ISC_INT64 x;
        std::memcpy(&x, data, sizeof x);
        appendScaled(out, x, scale);
        break;
    }
    case SQL_FLOAT: {
        float x;
        std::memcpy(&x, data, sizeof x);
        // Seven significant digits for a float and fifteen for a double give about the precision
        // each type can hold.
        out.append(QByteArray::number(x, 'g', 7));
        break;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double x;
        std::memcpy(&x, data, sizeof x);
        out.append(QByteArray::number(x, 'g', 15));
        break;
    }
    case SQL_TIMESTAMP: {
        struct tm t;
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, data, sizeof ts);
        isc_decode_timestamp(&ts, &t);
        char buf[64];
        // Dates are written as year/month/day with a slash; struct tm counts years from 1900 and
        // months from 0, so both are shifted back.
        std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        out.append(buf);
        break;
    }
    case SQL_TYPE_DATE: {
        struct tm t;
        ISC_DATE date;
        std::memcpy(&date, data, sizeof date);
        isc_decode_sql_date(&date, &t);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        out.append(buf);
        break;
    }
    case SQL_TYPE_TIME: {
        struct tm t;
        ISC_TIME time;
        std::memcpy(&time, data, sizeof time);
        isc_decode_sql_time(&time, &t);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
        out.append(buf);
        break;
    }
    case kBooleanType:
        out.append(*data ? "True" : "False");
        break;
    // Blobs and unknown types append nothing here; Statement::appendValue reads blobs separately.
    default:
        break;
    }
}

} // namespace engine

// ---------------------------------------------------------------- Statement

namespace {

XSQLDA *allocSqlda(int n)
{
    // At least one slot is allocated, so a statement with no columns still gets a valid
    // descriptor. calloc zeroes every field, and sqln records how many slots there are.
    n = std::max(n, 1);
    auto *sqlda = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
    sqlda->version = SQLDA_VERSION1;
    sqlda->sqln = static_cast<short>(n);
    return sqlda;
}

struct SqldaDeleter {
    // The descriptor comes from calloc, so it is given back with free.
    void operator()(XSQLDA *p) const { std::free(p); }
};
using SqldaPtr = std::unique_ptr<XSQLDA, SqldaDeleter>;

// Owns a statement handle from the moment it is allocated, so that a failed
// prepare cannot leak it.
struct StatementHandle {
    isc_stmt_handle handle = 0;
    StatementHandle() = default;
    StatementHandle(const StatementHandle &) = delete;
    StatementHandle &operator=(const StatementHandle &) = delete;
    ~StatementHandle()
    {
        if (handle) {
            ISC_STATUS_ARRAY status;
            // DSQL_drop frees the handle on the server as well; any error is ignored so that the
            // destructor does not throw.
            isc_dsql_free_statement(status, &handle, DSQL_drop);
        }
    }
};

} // namespace

struct Statement::Impl {
    StatementHandle handle;
    // A reference into handle, so every isc_dsql call works on the one handle that StatementHandle
    // frees.
    isc_stmt_handle &stmt = handle.handle;
    SqldaPtr out;
    SqldaPtr in;
    std::vector<FieldInfo> fields;
    // One buffer per output column. The fetch writes into these, and the sqldata and sqlind
    // pointers point into them.
    std::vector<std::unique_ptr<char[]>> outBuffers;
    std::vector<short> outNulls;
    std::vector<QByteArray> inValues;
    // Holds the id of each created blob. The vector is sized once in the constructor, so sqldata
    // can point into it safely.
    std::vector<ISC_QUAD> inBlobIds;
    std::vector<short> inNulls;
    // Holds the type, sub-type and character set as the engine described each parameter; bind
    // later overwrites those fields in the descriptor itself.
    std::vector<engine::ParamType> inParams; // as described, for every bind
    int statementType = 0;
    bool cursorOpen = false;
    bool singletonPending = false;

    const engine::ParamType &param(int index) const
    {
        // Throws for any index outside the described parameters; the message counts them from one.
        if (index < 0 || index >= static_cast<int>(inParams.size()))
            throw DatabaseError(QStringLiteral("Parameter %1 is out of range.").arg(index + 1));
        return inParams[index];
    }
    void bind(Transaction &transaction, int index, engine::ParamValue value);
};

Statement::Statement(Transaction &transaction, const QString &sql)
    : m_transaction(transaction), d(std::make_unique<Impl>())
{
    ISC_STATUS_ARRAY status;
    isc_db_handle *db = &transaction.connection().d->db;
    if (isc_dsql_allocate_statement(status, db, &d->stmt))
        raise(status);

    const QByteArray text = sql.toUtf8();
    // The statement is first prepared with room for 20 columns. When the engine reports more, the
    // descriptor is regrown to the reported count and described again.
    d->out.reset(allocSqlda(20));
    if (isc_dsql_prepare(status, &transaction.impl()->tr, &d->stmt, 0, text.constData(),
                         static_cast<unsigned short>(transaction.connection().params().sqlDialect),
                         d->out.get()))
        raise(status);
    if (d->out->sqld > d->out->sqln) {
        const int n = d->out->sqld;
        d->out.reset(allocSqlda(n));
        if (isc_dsql_describe(status, &d->stmt, 1, d->out.get()))
            raise(status);
    }

    const char items[] = {isc_info_sql_stmt_type};
    char info[32];
    if (isc_dsql_sql_info(status, &d->stmt, sizeof items, items, sizeof info, info))
        raise(status);
    // The answer is an item byte, a two-byte length and then the type, so statementType stays zero
    // if the item is missing.
    if (info[0] == isc_info_sql_stmt_type) {
        const short len = static_cast<short>(isc_vax_integer(info + 1, 2));
        d->statementType = static_cast<int>(isc_vax_integer(info + 3, len));
    }

    const int nOut = d->out->sqld;
    d->outBuffers.resize(nOut);
    d->outNulls.assign(nOut, 0);
    d->fields.resize(nOut);
    for (int i = 0; i < nOut; ++i) {
        XSQLVAR &v = d->out->sqlvar[i];
        d->fields[i] = engine::describe(QString::fromUtf8(v.aliasname, v.aliasname_length),
                                        QString::fromUtf8(v.relname, v.relname_length), v.sqltype & ~1,
                                        v.sqlsubtype, static_cast<unsigned>(v.sqlsubtype), v.sqllen, v.sqlscale);
        int size = v.sqllen;
        // A VARYING buffer needs two more bytes for its length prefix. Every buffer has at least 8
        // bytes, so that fixed-size reads such as an int64 or a blob id stay inside it.
        if ((v.sqltype & ~1) == SQL_VARYING)
            size += 2;
        d->outBuffers[i] = std::make_unique<char[]>(std::max(size, 8));
        v.sqldata = d->outBuffers[i].get();
        v.sqlind = &d->outNulls[i];
    }

    d->in.reset(allocSqlda(10));
    if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in.get()))
        raise(status);
    if (d->in->sqld > d->in->sqln) {
        const int n = d->in->sqld;
        d->in.reset(allocSqlda(n));
        if (isc_dsql_describe_bind(status, &d->stmt, 1, d->in.get()))
            raise(status);
    }
    const int nIn = d->in->sqld;
    d->inValues.resize(nIn);
    d->inBlobIds.resize(nIn);
    d->inNulls.assign(nIn, -1);
    d->inParams.resize(nIn);
    for (int i = 0; i < nIn; ++i) {
        XSQLVAR &v = d->in->sqlvar[i];
        // The classic descriptor keeps a text's character set in its sub-type.
        d->inParams[i] = {static_cast<unsigned>(v.sqltype & ~1), v.sqlsubtype, static_cast<unsigned>(v.sqlsubtype)};
        // Each parameter starts as a nullable zero-length text that is marked null, so any
        // parameter that is never bound is sent as NULL.
        v.sqltype = SQL_TEXT | 1;
        v.sqllen = 0;
        v.sqldata = nullptr;
        v.sqlind = &d->inNulls[i];
    }
}

Statement::~Statement() = default;

int Statement::paramCount() const { return d->in->sqld; }
const std::vector<FieldInfo> &Statement::fields() const { return d->fields; }
bool Statement::returnsRows() const
{
    return engine::returnsRows(d->statementType, static_cast<unsigned>(d->out->sqld));
}

void Statement::Impl::bind(Transaction &transaction, int index, engine::ParamValue value)
{
    XSQLVAR &v = in->sqlvar[index];
    // Each bind first sets the descriptor's type, length and data pointer, then the indicator; an
    // indicator of -1 marks the value null.
    switch (value.kind) {
    case engine::ParamValue::Kind::Null:
        v.sqltype = SQL_TEXT | 1;
        v.sqlsubtype = 0;
        v.sqllen = 0;
        v.sqldata = nullptr;
        inNulls[index] = -1;
        return;
    case engine::ParamValue::Kind::Text:
        v.sqltype = SQL_TEXT | 1;
        v.sqlsubtype = static_cast<short>(value.charSet);
        inValues[index] = std::move(value.bytes);
        // detach makes the buffer belong only to this statement, so its data pointer stays valid
        // and is not shared with the caller's copy.
        inValues[index].detach();
        v.sqllen = static_cast<short>(inValues[index].size());
        v.sqldata = inValues[index].data();
        inNulls[index] = 0;
        return;
    case engine::ParamValue::Kind::Blob:
        break;
    }
    const QByteArray &bytes = value.bytes;
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD id;
    // The blob is created inside this statement's transaction, so the id it gets is valid only
    // until that transaction ends.
    if (isc_create_blob2(status, &transaction.connection().d->db, &transaction.impl()->tr, &blob, &id, 0, nullptr))
        raise(status);
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        // Data is written in pieces of at most kBlobSegment bytes, because a segment length must
        // fit an unsigned short. An empty value creates an empty blob.
        const unsigned short chunk =
            static_cast<unsigned short>(std::min<qsizetype>(engine::kBlobSegment, bytes.size() - pos));
        if (isc_put_segment(status, &blob, chunk, bytes.constData() + pos)) {
            ISC_STATUS_ARRAY ignored;
            // A failed write cancels the blob, so no half-written blob is left behind.
            isc_cancel_blob(ignored, &blob);
            raise(status);
        }
        pos += chunk;
    }
    if (isc_close_blob(status, &blob))
        raise(status);
    inBlobIds[index] = id;
    v.sqltype = SQL_BLOB | 1;
    v.sqlsubtype = static_cast<short>(value.subType);
    v.sqllen = sizeof(ISC_QUAD);
    v.sqldata = reinterpret_cast<char *>(&inBlobIds[index]);
    inNulls[index] = 0;
}

void Statement::bindNull(int index)
{
    // This call is made only to check the range; it throws for a bad index before anything is
    // changed.
    d->param(index);
    d->bind(m_transaction, index, {});
}

void Statement::bindText(int index, const QByteArray &utf8)
{
    d->bind(m_transaction, index, engine::textValue(utf8, d->param(index)));
}

void Statement::bindRaw(int index, const QByteArray &bytes)
{
    d->bind(m_transaction, index, engine::octetsValue(bytes, d->param(index)));
}

void Statement::bindBlob(int index, const QByteArray &bytes)
{
    d->bind(m_transaction, index, engine::blobValue(bytes, d->param(index)));
}

void Statement::bindParams(const QVariantList &values)
{
    // Values are bound by position from the first one; parameters past the end of values keep
    // their earlier binding.
    std::vector<engine::ParamValue> bound = engine::paramValues(values, d->inParams);
    for (size_t i = 0; i < bound.size(); ++i)
        d->bind(m_transaction, static_cast<int>(i), std::move(bound[i]));
}

void Statement::execute()
{
    // Any cursor still open from an earlier run is closed first, so the same statement can be
    // executed again.
    closeCursor();
    ISC_STATUS_ARRAY status;
    isc_tr_handle *tr = &m_transaction.impl()->tr;
    // A procedure that returns outputs gives back a single row straight into the output
    // descriptor. The next fetch then returns that row without asking the engine.
    if (d->statementType == isc_info_sql_stmt_exec_procedure && d->out->sqld > 0) {
        if (isc_dsql_execute2(status, tr, &d->stmt, 1, d->in.get(), d->out.get()))
            raise(status);
        d->singletonPending = true;
        return;
    }
    if (isc_dsql_execute(status, tr, &d->stmt, 1, d->in->sqld ? d->in.get() : nullptr))
        raise(status);
    // Only statements that return rows leave a cursor open; for others, fetch returns false at
    // once.
    d->cursorOpen = returnsRows();
}

bool Statement::fetch()
{
    if (d->singletonPending) {
        d->singletonPending = false;
        return true;
    }
    if (!d->cursorOpen)
        return false;
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_dsql_fetch(status, &d->stmt, 1, d->out.get());
    // A fetch result of 100 means there are no more rows, so the cursor is closed and a later
    // fetch returns false without calling the engine.
    if (rc == 100) {
        closeCursor();
        return false;
    }
    if (rc)
        raise(status);
    return true;
}

void Statement::closeCursor()
{
    if (d->cursorOpen) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &d->stmt, DSQL_close);
        d->cursorOpen = false;
    }
}

bool Statement::isNull(int column) const
{
    const XSQLVAR &v = d->out->sqlvar[column];
    // The low bit of sqltype marks a nullable column, and only then is a negative indicator read
    // as null.
    return (v.sqltype & 1) && *v.sqlind < 0;
}

QByteArray Statement::value(int column) const
{
    QByteArray out;
    appendValue(column, out);
    return out;
}

void Statement::appendValue(int column, QByteArray &out) const
{
    const XSQLVAR &v = d->out->sqlvar[column];
    // A null appends nothing, so in the output it looks the same as an empty text.
    if ((v.sqltype & 1) && *v.sqlind < 0)
        return;
    if ((v.sqltype & ~1) == SQL_BLOB)
        out.append(blob(column));
    else
        engine::appendTyped(out, v.sqltype & ~1, v.sqlscale, static_cast<unsigned>(v.sqllen), v.sqldata);
}

QByteArray Statement::blob(int column) const
{
    const XSQLVAR &v = d->out->sqlvar[column];
    // Returns an empty array for a null or for a column that is not a blob.
    if ((v.sqltype & ~1) != SQL_BLOB || ((v.sqltype & 1) && *v.sqlind < 0))
        return {};
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD id;
    std::memcpy(&id, v.sqldata, sizeof id);
    if (isc_open_blob2(status, &m_transaction.connection().d->db, &m_transaction.impl()->tr, &blob, &id, 0, nullptr))
        raise(status);
    QByteArray result;
    // The buffer holds the largest segment whose length fits an unsigned short.
    char buffer[65535];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof buffer, buffer);
        // isc_segment means only part of a segment fit in the buffer. The bytes read so far are
        // kept, and the loop goes on to read the rest.
        if (rc == 0 || status[1] == isc_segment) {
            result.append(buffer, got);
            continue;
        }
        // isc_segstr_eof marks the end of the blob; any other status closes the blob and throws.
        if (status[1] == isc_segstr_eof)
            break;
        ISC_STATUS_ARRAY ignored;
        isc_close_blob(ignored, &blob);
        raise(status);
    }
    isc_close_blob(status, &blob);
    return result;
}

long long Statement::intValue(int column) const
{
    const XSQLVAR &v = d->out->sqlvar[column];
    // A null reads as 0. sqlscale is not applied, so NUMERIC(9,2) holding 1.25 returns 125.
    if ((v.sqltype & 1) && *v.sqlind < 0)
        return 0;
    switch (v.sqltype & ~1) {
    case SQL_SHORT: {
        short x;
        std::memcpy(&x, v.sqldata, sizeof x);
        return x;
    }
    case SQL_LONG: {
        ISC_LONG x;
        std::memcpy(&x, v.sqldata, sizeof x);
        return x;
    }
    case SQL_INT64: {
        ISC_INT64 x;
        std::memcpy(&x, v.sqldata, sizeof x);
        return x;
    }
    default:
        // Floats, text and the other types throw, with the column counted from one.
        throw DatabaseError(QStringLiteral("Column %1 is not an integer.").arg(column + 1));
    }
}

long long Statement::affectedRows() const
{
    ISC_STATUS_ARRAY status;
    const char items[] = {isc_info_sql_records};
    char info[128];
    if (isc_dsql_sql_info(status, &d->stmt, sizeof items, items, sizeof info, info))
        raise(status);
    long long total = 0;
    if (info[0] != isc_info_sql_records)
        return 0;
    // The records item is followed by its own two-byte length, so the per-kind counts begin three
    // bytes in, each one an item byte, a two-byte length and a value.
    const char *p = info + 3;
    const char *end = info + sizeof info;
    while (p < end && *p != isc_info_end) {
        const char item = *p++;
        const short len = static_cast<short>(isc_vax_integer(p, 2));
        p += 2;
        const long long count = isc_vax_integer(p, len);
        p += len;
        // Only update, delete and insert counts are added up; the select count is read but left
        // out.
        if (item == isc_info_req_update_count || item == isc_info_req_delete_count
            || item == isc_info_req_insert_count)
            total += count;
    }
    return total;
}

} // namespace platform
