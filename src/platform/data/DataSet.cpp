#include "platform/data/DataSet.h"

#include <QRegularExpression>

#include <cstring>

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

namespace {

const QRegularExpression &plainSelect()
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*SELECT\\s+\\*\\s+FROM\\s+(\"(?:[^\"]|\"\")+\"|[A-Za-z][A-Za-z0-9_$]*)"
                       "((?:\\s+(?:WHERE|ORDER)\\b.*)?)\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

} // namespace

QString SQLDataSet::tableName() const
{
    if (m_commandType == CommandType::Table)
        return m_commandText.trimmed();
    const auto match = plainSelect().match(m_commandText);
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

// ------------------------------------------------------------------ packed rows

namespace {

// One row's values in one allocation: a table of end offsets, then the bytes.
// Slot 0 holds the record's identity (empty when the cache has none): its
// record version, 8 bytes, then its DB key. A DB key alone is not enough:
// the engine gives a deleted row's key to a new row. The record version is
// the number of the transaction that wrote the row's current state, so it
// changes with every committed change and differs on a reused key.
constexpr quint32 kNull = 0x80000000u;
constexpr quint32 kUnloaded = 0x40000000u; // a BLOB that is not read yet
constexpr quint32 kOffsetMask = 0x3FFFFFFFu;

struct Slot {
    const char *data;
    int size;
    quint32 flags;
};

Slot slotOf(const QByteArray &row, int slot, int slotCount)
{
    const auto *ends = reinterpret_cast<const quint32 *>(row.constData());
    const char *payload = row.constData() + slotCount * sizeof(quint32);
    const quint32 begin = slot == 0 ? 0 : (ends[slot - 1] & kOffsetMask);
    const quint32 end = ends[slot] & kOffsetMask;
    return {payload + begin, static_cast<int>(end - begin), ends[slot] & ~kOffsetMask};
}

struct RowBuilder {
    int slotCount;
    std::vector<quint32> ends;
    QByteArray payload;
    explicit RowBuilder(int n) : slotCount(n) { ends.reserve(n); payload.reserve(1024); }
    void reset() { ends.clear(); payload.resize(0); }
    void add(const char *data, int size, quint32 flags)
    {
        payload.append(data, size);
        ends.push_back(static_cast<quint32>(payload.size()) | flags);
    }
    void endValue(quint32 flags) { ends.push_back(static_cast<quint32>(payload.size()) | flags); }
    QByteArray build() const
    {
        QByteArray row(slotCount * sizeof(quint32) + payload.size(), Qt::Uninitialized);
        std::memcpy(row.data(), ends.data(), slotCount * sizeof(quint32));
        if (!payload.isEmpty())
            std::memcpy(row.data() + slotCount * sizeof(quint32), payload.constData(), payload.size());
        return row;
    }
};

QByteArray replaceSlot(const QByteArray &row, int slotCount, int slot, const QByteArray &value, quint32 flags)
{
    RowBuilder b(slotCount);
    for (int i = 0; i < slotCount; ++i) {
        if (i == slot) {
            b.add(value.constData(), value.size(), flags);
        } else {
            const Slot s = slotOf(row, i, slotCount);
            b.add(s.data, s.size, s.flags);
        }
    }
    return b.build();
}

constexpr int kVersionBytes = sizeof(qint64);

struct RowIdentity {
    QByteArray key;
    qint64 version = 0;
};

RowIdentity identityOf(const QByteArray &row, int slotCount)
{
    const Slot s = slotOf(row, 0, slotCount);
    RowIdentity id;
    if (s.size < kVersionBytes)
        return id;
    std::memcpy(&id.version, s.data, kVersionBytes);
    id.key = QByteArray(s.data + kVersionBytes, s.size - kVersionBytes);
    return id;
}

QByteArray packIdentity(qint64 version, const QByteArray &key)
{
    QByteArray out(kVersionBytes, Qt::Uninitialized);
    std::memcpy(out.data(), &version, kVersionBytes);
    return out + key;
}

QByteArray emptyRow(int slotCount)
{
    RowBuilder b(slotCount);
    b.add(nullptr, 0, 0);
    for (int i = 1; i < slotCount; ++i)
        b.add(nullptr, 0, kNull);
    return b.build();
}

enum class RowStatus : quint8 { Unchanged, Modified, Inserted };

struct CachedRow {
    QByteArray data;
    QByteArray original; // values as read, while the row is modified
    RowStatus status = RowStatus::Unchanged;
};

} // namespace

// ------------------------------------------------------------------ ClientDataSet

struct ClientDataSet::Impl {
    bool active = false;
    std::vector<FieldInfo> fields;
    int slotCount = 1;
    bool keyed = false;
    QString table;          // as written in the query
    Connection *connection = nullptr;
    mutable std::vector<CachedRow> rows;
    std::vector<QByteArray> deleted; // originals of deleted rows that exist in the database
    int current = -1;
    bool bof = true;
    bool eof = true;
    DataSetState state = DataSetState::Inactive;
    QByteArray editBuffer;
    bool modified = false;

    const QByteArray &rowData(int row) const
    {
        if (row == current && (state == DataSetState::Edit || state == DataSetState::Insert))
            return editBuffer;
        return rows[row].data;
    }
    void loadBlob(int row, int field) const;
};

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}
ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::Open()
{
    if (d->active)
        return;
    if (!m_provider || !m_provider->dataSet())
        throw DatabaseError(QStringLiteral("The client dataset has no provider."));
    SQLDataSet *source = m_provider->dataSet();
    Connection *connection = source->connection();
    if (!connection)
        throw DatabaseError(QStringLiteral("The dataset has no connection."));
    QString sql = source->selectText();
    if (sql.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("The dataset has no command text."));

    // A plain single-table query also reads each row's identity, so that
    // write-back and late BLOB reads reach exactly the row that was read, as
    // it was read.
    const QString table = source->tableName();
    bool keyed = false;
    if (!table.isEmpty()) {
        const auto match = plainSelect().match(sql);
        if (match.hasMatch()) {
            sql = QStringLiteral("SELECT %1.RDB$RECORD_VERSION, %1.RDB$DB_KEY, %1.* FROM %1%2")
                      .arg(table, match.captured(2));
            keyed = true;
        }
    }

    connection->open();
    Transaction tr(*connection, true);
    Statement st(tr, sql);
    st.bindParams(source->params());
    st.execute();
    if (!st.returnsRows())
        throw DatabaseError(QStringLiteral("The command returns no rows."));

    const int firstField = keyed ? 2 : 0;
    std::vector<FieldInfo> fields(st.fields().begin() + firstField, st.fields().end());
    const int slotCount = static_cast<int>(fields.size()) + 1;
    const int columns = static_cast<int>(st.fields().size());
    std::vector<bool> isBlob(columns);
    for (int c = 0; c < columns; ++c)
        isBlob[c] = st.fields()[c].type == FieldType::Blob || st.fields()[c].type == FieldType::TextBlob;

    std::vector<CachedRow> rows;
    RowBuilder b(slotCount);
    while (st.fetch()) {
        b.reset();
        if (keyed) {
            const qint64 version = st.intValue(0);
            b.payload.append(reinterpret_cast<const char *>(&version), kVersionBytes);
            st.appendValue(1, b.payload);
        }
        b.endValue(0);
        for (int c = firstField; c < columns; ++c) {
            if (st.isNull(c)) {
                b.endValue(kNull);
            } else if (isBlob[c] && keyed) {
                b.endValue(kUnloaded);
            } else {
                st.appendValue(c, b.payload);
                b.endValue(0);
            }
        }
        rows.push_back(CachedRow{b.build(), {}, RowStatus::Unchanged});
    }
    tr.commit();

    d->fields = std::move(fields);
    d->slotCount = slotCount;
    d->keyed = keyed;
    d->table = table;
    d->connection = connection;
    d->rows = std::move(rows);
    d->deleted.clear();
    d->active = true;
    d->state = DataSetState::Browse;
    d->current = d->rows.empty() ? -1 : 0;
    d->bof = true;
    d->eof = d->rows.empty();
    d->modified = false;
    emit activeChanged();
    emit dataSetChanged();
    emit stateChanged();
    emit scrolled();
}

void ClientDataSet::Close()
{
    if (!d->active)
        return;
    d->active = false;
    d->rows.clear();
    d->rows.shrink_to_fit();
    d->deleted.clear();
    d->fields.clear();
    d->current = -1;
    d->bof = d->eof = true;
    d->state = DataSetState::Inactive;
    d->editBuffer.clear();
    emit activeChanged();
    emit dataSetChanged();
    emit stateChanged();
    emit scrolled();
}

bool ClientDataSet::Active() const { return d->active; }

void ClientDataSet::Execute()
{
    if (!m_provider || !m_provider->dataSet())
        throw DatabaseError(QStringLiteral("The client dataset has no provider."));
    m_provider->dataSet()->ExecSQL();
}

void ClientDataSet::requireActive() const
{
    if (!d->active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset."));
}

int ClientDataSet::RecordCount() const { return d->active ? static_cast<int>(d->rows.size()) : 0; }
int ClientDataSet::RecNo() const { return d->active && d->current >= 0 ? d->current + 1 : 0; }

void ClientDataSet::leaveRecord()
{
    if (d->state == DataSetState::Edit) {
        Post();
    } else if (d->state == DataSetState::Insert) {
        if (d->modified)
            Post();
        else
            Cancel();
    }
}

void ClientDataSet::moveTo(int row)
{
    leaveRecord();
    if (d->rows.empty()) {
        d->current = -1;
    } else {
        d->current = std::clamp(row, 0, static_cast<int>(d->rows.size()) - 1);
    }
    emit scrolled();
}

void ClientDataSet::SetRecNo(int recNo)
{
    requireActive();
    moveTo(recNo - 1);
    d->bof = d->eof = d->rows.empty();
}

void ClientDataSet::First()
{
    requireActive();
    moveTo(0);
    d->bof = true;
    d->eof = d->rows.empty();
}

void ClientDataSet::Last()
{
    requireActive();
    moveTo(static_cast<int>(d->rows.size()) - 1);
    d->eof = true;
    d->bof = d->rows.empty();
}

void ClientDataSet::Next()
{
    requireActive();
    leaveRecord();
    if (d->current + 1 >= static_cast<int>(d->rows.size())) {
        d->eof = true;
        return;
    }
    moveTo(d->current + 1);
    d->bof = false;
    d->eof = false;
}

void ClientDataSet::Prior()
{
    requireActive();
    // Leaving an untouched appended row drops it, and the row before the
    // place where it stood is then already current.
    const bool dropsRow = d->state == DataSetState::Insert && !d->modified;
    leaveRecord();
    if (dropsRow) {
        d->bof = d->rows.empty();
        d->eof = d->rows.empty();
        return;
    }
    if (d->current <= 0) {
        d->bof = true;
        return;
    }
    moveTo(d->current - 1);
    d->bof = false;
    d->eof = false;
}

bool ClientDataSet::Bof() const { return !d->active || d->bof; }
bool ClientDataSet::Eof() const { return !d->active || d->eof; }

int ClientDataSet::FieldCount() const { return static_cast<int>(d->fields.size()); }

Field ClientDataSet::Fields(int index)
{
    requireActive();
    if (index < 0 || index >= FieldCount())
        throw DatabaseError(QStringLiteral("Field index %1 is out of range.").arg(index));
    return Field(this, index);
}

std::optional<int> ClientDataSet::FindField(const QString &name) const
{
    for (int i = 0; i < FieldCount(); ++i)
        if (d->fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return std::nullopt;
}

Field ClientDataSet::FieldByName(const QString &name)
{
    requireActive();
    const auto index = FindField(name);
    if (!index)
        throw DatabaseError(QStringLiteral("Field '%1' not found.").arg(name));
    return Field(this, *index);
}

const std::vector<FieldInfo> &ClientDataSet::FieldDefs() const { return d->fields; }

DataSetState ClientDataSet::State() const { return d->state; }
bool ClientDataSet::Modified() const { return d->modified; }

void ClientDataSet::Append()
{
    requireActive();
    leaveRecord();
    d->rows.push_back(CachedRow{emptyRow(d->slotCount), {}, RowStatus::Inserted});
    d->current = static_cast<int>(d->rows.size()) - 1;
    d->editBuffer = d->rows.back().data;
    d->state = DataSetState::Insert;
    d->modified = false;
    d->bof = false;
    d->eof = true;
    emit dataSetChanged();
    emit stateChanged();
    emit scrolled();
}

void ClientDataSet::Edit()
{
    requireActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        return;
    if (d->rows.empty()) {
        Append();
        return;
    }
    d->editBuffer = d->rows[d->current].data;
    d->state = DataSetState::Edit;
    d->modified = false;
    emit stateChanged();
}

void ClientDataSet::Post()
{
    requireActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        return;
    CachedRow &row = d->rows[d->current];
    if (d->state == DataSetState::Edit && d->modified && row.status == RowStatus::Unchanged) {
        row.original = row.data;
        row.status = RowStatus::Modified;
    }
    if (d->modified || d->state == DataSetState::Insert)
        row.data = d->editBuffer;
    d->editBuffer.clear();
    d->state = DataSetState::Browse;
    d->modified = false;
    emit recordChanged(d->current);
    emit stateChanged();
}

void ClientDataSet::Cancel()
{
    requireActive();
    if (d->state == DataSetState::Insert) {
        d->rows.erase(d->rows.begin() + d->current);
        d->state = DataSetState::Browse;
        d->editBuffer.clear();
        d->modified = false;
        if (d->current >= static_cast<int>(d->rows.size()))
            d->current = static_cast<int>(d->rows.size()) - 1;
        d->eof = d->rows.empty();
        emit dataSetChanged();
        emit stateChanged();
        emit scrolled();
        return;
    }
    if (d->state == DataSetState::Edit) {
        d->state = DataSetState::Browse;
        d->editBuffer.clear();
        d->modified = false;
        emit recordChanged(d->current);
        emit stateChanged();
    }
}

void ClientDataSet::Delete()
{
    requireActive();
    if (d->state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (d->state == DataSetState::Edit)
        Cancel();
    if (d->rows.empty())
        throw DatabaseError(QStringLiteral("Cannot delete from an empty dataset."));
    CachedRow &row = d->rows[d->current];
    if (row.status == RowStatus::Modified)
        d->deleted.push_back(row.original);
    else if (row.status == RowStatus::Unchanged)
        d->deleted.push_back(row.data);
    d->rows.erase(d->rows.begin() + d->current);
    if (d->current >= static_cast<int>(d->rows.size()))
        d->current = static_cast<int>(d->rows.size()) - 1;
    d->bof = d->current <= 0;
    d->eof = d->rows.empty();
    emit dataSetChanged();
    emit scrolled();
}

int ClientDataSet::ChangeCount() const
{
    int n = static_cast<int>(d->deleted.size());
    for (const CachedRow &row : d->rows)
        if (row.status != RowStatus::Unchanged)
            ++n;
    return n;
}

QString ClientDataSet::updateTableName() const { return d->table; }

bool ClientDataSet::valueIsNull(int row, int field) const
{
    return slotOf(d->rowData(row), field + 1, d->slotCount).flags & kNull;
}

QString ClientDataSet::displayText(int row, int field) const
{
    if (!d->active || row < 0 || row >= static_cast<int>(d->rows.size()) || field < 0 || field >= FieldCount())
        return {};
    const Slot s = slotOf(d->rowData(row), field + 1, d->slotCount);
    switch (d->fields[field].type) {
    case FieldType::Blob:
        return s.flags & kNull || (!(s.flags & kUnloaded) && s.size == 0) ? QStringLiteral("(blob)") : QStringLiteral("(BLOB)");
    case FieldType::TextBlob:
        return s.flags & kNull || (!(s.flags & kUnloaded) && s.size == 0) ? QStringLiteral("(memo)") : QStringLiteral("(MEMO)");
    case FieldType::Binary:
        return QString::fromLatin1(QByteArray(s.data, s.size).toHex());
    default:
        return QString::fromUtf8(s.data, s.size);
    }
}

void ClientDataSet::Impl::loadBlob(int row, int field) const
{
    CachedRow &r = rows[row];
    const RowIdentity id = identityOf(r.data, slotCount);
    QByteArray content;
    bool isNull = false;
    {
        Transaction tr(*connection, true);
        Statement st(tr, QStringLiteral("SELECT %1 FROM %2 WHERE RDB$DB_KEY = ? AND RDB$RECORD_VERSION = ?")
                             .arg(Connection::quoteIfNeeded(fields[field].name), table));
        st.bindRaw(0, id.key);
        st.bindText(1, QByteArray::number(id.version));
        st.execute();
        // Another user's row on the same key, or a newer state of this one,
        // would not match the values shown beside it: show nothing instead.
        if (!st.fetch())
            throw DatabaseError(QStringLiteral("The record was changed or deleted by another user.\n"
                                               "Its picture or text cannot be shown; open the table again."),
                                0, {}, ErrorKind::Conflict);
        isNull = st.isNull(0);
        content = st.blob(0);
        tr.commit();
    }
    r.data = replaceSlot(r.data, slotCount, field + 1, content, isNull ? kNull : 0);
    if (!r.original.isEmpty())
        r.original = replaceSlot(r.original, slotCount, field + 1, content, isNull ? kNull : 0);
}

bool ClientDataSet::fieldIsNull(int field) const
{
    if (d->current < 0)
        return true;
    return slotOf(d->rowData(d->current), field + 1, d->slotCount).flags & kNull;
}

QByteArray ClientDataSet::fieldBytes(int field) const
{
    if (d->current < 0)
        return {};
    Slot s = slotOf(d->rowData(d->current), field + 1, d->slotCount);
    if (s.flags & kUnloaded) {
        d->loadBlob(d->current, field);
        if (d->state == DataSetState::Edit || d->state == DataSetState::Insert) {
            const Slot loaded = slotOf(d->rows[d->current].data, field + 1, d->slotCount);
            d->editBuffer = replaceSlot(d->editBuffer, d->slotCount, field + 1, QByteArray(loaded.data, loaded.size), loaded.flags);
        }
        s = slotOf(d->rowData(d->current), field + 1, d->slotCount);
    }
    return QByteArray(s.data, s.size);
}

void ClientDataSet::setFieldBytes(int field, const QByteArray &value, bool isNull)
{
    requireActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        throw DatabaseError(QStringLiteral("Dataset not in edit or insert mode."));
    d->editBuffer = replaceSlot(d->editBuffer, d->slotCount, field + 1, isNull ? QByteArray() : value, isNull ? kNull : 0);
    d->modified = true;
    emit recordChanged(d->current);
}

namespace {

DatabaseError rowConflict(const DatabaseError *cause = nullptr)
{
    return DatabaseError(QStringLiteral("The record was changed or deleted by another user. Nothing was saved."),
                         cause ? cause->sqlCode() : 0, cause ? cause->engineCodes() : std::vector<long>{},
                         ErrorKind::Conflict);
}

} // namespace

int ClientDataSet::ApplyUpdates(int maxErrors)
{
    Q_UNUSED(maxErrors);
    requireActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        Post();
    if (ChangeCount() == 0)
        return 0;
    if (!d->keyed)
        throw DatabaseError(QStringLiteral("These rows cannot be written back: the query does not read one table."));

    const int n = FieldCount();
    QStringList names;
    std::vector<int> plain; // non-BLOB fields, read back after an insert
    for (int i = 0; i < n; ++i) {
        names << Connection::quoteIfNeeded(d->fields[i].name);
        if (d->fields[i].type != FieldType::Blob && d->fields[i].type != FieldType::TextBlob)
            plain.push_back(i);
    }
    // The row as it was read: same key and no change committed since.
    const QString match = QStringLiteral(" WHERE RDB$DB_KEY = ? AND RDB$RECORD_VERSION = ?");

    auto bindIdentity = [&](Statement &st, int first, const QByteArray &row) {
        const RowIdentity id = identityOf(row, d->slotCount);
        st.bindRaw(first, id.key);
        st.bindText(first + 1, QByteArray::number(id.version));
    };
    auto bindValue = [&](Statement &st, int p, int field, const Slot &s) {
        if (s.flags & kNull)
            st.bindNull(p);
        else if (d->fields[field].type == FieldType::Blob || d->fields[field].type == FieldType::TextBlob)
            st.bindBlob(p, QByteArray(s.data, s.size));
        else
            st.bindText(p, QByteArray(s.data, s.size));
    };

    d->connection->open();
    Transaction tr(*d->connection);
    // New identities of the rows written, taken once the whole log is in.
    std::vector<std::pair<int, QByteArray>> refreshed;
    try {
        for (const QByteArray &row : d->deleted) {
            Statement st(tr, QStringLiteral("DELETE FROM %1").arg(d->table) + match);
            bindIdentity(st, 0, row);
            st.execute();
            if (st.affectedRows() != 1)
                throw rowConflict();
        }
        for (int r = 0; r < static_cast<int>(d->rows.size()); ++r) {
            CachedRow &row = d->rows[r];
            if (row.status == RowStatus::Modified) {
                QStringList sets;
                std::vector<int> changed;
                for (int i = 0; i < n; ++i) {
                    const Slot now = slotOf(row.data, i + 1, d->slotCount);
                    const Slot was = slotOf(row.original, i + 1, d->slotCount);
                    if (now.flags & kUnloaded)
                        continue;
                    if (now.flags != was.flags || now.size != was.size || std::memcmp(now.data, was.data, now.size) != 0) {
                        sets << names[i] + QStringLiteral(" = ?");
                        changed.push_back(i);
                    }
                }
                if (changed.empty())
                    continue;
                Statement st(tr, QStringLiteral("UPDATE %1 SET %2").arg(d->table, sets.join(QStringLiteral(", ")))
                                     + match + QStringLiteral(" RETURNING RDB$RECORD_VERSION"));
                int p = 0;
                for (int i : changed)
                    bindValue(st, p++, i, slotOf(row.data, i + 1, d->slotCount));
                bindIdentity(st, p, row.original);
                st.execute();
                if (!st.fetch() || st.affectedRows() != 1)
                    throw rowConflict();
                const RowIdentity id = identityOf(row.original, d->slotCount);
                refreshed.emplace_back(r, replaceSlot(row.data, d->slotCount, 0, packIdentity(st.intValue(0), id.key), 0));
            } else if (row.status == RowStatus::Inserted) {
                QStringList cols;
                std::vector<int> given;
                for (int i = 0; i < n; ++i) {
                    if (!(slotOf(row.data, i + 1, d->slotCount).flags & kNull)) {
                        cols << names[i];
                        given.push_back(i);
                    }
                }
                QString returning = QStringLiteral(" RETURNING RDB$RECORD_VERSION, RDB$DB_KEY");
                for (int i : plain)
                    returning += QStringLiteral(", ") + names[i];
                QString sql = cols.isEmpty()
                    ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(d->table)
                    : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(d->table, cols.join(QLatin1Char(',')),
                               QStringList(cols.size(), QStringLiteral("?")).join(QLatin1Char(',')));
                Statement st(tr, sql + returning);
                int p = 0;
                for (int i : given)
                    bindValue(st, p++, i, slotOf(row.data, i + 1, d->slotCount));
                st.execute();
                if (!st.fetch())
                    throw rowConflict();
                // Take the identity and the values the database filled in (defaults).
                RowBuilder b(d->slotCount);
                const QByteArray identity = packIdentity(st.intValue(0), st.value(1));
                b.add(identity.constData(), identity.size(), 0);
                int col = 2;
                for (int i = 0; i < n; ++i) {
                    if (d->fields[i].type == FieldType::Blob || d->fields[i].type == FieldType::TextBlob) {
                        const Slot s = slotOf(row.data, i + 1, d->slotCount);
                        b.add(s.data, s.size, s.flags);
                    } else {
                        if (st.isNull(col)) {
                            b.endValue(kNull);
                        } else {
                            st.appendValue(col, b.payload);
                            b.endValue(0);
                        }
                        ++col;
                    }
                }
                refreshed.emplace_back(r, b.build());
            }
        }
        tr.commit();
    } catch (const DatabaseError &e) {
        // A concurrent change the engine caught is the same conflict to the user.
        if (e.isConflict() && e.engineCode() != EngineCode::None)
            throw rowConflict(&e);
        throw;
    }

    for (auto &[r, data] : refreshed)
        d->rows[r].data = std::move(data);
    for (CachedRow &row : d->rows) {
        row.status = RowStatus::Unchanged;
        row.original.clear();
    }
    d->deleted.clear();
    emit dataSetChanged();
    return 0;
}

// ------------------------------------------------------------------ Field

QString Field::FieldName() const { return m_dataSet->FieldDefs()[m_index].name; }
FieldType Field::DataType() const { return m_dataSet->FieldDefs()[m_index].type; }
int Field::Size() const { return m_dataSet->FieldDefs()[m_index].size; }
bool Field::IsBlob() const
{
    const FieldType t = DataType();
    return t == FieldType::Blob || t == FieldType::TextBlob;
}
bool Field::IsNull() const { return m_dataSet->fieldIsNull(m_index); }
QString Field::AsString() const { return QString::fromUtf8(m_dataSet->fieldBytes(m_index)); }
void Field::SetAsString(const QString &value) const { m_dataSet->setFieldBytes(m_index, value.toUtf8(), false); }
QByteArray Field::AsBytes() const { return m_dataSet->fieldBytes(m_index); }
void Field::SetAsBytes(const QByteArray &value) const { m_dataSet->setFieldBytes(m_index, value, value.isEmpty()); }
void Field::Clear() const { m_dataSet->setFieldBytes(m_index, {}, true); }

// ------------------------------------------------------------------ DataSource

void DataSource::setDataSet(ClientDataSet *dataSet)
{
    if (m_dataSet == dataSet)
        return;
    m_dataSet = dataSet;
    emit dataSetReplaced();
}

} // namespace platform
