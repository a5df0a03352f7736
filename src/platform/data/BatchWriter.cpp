/*
 * Writes rows through one prepared statement that returns no rows, inside a single write
 * transaction that is committed only at the end. The constructor prepares the statement and lays
 * out one input message. BatchRow setters write each parameter straight into that message as a
 * length-prefixed text or a BLOB identifier. When a value does not fit its place, layOut builds a
 * wider layout and carries the row's other values over. writeRow executes the message and resets
 * every parameter to NULL, and run drives a row source, progress calls and the final commit or
 * rollback.
 */
#include "platform/data/Engine.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>

namespace platform {

// ------------------------------------------------------------------ the message

struct BatchWriter::Impl {
    // Where one parameter lies in the message, and as what: a text of at
    // most `length` bytes in a character set, or a BLOB's identifier.
    struct Slot {
        bool blob = false;
        unsigned length = 0;
        unsigned charSet = 0;
        int subType = 0;
        // Byte positions inside the current message, taken from the layout's metadata; layOut
        // recomputes both whenever the layout changes.
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };

    // Referenced with addRef in the constructor and released by the destructor.
    Firebird::IAttachment *attachment = nullptr;
    // Non-null only while the batch is open; end() clears it, and writeRow refuses to run after
    // that.
    Firebird::ITransaction *transaction = nullptr;
    Firebird::IStatement *statement = nullptr;
    // The statement's own description of its inputs; every layout is built from it, so parameter
    // order and count always match the statement.
    Firebird::IMessageMetadata *described = nullptr;
    Firebird::IMessageMetadata *layout = nullptr;
    engine::Status status;
    // Each parameter's described type with the nullable bit cleared, its subtype and its character
    // set; setters pass it on to textValue and blobValue.
    std::vector<engine::ParamType> params;
    std::vector<Slot> places;
    engine::Message message;

