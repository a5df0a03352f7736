#pragma once

#include <QString>
#include <QVariant>

namespace platform {

struct FieldInfo;

// The widest text a comparison parameter is cast to: "CAST(? AS VARCHAR(8191))",
// the most characters a VARCHAR of the connection's character set holds.
constexpr int kMaxTextParameterChars = 8191;

// The parameter of "field = CAST(? AS VARCHAR(8191))": the typed value, or a
// null value (which makes the condition never true) when no text the field
// can hold equals it, instead of a value the cast would refuse.
QVariant EqualsParameter(const QString &value, const FieldInfo &field);

// The same for "field LIKE CAST(? AS VARCHAR(8191))" and a LIKE pattern, whose
// '%' and '_' keep their meaning.
QVariant LikeParameter(const QString &pattern, const FieldInfo &field);

} // namespace platform
