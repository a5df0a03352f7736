#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

#include <memory>
#include <stdexcept>
#include <vector>

namespace platform {

// Error codes of the database engine that callers tell apart. The values are
// the engine's own status codes; they are checked against its headers.
enum class EngineCode : long {
    None = 0,
    ArithExcept = 335544321,        // arithmetic exception, overflow or string truncation
    Deadlock = 335544336,           // first code of an update conflict
    LockConflict = 335544345,
    NoDup = 335544349,              // duplicate value in a unique index
    UpdateConflict = 335544451,     // the row was changed by a concurrent transaction
    UniqueKeyViolation = 335544665,
    StringTruncation = 335544914,
    // The attachment is gone: a broken line, a server shut down or
    // restarted, an attachment ended by an administrator.
    Shutdown = 335544528,
    ConnLost = 335544648,
    NetworkError = 335544721,
    NetReadError = 335544726,
    NetWriteError = 335544727,
    LostDbConnection = 335544741,
    AttShutdown = 335544856,
};

// What kind of refusal an error is, from its engine codes or from our own checks.
// Lost: the attachment is gone; nothing more can be done through it.
enum class ErrorKind { Other, Truncation, Conflict, Duplicate, Lost };

// A refusal or failure reported by the database or its client library.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const QString &message, int sqlCode = 0, std::vector<long> engineCodes = {},
                  ErrorKind kind = ErrorKind::Other);
    QString message() const { return m_message; }
    int sqlCode() const { return m_sqlCode; }
    // The engine's first status code; EngineCode::None when the error is our own.
    EngineCode engineCode() const
    {
        return m_engineCodes.empty() ? EngineCode::None : static_cast<EngineCode>(m_engineCodes.front());
    }
    // Every code of the engine's status, first the main one, then the details.
    const std::vector<long> &engineCodes() const { return m_engineCodes; }
    bool hasEngineCode(EngineCode code) const;
    ErrorKind kind() const { return m_kind; }
    bool isTruncation() const { return m_kind == ErrorKind::Truncation; }
    bool isConflict() const { return m_kind == ErrorKind::Conflict; }
    bool isDuplicate() const { return m_kind == ErrorKind::Duplicate; }
    bool isLost() const { return m_kind == ErrorKind::Lost; }

private:
    QString m_message;
    int m_sqlCode;
    std::vector<long> m_engineCodes;
    ErrorKind m_kind;
};

struct ConnectionParams {
    QString database;        // file path, or host:path / host/port:path for a server
    QString userName = QStringLiteral("sysdba");
    QString password;        // never logged or shown
    QString roleName;
    int sqlDialect = 3;
};

enum class FieldType { Text, Integer, Float, DateTime, Boolean, Blob, TextBlob, Binary };

struct FieldInfo {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;            // characters for text fields
    QString relation;        // table the column belongs to, when it is a plain column
};

class Transaction;

// One attachment to a database. Raw client handles stay inside the .cpp.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // The connection's component name, offered as the database name.
    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    ConnectionParams &params() { return m_params; }
    const ConnectionParams &params() const { return m_params; }

    // Attaches when there is no attachment. One found lost since its last
    // use (any lost attachment makes each connection ask its own once) is
    // let go without a detach, and a fresh one is made.
    void open();
    void close();
    bool connected() const;

    // User tables only, in the order the database lists them (by name).
    // Names are exact: only the engine's trailing padding is removed, so a
    // name with leading blanks stays apart from the same name without them.
    QStringList tableNames();
    QStringList fieldNames(const QString &tableName);

    // Runs one statement that returns no rows, in a transaction of its own.
    void executeImmediate(const QString &sql);

    // After `createStatement` made the table: makes sure the engine can read
    // it. An embedded engine killed while committing an earlier CREATE TABLE
    // leaves pages listed under the table number that commit had taken, and
    // the next table to get that number cannot be read ("table id N is not
    // defined"). Such a table, new and empty, is dropped and made again under
    // a fresh number. Throws DatabaseError when it still cannot be read.
    void ensureCreatedTableReadable(const QString &tableName, const QString &createStatement);
    // executeImmediate(createStatement), then the check above.
    void createTable(const QString &tableName, const QString &createStatement);

    static void createDatabase(const ConnectionParams &params);
    // Deletes the database this connection names; refused while anyone
    // else is attached. The connection is closed afterwards.
    void dropDatabase();

    // The number the latest transaction on the database got (the engine's
    // "next transaction"), and how many read-only transactions this
    // connection has begun: together they tell whether anyone could have
    // written since a given moment.
    long long nextTransactionNumber();
    quint64 readOnlyTransactionsBegun() const;

    // Work that reads through this attachment across events (a dataset's
    // background load) registers how to finish; close() runs it first, so the
    // work ends whole before the attachment goes. The id removes it again.
    int addBeforeClose(std::function<void()> finish);
    void removeBeforeClose(int id);

    // Dialect-3 quote-if-needed: a plain upper-case identifier that is not a
    // reserved word stays as it is, any other name goes into double quotes
    // with inner quotes doubled.
    static QString quoteIfNeeded(const QString &name);

    struct Impl;
    Impl *impl() const { return d.get(); }

