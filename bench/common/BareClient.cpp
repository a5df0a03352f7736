/*
 * Benchmark helpers over the engine's client library, with errors turned into std::runtime_error
 * through Check. BareClient attaches through the object interface and then takes a classic handle
 * for the same attachment, so BareInsert, which uses the object interface and one message buffer,
 * and BareCursor, which uses classic DSQL calls and an XSQLDA, both work on it. Both borrow the
 * client, so it must outlive them. The free functions make the scratch database and the ledger
 * table, and read memory figures from /proc.
 */
#include "BareClient.h"

#include "tables/LedgerLayout.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

// An error vector starts with 1 and has a nonzero code next. fb_interpret moves p through the
// vector one message at a time, so the text reads "what: first: second".
void Check(const ISC_STATUS *status, const char *what)
{
    if (status[0] == 1 && status[1]) {
        char buf[512];
        const ISC_STATUS *p = status;
        std::string msg = what;
        while (fb_interpret(buf, sizeof buf, &p))
            msg += std::string(": ") + buf;
        throw std::runtime_error(msg);
    }
}

// Only errors throw; a status that holds only warnings passes.
void Check(Firebird::CheckStatusWrapper &status, const char *what)
{
    if (status.getState() & Firebird::IStatus::STATE_ERRORS)
        Check(status.getErrors(), what);
}

BareClient::BareClient(const platform::ConnectionParams &params)
{
    // The parameter block is a version byte followed by tag, one-byte length and value entries. An
    // empty user name or password is left out entirely.
    std::string dpb;
    dpb.push_back(isc_dpb_version1);
    auto add = [&](char tag, const QByteArray &v) {
        if (v.isEmpty())
            return;
        dpb.push_back(tag);
        dpb.push_back(char(v.size()));
        dpb.append(v.constData(), v.size());
    };
    add(isc_dpb_user_name, params.userName.toUtf8());
    add(isc_dpb_password, params.password.toUtf8());
    add(isc_dpb_lc_ctype, "UTF8");
    Firebird::IMaster *master = Firebird::fb_get_master_interface();
    Firebird::IStatus *raw = master->getStatus();
    Firebird::CheckStatusWrapper status(raw);
    Firebird::IProvider *provider = master->getDispatcher();
    const QByteArray path = params.database.toUtf8();
    m_attachment = provider->attachDatabase(&status, path.constData(), static_cast<unsigned>(dpb.size()),
                                            reinterpret_cast<const unsigned char *>(dpb.data()));
    // The provider is released once the attach has been tried, whether or not it succeeded; the
    // status is disposed on both paths before anything more is thrown.
    provider->release();
    try {
        Check(status, "attach");
    } catch (...) {
        raw->dispose();
        throw;
    }
    raw->dispose();
    ISC_STATUS_ARRAY classic;
    // The classic handle names this same attachment, which is what BareCursor's isc_* calls are
    // given.
    fb_get_database_handle(classic, &m_db, m_attachment);
    Check(classic, "database handle");
}

BareClient::~BareClient()
{
    Firebird::IStatus *raw = Firebird::fb_get_master_interface()->getStatus();
    Firebird::CheckStatusWrapper status(raw);
    m_attachment->detach(&status);
    // When detach fails, the interface is released instead so it is not leaked.
    if (status.getState() & Firebird::IStatus::STATE_ERRORS)
        m_attachment->release();
    raw->dispose();
}

