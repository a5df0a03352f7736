#pragma once

#include "platform/data/Database.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace platform {

enum class CommandType { Query, Table };

// A command on the shared connection: its text is a query or a table name.
class SQLDataSet : public QObject {
    Q_OBJECT
public:
    explicit SQLDataSet(Connection *connection, QObject *parent = nullptr);

    Connection *connection() const { return m_connection; }
    QString commandText() const { return m_commandText; }
    void setCommandText(const QString &text) { m_commandText = text; }
    CommandType commandType() const { return m_commandType; }
    void setCommandType(CommandType type) { m_commandType = type; }
    // No effect here: commandType() alone decides between table and query.
    QString dbxCommandType() const { return m_dbxCommandType; }
    void setDbxCommandType(const QString &type) { m_dbxCommandType = type; }
    // No effect here: parameters are only '?' markers with values from params().
    bool paramCheck() const { return m_paramCheck; }
    void setParamCheck(bool on) { m_paramCheck = on; }
    // No effect here: BLOB values are always read whole.
    int maxBlobSize() const { return m_maxBlobSize; }
    void setMaxBlobSize(int size) { m_maxBlobSize = size; }

    // Values for the '?' markers of the command, in order; never part of the text.
    QVariantList params() const { return m_params; }
    void setParams(const QVariantList &params) { m_params = params; }

    // The SELECT this dataset stands for.
    QString selectText() const;
    // The table a query reads, when it is a plain "SELECT * FROM table ..."; else empty.
    QString tableName() const;

    // Runs the command; it must not return rows.
    void ExecSQL();

private:
    Connection *m_connection;
    QString m_commandText;
    CommandType m_commandType = CommandType::Query;
    QString m_dbxCommandType = QStringLiteral("Dbx.SQL");
    bool m_paramCheck = true;
    int m_maxBlobSize = -1;
    QVariantList m_params;
};

class DataSetProvider : public QObject {
    Q_OBJECT
public:
    explicit DataSetProvider(QObject *parent = nullptr) : QObject(parent) {}
    SQLDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(SQLDataSet *dataSet) { m_dataSet = dataSet; }

private:
    SQLDataSet *m_dataSet = nullptr;
};

enum class DataSetState { Inactive, Browse, Edit, Insert };

// How a client dataset spreads a long read over the event loop: the first
// rows are read before Open returns, the rest in short slices between
// events. Counting rows instead of time makes the slices exact (tests).
struct LoadSlices {
    int firstMs = 12;
    int sliceMs = 20;
    int firstRows = 0;    // when set: rows before Open returns, and...
    int sliceRows = 0;    // ...rows per slice; time is then not looked at
    int noticeAfterMs = 250; // a wait longer than this shows its progress
};

// A wait for rows that are still coming in (or for a new order), as the
// user interface shows it: begun, advanced, ended.
struct WaitProgress {
    enum class Stage { Begin, Progress, End };
    enum class Work { Reading, Sorting, Searching };
    Stage stage = Stage::Begin;
    Work work = Work::Reading;
    long long done = 0;
    long long expected = -1; // not known yet when negative
};
using WaitReporter = std::function<void(const WaitProgress &)>;
// Installed once by the user interface; without one a wait runs unseen.
void SetWaitReporter(WaitReporter reporter);
// Told of a failure of work that ran between events (the dataset is closed
// by then); without one the failure goes unseen.
void SetBackgroundErrorHandler(std::function<void(const DatabaseError &)> handler);

class ClientDataSet;

// One condition of a search that ignores variant spellings: a field of the
// table, by name, whose folded text (platform::Folded) contains the folded value.
struct FoldCondition {
    QString field;
    QString value;
};

// A refusal met while writing one row of a client dataset back: the row
// (from 0, where the dataset shows it once the write-back is done; -1 for a
// deleted row not on show) and what was being done to it. Message, codes
// and kind are the refusal's own. A write-back that met several refusals
// throws the first, and refusals() holds them all, in the rows' order.
class RowWriteError : public DatabaseError {
public:
    enum class Action { Delete, Update, Insert };
    RowWriteError(const DatabaseError &cause, int row, Action action);
    int row() const { return m_row; }
    Action action() const { return m_action; }
    std::vector<RowWriteError> refusals() const;
    void setRefusals(std::vector<RowWriteError> all) { m_all = std::move(all); }

private:
    int m_row;
    Action m_action;
    std::vector<RowWriteError> m_all;
};

