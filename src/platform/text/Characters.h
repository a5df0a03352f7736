#pragma once

#include <QStringView>

namespace platform {

// Characters as the database counts them: code points, so a surrogate pair
// is one character and a combining mark one of its own. A lone surrogate
// travels as '?' and counts once too.
qsizetype CharacterCount(QStringView text);

} // namespace platform