private:
    void finishBeforeClose();
    void dropIfLost();

    QString m_name;
    ConnectionParams m_params;
    std::unique_ptr<Impl> d;
    friend class Transaction;
    friend class Statement;
};

class Transaction {
public:
    // What a transaction sees. A write, and a read that must find the newest
    // committed data (a row by its identity, the list of tables), see each
    // change once it is committed. A snapshot is read-only and sees the
    // database as it stood when it began, whatever others commit meanwhile:
    // many rows read in one are the table at one moment.
    enum class Kind { Write, Read, Snapshot };

    explicit Transaction(Connection &connection, bool readOnly = false)
        : Transaction(connection, readOnly ? Kind::Read : Kind::Write)
    {
    }
    Transaction(Connection &connection, Kind kind);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();
    bool active() const;
    Connection &connection() const { return m_connection; }
    // The transaction's number: what RDB$RECORD_VERSION of every row it
    // writes becomes.
    long long number() const;

    struct Impl;
    Impl *impl() const { return d.get(); }

private:
    Connection &m_connection;
    std::unique_ptr<Impl> d;
};

// A prepared statement with positional '?' parameters. Every value is bound
// as text or as BLOB content; the database converts to the column's type.
// It can be executed again with new values as often as needed.
class Statement {
public:
    Statement(Transaction &transaction, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int paramCount() const;
    const std::vector<FieldInfo> &fields() const;
    bool returnsRows() const;

    void bindNull(int index);
    void bindText(int index, const QByteArray &utf8);
    void bindText(int index, const QString &text) { bindText(index, text.toUtf8()); }
    void bindBlob(int index, const QByteArray &bytes);
    void bindRaw(int index, const QByteArray &bytes); // binary value such as a DB key
    // Binds values in order: null as NULL, a byte array as BLOB content,
    // anything else as its text. The count must match the markers.
    void bindParams(const QVariantList &values);

    void execute();
    bool fetch();
    void closeCursor();

    // Values of the current row.
    bool isNull(int column) const;
    // Text form of a non-BLOB column (UTF-8); binary columns come as they are.
    QByteArray value(int column) const;
    // Appends the text form to the buffer, no allocation when it fits.
    void appendValue(int column, QByteArray &out) const;
    QByteArray blob(int column) const; // reads the whole BLOB, in the statement's transaction
    long long intValue(int column) const; // an exact integer column (no scale); 0 when NULL

    // Rows touched by the last insert, update or delete.
    long long affectedRows() const;

    struct Impl;

private:
    Transaction &m_transaction;
    std::unique_ptr<Impl> d;
};

// ------------------------------------------------------------ many rows in one go

class BatchWriter;

// The values of the next row of a batch, written straight into the message
// its prepared statement is run with. Every value starts as NULL for each row.
class BatchRow {
public:
    int size() const;
    void setNull(int index);
    void setText(int index, QStringView text);
    void setText(int index, const QByteArray &utf8);
    void setBlob(int index, const QByteArray &bytes);

private:
    friend class BatchWriter;
    explicit BatchRow(BatchWriter &writer) : m_writer(writer) {}
    BatchWriter &m_writer;
};

// Fills the next row; returns false when there are no more rows.
using BatchRows = std::function<bool(BatchRow &row)>;
// Told the number of rows written so far; returns false to stop the batch.
using BatchProgress = std::function<bool(long long rowsWritten)>;

struct BatchResult {
    long long rows = 0;     // rows written and committed
    bool cancelled = false; // stopped by the progress callback: nothing was kept
};

// A refusal of one row of a batch (numbered from 1); nothing of the batch is kept.
class BatchError : public DatabaseError {
public:
    BatchError(const DatabaseError &cause, long long row);
    long long row() const { return m_row; }

private:
    long long m_row;
};

// Many rows through one statement prepared once, in one transaction that is
// committed once; any failure rolls the whole batch back. The rows go through
// the engine's message interface: one buffer, each value written into it
// once, laid out as the statement's parameters are, a text in its column's
// character set; the layout widens only for a value longer than its column
// (which the engine then refuses).
class BatchWriter {
public:
    BatchWriter(Connection &connection, const QString &sql);
    ~BatchWriter(); // rolls back what was not committed
    BatchWriter(const BatchWriter &) = delete;
    BatchWriter &operator=(const BatchWriter &) = delete;

    // "INSERT INTO table (fields) VALUES (?, ...)". The table name is one the
    // database listed, in its quoted form; field names are quoted here.
    static QString insertStatement(const QString &tableName, const QStringList &fieldNames);

