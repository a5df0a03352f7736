#include "transfer/ExportFormats.h"

#include "platform/text/AnsiCodec.h"
#include "platform/text/StringList.h"
#include "transfer/CsvDialect.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace transfer {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// XML 1.0 (fifth edition) name characters, without the colon: a colon would
// make a namespace-aware reader look for an undeclared prefix.
bool isNameStart(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6)
           || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D)
           || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
           || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
           || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c)
{
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
           || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool xmlCannotHold(char16_t c)
{
    return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF;
}

qsizetype countQuestionMarks(const char *data, qsizetype size)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < size; ++i)
        n += data[i] == '?';
    return n;
}

} // namespace

QString ColumnCaption(const QString &fieldName, const QString &caption)
{
    return caption.isEmpty() ? fieldName : caption;
}

QString CsvCaptionLine(const QStringList &captions) { return JoinCsvItems(captions); }

QString CsvRecordLine(const QStringList &values) { return JoinCsvItems(values, kEmptyCsvValue); }

namespace {

// XmlEscape's text appended to `out`: a value that needs no escape, as
// most do, is appended as it is.
void appendEscaped(QString &out, QStringView text, int *replaced)
{
    const auto plain = [](char16_t c) {
        return c != u'&' && c != u'<' && c != u'>' && c != u'\r' && !xmlCannotHold(c);
    };
    if (std::all_of(text.begin(), text.end(), [&](QChar c) { return plain(c.unicode()); })) {
        out += text;
        return;
    }
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        // Every reader turns a raw CR, alone or before LF, into LF: as a
        // reference it comes back as itself.
        case u'\r': out += QLatin1String("&#13;"); break;
        default:
            if (xmlCannotHold(c.unicode())) {
                out += QLatin1Char('?');
                if (replaced)
                    ++*replaced;
            } else {
                out += c;
            }
        }
    }
}

} // namespace

QString XmlEscape(const QString &text, int *replaced)
{
    QString out;
    out.reserve(text.size() + 8);
    appendEscaped(out, text, replaced);
    return out;
}

bool IsXmlElementName(const QString &name)
{
    if (name.isEmpty())
        return false;
    const QList<uint> codes = name.toUcs4();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (i == 0 ? !isNameStart(c) : !isNameChar(c))
            return false;
    }
    if (UnmappableCount(name) != 0)
        return false;
    // Older readers follow the narrower name rules of earlier XML editions:
    // the name must pass one of them as well.
    QXmlStreamReader reader(QLatin1Char('<') + name + QStringLiteral("/>"));
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

QString XmlHeader(const QString &rootName)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"shift_jis\"?>") + kCrLf
           + QStringLiteral("<!-- ホタル録　テーブル情報 -->") + kCrLf + QLatin1Char('<') + rootName
           + QLatin1Char('>') + kCrLf;
}

void AppendXmlRecord(QString &out, const QString &recordName, const QStringList &itemNames,
                     const QStringList &values, int *replaced)
{
    // Piece by piece into `out`: no line is built apart.
    out += QLatin1String("    <");
    out += recordName;
    out += QLatin1String(">\r\n");
    for (qsizetype i = 0; i < itemNames.size(); ++i) {
        const QString &name = itemNames.at(i);
        out += QLatin1String("        <");
        out += name;
        out += QLatin1Char('>');
        if (i < values.size())
            appendEscaped(out, values.at(i), replaced);
        out += QLatin1String("</");
        out += name;
        out += QLatin1String(">\r\n");
    }
    out += QLatin1String("    </");
    out += recordName;
    out += QLatin1String(">\r\n");
}

QString XmlFooter(const QString &rootName) { return QLatin1String("</") + rootName + QLatin1Char('>') + kCrLf; }

QString SideFileText(const QString &text)
{
    platform::StringList lines;
    lines.SetText(text);
    return lines.Text();
}

int AppendAnsi(QByteArray &out, const QString &text)
{
    const QByteArray bytes = platform::toAnsi(text);
    out.append(bytes);
    // "?" is never the second byte of a double-byte character, so every
    // extra one in the bytes is a character that could not be written.
    const qsizetype before = text.count(QLatin1Char('?'));
    return static_cast<int>(countQuestionMarks(bytes.constData(), bytes.size()) - before);
}

int UnmappableCount(const QString &text)
{
    QByteArray ignored;
    return AppendAnsi(ignored, text);
}

} // namespace transfer