    ~Impl();
    // The pointer is valid only until layOut replaces the message, so callers fetch it again after
    // any relayout.
    unsigned char *at(unsigned offset) { return reinterpret_cast<unsigned char *>(message.get()) + offset; }
    int count() const { return static_cast<int>(params.size()); }
    const engine::ParamType &param(int index) const
    {
        if (index < 0 || index >= count())
            throw DatabaseError(QStringLiteral("Parameter %1 is out of range.").arg(index + 1));
        return params[index];
    }
    // The indicator is -1 for NULL and 0 for a value present.
    void setFlag(int index, short flag) { std::memcpy(at(places[index].nullOffset), &flag, sizeof flag); }
    // Runs after each row is written, so a parameter the next row leaves unset goes as NULL rather
    // than repeating the previous value.
    void clearRow()
    {
        for (int i = 0; i < count(); ++i)
            setFlag(i, -1);
    }
    void bind(int index, const engine::ParamValue &value);
    void layOut(std::vector<Slot> wanted, int unset);
    void end(bool commit);
};

// Errors from the rollback are swallowed because a destructor must not throw.
BatchWriter::Impl::~Impl()
{
    try {
        end(false);
    } catch (...) {
    }
    engine::Status st;
    if (statement) {
        // A failed free leaves the interface held, so it is released here instead.
        statement->free(&st);
        if (st.failed())
            statement->release();
    }
    if (layout)
        layout->release();
    if (described)
        described->release();
    if (attachment)
        attachment->release();
}

void BatchWriter::Impl::end(bool commit)
{
    if (!transaction)
        return;
    engine::Status st;
    if (commit) {
        // A refused commit leaves the transaction for the rollback.
        transaction->commit(&st); // releases the interface when it succeeds
        st.check();
        transaction = nullptr;
        return;
    }
    // Cleared before the rollback, so the batch counts as ended even when the rollback fails.
    Firebird::ITransaction *t = transaction;
    transaction = nullptr;
    t->rollback(&st);
    if (st.failed())
        t->release();
}

// A new layout of the message; the values of the row so far are carried
// over, but for `unset` (-1 for none), which its caller writes next.
void BatchWriter::Impl::layOut(std::vector<Slot> wanted, int unset)
{
    engine::Status &st = status;
    // Starts from the described metadata and then overrides each parameter's type, keeping every
    // parameter nullable (the |1).
    Firebird::IMetadataBuilder *builder = described->getBuilder(&st);
    st.check();
    const auto releaseBuilder = qScopeGuard([builder] { builder->release(); });
    for (int i = 0; i < count(); ++i) {
        const Slot &s = wanted[i];
        if (s.blob) {
            // The length too: the builder keeps a text parameter's own.
            builder->setType(&st, i, SQL_BLOB | 1);
            builder->setLength(&st, i, sizeof(ISC_QUAD));
            builder->setSubType(&st, i, s.subType);
        } else {
            builder->setType(&st, i, SQL_VARYING | 1);
            // A place of at least one byte, even when the wanted length is 0.
            builder->setLength(&st, i, std::max(s.length, 1u));
            builder->setCharSet(&st, i, s.charSet);
        }
        st.check();
    }
    Firebird::IMessageMetadata *made = builder->getMetadata(&st);
    st.check();
    // Until the dismiss below, a throw releases the new metadata and leaves the old layout,
    // message and places untouched.
    auto releaseMade = qScopeGuard([made] { made->release(); });
    engine::Message fresh = engine::makeMessage(made->getMessageLength(&st));
    st.check();
    auto *base = reinterpret_cast<unsigned char *>(fresh.get());
    for (int i = 0; i < count(); ++i) {
        Slot &s = wanted[i];
        s.offset = made->getOffset(&st, i);
        s.nullOffset = made->getNullOffset(&st, i);
        st.check();
        short flag = -1;
        // Only `unset` may change its kind or size, so every other value copied here fits its new
        // place. Without an old message, every flag stays -1.
        if (message && i != unset)
            std::memcpy(&flag, at(places[i].nullOffset), sizeof flag);
        std::memcpy(base + s.nullOffset, &flag, sizeof flag);
        if (flag != 0)
            continue;
        const unsigned char *was = at(places[i].offset);
        if (s.blob) {
            std::memcpy(base + s.offset, was, sizeof(ISC_QUAD));
        } else {
            unsigned short length;
            std::memcpy(&length, was, sizeof length);
            // Copies the 2-byte length prefix together with the bytes that follow it.
            std::memcpy(base + s.offset, was, sizeof length + length);
        }
    }
    releaseMade.dismiss();
    if (layout)
        layout->release();
    layout = made;
    message = std::move(fresh);
    places = std::move(wanted);
}

void BatchWriter::Impl::bind(int index, const engine::ParamValue &value)
{
    using Kind = engine::ParamValue::Kind;
    if (value.kind == Kind::Null) {
        setFlag(index, -1);
        return;
    }
    const Slot &s = places[index];
    if (value.kind == Kind::Blob) {
        // A BLOB needs a BLOB place of the same subtype; otherwise only this parameter is relaid.
        if (!s.blob || s.subType != value.subType) {
            std::vector<Slot> wanted = places;
            wanted[index] = {true, 0, 0, value.subType};
            layOut(std::move(wanted), index);
        }
        // The BLOB is written inside the batch's transaction, and only its identifier goes into
        // the message.
        const ISC_QUAD id = engine::writeBlob(attachment, transaction, value.bytes);
        // `places` has just been replaced by layOut, so the slot is read again instead of using
        // `s`.
        std::memcpy(at(places[index].offset), &id, sizeof id);
        setFlag(index, 0);
        return;
    }
    const auto size = static_cast<unsigned>(value.bytes.size());
    if (s.blob || s.length < size || s.charSet != value.charSet) {
        // Room for this value and longer ones to come; the engine refuses
        // what its column cannot take.
        std::vector<Slot> wanted = places;
        // Example: a 40-byte place given a 50-byte value gets max(50, min(80, kMaxTextBytes)),
        // which is 80 when that cap allows. Later values of up to 80 bytes then fit without
        // another relayout. A former BLOB place gets exactly the value's size.
        const unsigned room = s.blob ? size : std::max(size, std::min(2 * s.length, unsigned(engine::kMaxTextBytes)));
        wanted[index] = {false, room, value.charSet, 0};
        layOut(std::move(wanted), index);
    }
    unsigned char *to = at(places[index].offset);
    const unsigned short length = static_cast<unsigned short>(size);
    std::memcpy(to, &length, sizeof length);
    std::memcpy(to + sizeof length, value.bytes.constData(), size);
    setFlag(index, 0);
}

// ------------------------------------------------------------------ BatchRow

int BatchRow::size() const { return m_writer.d->count(); }

void BatchRow::setNull(int index)
{
    // Called only for its range check, which throws for a bad index.
    m_writer.d->param(index);
    m_writer.d->setFlag(index, -1);
}

// UTF-8 as QString::toUtf8 makes it, a lone surrogate as '?'; `to` has
// room for three bytes a unit. The end of what was written.
static unsigned char *encodeUtf8(QStringView text, unsigned char *to)
{
    const char16_t *u = text.utf16();
    const char16_t *end = u + text.size();
    while (u < end) {
        const char32_t c = *u++;
        if (c < 0x80) {
            *to++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *to++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *to++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0xD800 || c > 0xDFFF) {
            *to++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *to++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *to++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0xDC00 && u < end && *u >= 0xDC00 && *u <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
            // bytes. Two units therefore never exceed the three-bytes-a-unit bound.
            const char32_t full = 0x10000 + ((c - 0xD800) << 10) + (*u++ - 0xDC00);
            *to++ = static_cast<unsigned char>(0xF0 | (full >> 18));
            *to++ = static_cast<unsigned char>(0x80 | ((full >> 12) & 0x3F));
            *to++ = static_cast<unsigned char>(0x80 | ((full >> 6) & 0x3F));
            *to++ = static_cast<unsigned char>(0x80 | (full & 0x3F));
        } else {
            *to++ = '?';
        }
    }
    return to;
}

void BatchRow::setText(int index, QStringView text)
{
    // Straight into the message when its place holds the longest UTF-8
    // form the text can take: no copy of its own.
    BatchWriter::Impl &d = *m_writer.d;
    d.param(index);
    const BatchWriter::Impl::Slot &s = d.places[index];
    // Example: 10 UTF-16 units need at most 30 bytes, so a 40-byte place takes them directly.
    // Longer text goes through the UTF-8 overload, which may relay the message.
    if (s.blob || 3 * text.size() > std::min<qsizetype>(s.length, engine::kMaxTextBytes)) {
        setText(index, text.toUtf8());
        return;
    }
    unsigned char *to = d.at(s.offset);
    // The length is the number of bytes the encoder wrote after the 2-byte prefix.
    const unsigned short length = static_cast<unsigned short>(encodeUtf8(text, to + sizeof length) - (to + sizeof length));
    std::memcpy(to, &length, sizeof length);
    d.setFlag(index, 0);
}

void BatchRow::setText(int index, const QByteArray &utf8)
{
    BatchWriter::Impl &d = *m_writer.d;
    const engine::ParamType &param = d.param(index);
    const BatchWriter::Impl::Slot &s = d.places[index];
    // Fast path: no relayout and no conversion when the place already has the room.
    if (!s.blob && utf8.size() <= std::min<qsizetype>(s.length, engine::kMaxTextBytes)) {
        // What the place was laid out for: a text in its own character set.
        unsigned char *to = d.at(s.offset);
        const unsigned short length = static_cast<unsigned short>(utf8.size());
        std::memcpy(to, &length, sizeof length);
        std::memcpy(to + sizeof length, utf8.constData(), length);
        d.setFlag(index, 0);
        return;
    }
    // textValue turns the bytes into a value for this parameter's type, and bind relays the
    // message when the place does not suit it.
    d.bind(index, engine::textValue(utf8, param));
}

void BatchRow::setBlob(int index, const QByteArray &bytes)
{
    BatchWriter::Impl &d = *m_writer.d;
    d.bind(index, engine::blobValue(bytes, d.param(index)));
}

// ------------------------------------------------------------------ BatchError

BatchError::BatchError(const DatabaseError &cause, long long row)
    : DatabaseError(QStringLiteral("Row %1 could not be written; nothing was saved.\n%2").arg(row).arg(cause.message()),
                    cause.sqlCode(), cause.engineCodes(), cause.kind()),
      m_row(row)
{
}

// ------------------------------------------------------------------ BatchWriter

BatchWriter::BatchWriter(Connection &connection, const QString &sql) : d(std::make_unique<Impl>()), m_row(*this)
{
    connection.open();
    engine::Status &st = d->status;
    d->attachment = connection.impl()->attachment;
    // Held on the Impl's own reference, so the batch outlives nothing it depends on at the
    // attachment level.
    d->attachment->addRef();
    const std::vector<unsigned char> &tpb = engine::tpb(Transaction::Kind::Write);
    d->transaction = d->attachment->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
    st.check();
    const QByteArray text = sql.toUtf8();
    d->statement = d->attachment->prepare(&st, d->transaction, static_cast<unsigned>(text.size()), text.constData(),
                                          static_cast<unsigned>(connection.params().sqlDialect),
                                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    st.check();
    const int type = static_cast<int>(d->statement->getType(&st));
    st.check();
    Firebird::IMessageMetadata *output = d->statement->getOutputMetadata(&st);
    st.check();
    const unsigned outputs = output->getCount(&st);
    output->release();
    st.check();
    // Refused after preparing because only the prepared statement reports its type and output
    // count.
    if (engine::returnsRows(type, outputs))
        throw DatabaseError(QStringLiteral("A batch statement must not return rows."));

    d->described = d->statement->getInputMetadata(&st);
    st.check();
    const unsigned n = d->described->getCount(&st);
    st.check();
    // Each parameter as the statement describes it: a BLOB's identifier, a
    // text as long as its column, anything else a short text the engine
    // converts, all in the character set a text of theirs goes in.
    std::vector<Impl::Slot> wanted(n);
    d->params.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        engine::ParamType &p = d->params[i];
        // The nullable bit is stripped so that the comparisons with SQL_BLOB, SQL_TEXT and
        // SQL_VARYING below see the base type.
        p = {d->described->getType(&st, i) & ~1u, d->described->getSubType(&st, i),
             d->described->getCharSet(&st, i)};
        const unsigned length = d->described->getLength(&st, i);
        st.check();
        if (p.type == SQL_BLOB) {
            wanted[i] = {true, 0, 0, p.subType};
        } else {
            const bool text = p.type == SQL_TEXT || p.type == SQL_VARYING;
            wanted[i] = {false, text ? length : 32u, engine::textValue(QByteArray(), p).charSet, 0};
        }
    }
    // There is no message yet, so every parameter starts NULL.
    d->layOut(std::move(wanted), -1);
}

BatchWriter::~BatchWriter() = default; // the transaction rolls back unless committed

QString BatchWriter::insertStatement(const QString &tableName, const QStringList &fieldNames)
{
    // The name goes into the statement as it is, so it must be one identifier.
    static const QRegularExpression identifier(QStringLiteral("^(?:[A-Z][A-Z0-9_$]*|\"(?:[^\"]|\"\")+\")$"));
    // Example: ITEMS and "items" are accepted; items, in lower case, is refused.
    if (!identifier.match(tableName).hasMatch())
        throw DatabaseError(QStringLiteral("'%1' is not a table name.").arg(tableName));
    if (fieldNames.isEmpty())
        throw DatabaseError(QStringLiteral("No fields were given for the table %1.").arg(tableName));
    QStringList quoted;
    for (const QString &name : fieldNames)
        quoted << Connection::quoteIfNeeded(name);
    // Example: table ITEMS with fields A and B gives INSERT INTO ITEMS (A, B) VALUES (?, ?), the
    // names passed through quoteIfNeeded.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(tableName, quoted.join(QStringLiteral(", ")),
             QStringList(fieldNames.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

int BatchWriter::paramCount() const { return d->count(); }

void BatchWriter::writeRow()
{
    if (!d->transaction)
        throw DatabaseError(QStringLiteral("The batch has ended."));
    engine::Status &st = d->status;
    // Executes the message under the layout it was built for; `layout` and `message` always change
    // together in layOut.
    d->statement->execute(&st, d->transaction, d->layout, d->message.get(), nullptr, nullptr);
    if (st.failed()) {
        // The status is shared with layOut, so it is cleared even when check throws.
        const auto clear = qScopeGuard([&st] { st.clear(); });
        try {
            st.check();
        } catch (const DatabaseError &e) {
            // Rows are numbered from 1: the failed row is the one after those already written. The
            // transaction stays open, so a later rollback or the destructor undoes everything
            // written.
            throw BatchError(e, m_rowsWritten + 1);
        }
    }
    ++m_rowsWritten;
    d->clearRow();
}

void BatchWriter::commit() { d->end(true); }
void BatchWriter::rollback() { d->end(false); }

BatchResult BatchWriter::run(const BatchRows &source, const BatchProgress &progress, int progressEvery)
{
    BatchResult result;
    // A value of 0 or less would otherwise make the modulo below divide by zero.
    progressEvery = std::max(progressEvery, 1);
    for (;;) {
        bool more = false;
        try {
            more = source(m_row);
        } catch (const DatabaseError &e) {
            // A value the statement refused while it was being bound.
            throw BatchError(e, m_rowsWritten + 1);
        }
        if (!more)
            break;
        writeRow();
        // A false answer from progress rolls everything back and ends the run as cancelled.
        if (progress && m_rowsWritten % progressEvery == 0 && !progress(m_rowsWritten)) {
            rollback();
            result.cancelled = true;
            return result;
        }
    }
    // Reports the final count once more when it was not just reported. Example: with every 100 and
    // 250 rows, progress sees 100, 200 and then 250. With 0 rows there is no call at all.
    if (progress && m_rowsWritten % progressEvery != 0 && !progress(m_rowsWritten)) {
        rollback();
        result.cancelled = true;
        return result;
    }
    // If the commit throws, the transaction stays set, and the destructor rolls it back.
    commit();
    result.rows = m_rowsWritten;
    return result;
}

} // namespace platform
