#include "platform/text/AnsiCodec.h"

#include "platform/text/Iconv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr const char* kAnsi = "CP932";

// Opening a converter is costly and exports convert value by value,
// so each thread keeps its pair open and resets the state per call.
using Converter = IconvHandle;

Converter& encoder()
{
    thread_local Converter c(kAnsi, kIconvUtf16);
    return c;
}

Converter& decoder()
{
    thread_local Converter c(kIconvUtf16, kAnsi);
    return c;
}

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

} // namespace

QByteArray toAnsi(const QString& text)
{
    if (text.isEmpty())
        return {};
    iconv_t cd = encoder().reset();

    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype count = text.size();
    // Every UTF-16 unit yields at most two CP932 bytes.
    QByteArray out(count * 2, Qt::Uninitialized);

    char* in = const_cast<char*>(reinterpret_cast<const char*>(units));
    size_t inLeft = static_cast<size_t>(count) * 2;
    char* dst = out.data();
    size_t outLeft = static_cast<size_t>(out.size());

    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
            continue;
        }
        // Unencodable or malformed: one '?' per character, then go on.
        const qsizetype pos = (in - reinterpret_cast<const char*>(units)) / 2;
        qsizetype skip = 1;
        if (pos + 1 < count && isHighSurrogate(units[pos]) && isLowSurrogate(units[pos + 1]))
            skip = 2;
        if (outLeft == 0) {
            const qsizetype used = dst - out.data();
            out.resize(out.size() + 16);
            dst = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
        }
        *dst++ = '?';
        --outLeft;
        const size_t bytes = std::min(inLeft, static_cast<size_t>(skip) * 2);
        in += bytes;
        inLeft -= bytes;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate(dst - out.data());
    return out;
}

QString fromAnsi(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    iconv_t cd = decoder().reset();

    // Every CP932 byte yields at most one UTF-16 unit, so the buffer never grows
    // in practice; the E2BIG branch only guards against a surprising converter.
    QString out(bytes.size(), Qt::Uninitialized);
    char* base = reinterpret_cast<char*>(out.data());

    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = static_cast<size_t>(bytes.size());
    char* dst = base;
    size_t outLeft = static_cast<size_t>(out.size()) * 2;

    const auto grow = [&] {
        const qsizetype used = dst - base;
        out.resize(out.size() + static_cast<qsizetype>(inLeft) + 16);
        base = reinterpret_cast<char*>(out.data());
        dst = base + used;
        outLeft = static_cast<size_t>(out.size()) * 2 - static_cast<size_t>(used);
    };

    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            grow();
            continue;
        }
        // A bad lead byte (or a truncated pair at the end) becomes U+FFFD
        // and decoding resumes with the next byte.
        if (outLeft < 2)
            grow();
        const char16_t replacement = 0xFFFD;
        std::memcpy(dst, &replacement, 2);
        dst += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.truncate((dst - base) / 2);
    return out;
}

} // namespace platform
