#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace platform {

// A refusal or failure reported by the database or its client library.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(const QString &message, int sqlCode = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode) {}
    QString message() const { return m_message; }
    int sqlCode() const { return m_sqlCode; }

private:
    QString m_message;
    int m_sqlCode;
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

    void open();
    void close();
    bool connected() const;

    // User tables only, in the order the database lists them (by name).
    QStringList tableNames();
    QStringList fieldNames(const QString &tableName);

    // Runs one statement that returns no rows, in a transaction of its own.
    void executeImmediate(const QString &sql);

    static void createDatabase(const ConnectionParams &params);
    // Deletes the database this connection names; refused while anyone
    // else is attached. The connection is closed afterwards.
    void dropDatabase();

    // Dialect-3 quote-if-needed: a plain upper-case identifier stays as it is,
    // any other name goes into double quotes with inner quotes doubled.
    static QString quoteIfNeeded(const QString &name);

    struct Impl;
    Impl *impl() const { return d.get(); }

private:
    QString m_name;
    ConnectionParams m_params;
    std::unique_ptr<Impl> d;
    friend class Transaction;
    friend class Statement;
};

class Transaction {
public:
    explicit Transaction(Connection &connection, bool readOnly = false);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback();
    bool active() const;
    Connection &connection() const { return m_connection; }

    struct Impl;
    Impl *impl() const { return d.get(); }

private:
    Connection &m_connection;
    std::unique_ptr<Impl> d;
};

// A prepared statement with positional '?' parameters. Every value is bound
// as text or as BLOB content; the database converts to the column's type.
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

    void execute();
    bool fetch();
    void closeCursor();

    // Values of the current row.
    bool isNull(int column) const;
    // Text form of a non-BLOB column (UTF-8); binary columns come as they are.
    QByteArray value(int column) const;
    // Appends the text form to the buffer, no allocation when it fits.
    void appendValue(int column, QByteArray &out) const;
    QByteArray blob(int column) const; // reads the whole BLOB

    // Rows touched by the last insert, update or delete.
    long long affectedRows() const;

    struct Impl;

private:
    Transaction &m_transaction;
    std::unique_ptr<Impl> d;
};

} // namespace platform
