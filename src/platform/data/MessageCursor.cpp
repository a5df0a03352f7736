/*
 * Runs one query of the embedded engine through its object interfaces: a snapshot transaction, a
 * prepared statement, an open cursor and one output message that each fetch overwrites. The
 * constructor opens the connection and first runs a short probe transaction whose figures bound
 * what the snapshot misses. It then begins the snapshot, prepares the statement, records each
 * column's type, offsets and kind, binds the parameters and opens the cursor. Readers call next()
 * and take values out of the current message. Every read-only transaction started here raises the
 * connection's readOnlyStarted count. At the end of the rows the snapshot commits, or stays for
 * blob reads and counting when kept.
 */
#include "platform/data/Engine.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// Enough to read one output column out of the message: type with the nullable bit cleared, scale,
// length, and the offsets of the value and of its null indicator.
struct Column {
    unsigned type;   // without the null bit
    int scale;
    unsigned length;
    unsigned offset;
    unsigned nullOffset;
};

using engine::makeMessage;
using engine::Message;

// Decodes length bytes, least significant first, as the engine's info replies encode numbers.
long long infoNumber(const unsigned char *p, int length)
{
    return isc_portable_integer(p, static_cast<short>(length));
}

} // namespace

// Holds one reference to the attachment and the reading's engine interfaces; status is shared by
// the calls that check it.
struct MessageCursor::Impl {
    using Kind = MessageCursor::Kind;
    using Layout = MessageCursor::Layout;
    Firebird::IAttachment *attachment = nullptr;
    Firebird::ITransaction *transaction = nullptr;
    Firebird::IStatement *statement = nullptr;
    Firebird::IResultSet *cursor = nullptr;
    Firebird::IMessageMetadata *output = nullptr;
    engine::Status status;
    Message buffer;
    std::vector<Column> columns;
    std::vector<Layout> layout;
    std::vector<FieldInfo> fields;
    // Figures from beginSnapshot, handed out through firstUnseenTransaction(), transactionNumber()
    // and readOnlyBegunWith().
    long long firstUnseen = 0;
    long long ownNumber = 0;
    quint64 readsBegun = 0;
    // Set by next() at the end of the rows; from then on next() returns false without fetching.
    bool done = false;
    // When set, the end of the rows ends only the statement, so blobContent() and countRows() keep
    // a transaction to work in.
    bool keepSnapshot = false;
    // Kept so that countRows() can wrap the same query and bind the same values again.
    QString sql;
    QVariantList params;
    unsigned dialect = 3;

    unsigned char *bytes() { return reinterpret_cast<unsigned char *>(buffer.get()); }
    const char *at(unsigned offset) const { return reinterpret_cast<const char *>(buffer.get()) + offset; }
    // A nonzero indicator, as the engine sets -1, means NULL.
    bool columnIsNull(int c) const
    {
        short flag;
        std::memcpy(&flag, at(columns[c].nullOffset), sizeof flag);
        return flag != 0;
    }

    // Ends the reading: cursor, statement and transaction, in that order.
    void finish(bool commit)
    {
        endStatement();
        if (transaction) {
            engine::Status st;
            // The member is cleared before the call, so no transaction is left recorded whatever
            // happens. On failure the interface is released by hand, since commit and rollback
            // release it only when they succeed. Only a failed commit throws.
            Firebird::ITransaction *t = transaction;
            transaction = nullptr;
            commit ? t->commit(&st) : t->rollback(&st);
            if (st.failed()) {
                t->release();
                if (commit)
                    st.check();
            }
        }
    }

    // The cursor and the statement; the snapshot stays.
    void endStatement()
    {
        // A failed close or free is followed by a plain release, and the status is cleared before
        // the next call; nothing here throws.
        engine::Status st;
        if (cursor) {
            cursor->close(&st);
            if (st.failed())
                cursor->release();
            cursor = nullptr;
            st.clear();
        }
        if (statement) {
            statement->free(&st);
            if (st.failed())
                statement->release();
            statement = nullptr;
            st.clear();
        }
        if (output) {
            output->release();
            output = nullptr;
        }
    }

    ~Impl()
    {
        // Rolls back whatever is still open; the attachment reference taken in the constructor
        // goes last.
        try {
            finish(false);
        } catch (...) {
        }
        if (attachment)
            attachment->release();
    }

