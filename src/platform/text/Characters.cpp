/*
 * Counts the code points of UTF-16 text, given whole or in pieces.
 */
#include "platform/text/Characters.h"

namespace platform {

void CharacterCounter::add(QStringView piece)
{
    for (const QChar c : piece) {
        // A low surrogate right after a high one, even in the next piece, completes that pair and
        // is not counted again.
        if (afterHigh_ && c.isLowSurrogate()) {
            afterHigh_ = false;
            continue;
        }
        ++count_;
        afterHigh_ = c.isHighSurrogate();
    }
}

qsizetype CharacterCount(QStringView text)
{
    CharacterCounter counter;
    counter.add(text);
    return counter.count();
}

} // namespace platform
