#pragma once
// What the benches share: a bare client over the engine's ISC interface
// (the yardstick our data layer is measured against), a scratch database,
// the ledger table and the process's memory figures.
#include "platform/data/Database.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTemporaryDir>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// Throws std::runtime_error with the engine's words when the status holds an error.
void Check(const ISC_STATUS *status, const char *what);

// Throws std::runtime_error with the engine's words when the status holds an error.
void Check(Firebird::CheckStatusWrapper &status, const char *what);

// One attachment, as UTF8, with the user and password of the parameters:
// made through the engine's object interface, its classic handle taken
// from it.
class BareClient {
public:
    explicit BareClient(const platform::ConnectionParams &params);
    ~BareClient();
    BareClient(const BareClient &) = delete;
    BareClient &operator=(const BareClient &) = delete;

    isc_db_handle *handle() { return &m_db; }
    Firebird::IAttachment *attachment() { return m_attachment; }

private:
    Firebird::IAttachment *m_attachment = nullptr;
    isc_db_handle m_db = 0;
};

// A prepared statement run again and again in one write transaction of its
// own, through the object interface: one message buffer laid out as the
// statement describes its parameters (a text as a VARCHAR of its column's
// size), each value written straight into it. commit() ends the
// transaction; left undone, the destructor rolls it back.
class BareInsert {
public:
    BareInsert(BareClient &client, const char *sql);
    ~BareInsert();
    BareInsert(const BareInsert &) = delete;
    BareInsert &operator=(const BareInsert &) = delete;

    int params() const { return static_cast<int>(m_offsets.size()); }
    // Into a text parameter: throws when the value is longer than its column takes.
    void setText(int i, const char *data, unsigned size)
    {
        if (size > m_lengths[i])
            throw std::runtime_error("a value is too long for its parameter");
        unsigned char *slot = m_message.data() + m_offsets[i];
        const unsigned short length = static_cast<unsigned short>(size);
        std::memcpy(slot, &length, 2);
        std::memcpy(slot + 2, data, size);
        std::memset(m_message.data() + m_nullOffsets[i], 0, 2);
    }
    void setNull(int i)
    {
        const short flag = -1;
        std::memcpy(m_message.data() + m_nullOffsets[i], &flag, 2);
    }
    void execute();
    void commit();

private:
    Firebird::IStatus *m_rawStatus;
    Firebird::CheckStatusWrapper m_status;
    Firebird::ITransaction *m_tr = nullptr;
    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IMessageMetadata *m_in = nullptr;
    std::vector<unsigned char> m_message;
    std::vector<unsigned> m_offsets;
    std::vector<unsigned> m_nullOffsets;
    std::vector<unsigned> m_lengths;
};

// One statement run in a read-only, read-committed transaction of its own,
// every column fetched into a buffer of its own. Rows are walked with
// fetch(); finish() drops the statement and commits (left undone, the
// destructor rolls back).
class BareCursor {
public:
    // param: the text bound to the statement's one marker; null for none.
    BareCursor(BareClient &client, const char *sql, const QByteArray &param = QByteArray());
    ~BareCursor();
    BareCursor(const BareCursor &) = delete;
    BareCursor &operator=(const BareCursor &) = delete;

    bool fetch(); // the next row; false after the last
    void finish();

    int columns() const { return m_out->sqld; }
    bool isNull(int c) const { return m_nulls[c] < 0; }
    int type(int c) const { return m_out->sqlvar[c].sqltype & ~1; }
    int length(int c) const { return m_out->sqlvar[c].sqllen; }
    // The text of an SQL_VARYING column, as fetched.
    QByteArrayView varying(int c) const
    {
        const char *data = m_out->sqlvar[c].sqldata;
        unsigned short size;
        std::memcpy(&size, data, 2);
        return QByteArrayView(data + 2, size);
    }
    // The whole BLOB of an SQL_BLOB column, read segment by segment.
    void readBlob(int c, QByteArray &into);

private:
    BareClient &m_client;
    isc_tr_handle m_tr = 0;
    isc_stmt_handle m_stmt = 0;
    std::vector<char> m_outMem;
    XSQLDA *m_out = nullptr;
    std::vector<char> m_inMem;
    std::vector<std::vector<char>> m_buffers;
    std::vector<short> m_nulls;
    QByteArray m_param;
    short m_paramNull = 0;
};

// A new embedded database, BENCH.FDB in a temporary folder of its own; the
// folder goes when this does. Throws when either cannot be made.
class ScratchDatabase {
public:
    ScratchDatabase();
    const platform::ConnectionParams &params() const { return m_params; }
    QString folder() const { return m_folder.path(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
    platform::ConnectionParams m_params;
};

// Creates the ledger table every bench works on: the fifteen items, the
// picture and the text, as the table creation screen makes it.
void CreateLedgerTable(platform::Connection &connection, const QString &name);

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when unknown.
long StatusKb(const char *field);

// The system's load average over 1, 5 and 15 minutes, as /proc/loadavg
// tells it ("1.02 0.98 0.91").
std::string LoadAverage();

// The median of the figures; 0 for none.
double Median(std::vector<double> v);

// Starts the high-water mark (VmHWM) again at the present resident size;
// false when the system does not allow it.
bool ResetPeak();

} // namespace bench
