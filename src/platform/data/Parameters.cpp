/*
 * Turns bound values into ParamValue records that fit each parameter's declared type, sizes zeroed
 * message buffers, writes BLOB contents in segments and tells whether a statement yields rows.
 * paramValues is the entry point: it sends byte arrays to blobValue and everything else, as UTF-8,
 * to textValue, which itself passes BLOB parameters on to blobValue.
 */
#include "platform/data/Engine.h"

#include <algorithm>

namespace platform::engine {

ParamValue textValue(const QByteArray &utf8, const ParamType &param)
{
    // A BLOB parameter takes text as its contents, so such text is not held to kMaxTextBytes.
    if (param.type == SQL_BLOB)
        return blobValue(utf8, param);
    if (utf8.size() > kMaxTextBytes)
        throw DatabaseError(QStringLiteral("A value of %1 bytes is too long for a text parameter.").arg(utf8.size()));
    const bool text = param.type == SQL_TEXT || param.type == SQL_VARYING;
    // Only CHAR and VARCHAR parameters carry a character set; for other types it is 0. Text bound
    // to an octets column is still marked UTF-8, and octetsValue is how raw octets are sent.
    unsigned charSet = text ? param.charSet & kCharSetMask : 0;
    if (charSet == kOctets)
        charSet = kUtf8;
    return {ParamValue::Kind::Text, utf8, charSet, 0};
}

ParamValue octetsValue(const QByteArray &bytes, const ParamType &param)
{
    ParamValue value = textValue(bytes, param);
    // BLOB parameters come back from textValue as Blob kind with their subtype kept; only text is
    // remarked.
    if (value.kind == ParamValue::Kind::Text)
        value.charSet = kOctets;
    return value;
}

ParamValue blobValue(const QByteArray &bytes, const ParamType &param)
{
    return {ParamValue::Kind::Blob, bytes, 0, param.type == SQL_BLOB ? param.subType : 0};
}

std::vector<ParamValue> paramValues(const QVariantList &values, const std::vector<ParamType> &params)
{
    if (values.size() != static_cast<qsizetype>(params.size()))
        throw DatabaseError(QStringLiteral("The statement expects %1 parameters, %2 were given.")
                                .arg(params.size()).arg(values.size()));
    std::vector<ParamValue> out(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        const QVariant &v = values.at(static_cast<qsizetype>(i));
        // A null value leaves the default-constructed entry in place.
        if (v.isNull())
            continue;
        out[i] = v.typeId() == QMetaType::QByteArray ? blobValue(v.toByteArray(), params[i])
                                                     : textValue(v.toString().toUtf8(), params[i]);
    }
    return out;
}

Message makeMessage(unsigned length)
{
    // Rounds up to whole max_align_t units, zeroed: with 16-byte units, length 20 gives 2 units
    // (32 bytes); length 0 still gets one unit.
    const size_t n = (length + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    return Message(new std::max_align_t[std::max<size_t>(n, 1)]());
}

ISC_QUAD writeBlob(Firebird::IAttachment *attachment, Firebird::ITransaction *transaction, const QByteArray &bytes)
{
    Status st;
    ISC_QUAD id;
    Firebird::IBlob *blob = attachment->createBlob(&st, transaction, &id, 0, nullptr);
    st.check();
    for (qsizetype pos = 0; pos < bytes.size(); pos += kBlobSegment) {
        blob->putSegment(&st, static_cast<unsigned>(std::min(kBlobSegment, bytes.size() - pos)),
                         bytes.constData() + pos);
        if (st.failed()) {
            // The BLOB is cancelled and, if even that fails, released, before st.check() throws
            // the write error.
            Status ignored;
            blob->cancel(&ignored);
            if (ignored.failed())
                blob->release();
            st.check();
        }
    }
    blob->close(&st); // releases the interface when it succeeds
    if (st.failed()) {
        blob->release();
        st.check();
    }
    return id;
}

bool returnsRows(int statementType, unsigned outputs)
{
    // An executed procedure yields rows only when it has output columns.
    return statementType == isc_info_sql_stmt_select || statementType == isc_info_sql_stmt_select_for_upd
        || (statementType == isc_info_sql_stmt_exec_procedure && outputs > 0);
}

} // namespace platform::engine