// What the change log holds for a row on show.
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

// For tests of a lost attachment: runs right before and right after a
// write-back's commit; an error it throws counts as the commit's own.
enum class CommitStage { Before, After };
void SetWriteBackCommitHook(std::function<void(CommitStage, Connection &)> hook);

// A light handle on one field of a client dataset's current record.
class Field {
public:
    Field(ClientDataSet *dataSet, int index) : m_dataSet(dataSet), m_index(index) {}
    int index() const { return m_index; }
    QString FieldName() const;
    FieldType DataType() const;
    int Size() const;
    bool IsBlob() const;
    bool IsNull() const;
    QString AsString() const;
    void SetAsString(const QString &value) const;
    QByteArray AsBytes() const;
    void SetAsBytes(const QByteArray &value) const;
    void Clear() const;

private:
    ClientDataSet *m_dataSet;
    int m_index;
};

// An in-memory cache of a query's rows with navigation, editing and a change
// log that ApplyUpdates writes back exactly to the rows that were read. A row
// another user changed or deleted since it was read is a conflict: nothing of
// it is written, its change stays in the log, and its pictures and texts are
// no longer read; RefreshRecords takes the change back.
//
// Open returns once the first rows are in; the rest come in slices between
// events, and LoadedCount() grows. Everything that needs rows not yet in
// (RecordCount, Last, a row number further on, Append, ApplyUpdates...)
// waits for them, showing the progress when the wait is long, so every
// answer is the one the whole result gives.
class ClientDataSet : public QObject {
    Q_OBJECT
public:
    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    DataSetProvider *provider() const { return m_provider; }
    void setProvider(DataSetProvider *provider) { m_provider = provider; }

    void Open();
    void Close();
    bool Active() const;
    void SetActive(bool active) { active ? Open() : Close(); }

    // Runs the provider's command again, as Close then Open. When it reads
    // the same whole table in the order of one of its text columns and no
    // change is waiting here, the rows already read stay on show; the table
    // is checked against the database and, if nothing changed since the rows
    // were read, they are sorted here; if something changed, the table is
    // read again and sorted. The work goes on between events.
    void Requery();

    // Runs the provider's command without opening a result.
    void Execute();

    // Shows the rows of the table the provider's command reads whole ("SELECT
    // * FROM table") in which every condition holds, or with `any` at least
    // one; a NULL holds none. The rows are the table's as it is now, in its
    // own order, each with its identity, so they are edited and written back
    // as any rows read. The rows already read are searched when the table
    // still holds exactly them (checked against the database); otherwise the
    // table is read again. The folded texts of the columns searched are kept
    // with the rows for the next search. The work goes on between events:
    // the rows on show stay until the first row is found (Reordering()), a
    // load under way finishes first. On an inactive dataset it returns with
    // the first rows, as Open does.
    void OpenFolded(const std::vector<FoldCondition> &conditions, bool any);
    // Memory the folded texts kept for such searches take, in bytes.
    qint64 FoldIndexBytes() const;

    // Rows in the cache now, without waiting for the rest.
    int LoadedCount() const;
    // Memory the cache holds for its rows, in bytes.
    qint64 CacheBytes() const;
    // Rows are still coming in, a new order is being made or checked, or a
    // search goes on.
    bool Loading() const;
    // A new order is being made, or a search's first rows are being found;
    // the rows on show are the ones before it.
    bool Reordering() const;
    // Waits until every row is in and any new order is made.
    void FetchAll();

    static void SetLoadSlices(const LoadSlices &slices);
    static LoadSlices CurrentLoadSlices();

    int RecordCount() const;
    int RecNo() const;            // from 1; 0 when empty or inactive
    void SetRecNo(int recNo);
    void First();
    void Prior();
    void Next();
    void Last();
    bool Bof() const;
    bool Eof() const;
    bool IsEmpty() const;

    int FieldCount() const;
    Field Fields(int index);
    Field FieldByName(const QString &name);
    std::optional<int> FindField(const QString &name) const;
    const std::vector<FieldInfo> &FieldDefs() const;