    void bindParams(Firebird::IStatement *prepared, const QVariantList &values, Firebird::IMessageMetadata *&inMeta,
                    Message &inBuffer);
    QByteArray readBlob(const ISC_QUAD &id);
    void beginSnapshot(Connection &connection);
};

// Reads the whole blob in the cursor's transaction, in segments of up to 65535 bytes, until
// RESULT_NO_DATA. On a read failure the blob interface is released before the error is thrown.
QByteArray MessageCursor::Impl::readBlob(const ISC_QUAD &id)
{
    ISC_QUAD blobId = id;
    engine::Status st;
    Firebird::IBlob *blob = attachment->openBlob(&st, transaction, &blobId, 0, nullptr);
    st.check();
    QByteArray result;
    char chunk[65535];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
        if (st.failed()) {
            blob->release();
            st.check();
        }
        if (rc == Firebird::IStatus::RESULT_NO_DATA)
            break;
        result.append(chunk, got);
    }
    blob->close(&st);
    if (st.failed())
        blob->release();
    return result;
}

// Converts the values to the described parameter types through engine::paramValues, then builds
// input metadata of its own. Every parameter is nullable. NULLs keep the described type, blobs are
// passed as BLOB ids, and every other value goes as VARCHAR text for the engine to convert. inMeta
// and inBuffer stay empty when the statement takes no parameters; the caller releases inMeta.
void MessageCursor::Impl::bindParams(Firebird::IStatement *prepared, const QVariantList &values,
                                     Firebird::IMessageMetadata *&inMeta, Message &inBuffer)
{
    engine::Status &st = status;
    Firebird::IMessageMetadata *described = prepared->getInputMetadata(&st);
    st.check();
    const auto releaseDescribed = qScopeGuard([described] { described->release(); });
    const unsigned n = described->getCount(&st);
    st.check();
    std::vector<engine::ParamType> params(n);
    for (unsigned i = 0; i < n; ++i) {
        params[i] = {described->getType(&st, i) & ~1u, described->getSubType(&st, i), described->getCharSet(&st, i)};
        st.check();
    }
    const std::vector<engine::ParamValue> bound = engine::paramValues(values, params);
    if (n == 0)
        return;

    using Kind = engine::ParamValue::Kind;
    Firebird::IMetadataBuilder *builder = described->getBuilder(&st);
    st.check();
    const auto releaseBuilder = qScopeGuard([builder] { builder->release(); });
    for (unsigned i = 0; i < n; ++i) {
        const engine::ParamValue &v = bound[i];
        if (v.kind == Kind::Null) {
            builder->setType(&st, i, params[i].type | 1);
        } else if (v.kind == Kind::Blob) {
            builder->setType(&st, i, SQL_BLOB | 1);
            builder->setLength(&st, i, sizeof(ISC_QUAD));
            builder->setSubType(&st, i, v.subType);
        } else {
            builder->setType(&st, i, SQL_VARYING | 1);
            // An empty string still gets a one-byte VARCHAR.
            builder->setLength(&st, i, static_cast<unsigned>(std::max<qsizetype>(v.bytes.size(), 1)));
            builder->setCharSet(&st, i, v.charSet);
        }
        st.check();
    }
    inMeta = builder->getMetadata(&st);
    st.check();
    inBuffer = makeMessage(inMeta->getMessageLength(&st));
    auto *base = reinterpret_cast<unsigned char *>(inBuffer.get());
    for (unsigned i = 0; i < n; ++i) {
        const QByteArray &data = bound[i].bytes;
        // -1 marks NULL; a NULL's value bytes are left as makeMessage made them.
        const short flag = bound[i].kind == Kind::Null ? -1 : 0;
        std::memcpy(base + inMeta->getNullOffset(&st, i), &flag, sizeof flag);
        unsigned char *value = base + inMeta->getOffset(&st, i);
        if (bound[i].kind == Kind::Text) {
            // The native-order 2-byte length, then the bytes, as a VARCHAR lies in a message.
            const unsigned short len = static_cast<unsigned short>(data.size());
            std::memcpy(value, &len, 2);
            std::memcpy(value + 2, data.constData(), len);
        } else if (bound[i].kind == Kind::Blob) {
            // The content is written as a new blob in the cursor's transaction before the
            // statement opens; only its id goes into the message.
            const ISC_QUAD id = engine::writeBlob(attachment, transaction, data);
            std::memcpy(value, &id, sizeof id);
        }
        st.check();
    }
}

