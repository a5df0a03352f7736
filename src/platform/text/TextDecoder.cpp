#include "platform/text/TextDecoder.h"

#include "platform/Files.h"
#include "platform/text/Iconv.h"

#include <cerrno>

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
    // ASCII reads the same either way; it counts as the designed encoding.
    if (hasNonAscii(bytes) && bytes.isValidUtf8())
        return TextFormat{TextEncoding::Utf8, 0};
    return TextFormat{TextEncoding::Ansi, 0};
}

// ------------------------------------------------------------------ TextDecoder

struct TextDecoder::Converter {
    explicit Converter(TextEncoding encoding) : handle(kIconvUtf16, iconvName(encoding)) {}
    IconvHandle handle;
};

TextDecoder::TextDecoder(TextEncoding encoding) : m_converter(std::make_unique<Converter>(encoding)) {}

TextDecoder::~TextDecoder() = default;

qsizetype TextDecoder::decode(QByteArrayView bytes, QString &out)
{
    if (m_failed || bytes.isEmpty())
        return 0;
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

bool TextFileReader::read(QString &piece)
{
    piece.clear();
    while (piece.isEmpty()) {
        if (m_failed || m_restart)
            return false;
        if (!m_atEnd) {
            const QByteArray more = m_file.read(kPieceBytes);
            if (m_file.error() != QFileDevice::NoError)
                throw FileError(m_file.fileName(), QStringLiteral("cannot read (%1)").arg(m_file.errorString()));
            if (more.isEmpty())
                m_atEnd = true;
            m_chunk += more;
        }
        if (m_chunk.isEmpty()) {
            if (!m_decided && !m_nonAscii)
                m_encoding = TextEncoding::Ansi; // ASCII only: read as designed
            m_decided = true;
            return false;
        }
        m_chunk.remove(0, decodeChunk(piece));
        // What is left at the end is a character the file never finishes.
        if (m_atEnd && !m_chunk.isEmpty() && !m_failed && !m_restart) {
            if (m_decided) {
                m_failed = true;
            } else if (!m_nonAscii) {
                m_decided = true;
                m_encoding = TextEncoding::Ansi;
                m_decoder = std::make_unique<TextDecoder>(m_encoding);
                m_chunk.remove(0, m_decoder->decode(m_chunk, piece));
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