BareInsert::BareInsert(BareClient &client, const char *sql)
    : m_rawStatus(Firebird::fb_get_master_interface()->getStatus()), m_status(m_rawStatus)
{
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_wait};
    Firebird::IAttachment *att = client.attachment();
    m_tr = att->startTransaction(&m_status, sizeof tpb, tpb);
    Check(m_status, "start");
    m_stmt = att->prepare(&m_status, m_tr, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Check(m_status, "prepare");
    m_in = m_stmt->getInputMetadata(&m_status);
    Check(m_status, "input");
    const unsigned n = m_in->getCount(&m_status);
    for (unsigned i = 0; i < n; ++i) {
        // Masking the low bit drops the nullable flag, so VARCHAR and nullable VARCHAR both pass;
        // any other type throws.
        if ((m_in->getType(&m_status, i) & ~1u) != SQL_VARYING)
            throw std::runtime_error("the bare insert takes texts only");
        // setText writes a two-byte length and then the bytes at the offset, and clears the
        // two-byte indicator at the null offset.
        m_offsets.push_back(m_in->getOffset(&m_status, i));
        m_nullOffsets.push_back(m_in->getNullOffset(&m_status, i));
        m_lengths.push_back(m_in->getLength(&m_status, i));
    }
    m_message.assign(m_in->getMessageLength(&m_status), 0);
    Check(m_status, "layout");
    // Every parameter starts as NULL, so one never set is inserted as NULL.
    for (unsigned i = 0; i < n; ++i)
        setNull(static_cast<int>(i));
}

BareInsert::~BareInsert()
{
    // The status is reset before and between the calls, so an earlier error is not read as this
    // call's.
    m_status.init();
    if (m_in)
        m_in->release();
    if (m_stmt) {
        m_stmt->free(&m_status);
        if (m_status.getState() & Firebird::IStatus::STATE_ERRORS)
            m_stmt->release();
        m_status.init();
    }
    // After commit() m_tr is null and this is skipped; otherwise the unfinished work is rolled
    // back.
    if (m_tr) {
        m_tr->rollback(&m_status);
        if (m_status.getState() & Firebird::IStatus::STATE_ERRORS)
            m_tr->release();
    }
    m_rawStatus->dispose();
}

void BareInsert::execute()
{
    m_stmt->execute(&m_status, m_tr, m_in, m_message.data(), nullptr, nullptr);
    Check(m_status, "execute");
}

void BareInsert::commit()
{
    // The statement is freed before the commit, and both pointers are nulled so the destructor
    // leaves them alone.
    m_stmt->free(&m_status);
    Check(m_status, "free");
    m_stmt = nullptr;
    m_tr->commit(&m_status);
    Check(m_status, "commit");
    m_tr = nullptr;
}

namespace {

// sqln is the capacity and sqld is what the engine fills in. Reassigning the memory invalidates
// any area returned before.
XSQLDA *describedArea(std::vector<char> &memory, int columns)
{
    memory.assign(XSQLDA_LENGTH(columns), 0);
    auto *area = reinterpret_cast<XSQLDA *>(memory.data());
    area->version = SQLDA_VERSION1;
    area->sqln = short(columns);
    return area;
}

} // namespace

BareCursor::BareCursor(BareClient &client, const char *sql, const QByteArray &param)
    : m_client(client), m_param(param)
{
    ISC_STATUS_ARRAY status;
    static char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                         isc_tpb_nowait};
    isc_start_transaction(status, &m_tr, 1, client.handle(), short(sizeof tpb), tpb);
    Check(status, "start");
    isc_dsql_allocate_statement(status, client.handle(), &m_stmt);
    Check(status, "allocate");

    // Twenty variables is a first guess. When prepare reports more columns, the area is remade at
    // the reported size and described again.
    m_out = describedArea(m_outMem, 20);
    isc_dsql_prepare(status, &m_tr, &m_stmt, 0, sql, 3, m_out);
    Check(status, "prepare");
    if (m_out->sqld > m_out->sqln) {
        m_out = describedArea(m_outMem, m_out->sqld);
        isc_dsql_describe(status, &m_stmt, 1, m_out);
        Check(status, "describe");
    }
    const int count = m_out->sqld;
    m_buffers.resize(count);
    m_nulls.resize(count);
    for (int c = 0; c < count; ++c) {
        XSQLVAR &v = m_out->sqlvar[c];
        // A VARCHAR arrives as a two-byte length plus up to sqllen bytes, hence the extra 2.
        // m_buffers is never resized after this, so the sqldata pointers stay valid.
        m_buffers[c].resize(v.sqllen + 2);
        v.sqldata = m_buffers[c].data();
        v.sqlind = &m_nulls[c];
    }

    XSQLDA *in = describedArea(m_inMem, 1);
    // With sqld left at 0, execute is given no input area.
    in->sqld = 0;
    if (!m_param.isNull()) {
        isc_dsql_describe_bind(status, &m_stmt, 1, in);
        Check(status, "describe bind");
        XSQLVAR &v = in->sqlvar[0];
        // The parameter is sent as a nullable CHAR of its byte length, whatever type describe_bind
        // reported, and m_paramNull being 0 marks it as present.
        v.sqltype = SQL_TEXT | 1;
        v.sqllen = short(m_param.size());
        v.sqldata = m_param.data();
        v.sqlind = &m_paramNull;
    }
    isc_dsql_execute(status, &m_tr, &m_stmt, 1, in->sqld ? in : nullptr);
    Check(status, "execute");
}