    int paramCount() const;
    // The values of the next row, all NULL until set.
    BatchRow &row() { return m_row; }
    // Writes the row; a refusal is thrown as a BatchError naming the row.
    void writeRow();
    long long rowsWritten() const { return m_rowsWritten; }
    void commit();
    void rollback();

    // Rows from the source until it has no more, then one commit. Progress is
    // told every `progressEvery` rows and at the end; false from it stops the
    // batch and rolls it back. A thrown error also rolls everything back.
    BatchResult run(const BatchRows &source, const BatchProgress &progress = {}, int progressEvery = 200);

    struct Impl;

private:
    friend class BatchRow;
    std::unique_ptr<Impl> d;
    BatchRow m_row;
    long long m_rowsWritten = 0;
};

// Reads a query's rows through the engine's message interface: one buffer,
// refilled in place by every fetch, in a snapshot of its own on the
// connection's attachment, so that the rows are the tables at one moment
// however long the reading lasts. The fastest way to read many rows; values
// are looked at in place, without copies.
class MessageCursor {
public:
    // Whether the snapshot ends with the last row, or stays until the cursor
    // goes, for BLOBs read afterwards by their identifiers.
    enum class Snapshot { EndsWithRows, KeptWithCursor };

    // Parameters as Statement::bindParams takes them.
    MessageCursor(Connection &connection, const QString &sql, const QVariantList &params = {},
                  Snapshot snapshot = Snapshot::EndsWithRows);
    ~MessageCursor(); // a reading not finished is rolled back
    MessageCursor(const MessageCursor &) = delete;
    MessageCursor &operator=(const MessageCursor &) = delete;

    const std::vector<FieldInfo> &fields() const;
    int fieldCount() const { return static_cast<int>(fields().size()); }
    // The columns a query would return, from preparing it only.
    static std::vector<FieldInfo> describe(Connection &connection, const QString &sql);
    // Moves to the next row; false after the last one, when the reading ends.
    bool next();
    bool atEnd() const;
    bool isNull(int column) const;
    // A text or binary column's bytes as fetched (CHAR with its padding),
    // pointing into the buffer until the next fetch; false for other types.
    bool textView(int column, const char **data, int *size) const;
    // The text form as Statement::appendValue gives it; BLOBs with their content.
    void appendValue(int column, QByteArray &out) const;
    long long intValue(int column) const; // an exact integer column; 0 when NULL
    QByteArray blob(int column) const;
    // A BLOB column's identifier on the current row, 0 when NULL, and the
    // content it names, read in this reading's snapshot.
    quint64 blobId(int column) const;
    QByteArray blobContent(quint64 id) const;
    // How many rows the whole query gives, counted in this reading's
    // snapshot: exactly the rows it reads. -1 once the snapshot has ended.
    long long countRows() const;
    // Where each column lies in the buffer, for readers that walk many rows
    // and look at the bytes themselves.
    enum class Kind { Varying, Fixed, Blob, Flag, Other }; // Flag: a boolean, one byte
    struct Layout {
        Kind kind;
        unsigned offset;     // Varying: a 2-byte length, then the bytes
        unsigned nullOffset; // a 2-byte flag, nonzero when NULL
        unsigned length;     // the largest number of bytes the value takes
    };
    const std::vector<Layout> &layout() const;
    // The buffer of the current row; it has 128 readable bytes past the end
    // of the last value.
    const char *buffer() const;

    // No transaction numbered below this one was still running when the
    // reading's snapshot began: a change this reading does not see was
    // written by a transaction with this number or a higher one. It is the
    // reading's own number when no other transaction was running then.
    long long firstUnseenTransaction() const;
    // The reading's own transaction, and the connection's count of
    // read-only transactions once it had begun.
    long long transactionNumber() const;
    quint64 readOnlyBegunWith() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// Walks a query's rows in one snapshot: the rows are the tables at one
// moment. BLOB contents are read in that same snapshot while the cursor
// stands on their row, with no transaction or prepare of their own.
class RowCursor {
public:
    RowCursor(Connection &connection, const QString &sql, const QVariantList &params = {});
    ~RowCursor();
    RowCursor(const RowCursor &) = delete;
    RowCursor &operator=(const RowCursor &) = delete;

    const std::vector<FieldInfo> &fields() const { return m_statement.fields(); }
    int fieldCount() const { return static_cast<int>(fields().size()); }
    // Moves to the next row; false after the last one (the reading ends there).
    bool next();
    bool isNull(int column) const;
    // Text columns as UTF-8, binary ones as they are, BLOBs with their whole content.
    QByteArray bytes(int column) const;
    QString text(int column) const { return QString::fromUtf8(bytes(column)); }

    // Calls back once per row until the rows end or the callback returns
    // false; returns the number of rows visited.
    static long long forEach(Connection &connection, const QString &sql, const QVariantList &params,
                             const std::function<bool(const RowCursor &row)> &callback);

private:
    Transaction m_transaction;
    Statement m_statement;
};

} // namespace platform
