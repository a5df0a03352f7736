#include "platform/data/Engine.h"

namespace platform::engine {

ParamValue textValue(const QByteArray &utf8, const ParamType &param)
{
    if (param.type == SQL_BLOB)
        return blobValue(utf8, param);
    if (utf8.size() > kMaxTextBytes)
        throw DatabaseError(QStringLiteral("A value of %1 bytes is too long for a text parameter.").arg(utf8.size()));
    const bool text = param.type == SQL_TEXT || param.type == SQL_VARYING;
    unsigned charSet = text ? param.charSet & kCharSetMask : 0;
    if (charSet == kOctets)
        charSet = kUtf8;
    return {ParamValue::Kind::Text, utf8, charSet, 0};
}

ParamValue octetsValue(const QByteArray &bytes, const ParamType &param)
{
    ParamValue value = textValue(bytes, param);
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
        if (v.isNull())
            continue;
        out[i] = v.typeId() == QMetaType::QByteArray ? blobValue(v.toByteArray(), params[i])
                                                     : textValue(v.toString().toUtf8(), params[i]);
    }
    return out;
}

} // namespace platform::engine
