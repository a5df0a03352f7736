#pragma once
// What the benches share: a bare client over the engine's ISC interface
// (the yardstick our data layer is measured against), a scratch database,
// the ledger table and the process's memory figures.
#include "platform/data/Database.h"

#include <ibase.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

namespace bench {

// Throws std::runtime_error with the engine's words when the status holds an error.
void Check(const ISC_STATUS *status, const char *what);

// One attachment, as UTF8, with the user and password of the parameters.
class BareClient {
public:
    explicit BareClient(const platform::ConnectionParams &params);
    ~BareClient();
    BareClient(const BareClient &) = delete;
    BareClient &operator=(const BareClient &) = delete;

    isc_db_handle *handle() { return &m_db; }

private:
    isc_db_handle m_db = 0;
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

// Starts the high-water mark (VmHWM) again at the present resident size;
// false when the system does not allow it.
bool ResetPeak();

} // namespace bench