    DataSetState State() const;
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const;
    // Puts these fields of the current row back as the row was read (empty
    // on a row appended here), so that no write-back carries the change made
    // to them; the row's other changes stay. A row left with no change is no
    // longer one: written back as read, and an appended row still being
    // filled is dropped when it is left.
    void RevertFields(const std::vector<int> &fields);

    int ChangeCount() const;
    // What the log holds for a row on show (from 0). A row whose delete was
    // refused is on show again, Deleted, until its delete is written or
    // taken back; editing it makes the change an update again.
    UpdateStatus RowUpdateStatus(int row) const;
    // Writes the change log back in one transaction, each row all or
    // nothing: what the database takes is committed, every refused change
    // stays in the log and its row on show (a refused delete puts the row
    // back where it stood), and the refusals are thrown together as a
    // RowWriteError once the rest is committed. More refusals than
    // maxErrors (when it is 0 or more) write nothing at all; -1 sets no
    // limit. An error that is no row's own (a lost attachment) writes
    // nothing and keeps the whole log; a commit whose end was not heard is
    // looked for by the next write-back, which never writes a row twice.
    // A change the database already holds exactly counts as written.
    // Returns 0; a conflict is a refusal whose isConflict() is true.
    int ApplyUpdates(int maxErrors);
    // Takes back the logged changes of these rows (from 0) and shows each
    // as the database holds it now; a row the database no longer holds
    // leaves the cache.
    void RefreshRecords(const std::vector<int> &rows);

    // Values of any row without moving (row from 0) — used by grids.
    QString displayText(int row, int field) const;
    bool valueIsNull(int row, int field) const;
    QString updateTableName() const;

    // Internal: field access on the current record.
    bool fieldIsNull(int field) const;
    QByteArray fieldBytes(int field) const;
    void setFieldBytes(int field, const QByteArray &value, bool isNull);

signals:
    void activeChanged();
    void dataSetChanged();      // rows added, removed or rewritten
    void recordChanged(int row); // one row's values changed
    void scrolled();            // the current record moved
    void stateChanged();
    void rowsArrived();         // more rows came in: LoadedCount() grew
    void loadFinished();        // the work between events has ended

private:
    friend class ShownRows;
    struct Impl;
    std::unique_ptr<Impl> d;
    DataSetProvider *m_provider = nullptr;

    void leaveRecord();
    void moveTo(int row);
    // The provider's dataset and its connection; throws without them.
    SQLDataSet *providedDataSet() const;
    Connection *providedConnection() const;
    void requireActive() const;
    void requireBrowse(const char *what);
};

// The rows a client dataset shows, handed out one after another in their
// order to a job that writes them all (an export): each row's values as the
// dataset holds them and, for the rows asked for, the content of chosen
// BLOB fields. That content is read by the row's identity and record
// version, all of it in one snapshot of the database, so it is the content
// that belongs beside the values shown. A row another user changed or
// deleted since it was read has no such content any more: the rows are then
// refused before the first one is handed out, with a DatabaseError whose
// isConflict() is true. Only a single table's rows, each with its identity,
// can hand out BLOB content.
class ShownRows {
public:
    // Rows first to last (from 0) hand out the content of the BLOB fields
    // among blobFields; the rows still coming in are waited for.
    ShownRows(ClientDataSet &dataSet, const std::vector<int> &blobFields, int first, int last);
    ~ShownRows(); // ends the snapshot
    ShownRows(const ShownRows &) = delete;
    ShownRows &operator=(const ShownRows &) = delete;

    int count() const;
    // Moves to the next row; false after the last one.
    bool next();
    bool isNull(int field) const;
    // A value as the dataset holds it (text as UTF-8, binary as it is); a
    // BLOB field's content on a row that hands it out, else nothing.
    QByteArray bytes(int field) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Joins a client dataset to its grid and data-aware controls.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject *parent = nullptr) : QObject(parent) {}
    ClientDataSet *dataSet() const { return m_dataSet; }
    void setDataSet(ClientDataSet *dataSet);

signals:
    void dataSetReplaced();

private:
    ClientDataSet *m_dataSet = nullptr;
};

} // namespace platform
