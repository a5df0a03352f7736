#include "transfer/ImportFormats.h"

#include "platform/text/AnsiCodec.h"
#include "platform/text/CommaText.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace transfer {

namespace {

bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

} // namespace

// ------------------------------------------------------------------ CSV

bool CsvRecordReader::next(QStringList &items)
{
    items.clear();
    const qsizetype n = m_text.size();
    if (m_pos >= n)
        return false;
    const QChar *s = m_text.constData();
    auto atLineEnd = [&](qsizetype p) { return p >= n || s[p] == QLatin1Char('\r') || s[p] == QLatin1Char('\n'); };
    auto endLine = [&] {
        if (m_pos < n && s[m_pos] == QLatin1Char('\r'))
            ++m_pos;
        if (m_pos < n && s[m_pos] == QLatin1Char('\n'))
            ++m_pos;
    };

    // A line that is empty or only blanks has no items.
    qsizetype p = m_pos;
    while (!atLineEnd(p) && isBlank(s[p]))
        ++p;
    if (atLineEnd(p)) {
        m_pos = p;
        endLine();
        return true;
    }

    QString item;
    for (;;) {
        if (m_pos < n && s[m_pos] == QLatin1Char('"')) {
            // Quoted: up to the closing quote, line breaks included.
            ++m_pos;
            while (m_pos < n) {
                if (s[m_pos] == QLatin1Char('"')) {
                    if (m_pos + 1 < n && s[m_pos + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                item += s[m_pos++];
            }
            // Anything after the closing quote belongs to the same item.
            while (!atLineEnd(m_pos) && s[m_pos] != QLatin1Char(','))
                item += s[m_pos++];
        } else {
            const qsizetype start = m_pos;
            while (!atLineEnd(m_pos) && s[m_pos] != QLatin1Char(','))
                ++m_pos;
            item = m_text.mid(start, m_pos - start);
        }
        items.append(item);
        item.clear();
        if (m_pos < n && s[m_pos] == QLatin1Char(',')) {
            ++m_pos;
            continue;
        }
        break;
    }
    endLine();
    return true;
}

std::vector<QStringList> ReadCsvRecords(const QString &text)
{
    std::vector<QStringList> records;
    CsvRecordReader reader(text);
    QStringList items;
    while (reader.next(items))
        records.push_back(items);
    return records;
}

int ItemCharacterLimit(int item) { return item == 1 ? 60 : 120; }

RecordAnalysis AnalyseRecords(const QString &text)
{
    RecordAnalysis a;
    CsvRecordReader reader(text);
    QStringList items;
    while (reader.next(items)) {
        const int c = static_cast<int>(items.size());
        if (a.lineCount == 0) {
            a.minColumns = a.maxColumns = c;
        } else {
            a.minColumns = std::min(a.minColumns, c);
            a.maxColumns = std::max(a.maxColumns, c);
        }
        ++a.lineCount;
        if (a.tooLong)
            continue;
        for (int i = 0; i < c && i < kLedgerItems; ++i) {
            // The database counts characters, not UTF-16 units.
            const int length = static_cast<int>(items[i].toUcs4().size());
            if (length > ItemCharacterLimit(i + 1)) {
                a.tooLong = ValueTooLong{a.lineCount, i + 1, length, ItemCharacterLimit(i + 1)};
                break;
            }
        }
    }
    return a;
}

QStringList LedgerValues(const QStringList &items)
{
    QStringList values = items.mid(0, kLedgerItems);
    while (values.size() < kLedgerItems)
        values.append(kMissingItem);
    return values;
}

// ------------------------------------------------------------------ XML

QString XmlNode::textContent() const
{
    if (isText())
        return text;
    QString out;
    for (const XmlNode &c : children)
        out += c.textContent();
    return out;
}

QString DecodeXmlFile(const QByteArray &bytes)
{
    auto decode = [](QStringConverter::Encoding e, QByteArrayView data) {
        QStringDecoder decoder(e, QStringDecoder::Flag::Stateless);
        QString text = decoder(data);
        if (decoder.hasError())
            throw XmlReadError("the file's characters do not match its encoding");
        return text;
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
    // The declaration is ASCII in every encoding this reads without a mark.
    static const QRegularExpression declared(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const QString head = QString::fromLatin1(bytes.left(200));
    const QString encoding = declared.match(head).captured(1).toLower();
    if (encoding.isEmpty() || encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8"))
        return decode(QStringConverter::Utf8, bytes);
    static const QStringList ansi = {"shift_jis", "shift-jis", "sjis", "x-sjis", "windows-31j", "cp932", "ms932", "ms_kanji"};
    if (ansi.contains(encoding))
        return platform::fromAnsi(bytes);
    if (encoding == QLatin1String("iso-8859-1") || encoding == QLatin1String("us-ascii"))
        return QString::fromLatin1(bytes);
    throw XmlReadError("unsupported encoding " + encoding.toStdString());
}

// Far deeper than any exchange file; the node tree is walked and freed by
// recursion, so a hostile file must not nest without end.
constexpr std::size_t kMaxXmlDepth = 256;

XmlNode ParseXml(const QString &text)
{
    QXmlStreamReader reader(text);
    XmlNode root;
    std::vector<XmlNode *> open;
    bool seenRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw XmlReadError("the file declares a document type");
        case QXmlStreamReader::EntityReference:
            throw XmlReadError("the file refers to an undeclared entity");
        case QXmlStreamReader::StartElement: {
            if (open.size() >= kMaxXmlDepth)
                throw XmlReadError("the file nests elements more than 256 levels deep");
            XmlNode node;
            node.name = reader.name().toString();
            for (const QXmlStreamAttribute &a : reader.attributes())
                if (a.name() == QLatin1String("Index"))
                    node.index = a.value().toString();
            if (open.empty()) {
                if (seenRoot)
                    throw XmlReadError("the file has more than one root element");
                seenRoot = true;
                root = std::move(node);
                open.push_back(&root);
            } else {
                open.back()->children.push_back(std::move(node));
                open.push_back(&open.back()->children.back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!open.empty() && (reader.isCDATA() || !reader.isWhitespace())) {
                std::vector<XmlNode> &siblings = open.back()->children;
                if (!siblings.empty() && siblings.back().isText())
                    siblings.back().text += reader.text();
                else
                    siblings.push_back(XmlNode{{}, reader.text().toString(), {}, {}});
            }
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw XmlReadError(QStringLiteral("line %1, column %2: %3")
                               .arg(reader.lineNumber())
                               .arg(reader.columnNumber())
                               .arg(reader.errorString())
                               .toStdString());
    if (!seenRoot)
        throw XmlReadError("the file has no root element");
    return root;
}

XmlKind RecognizeXmlKind(const QString &documentText)
{
    // The opening markers; a closing one counts only after its opening one,
    // so it never decides alone.
    static const char *const kOpening[] = {"<Workbook xmlns=", "<DocumentProperties xmlns=",
                                           "<OfficeDocumentSettings xmlns=", "<ExcelWorkbook xmlns=", "<Styles>",
                                           "<Style ss:ID=", "<Worksheet ss:Name=", "<Table ss:ExpandedColumnCount=",
                                           "<WorksheetOptions xmlns="};
    for (const char *marker : kOpening)
        if (documentText.contains(QLatin1String(marker)))
            return XmlKind::Spreadsheet;
    return XmlKind::Plain;
}

bool PlainTreeUsable(const XmlNode &root)
{
    if (root.children.empty())
        return false;
    for (const XmlNode &record : root.children) {
        if (record.children.empty())
            return false;
        for (const XmlNode &item : record.children)
            for (const XmlNode &inner : item.children)
                if (!inner.children.empty())
                    return false;
    }
    return true;
}

QStringList PlainXmlLines(const XmlNode &root)
{
    QStringList lines;
    for (const XmlNode &record : root.children) {
        QStringList items;
        for (const XmlNode &item : record.children)
            items.append(item.textContent());
        lines.append(platform::JoinCommaText(items));
    }
    return lines;
}

// Excel's last column (XFD). The empty cells a worksheet skips are filled in,
// so a few bytes of ss:Index can ask for many cells: a document that skips
// over a million cells, and far more than it holds, is refused, not read.
constexpr int kLastSheetColumn = 16384;
constexpr qsizetype kFreelyFilledCells = 1'000'000;
constexpr qsizetype kFilledPerCell = 64;

QStringList SpreadsheetLines(const XmlNode &root)
{
    const XmlNode *table = nullptr;
    for (const XmlNode &n : root.children) {
        if (n.name != QLatin1String("Worksheet"))
            continue;
        for (const XmlNode &t : n.children)
            if (t.name == QLatin1String("Table")) {
                table = &t;
                break;
            }
        break; // the first worksheet only
    }
    if (!table)
        throw XmlReadError("the spreadsheet holds no worksheet table");
    QStringList lines;
    qsizetype filled = 0, cells = 0;
    for (const XmlNode &row : table->children) {
        if (row.name != QLatin1String("Row") || row.children.empty())
            continue;
        QStringList items;
        for (const XmlNode &cell : row.children) {
            if (cell.name != QLatin1String("Cell"))
                continue;
            ++cells;
            bool ok = false;
            const int index = cell.index.toInt(&ok);
            if (ok && index > kLastSheetColumn)
                throw XmlReadError("a cell lies beyond the last column of a worksheet");
            // ss:Index counts from 1 and never goes back; a cell without it follows the one before.
            if (ok && index > items.size()) {
                filled += index - 1 - items.size();
                if (filled > kFreelyFilledCells && filled > kFilledPerCell * cells)
                    throw XmlReadError("the worksheet skips too many cells to be read");
                while (items.size() < index - 1)
                    items.append(QString());
            }
            QString value;
            for (const XmlNode &part : cell.children)
                if (part.name == QLatin1String("Data"))
                    value = part.textContent();
            items.append(value);
        }
        while (!items.isEmpty() && items.last().isEmpty())
            items.removeLast();
        lines.append(platform::JoinCommaText(items));
    }
    return lines;
}

} // namespace transfer