BareCursor::~BareCursor()
{
    ISC_STATUS_ARRAY status;
    if (m_stmt)
        isc_dsql_free_statement(status, &m_stmt, DSQL_drop);
    if (m_tr)
        isc_rollback_transaction(status, &m_tr);
}

bool BareCursor::fetch()
{
    ISC_STATUS_ARRAY status;
    const ISC_STATUS rc = isc_dsql_fetch(status, &m_stmt, 1, m_out);
    // A nonzero code is either the end of the rows, where Check finds no error and false is
    // returned, or an error, which throws.
    if (rc == 0)
        return true;
    Check(status, "fetch");
    return false;
}

void BareCursor::finish()
{
    ISC_STATUS_ARRAY status;
    isc_dsql_free_statement(status, &m_stmt, DSQL_drop);
    // Zeroing the handle keeps the destructor from dropping the statement a second time.
    m_stmt = 0;
    isc_commit_transaction(status, &m_tr);
    Check(status, "commit");
}

void BareCursor::readBlob(int c, QByteArray &into)
{
    into.resize(0);
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD id;
    // The column holds the eight-byte BLOB id, which is copied out and opened in the cursor's
    // transaction.
    std::memcpy(&id, m_out->sqlvar[c].sqldata, sizeof id);
    isc_open_blob2(status, m_client.handle(), &m_tr, &blob, &id, 0, nullptr);
    Check(status, "open blob");
    char buffer[65535];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof buffer, buffer);
        // isc_segment means only part of a segment fitted, but those bytes are still valid and are
        // kept.
        if (rc == 0 || status[1] == isc_segment) {
            into.append(buffer, got);
            continue;
        }
        if (status[1] == isc_segstr_eof)
            break;
        // Any other error closes the BLOB with a separate vector, so the original error survives
        // to be thrown.
        ISC_STATUS_ARRAY closing;
        isc_close_blob(closing, &blob);
        Check(status, "read blob");
    }
    isc_close_blob(status, &blob);
}

ScratchDatabase::ScratchDatabase()
{
    if (!m_folder.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_params.database = m_folder.filePath(QStringLiteral("BENCH.FDB"));
    // Only the user name is set here; no password is given.
    m_params.userName = QStringLiteral("SYSDBA");
    platform::Connection::createDatabase(m_params);
}

void CreateLedgerTable(platform::Connection &connection, const QString &name)
{
    std::vector<tables::FieldDefinition> definition = tables::DefaultDefinition();
    connection.executeImmediate(tables::CreateTableStatement(name, definition));
}

// The number follows the key after spaces, so "VmRSS:   12345 kB" gives 12345.
long StatusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// v is taken by value, so sorting leaves the caller's figures alone. {3,1,2} gives 2, and
// {4,1,3,2} gives (2+3)/2 = 2.5.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

bool ResetPeak()
{
    // Writing 5 to this file resets the peak resident size, VmHWM, to the present one.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

} // namespace bench
