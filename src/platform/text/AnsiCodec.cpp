#include "platform/text/AnsiCodec.h"

#include "platform/Memory.h"

#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <iconv.h>
#include <stdexcept>

namespace platform {

namespace {

constexpr const char* kAnsi = "CP932";
constexpr const char* kUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

// Opening a converter is costly and exports convert value by value,
// so each thread keeps its pair open and resets the state per call.
class Converter
{
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from))
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    iconv_t reset()
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return cd_;
    }

private:
    iconv_t cd_;
};

Converter& encoder()
{
    thread_local Converter c(kAnsi, kUtf16);
    return c;
}

Converter& decoder()
{
    thread_local Converter c(kUtf16, kAnsi);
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

namespace {

// What the converter makes of every character CP932 has, asked once: a
// file of many megabytes is then decoded by looking its bytes up. A byte
// that is a character alone maps to it; a lead byte to kLead, and the
// pair it starts to pairs[lead][trail]; kNone marks what the converter
// does not take, which leaves the whole text to the converter.
struct DecodeTable {
    static constexpr char16_t kLead = 0xFFFE;
    static constexpr char16_t kNone = 0xFFFF;
    char16_t single[256];
    std::unique_ptr<char16_t[]> pairs = std::make_unique<char16_t[]>(256 * 256);

    DecodeTable()
    {
        iconv_t cd = decoder().reset();
        // One character of `size` bytes, or kNone.
        const auto ask = [cd](const char* bytes, size_t size) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char16_t unit[2];
            char* in = const_cast<char*>(bytes);
            char* out = reinterpret_cast<char*>(unit);
            size_t inLeft = size, outLeft = sizeof unit;
            if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0
                || outLeft != sizeof unit - 2 || unit[0] == kLead || unit[0] == kNone)
                return kNone;
            return unit[0];
        };
        std::fill(pairs.get(), pairs.get() + 256 * 256, kNone);
        for (int b = 0; b < 256; ++b) {
            const char one = static_cast<char>(b);
            single[b] = ask(&one, 1);
            if (single[b] != kNone)
                continue;
            bool lead = false;
            for (int t = 0; t < 256; ++t) {
                const char two[2] = {one, static_cast<char>(t)};
                char16_t& u = pairs[static_cast<size_t>(b) * 256 + t];
                u = ask(two, 2);
                lead = lead || u != kNone;
            }
            if (lead)
                single[b] = kLead;
        }
        decoder().reset();
    }
};

const DecodeTable& decodeTable()
{
    static const DecodeTable table;
    return table;
}

// The text by the table; false when a byte or pair is not in it.
bool decodeByTable(const QByteArray& bytes, QString& out)
{
    const DecodeTable& t = decodeTable();
    const char16_t* const single = t.single;
    const char16_t* const pairs = t.pairs.get();
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        const char16_t u = single[*p];
        if (u < DecodeTable::kLead) {
            *dst++ = u;
            ++p;
            continue;
        }
        if (u == DecodeTable::kNone || p + 1 == end)
            return false;
        const char16_t pair = pairs[static_cast<size_t>(p[0]) * 256 + p[1]];
        if (pair == DecodeTable::kNone)
            return false;
        *dst++ = pair;
        p += 2;
    }
    out.truncate(dst - reinterpret_cast<char16_t*>(out.data()));
    return true;
}

} // namespace

QString fromAnsi(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    {
        QString out(bytes.size(), Qt::Uninitialized);
        AdviseLargePages(out.data(), out.size() * sizeof(QChar));
        if (decodeByTable(bytes, out))
            return out;
    }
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
