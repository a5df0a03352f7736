/*
 * Keeps text as an ordered list of lines for files in the Windows conventions. LoadFromFile
 * decodes the whole file in the encoding DetectTextFormat finds, then splits it with SetText.
 * SaveToFile joins the lines with Text and writes them as CP932. Strings and SetStrings throw
 * std::out_of_range for an index outside 0 to Count()-1.
 */
#include "platform/text/StringList.h"

#include "platform/Files.h"
#include "platform/text/AnsiCodec.h"
#include "platform/text/TextDecoder.h"

#include <QFile>

#include <stdexcept>

namespace platform {

namespace {

void checkIndex(int index, int count)
{
    if (index < 0 || index >= count)
        throw std::out_of_range("StringList index " + std::to_string(index) + " out of range (count "
                                + std::to_string(count) + ")");
}

} // namespace

UndecodableText::UndecodableText(int line)
    : std::runtime_error("the text holds bytes that cannot be read, on line " + std::to_string(line)), line_(line)
{
}

int LineAtEnd(QStringView text)
{
    int line = 1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')))
            ++line;
    }
    return line;
}

QString DecodeTextFile(const QByteArray& bytes)
{
    const TextFormat format = DetectTextFormat(bytes);
    // A byte-order mark, if any, is skipped; markSize is 0 when there is none.
    const QByteArrayView body = QByteArrayView(bytes).sliced(format.markSize);
    TextDecoder decoder(format.encoding);
    QString text;
    // Fewer bytes taken than given means bytes that cannot be read or a character cut at the end.
    // The text decoded up to there names the line where decoding stopped.
    if (decoder.decode(body, text) != body.size())
        throw UndecodableText(LineAtEnd(text));
    return text;
}

void StringList::Add(const QString& line)
{
    lines_.append(line);
}

int StringList::Count() const
{
    return static_cast<int>(lines_.size());
}

const QString& StringList::Strings(int index) const
{
    checkIndex(index, Count());
    return lines_.at(index);
}

void StringList::SetStrings(int index, const QString& line)
{
    checkIndex(index, Count());
    lines_[index] = line;
}

void StringList::Clear()
{
    lines_.clear();
}

QString StringList::Text() const
{
    QString text;
    qsizetype size = 0;
    for (const QString& line : lines_)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString& line : lines_) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

void StringList::SetText(const QString& text)
{
    lines_.clear();
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        lines_.append(text.mid(start, i - start));
        // CR LF is one line end; LF CR is two.
        i += (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ? 2 : 1;
        start = i;
    }
    // Text after the last line end becomes the final line. For lines without CR or LF,
    // SetText(Text()) gives back the same lines.
    if (start < n)
        lines_.append(text.mid(start));
}

void StringList::LoadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(path, QStringLiteral("cannot open for reading (%1)").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    // A failed read shows in the file's error state, not in the bytes returned.
    if (file.error() != QFileDevice::NoError)
        throw FileError(path, QStringLiteral("cannot read (%1)").arg(file.errorString()));
    SetText(DecodeTextFile(bytes));
}

void StringList::SaveToFile(const QString& path) const
{
    // Text() puts CR LF after every line, so a saved file ends with a line end.
    WriteFileWhole(path, toAnsi(Text()));
}

} // namespace platform
