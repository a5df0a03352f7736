#include "transfer/ImportFormats.h"

#include "platform/text/AnsiCodec.h"
#include "platform/text/Characters.h"
#include "tables/LedgerLayout.h"
#include "transfer/CsvDialect.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

namespace transfer {

// ------------------------------------------------------------------ CSV

int ItemCharacterLimit(int item) { return item == 1 ? 60 : 120; }

RecordAnalysis AnalyseRecords(const QString &text)
{
    RecordAnalysis a;
    CsvRecordReader reader(text);
    std::vector<QStringView> items;
    std::vector<QString> quoted;
    while (reader.next(items, quoted)) {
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
        for (int i = 0; i < c && i < tables::kItemCount; ++i) {
            const QStringView item = items[i];
            const int limit = ItemCharacterLimit(i + 1);
            if (item.size() <= limit)
                continue; // never more characters than UTF-16 units
            const int length = static_cast<int>(platform::CharacterCount(item));
            if (length > limit) {
                a.tooLong = ValueTooLong{a.lineCount, i + 1, length, ItemCharacterLimit(i + 1)};
                break;
            }
        }
    }
    return a;
}

QStringList LedgerValues(const QStringList &items)
{
    QStringList values = items.mid(0, tables::kItemCount);
    while (values.size() < tables::kItemCount)
        values.append(kMissingItem);
    return values;
}

// ------------------------------------------------------------------ XML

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

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// One internal CSV line with its line end.
void appendLine(QString &lines, const QStringList &items)
{
    lines += JoinCsvItems(items);
    lines += kCrLf;
}

// Text that counts as a node: not only blanks between elements.
bool isTextNode(const QXmlStreamReader &reader) { return reader.isCDATA() || !reader.isWhitespace(); }

// The plain kind: the root's children are records, a record's children its
// items, an item holds text (empty elements at most).
class PlainWalk {
public:
    explicit PlainWalk(XmlRecords &out) : m_out(out) {}

    void start(int level, const QXmlStreamReader &)
    {
        if (level == 2) {
            m_rootHasChildren = true;
            m_items.clear();
            m_recordHasChildren = false;
            m_lastWasText = false;
        } else if (level == 3) {
            m_recordHasChildren = true;
            m_lastWasText = false;
            m_itemText.clear();
            m_itemWords.clear();
            m_itemHasElement = false;
        } else if (level == 4) {
            m_itemHasElement = true;
        } else if (level >= 5) {
            m_usable = false; // an item holding an element with content
        }
    }

    void text(int level, const QXmlStreamReader &reader)
    {
        const bool node = isTextNode(reader);
        if (level == 1) {
            if (node) {
                m_rootHasChildren = true;
                m_usable = false; // a record without items
            }
        } else if (level == 2) {
            if (!node)
                return;
            m_recordHasChildren = true;
            if (m_lastWasText && !m_items.isEmpty())
                m_items.last() += reader.text();
            else
                m_items.append(reader.text().toString());
            m_lastWasText = true;
        } else if (level == 3) {
            // An item's own blanks are its value; blanks around an empty
            // element inside it are layout.
            m_itemText += reader.text();
            if (node)
                m_itemWords += reader.text();
        } else if (node) {
            m_usable = false;
        }
    }

    void end(int level)
    {
        if (level == 3) {
            m_items.append(m_itemHasElement ? m_itemWords : m_itemText);
        } else if (level == 2) {
            if (!m_recordHasChildren)
                m_usable = false;
            if (m_usable) {
                appendLine(m_out.lines, m_items);
                ++m_out.count;
            }
        }
    }

    void finish()
    {
        m_out.usable = m_usable && m_rootHasChildren;
        if (!m_out.usable) {
            m_out.lines.clear();
            m_out.count = 0;
        }
    }

private:
    XmlRecords &m_out;
    bool m_usable = true;
    bool m_rootHasChildren = false;
    bool m_recordHasChildren = false;
    bool m_lastWasText = false;
    bool m_itemHasElement = false;
    QStringList m_items;
    QString m_itemText;
    QString m_itemWords;
};

// The spreadsheet kind: the rows of the first worksheet's table.
// Excel's last column (XFD). The empty cells a worksheet skips are filled in,
// so a few bytes of ss:Index can ask for many cells: a document that skips
// over a million cells, and far more than it holds, is refused, not read.
constexpr int kLastSheetColumn = 16384;
constexpr qsizetype kFreelyFilledCells = 1'000'000;
constexpr qsizetype kFilledPerCell = 64;

class SpreadsheetWalk {
public:
    explicit SpreadsheetWalk(XmlRecords &out) : m_out(out) {}

