#pragma once

#include <QStringView>

namespace platform {

// Characters as the database counts them: code points, so a surrogate pair
// is one character and a combining mark one of its own. A lone surrogate
// travels as '?' and counts once too.
qsizetype CharacterCount(QStringView text);

// The same count over a text given in pieces; a pair may be cut between two.
class CharacterCounter
{
public:
    void add(QStringView piece);
    qsizetype count() const { return count_; }

private:
    qsizetype count_ = 0;
    bool afterHigh_ = false;
};

} // namespace platform
