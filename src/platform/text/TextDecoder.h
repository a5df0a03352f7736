#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

// Text files from other programs, read as they come: the encoding told by a
// byte-order mark, else UTF-8 when the bytes are UTF-8 and hold something
// beyond ASCII, else Windows-31J. Bytes that are valid in none of these
// are not guessed at: reading stops there and says so.
namespace platform {

enum class TextEncoding { Ansi, Utf8, Utf16LE, Utf16BE, Latin1 };

// The encoding of a whole text and the length of its byte-order mark.
struct TextFormat {
    TextEncoding encoding = TextEncoding::Ansi;
    int markSize = 0;
};
// The mark alone; nullopt without one.
std::optional<TextFormat> ByteOrderMark(QByteArrayView head);
TextFormat DetectTextFormat(QByteArrayView bytes);

// Decodes a text a piece at a time. Stops for good at the first bytes that
// are not valid in the encoding: what came before them is given, nothing
// after.
class TextDecoder {
public:
    explicit TextDecoder(TextEncoding encoding);
    ~TextDecoder();
    TextDecoder(const TextDecoder &) = delete;
    TextDecoder &operator=(const TextDecoder &) = delete;

    // Appends the characters of the bytes to `out` and returns how many
    // bytes it took: all but the start of a character cut by the end of the
    // bytes, which the caller gives again with the next ones, or those up to
    // undecodable bytes (failed()).
    qsizetype decode(QByteArrayView bytes, QString &out);
    bool failed() const { return m_failed; }

private:
    struct Converter;
    const class AnsiTable *m_ansi = nullptr; // Windows-31J's table, read without iconv
    std::unique_ptr<Converter> m_converter;
    bool m_failed = false;
};

// A text file read in pieces of characters, with the encoding of
// DetectTextFormat (or the one given) and never more than a piece of it in
// memory. Without a mark, the file is taken as UTF-8 while it holds only
// ASCII and UTF-8; the first byte that is not UTF-8 turns it to
// Windows-31J from there on, which reads the ASCII before it the same way.
// Only when UTF-8 beyond ASCII was already given does the file have to be
// read again from the start as Windows-31J: restartAsAnsi() says so.
class TextFileReader {
public:
    // Throws FileError when the file cannot be opened.
    explicit TextFileReader(const QString &path, std::optional<TextEncoding> encoding = std::nullopt);

    // Replaces `piece` with the next characters; false at the end of the
    // file, at bytes that cannot be decoded (failed()) or when the file must
    // be read again as Windows-31J (restartAsAnsi()). Throws FileError when
    // reading fails.
    bool read(QString &piece);
    bool failed() const { return m_failed; }
    bool restartAsAnsi() const { return m_restart; }
    // The encoding the file is read in; while undecided, UTF-8.
    TextEncoding encoding() const { return m_encoding; }
    qint64 position() const { return m_file.pos(); }
    qint64 size() const { return m_size; }
    // Bytes this reader holds at most, for the record of what reading takes.
    static constexpr qsizetype kPieceBytes = 64 * 1024;

private:
    qsizetype decodeChunk(QString &piece);
    void dropDecoded(qsizetype bytes);

    QFile m_file;
    qint64 m_size = 0;
    TextEncoding m_encoding = TextEncoding::Utf8;
    bool m_decided = false;
    bool m_nonAscii = false; // UTF-8 beyond ASCII was given while undecided
    bool m_failed = false;
    bool m_restart = false;
    bool m_atEnd = false;
    std::unique_ptr<TextDecoder> m_decoder;
    QByteArray m_chunk;
};

} // namespace platform
