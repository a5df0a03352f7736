#include "platform/text/TextDecoder.h"

#include "platform/Files.h"
#include "platform/text/Iconv.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

const char *iconvName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Ansi: return "CP932";
    case TextEncoding::Utf8: return "UTF-8";
    case TextEncoding::Utf16LE: return "UTF-16LE";
    case TextEncoding::Utf16BE: return "UTF-16BE";
    case TextEncoding::Latin1: return "ISO-8859-1";
    }
    return "CP932";
}

bool hasNonAscii(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

} // namespace

std::optional<TextFormat> ByteOrderMark(QByteArrayView head)
{
    if (head.startsWith("\xEF\xBB\xBF"))
        return TextFormat{TextEncoding::Utf8, 3};
    if (head.startsWith("\xFF\xFE"))
        return TextFormat{TextEncoding::Utf16LE, 2};
    if (head.startsWith("\xFE\xFF"))
        return TextFormat{TextEncoding::Utf16BE, 2};
    return std::nullopt;
}

TextFormat DetectTextFormat(QByteArrayView bytes)
{
    if (const auto mark = ByteOrderMark(bytes))
        return *mark;
    // ASCII reads the same either way; it is taken as Windows-31J.
    if (hasNonAscii(bytes) && bytes.isValidUtf8())
        return TextFormat{TextEncoding::Utf8, 0};
    return TextFormat{TextEncoding::Ansi, 0};
}

// ------------------------------------------------------------------ Windows-31J

// Windows-31J by table: made once from iconv's own answers, then read byte
// by byte many times faster than iconv converts.
class AnsiTable {
public:
    static const AnsiTable &instance()
    {
        static const AnsiTable table;
        return table;
    }

    // Appends the characters of the bytes; returns how many bytes it took:
    // up to a pair cut by the end of the bytes, or to bytes that are no
    // character (`failed`).
    qsizetype decode(QByteArrayView bytes, QString &out, bool &failed) const
    {
        const qsizetype start = out.size();
        out.resize(start + bytes.size());
        char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + start;
        const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
        const qsizetype n = bytes.size();
        qsizetype i = 0;
        while (i < n) {
            const int lead = m_lead[s[i]];
            if (lead < 0) {
                const char16_t c = m_single[s[i]];
                if (c == kBad) {
                    failed = true;
                    break;
                }
                *dst++ = c;
                ++i;
                continue;
            }
            if (i + 1 == n)
                break; // the pair's second byte comes with the next bytes
            const char16_t pair = m_pairs[size_t(lead) * 256 + s[i + 1]];
            if (pair == kBad) {
                failed = true;
                break;
            }
            *dst++ = pair;
            i += 2;
        }
        out.truncate(dst - reinterpret_cast<char16_t *>(out.data()));
        return i;
    }

private:
    // No character: U+FFFF, which no Windows-31J bytes stand for.
    static constexpr char16_t kBad = 0xFFFF;

    AnsiTable()
    {
        IconvHandle iconvCp932(kIconvUtf16, "CP932");
        // One character of these bytes, as iconv reads them; -1 for none,
        // -2 for the start of a pair.
        const auto one = [&](const char *bytes, size_t size) -> int {
            iconv_t cd = iconvCp932.reset();
            char16_t unit[4];
            char *in = const_cast<char *>(bytes);
            char *dst = reinterpret_cast<char *>(unit);
            size_t inLeft = size, outLeft = sizeof unit;
            if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1))
                return errno == EINVAL ? -2 : -1;
            return dst - reinterpret_cast<char *>(unit) == 2 ? unit[0] : -1;
        };
        int leads = 0;
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const int c = one(&byte, 1);
            m_lead[b] = c == -2 ? leads++ : -1;
            m_single[b] = c < 0 ? kBad : char16_t(c);
        }
        m_pairs.assign(size_t(leads) * 256, kBad);
        for (int b = 0; b < 256; ++b) {
            if (m_lead[b] < 0)
                continue;
            for (int t = 0; t < 256; ++t) {
                const char pair[2] = {char(b), char(t)};
                const int c = one(pair, 2);
                if (c >= 0)
                    m_pairs[size_t(m_lead[b]) * 256 + t] = char16_t(c);
            }
        }
    }

    char16_t m_single[256];   // the character of a byte on its own
    int m_lead[256];          // for a byte that starts a pair, its number among them; else -1
    std::vector<char16_t> m_pairs; // the character of each lead and second byte
};

// ------------------------------------------------------------------ TextDecoder

struct TextDecoder::Converter {
    explicit Converter(TextEncoding encoding) : handle(kIconvUtf16, iconvName(encoding)) {}
    IconvHandle handle;
};

TextDecoder::TextDecoder(TextEncoding encoding)
    : m_ansi(encoding == TextEncoding::Ansi ? &AnsiTable::instance() : nullptr),
      m_converter(m_ansi ? nullptr : std::make_unique<Converter>(encoding))
{
}