namespace {

// One number of an info reply; -1 when the reply lacks the item.
long long infoItem(const unsigned char *info, size_t size, unsigned char wanted)
{
    // Each item is a tag byte, a 2-byte length and that many bytes. The walk stops at isc_info_end
    // or when fewer than three bytes remain. Example: tag, 04 00, 2A 00 00 00 gives 42 for that
    // tag.
    for (const unsigned char *p = info; p + 3 <= info + size && *p != isc_info_end;) {
        const unsigned char item = *p++;
        const int len = static_cast<int>(isc_portable_integer(p, 2));
        p += 2;
        if (item == wanted)
            return infoNumber(p, len);
        p += len;
    }
    return -1;
}

// The transaction's own number, or -1 when the reply lacks it.
long long numberOf(Firebird::ITransaction *transaction, engine::Status &st)
{
    const unsigned char items[] = {isc_info_tra_id, isc_info_end};
    unsigned char info[32] = {};
    transaction->getInfo(&st, sizeof items, items, sizeof info, info);
    st.check();
    return infoItem(info, sizeof info, isc_info_tra_id);
}

} // namespace

// A snapshot sees every change committed before it began and none after:
// a change it does not see was written by a transaction still running as
// it began, or by one begun later with a higher number than its own.
//
// Just before the snapshot begins, a read-only transaction of this
// connection (the probe) begins and the database tells its oldest active
// transaction (never above any transaction still running) and the latest
// number it gave. Every transaction running as the snapshot begins was
// running then already, or began in between with a number above the latest:
// the oldest active bounds them all from below. When the probe is both the
// latest transaction and the oldest active one, nothing else was running as
// it began, and nothing has begun since; it ends before the snapshot begins,
// and when the snapshot then takes the very next number, no transaction but
// its own was running as it began.
//
// The engine's own figure for the snapshot (the oldest transaction active
// as it began) is not relied on: it is worked out after the snapshot's view
// of the other transactions was taken, and a transaction that commits in
// between can be left out of it though its change is not in the snapshot.
void MessageCursor::Impl::beginSnapshot(Connection &connection)
{
    engine::Status &st = status;
    long long probeNumber = -1;
    long long oldestActive = -1;
    long long latest = -1;
    {
        const std::vector<unsigned char> &readTpb = engine::tpb(Transaction::Kind::Read);
        Firebird::ITransaction *probe =
            attachment->startTransaction(&st, static_cast<unsigned>(readTpb.size()), readTpb.data());
        st.check();
        // The probe counts among this connection's read-only transactions, as the freshness
        // check's comparison of counts needs.
        ++connection.impl()->readOnlyStarted;
        // If either info call throws, the probe is rolled back instead of committed.
        auto end = qScopeGuard([&probe] {
            engine::Status ignored;
            probe->rollback(&ignored);
            if (ignored.failed())
                probe->release();
        });
        probeNumber = numberOf(probe, st);
        const unsigned char items[] = {isc_info_oldest_active, isc_info_next_transaction, isc_info_end};
        unsigned char info[64] = {};
        attachment->getInfo(&st, sizeof items, items, sizeof info, info);
        st.check();
        oldestActive = infoItem(info, sizeof info, isc_info_oldest_active);
        latest = infoItem(info, sizeof info, isc_info_next_transaction);
        end.dismiss();
        // The guard is dismissed first, so the probe ends exactly once, and it ends before the
        // snapshot starts.
        probe->commit(&st); // releases the interface when it succeeds
        if (st.failed()) {
            probe->release();
            st.check();
        }
    }

    const std::vector<unsigned char> &snapshotTpb = engine::tpb(Transaction::Kind::Snapshot);
    transaction = attachment->startTransaction(&st, static_cast<unsigned>(snapshotTpb.size()), snapshotTpb.data());
    st.check();
    // The count including the snapshot itself, so that a later check can tell how many read-only
    // transactions this connection has begun since.
    readsBegun = ++connection.impl()->readOnlyStarted;
    ownNumber = numberOf(transaction, st);
    // Example: the probe gets 100, the database reports 100 as both oldest active and latest, and
    // the snapshot gets 101; firstUnseen is then 101. Otherwise it is the oldest active, kept
    // between 0 and the snapshot's own number, and a missing reply item (-1) gives 0.
    const bool alone =
        probeNumber > 0 && latest == probeNumber && oldestActive == probeNumber && ownNumber == probeNumber + 1;
    firstUnseen = alone ? ownNumber : std::clamp(oldestActive, 0LL, ownNumber);
}

