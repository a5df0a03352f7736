#pragma once

#include "transfer/CsvDialect.h"

#include <QString>

namespace fuzz {

// A text given in pieces of a few characters, as a file is given while it
// is read; a surrogate pair is never cut, as a decoder never cuts one.
class Pieces : public transfer::TextSource {
public:
    Pieces(const QString &text, qsizetype size) : m_text(text), m_size(std::max<qsizetype>(1, size)) {}
    bool read(QString &piece) override
    {
        if (m_at >= m_text.size())
            return false;
        qsizetype n = std::min(m_size, m_text.size() - m_at);
        if (m_at + n < m_text.size() && m_text.at(m_at + n - 1).isHighSurrogate() && m_text.at(m_at + n).isLowSurrogate())
            ++n;
        piece = m_text.mid(m_at, n);
        m_at += n;
        return true;
    }

private:
    const QString &m_text;
    qsizetype m_size;
    qsizetype m_at = 0;
};

} // namespace fuzz
