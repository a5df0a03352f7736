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

} // namespace fuzz