// If anything throws after the snapshot begins, the already-built Impl is destroyed, which ends
// the cursor, statement and transaction and drops the attachment reference.
MessageCursor::MessageCursor(Connection &connection, const QString &sql, const QVariantList &params,
                             Snapshot snapshot)
    : d(std::make_unique<Impl>())
{
    connection.open();
    engine::Status &st = d->status;
    d->attachment = connection.impl()->attachment;
    // Balanced by the release in ~Impl, so the cursor holds its own reference to the attachment.
    d->attachment->addRef();
    d->keepSnapshot = snapshot == Snapshot::KeptWithCursor;
    d->sql = sql;
    d->params = params;
    d->dialect = static_cast<unsigned>(connection.params().sqlDialect);
    d->beginSnapshot(connection);

    const QByteArray text = sql.toUtf8();
    d->statement = d->attachment->prepare(&st, d->transaction, static_cast<unsigned>(text.size()), text.constData(),
                                          d->dialect, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    d->output = d->statement->getOutputMetadata(&st);
    st.check();
    const unsigned n = d->output->getCount(&st);
    // A statement without output columns, such as an update, is refused before any buffer is made.
    if (n == 0)
        throw DatabaseError(QStringLiteral("The command returns no rows."));
    d->columns.resize(n);
    d->fields.resize(n);
    d->layout.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        Column &c = d->columns[i];
        c.type = d->output->getType(&st, i) & ~1u;
        c.scale = d->output->getScale(&st, i);
        c.length = d->output->getLength(&st, i);
        c.offset = d->output->getOffset(&st, i);
        c.nullOffset = d->output->getNullOffset(&st, i);
        // VARCHAR, CHAR, BLOB and the engine's boolean type each get a kind; every other type is
        // Other.
        const Kind kind = c.type == SQL_VARYING                ? Kind::Varying
                          : c.type == SQL_TEXT                 ? Kind::Fixed
                          : c.type == SQL_BLOB                 ? Kind::Blob
                          : c.type == unsigned(engine::kBooleanType) ? Kind::Flag
                                                               : Kind::Other;
        d->layout.push_back({kind, c.offset, c.nullOffset, c.length});
        d->fields[i] = engine::describe(QString::fromUtf8(d->output->getAlias(&st, i)),
                                        QString::fromUtf8(d->output->getRelation(&st, i)), c.type,
                                        d->output->getSubType(&st, i), d->output->getCharSet(&st, i), c.length,
                                        c.scale);
        st.check();
    }
    // Spare bytes after the message let readers copy short values with one
    // fixed-size copy (see buffer()).
    d->buffer = makeMessage(d->output->getMessageLength(&st) + 128);
    st.check();

    Firebird::IMessageMetadata *inMeta = nullptr;
    Message inBuffer;
    // Bound after the snapshot began, so blob parameters are written in the same transaction the
    // query reads in.
    d->bindParams(d->statement, params, inMeta, inBuffer);
    const auto releaseIn = qScopeGuard([inMeta] {
        if (inMeta)
            inMeta->release();
    });
    // Passing d->output makes every fetch fill d->buffer in the layout recorded above.
    d->cursor = d->statement->openCursor(&st, d->transaction, inMeta, inBuffer.get(), d->output, 0);
    st.check();
}

MessageCursor::~MessageCursor() = default;