TextDecoder::~TextDecoder() = default;

qsizetype TextDecoder::decode(QByteArrayView bytes, QString &out)
{
    if (m_failed || bytes.isEmpty())
        return 0;
    if (m_ansi)
        return m_ansi->decode(bytes, out, m_failed);
    // Characters are complete between calls in every encoding read here, so
    // each call starts from the initial state.
    iconv_t cd = m_converter->handle.reset();
    const qsizetype start = out.size();
    // Every byte yields at most one UTF-16 unit.
    out.resize(start + bytes.size());
    char *base = reinterpret_cast<char *>(out.data());
    char *dst = base + start * 2;
    size_t outLeft = static_cast<size_t>(bytes.size()) * 2;
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = static_cast<size_t>(bytes.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = dst - base;
            out.resize(out.size() + static_cast<qsizetype>(inLeft) + 16);
            base = reinterpret_cast<char *>(out.data());
            dst = base + used;
            outLeft = static_cast<size_t>(out.size()) * 2 - static_cast<size_t>(used);
            continue;
        }
        if (errno != EINVAL) // EINVAL: a character cut by the end of the bytes
            m_failed = true;
        break;
    }
    out.truncate((dst - base) / 2);
    return bytes.size() - static_cast<qsizetype>(inLeft);
}

// ------------------------------------------------------------------ TextFileReader

TextFileReader::TextFileReader(const QString &path, std::optional<TextEncoding> encoding) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw FileError(path, QStringLiteral("cannot open for reading (%1)").arg(m_file.errorString()));
    m_size = m_file.size();
    const auto mark = ByteOrderMark(m_file.peek(3));
    if (mark && (!encoding || *encoding == mark->encoding)) {
        m_file.skip(mark->markSize);
        encoding = mark->encoding;
    }
    if (encoding) {
        m_encoding = *encoding;
        m_decided = true;
    }
    m_decoder = std::make_unique<TextDecoder>(m_encoding);
}

void TextFileReader::dropDecoded(qsizetype bytes)
{
    // The rest to the front, in the room the next bytes are read into.
    const qsizetype left = m_chunk.size() - bytes;
    if (left > 0)
        std::memmove(m_chunk.data(), m_chunk.constData() + bytes, size_t(left));
    m_chunk.resize(left);
}

bool TextFileReader::read(QString &piece)
{
    piece.resize(0); // keeps its room: a file costs a piece's allocation, not one a piece
    while (piece.isEmpty()) {
        if (m_failed || m_restart)
            return false;
        if (!m_atEnd) {
            const qsizetype kept = m_chunk.size();
            m_chunk.resize(kept + kPieceBytes);
            const qint64 more = m_file.read(m_chunk.data() + kept, kPieceBytes);
            if (more < 0 || m_file.error() != QFileDevice::NoError)
                throw FileError(m_file.fileName(), QStringLiteral("cannot read (%1)").arg(m_file.errorString()));
            m_chunk.resize(kept + more);
            if (more == 0)
                m_atEnd = true;
        }
        if (m_chunk.isEmpty()) {
            if (!m_decided && !m_nonAscii)
                m_encoding = TextEncoding::Ansi; // ASCII only: taken as Windows-31J
            m_decided = true;
            return false;
        }
        dropDecoded(decodeChunk(piece));
        // What is left at the end is a character the file never finishes.
        if (m_atEnd && !m_chunk.isEmpty() && !m_failed && !m_restart) {
            if (m_decided) {
                m_failed = true;
            } else if (!m_nonAscii) {
                m_decided = true;
                m_encoding = TextEncoding::Ansi;
                m_decoder = std::make_unique<TextDecoder>(m_encoding);
                dropDecoded(m_decoder->decode(m_chunk, piece));
                m_failed = m_decoder->failed() || !m_chunk.isEmpty();
            } else {
                m_restart = true;
            }
        }
    }
    return !m_restart;
}

qsizetype TextFileReader::decodeChunk(QString &piece)
{
    qsizetype used = m_decoder->decode(m_chunk, piece);
    if (m_decided) {
        m_failed = m_decoder->failed();
        return used;
    }
    const bool beyondAscii = hasNonAscii(QByteArrayView(m_chunk).first(used));
    if (!m_decoder->failed()) {
        m_nonAscii = m_nonAscii || beyondAscii;
        return used;
    }
    // Not UTF-8. If all given so far was ASCII, Windows-31J reads it the
    // same: go on in that from here. Otherwise start again.
    if (m_nonAscii || beyondAscii) {
        m_restart = true;
        return used;
    }
    m_decided = true;
    m_encoding = TextEncoding::Ansi;
    m_decoder = std::make_unique<TextDecoder>(m_encoding);
    used += m_decoder->decode(QByteArrayView(m_chunk).sliced(used), piece);
    m_failed = m_decoder->failed();
    return used;
}

} // namespace platform
