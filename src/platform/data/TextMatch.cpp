#include "platform/data/TextMatch.h"

#include "platform/data/Database.h"
#include "platform/text/Characters.h"

#include <algorithm>

namespace platform {

namespace {

// The most characters a stored value of the field can have.
qsizetype capacity(const FieldInfo &field)
{
    if (field.type == FieldType::Text && field.size > 0)
        return std::min(field.size, kMaxTextParameterChars);
    return kMaxTextParameterChars;
}

// The database keeps only whole characters: a lone surrogate (which would
// travel as '?') is in no stored text.
bool storable(const QString &text) { return QStringView(text).isValidUtf16(); }

} // namespace

QVariant EqualsParameter(const QString &value, const FieldInfo &field)
{
    if (!storable(value))
        return {};
    if (CharacterCount(value) <= capacity(field))
        return value;
    // Trailing blanks never decide an equality of texts in the database.
    QStringView trimmed(value);
    while (trimmed.endsWith(u' '))
        trimmed.chop(1);
    if (CharacterCount(trimmed) > capacity(field))
        return {};
    return trimmed.toString();
}

QVariant LikeParameter(const QString &pattern, const FieldInfo &field)
{
    if (!storable(pattern))
        return {};
    // A run of '%' matches what one does; every other character stands for
    // exactly one character of the text, so their count is the shortest
    // text the pattern can match.
    QString compact;
    compact.reserve(pattern.size());
    qsizetype least = 0;
    for (const QChar c : pattern) {
        if (c == u'%') {
            if (!compact.endsWith(u'%'))
                compact += c;
            continue;
        }
        compact += c;
        if (!c.isLowSurrogate())
            ++least;
    }
    // Still too long only for a field wider than half the cast's limit.
    if (least > capacity(field) || CharacterCount(compact) > kMaxTextParameterChars)
        return {};
    return compact;
}

} // namespace platform