// Prepares the query in a short read-only transaction only to read its output columns; nothing is
// executed. Scope guards give back the metadata, statement and transaction, in that order, on
// every path, errors included. Unlike the constructor, this returns an empty list for a statement
// without columns.
std::vector<FieldInfo> MessageCursor::describe(Connection &connection, const QString &sql)
{
    connection.open();
    Firebird::IAttachment *attachment = connection.impl()->attachment;
    engine::Status st;
    const std::vector<unsigned char> &tpb = engine::tpb(Transaction::Kind::Read);
    Firebird::ITransaction *transaction =
        attachment->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
    st.check();
    ++connection.impl()->readOnlyStarted;
    const auto end = qScopeGuard([&] {
        engine::Status ignored;
        transaction->rollback(&ignored);
        if (ignored.failed())
            transaction->release();
    });
    const QByteArray text = sql.toUtf8();
    Firebird::IStatement *statement =
        attachment->prepare(&st, transaction, static_cast<unsigned>(text.size()), text.constData(),
                            static_cast<unsigned>(connection.params().sqlDialect),
                            Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    const auto freeStatement = qScopeGuard([&] {
        engine::Status ignored;
        statement->free(&ignored);
        if (ignored.failed())
            statement->release();
    });
    Firebird::IMessageMetadata *out = statement->getOutputMetadata(&st);
    st.check();
    const auto releaseOut = qScopeGuard([&] { out->release(); });
    std::vector<FieldInfo> fields;
    const unsigned n = out->getCount(&st);
    for (unsigned i = 0; i < n; ++i) {
        fields.push_back(engine::describe(QString::fromUtf8(out->getAlias(&st, i)),
                                          QString::fromUtf8(out->getRelation(&st, i)), out->getType(&st, i) & ~1u,
                                          out->getSubType(&st, i), out->getCharSet(&st, i), out->getLength(&st, i),
                                          out->getScale(&st, i)));
        st.check();
    }
    return fields;
}

const std::vector<FieldInfo> &MessageCursor::fields() const { return d->fields; }
const std::vector<MessageCursor::Layout> &MessageCursor::layout() const { return d->layout; }
// The start of the current row's message; its contents change with every fetch.
const char *MessageCursor::buffer() const { return d->at(0); }
bool MessageCursor::atEnd() const { return d->done; }
long long MessageCursor::firstUnseenTransaction() const { return d->firstUnseen; }
long long MessageCursor::transactionNumber() const { return d->ownNumber; }
quint64 MessageCursor::readOnlyBegunWith() const { return d->readsBegun; }

// Fetches into the message buffer, overwriting the previous row. A fetch error is thrown, and the
// shared status is cleared as the error leaves.
bool MessageCursor::next()
{
    if (d->done)
        return false;
    const int rc = d->cursor->fetchNext(&d->status, d->bytes());
    if (d->status.failed()) {
        const auto clear = qScopeGuard([this] { d->status.clear(); });
        d->status.check();
    }
    if (rc == Firebird::IStatus::RESULT_OK)
        return true;
    // Set before the transaction ends, so a failed commit still leaves the cursor at its end.
    d->done = true;
    if (d->keepSnapshot)
        d->endStatement();
    else
        d->finish(true);
    return false;
}

bool MessageCursor::isNull(int column) const { return d->columnIsNull(column); }

// Points into the message without copying, valid until the next fetch. Only CHAR and VARCHAR
// columns qualify; false leaves data and size untouched. A CHAR's size is its full length, padding
// included. NULL is not checked here.
bool MessageCursor::textView(int column, const char **data, int *size) const
{
    const Column &c = d->columns[column];
    if (c.type == SQL_VARYING) {
        unsigned short len;
        std::memcpy(&len, d->at(c.offset), 2);
        *data = d->at(c.offset) + 2;
        *size = len;
        return true;
    }
    if (c.type == SQL_TEXT) {
        *data = d->at(c.offset);
        *size = static_cast<int>(c.length);
        return true;
    }
    return false;
}

// Appends nothing for NULL. A BLOB is appended by content, read in the transaction; any other
// value goes as the text engine::appendTyped writes.
void MessageCursor::appendValue(int column, QByteArray &out) const
{
    if (d->columnIsNull(column))
        return;
    const Column &c = d->columns[column];
    if (c.type == SQL_BLOB)
        out.append(blob(column));
    else
        engine::appendTyped(out, c.type, c.scale, c.length, d->at(c.offset));
}

// NULL reads as 0. Only SMALLINT, INTEGER and BIGINT are read, as their stored integer with the
// scale not applied: a NUMERIC(10,2) of 1.50 reads as 150.
long long MessageCursor::intValue(int column) const
{
    if (d->columnIsNull(column))
        return 0;
    const Column &c = d->columns[column];
    switch (c.type) {
    case SQL_SHORT: {
        short x;
        std::memcpy(&x, d->at(c.offset), sizeof x);
        return x;
    }
    case SQL_LONG: {
        ISC_LONG x;
        std::memcpy(&x, d->at(c.offset), sizeof x);
        return x;
    }
    case SQL_INT64: {
        ISC_INT64 x;
        std::memcpy(&x, d->at(c.offset), sizeof x);
        return x;
    }
    default:
        throw DatabaseError(QStringLiteral("Column %1 is not an integer.").arg(column + 1));
    }
}

QByteArray MessageCursor::blob(int column) const
{
    return blobContent(blobId(column));
}

// 0 for a non-blob or NULL column; blobContent() turns 0 into an empty result.
quint64 MessageCursor::blobId(int column) const
{
    const Column &c = d->columns[column];
    if (c.type != SQL_BLOB || d->columnIsNull(column))
        return 0;
    static_assert(sizeof(ISC_QUAD) == sizeof(quint64));
    quint64 id;
    std::memcpy(&id, d->at(c.offset), sizeof id);
    return id;
}

QByteArray MessageCursor::blobContent(quint64 id) const
{
    // Once a reading that was not kept has committed, no transaction remains and every content
    // read is empty.
    if (id == 0 || !d->transaction)
        return {};
    ISC_QUAD quad;
    std::memcpy(&quad, &id, sizeof quad);
    return d->readBlob(quad);
}

// Counts the rows the reading brings, in its own snapshot, by wrapping the query as a derived
// table and binding the saved values again. Returns -1 when the transaction has ended or no row
// comes back. The shared status is cleared on the way out, whether or not an error is thrown.
long long MessageCursor::countRows() const
{
    if (!d->transaction)
        return -1;
    engine::Status &st = d->status;
    const auto clear = qScopeGuard([this] { d->status.clear(); });
    // A derived table needs a name for every column, which a DB key lacks.
    QStringList names;
    // Example: three columns are named C1, C2, C3, giving SELECT COUNT(*) FROM (query) Q (C1, C2,
    // C3).
    for (size_t i = 0; i < d->columns.size(); ++i)
        names << QStringLiteral("C%1").arg(i + 1);
    const QByteArray text =
        QStringLiteral("SELECT COUNT(*) FROM (%1) Q (%2)").arg(d->sql, names.join(QStringLiteral(", "))).toUtf8();
    Firebird::IStatement *counting =
        d->attachment->prepare(&st, d->transaction, static_cast<unsigned>(text.size()), text.constData(), d->dialect,
                               Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    const auto freeCounting = qScopeGuard([counting] {
        engine::Status ignored;
        counting->free(&ignored);
        if (ignored.failed())
            counting->release();
    });
    Firebird::IMessageMetadata *inMeta = nullptr;
    Message inBuffer;
    d->bindParams(counting, d->params, inMeta, inBuffer);
    const auto releaseIn = qScopeGuard([inMeta] {
        if (inMeta)
            inMeta->release();
    });
    // The count as a BIGINT, whatever the engine describes it as.
    Firebird::IMessageMetadata *described = counting->getOutputMetadata(&st);
    st.check();
    const auto releaseDescribed = qScopeGuard([described] { described->release(); });
    Firebird::IMetadataBuilder *builder = described->getBuilder(&st);
    st.check();
    const auto releaseBuilder = qScopeGuard([builder] { builder->release(); });
    // Redescribed as a nullable BIGINT of scale 0, so the value can be copied out as an ISC_INT64.
    builder->setType(&st, 0, SQL_INT64 | 1);
    builder->setScale(&st, 0, 0);
    st.check();
    Firebird::IMessageMetadata *out = builder->getMetadata(&st);
    st.check();
    const auto releaseOut = qScopeGuard([out] { out->release(); });
    Message row = makeMessage(out->getMessageLength(&st));
    Firebird::IResultSet *rows = counting->openCursor(&st, d->transaction, inMeta, inBuffer.get(), out, 0);
    st.check();
    const auto closeRows = qScopeGuard([rows] {
        engine::Status ignored;
        rows->close(&ignored);
        if (ignored.failed())
            rows->release();
    });
    const int rc = rows->fetchNext(&st, row.get());
    st.check();
    if (rc != Firebird::IStatus::RESULT_OK)
        return -1;
    const auto *base = reinterpret_cast<const unsigned char *>(row.get());
    ISC_INT64 count;
    std::memcpy(&count, base + out->getOffset(&st, 0), sizeof count);
    return count;
}

} // namespace platform
