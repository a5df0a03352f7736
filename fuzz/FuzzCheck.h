#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A broken promise of the code under test: reported and counted by the
// fuzzer as a crash, with the input saved.
#define FUZZ_CHECK(condition)                                                              \
    do {                                                                                   \
        if (!(condition)) {                                                                \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)

namespace fuzz {

// The input's bytes as UTF-16 code units, lone surrogates and NUL included.
inline QString Utf16(const uint8_t *data, size_t size)
{
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, (size / 2) * 2);
    return text;
}

// Items joined as the comma-text rule asks: an item that is empty or holds a
// comma, a double quote or a character of code 1 to 32 is quoted with inner
// quotes doubled, so a comma-text reader takes it back whole.
inline QString JoinItems(const QStringList &items)
{
    QString line;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            line += QLatin1Char(',');
        const QString &item = items[i];
        bool quote = item.isEmpty();
        for (QChar c : item)
            quote = quote || c == QLatin1Char(',') || c == QLatin1Char('"') || (c.unicode() >= 1 && c.unicode() <= 32);
        if (!quote) {
            line += item;
            continue;
        }
        QString inner = item;
        inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
        line += QLatin1Char('"') + inner + QLatin1Char('"');
    }
    return line;
}

} // namespace fuzz
