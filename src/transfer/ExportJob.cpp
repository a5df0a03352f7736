/*
 * Checks the names an export will use, works out its paths and row range, and writes its files.
 * RunExport opens every file and folder through one FileBatch and writes the XML header and
 * caption record. It then asks ExportRows for each row in turn: every row goes to the XML file,
 * but only rows in the range go to the CSV file and the numbered side files. Text is encoded as
 * Windows-31J bytes, and a LossLog adds the characters lost to the ExportOutcome. A cancel rolls
 * the batch back, and only a finished run commits it.
 */
#include "transfer/ExportJob.h"

#include "platform/FileBatch.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "transfer/ExportFormats.h"

#include <algorithm>

namespace transfer {

namespace {

// Counted in UTF-8 bytes by UsableFileName.
constexpr int kMaxFileNameBytes = 255;

QString elided(const QString &name)
{
    constexpr int kShown = 24;
    // Example: a name of 30 units is shown as its first 24 units followed by an ellipsis.
    return name.size() > kShown ? name.left(kShown) + QStringLiteral("…") : name;
}

QString csvBase(const ExportRequest &r)
{
    // An empty typed base name falls back to the table name with a fixed suffix.
    return r.csvBaseName.isEmpty() ? r.tableName + QStringLiteral("_Character") : r.csvBaseName;
}
QString imageBase(const ExportRequest &r)
{
    return r.imageBaseName.isEmpty() ? r.tableName + QStringLiteral("_Image") : r.imageBaseName;
}
QString textBase(const ExportRequest &r)
{
    return r.textBaseName.isEmpty() ? r.tableName + QStringLiteral("_Text") : r.textBaseName;
}

// Tells which items of the current row were already reported, so that a
// value written to both files counts once.
class LossLog {
public:
    // There is one slot per column, plus one more for the text side file.
    explicit LossLog(int slotCount) : m_flagged(slotCount, false) {}
    void newRow() { std::fill(m_flagged.begin(), m_flagged.end(), false); }
    // attach() must come first. Example: a value that loses 2 characters in the XML record and 1
    // in the CSV line adds 2, because the XML record is written first and flags the slot.
    void add(int row, int slot, const QString &item, int count)
    {
        if (count <= 0 || m_flagged[slot])
            return;
        m_flagged[slot] = true;
        m_outcome->lostCharacters += count;
        // Only the first kReportedLosses losses keep their row and item, while lostCharacters
        // counts all of them.
        if (static_cast<int>(m_outcome->firstLosses.size()) < kReportedLosses)
            m_outcome->firstLosses.push_back({row, item});
    }
    void attach(ExportOutcome *outcome) { m_outcome = outcome; }

private:
    std::vector<bool> m_flagged;
    ExportOutcome *m_outcome = nullptr;
};

} // namespace

bool UsableFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // A lone surrogate has no encoding: the file would get another name.
    if (!QStringView(name).isValidUtf16())
        return false;
    for (const QChar c : name)
        if (c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return name.toUtf8().size() <= kMaxFileNameBytes;
}

ExportPaths PathsOf(const ExportRequest &request)
{
    ExportPaths p;
    // The database and table names become two folder levels below the root.
    p.tableFolder = platform::SafeJoin(platform::SafeJoin(request.root, request.databaseName), request.tableName);
    p.csvFile = platform::SafeJoin(p.tableFolder, csvBase(request) + QStringLiteral(".csv"));
    // The XML file and its side-file bases take only the table name, and typed base names apply
    // only to the CSV side.
    p.xmlFile = platform::SafeJoin(p.tableFolder, request.tableName + QStringLiteral("_SHIFTJIS.xml"));
    p.imageFolder = platform::SafeJoin(p.tableFolder, QStringLiteral("Image"));
    p.textFolder = platform::SafeJoin(p.tableFolder, QStringLiteral("Text"));
    p.xmlImageFolder = platform::SafeJoin(p.tableFolder, QStringLiteral("XMLImage"));
    p.xmlTextFolder = platform::SafeJoin(p.tableFolder, QStringLiteral("XMLText"));
    p.imageBase = imageBase(request);
    p.textBase = textBase(request);
    p.xmlImageBase = request.tableName + QStringLiteral("_Image");
    p.xmlTextBase = request.tableName + QStringLiteral("_Text");
    return p;
}

QString CheckExportNames(const ExportRequest &r)
{
    // This holds as many zeros as rowCount has digits, at least one: 1234 rows give 0000, so a
    // numbered name is checked at its longest.
    const QString digits = QString(QString::number(std::max(r.rowCount, 1)).size(), QLatin1Char('0'));
    const auto refuse = [](const QString &what, const QString &name, const QString &outcome) {
        return what + QStringLiteral("\n「") + elided(name) + QStringLiteral("」\n") + outcome;
    };
    const QString noExport = QStringLiteral("エクスポート出来ません。");
    const QString noXml = QStringLiteral("XML形式では保存出来ません。");
    if (!UsableFileName(r.databaseName))
        return refuse(QStringLiteral("データベース名がフォルダ名に使えません。"), r.databaseName, noExport);
    if (!UsableFileName(r.tableName))
        return refuse(QStringLiteral("テーブル名がフォルダ名に使えません。"), r.tableName, noExport);
    if (r.csv) {
        // typed is the name as entered; file is the name that will be written, built from the
        // default base when typed is empty.
        const struct { const QString &typed; QString file; } names[] = {
            {r.csvBaseName, csvBase(r) + QStringLiteral(".csv")},
            {r.imageBaseName, imageBase(r) + digits + QStringLiteral(".jpg")},
            {r.textBaseName, textBase(r) + digits + QStringLiteral(".txt")},
        };
        for (const auto &n : names)
            if (!UsableFileName(n.file) || n.typed == QLatin1String(".") || n.typed == QLatin1String(".."))
                return refuse(QStringLiteral("保存ファイル名に使えない名前です。"), n.typed.isEmpty() ? n.file : n.typed,
                              QStringLiteral("「/」「\\」を含む名前、「.」「..」、\n長すぎる名前は使えません。"));
    }
    if (r.xml) {
        // The table name is checked again as part of the XML file names.
        for (const QString &file : {r.tableName + QStringLiteral("_SHIFTJIS.xml"),
                                    r.tableName + QStringLiteral("_Image") + digits + QStringLiteral(".jpg")})
            if (!UsableFileName(file))
                return refuse(QStringLiteral("テーブル名がファイル名に使えません。"), r.tableName, noExport);
        if (!IsXmlElementName(r.databaseName))
            return refuse(QStringLiteral("データベース名がXMLの要素名に使えません。"), r.databaseName, noXml);
        if (!IsXmlElementName(r.tableName))
            return refuse(QStringLiteral("テーブル名がXMLの要素名に使えません。"), r.tableName, noXml);
        // Each field name becomes an item element in every record.
        for (const ExportColumn &c : r.columns)
            if (!IsXmlElementName(c.fieldName))
                return refuse(QStringLiteral("項目名がXMLの要素名に使えません。"), c.fieldName, noXml);
    }
    // An empty text means that every name passed.
    return {};
}

ExportRange RangeOf(const ExportRequest &request)
{
    const int n = std::max(request.rowCount, 0);
    // Example: with 50 rows, start 10 and end 80 give 10 to 50, start 0 gives 1 to 50, and no rows
    // give 1 to 0, an empty range.
    if (request.rangeStart > 0)
        return {request.rangeStart, std::min(request.rangeEnd, n)};
    return {1, n};
}

ExportOutcome RunExport(const ExportRequest &request, ExportRows &source, Progress *progress)
{
    ExportOutcome outcome;
    const ExportPaths paths = PathsOf(request);
    const int n = std::max(request.rowCount, 0);
    const ExportRange range = RangeOf(request);
    const int from = range.first;
    const int to = range.last;
    // The XML file holds every row; the CSV file and the side files the range.
    const int last = request.xml ? n : to;

    QStringList fieldNames;
    QStringList captions;
    for (const ExportColumn &c : request.columns) {
        fieldNames << c.fieldName;
        captions << ColumnCaption(c.fieldName, c.caption);
    }
    const int itemCount = static_cast<int>(fieldNames.size());
    const int textSlot = itemCount;
    // The extra slot, textSlot, counts losses in the text side file apart from the columns.
    LossLog losses(itemCount + 1);
    losses.attach(&outcome);

    // A side-file folder that is new moves into place as one: no rename per file.
    platform::FileBatch batch;
    const int tableFolder = batch.Folder(paths.tableFolder);
    int imageFolder = -1, textFolder = -1, xmlImageFolder = -1, xmlTextFolder = -1;
    platform::FileBatch::Stream *csv = nullptr;
    platform::FileBatch::Stream *xml = nullptr;
    if (request.csv) {
        imageFolder = batch.WholeFolder(paths.imageFolder);
        textFolder = batch.WholeFolder(paths.textFolder);
        csv = &batch.Create(tableFolder, csvBase(request) + QStringLiteral(".csv"));
    }
    if (request.xml) {
        xmlImageFolder = batch.WholeFolder(paths.xmlImageFolder);
        xmlTextFolder = batch.WholeFolder(paths.xmlTextFolder);
        xml = &batch.Create(tableFolder, request.tableName + QStringLiteral("_SHIFTJIS.xml"));
    }

    // text and bytes are reused for every record, so their room carries over.
    QString text;
    QByteArray bytes;
    // The XML pieces are checked first: whatever the CSV line cannot hold,
    // the XML record cannot hold either.
    const auto writeXml = [&](int row, const QStringList &values) {
        text.resize(0); // keeps its room for the next record
        int replaced = 0;
        AppendXmlRecord(text, request.tableName, fieldNames, values, &replaced);
        bytes.resize(0);
        // Only a record that loses something is checked value by value, using the escaped text
        // because that is what the record holds.
        if (AppendAnsi(bytes, text) + replaced > 0) {
            for (int i = 0; i < itemCount; ++i) {
                int dropped = 0;
                const QString escaped = XmlEscape(values.value(i), &dropped);
                losses.add(row, i, captions[i], dropped + UnmappableCount(escaped));
            }
        }
        xml->Append(bytes);
    };
    const auto writeCsv = [&](int row, const QString &line, const QStringList &values) {
        bytes.resize(0);
        if (AppendAnsi(bytes, line) > 0)
            for (int i = 0; i < itemCount; ++i)
                losses.add(row, i, captions[i], UnmappableCount(values.value(i)));
        // The CR LF is appended after the count, so it never takes part in it.
        bytes += "\r\n";
        csv->Append(bytes);
    };

    if (xml) {
        bytes.resize(0);
        AppendAnsi(bytes, XmlHeader(request.databaseName));
        xml->Append(bytes);
        // Row 0 is the caption record: the captions are written as values under the field-name
        // elements, and their losses are reported with row 0.
        writeXml(0, captions);
    }
    if (csv)
        writeCsv(0, CsvCaptionLine(captions), captions);

    ExportRow row;
    for (int r = 1; r <= last; ++r) {
        // Progress is given the rows already done, r-1 of last.
        if (!KeepGoing(progress, r - 1, last)) {
            // Every file and folder the batch holds is discarded.
            batch.Rollback();
            outcome.cancelled = true;
            return outcome;
        }
        const bool inRange = r >= from && r <= to;
        row.items.clear();
        row.picture.clear();
        row.text.clear();
        // When the source runs out before rowCount, the loop ends, and outcome.rows counts only
        // the rows actually read.
        if (!source.next(row, inRange))
            break;
        ++outcome.rows;
        // A short row is padded with empty values, so that every column has an item.
        while (row.items.size() < itemCount)
            row.items << QString();
        // The flags reset for each row, so a column can report a loss again in a later row.
        losses.newRow();

        if (xml)
            writeXml(r, row.items);
        if (csv && inRange)
            writeCsv(r, CsvRecordLine(row.items), row.items);
        // Rows outside the range reach only the XML file.
        if (!inRange)
            continue;

        const QString number = QString::number(r);
        // An image file is written only when the row has a picture.
        if (!row.picture.isEmpty()) {
            if (csv)
                batch.Write(imageFolder, paths.imageBase + number + QStringLiteral(".jpg"), row.picture);
            if (xml)
                batch.Write(xmlImageFolder, paths.xmlImageBase + number + QStringLiteral(".jpg"), row.picture);
        }
        // A text side file is written for every row in range, and it is empty when the row has no
        // text.
        QByteArray side;
        if (!row.text.isEmpty())
            losses.add(r, textSlot, request.textCaption, AppendAnsi(side, SideFileText(row.text)));
        if (csv)
            batch.Write(textFolder, paths.textBase + number + QStringLiteral(".txt"), side);
        if (xml)
            batch.Write(xmlTextFolder, paths.xmlTextBase + number + QStringLiteral(".txt"), side);
    }

    if (xml) {
        bytes.clear();
        AppendAnsi(bytes, XmlFooter(request.databaseName));
        xml->Append(bytes);
    }
    // The last step reports last of last before finishing.
    if (progress) {
        progress->step(last, last);
        progress->finishing();
    }
    // The files are put into place only here.
    batch.Commit();
    return outcome;
}

bool RecoverJobFolders()
{
    // Root, database, table: an export's list lies in its table folder;
    // a conversion's in the folder of its converted files.
    const bool exports = platform::RecoverFolders(platform::DataPath(kExportFolder), 2);
    // Both recoveries run whatever the first returns, and the result is true only if both succeed.
    return platform::RecoverFolders(platform::DataPath(kConversionFolder), 1) && exports;
}

} // namespace transfer
