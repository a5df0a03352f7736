#include "platform/text/Characters.h"

namespace platform {

qsizetype CharacterCount(QStringView text)
{
    qsizetype n = text.size();
    for (qsizetype k = 0; k + 1 < text.size(); ++k)
        if (text[k].isHighSurrogate() && text[k + 1].isLowSurrogate()) {
            --n;
            ++k;
        }
    return n;
}

} // namespace platform