    void start(int level, const QXmlStreamReader &reader)
    {
        const QStringView name = reader.name();
        if (level == 2 && name == QLatin1String("Worksheet") && !m_sheetSeen) {
            m_sheetSeen = m_inSheet = true;
        } else if (level == 3 && m_inSheet && name == QLatin1String("Table") && !m_tableSeen) {
            m_tableSeen = m_inTable = true;
        } else if (level == 4 && m_inTable && name == QLatin1String("Row")) {
            m_inRow = true;
            m_rowHasChildren = false;
            m_items.clear();
        } else if (level == 5 && m_inRow) {
            m_rowHasChildren = true;
            if (name != QLatin1String("Cell"))
                return;
            m_inCell = true;
            m_value.clear();
            bool ok = false;
            int index = 0;
            for (const QXmlStreamAttribute &a : reader.attributes())
                if (a.name() == QLatin1String("Index"))
                    index = a.value().toInt(&ok);
            ++m_cells;
            if (ok && index > kLastSheetColumn)
                throw XmlReadError("a cell lies beyond the last column of a worksheet");
            // ss:Index counts from 1 and never goes back; a cell without it
            // follows the one before.
            if (ok && index > m_items.size()) {
                m_filled += index - 1 - m_items.size();
                if (m_filled > kFreelyFilledCells && m_filled > kFilledPerCell * m_cells)
                    throw XmlReadError("the worksheet skips too many cells to be read");
                while (m_items.size() < index - 1)
                    m_items.append(QString());
            }
        } else if (level == 6 && m_inCell && name == QLatin1String("Data")) {
            m_dataLevel = level;
            m_value.clear(); // the last Data element of a cell holds its value
        }
    }

    void text(int level, const QXmlStreamReader &reader)
    {
        if (m_dataLevel > 0 && level >= m_dataLevel)
            m_value += reader.text();
        else if (level == 5 && m_inRow && isTextNode(reader))
            m_rowHasChildren = true;
    }

    void end(int level)
    {
        if (level == m_dataLevel) {
            m_dataLevel = 0;
        } else if (level == 5 && m_inCell) {
            m_items.append(m_value);
            m_inCell = false;
        } else if (level == 4 && m_inRow) {
            m_inRow = false;
            if (!m_rowHasChildren)
                return;
            while (!m_items.isEmpty() && m_items.last().isEmpty())
                m_items.removeLast();
            appendLine(m_out.lines, m_items);
            ++m_out.count;
        } else if (level == 3 && m_inTable) {
            m_inTable = false;
        } else if (level == 2 && m_inSheet) {
            m_inSheet = false;
        }
    }

    void finish()
    {
        m_out.usable = m_tableSeen;
        if (!m_out.usable) {
            m_out.lines.clear();
            m_out.count = 0;
        }
    }

private:
    XmlRecords &m_out;
    bool m_sheetSeen = false, m_inSheet = false;
    bool m_tableSeen = false, m_inTable = false;
    bool m_inRow = false, m_rowHasChildren = false;
    bool m_inCell = false;
    int m_dataLevel = 0;
    qsizetype m_cells = 0, m_filled = 0;
    QStringList m_items;
    QString m_value;
};

template <typename Walk>
void walkDocument(QString &text, Walk &walk)
{
    // The reader keeps its own copy of the text: ours can go at once.
    QXmlStreamReader reader(text);
    text = QString();
    int level = 0;
    bool seenRoot = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            throw XmlReadError("the file declares a document type");
        case QXmlStreamReader::EntityReference:
            throw XmlReadError("the file refers to an undeclared entity");
        case QXmlStreamReader::StartElement:
            if (level == 0) {
                if (seenRoot)
                    throw XmlReadError("the file has more than one root element");
                seenRoot = true;
            }
            ++level;
            walk.start(level, reader);
            break;
        case QXmlStreamReader::EndElement:
            walk.end(level);
            --level;
            break;
        case QXmlStreamReader::Characters:
            if (level > 0)
                walk.text(level, reader);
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
    walk.finish();
}

} // namespace

XmlRecords ReadXmlRecords(QString documentText)
{
    XmlRecords out;
    out.kind = RecognizeXmlKind(documentText);
    if (out.kind == XmlKind::Spreadsheet) {
        SpreadsheetWalk walk(out);
        walkDocument(documentText, walk);
    } else {
        PlainWalk walk(out);
        walkDocument(documentText, walk);
    }
    return out;
}

} // namespace transfer
