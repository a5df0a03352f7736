#pragma once

// What the crash child writes and what the crash tests expect to find: the
// same values on both sides, made from numbers alone.

#include "platform/GridColumn.h"
#include "tables/LedgerLayout.h"
#include "transfer/ConvertJob.h"
#include "transfer/ExportFormats.h"
#include "transfer/ExportJob.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace crashcase {

// Every state the record save and the settings save go through, in turn:
// a save moves from version v to version (v + 1) % kVersions, so after k
// finished saves the state is that of k or k + 1 saves, never another one.
constexpr int kVersions = 3;

// ------------------------------------------------------------------ import

constexpr int kImportLines = 600;

// The fifteen items of an imported line (from 1): commas, quotes, blanks and
// Japanese, all of which Windows-31J can hold.
inline QStringList ImportItems(int line)
{
    QStringList items{QStringLiteral("L%1").arg(line, 5, 10, QLatin1Char('0'))};
    for (int i = 2; i <= tables::kItemCount; ++i) {
        switch (i % 4) {
        case 0: items << QStringLiteral("財布 %1-%2").arg(line).arg(i); break;
        case 1: items << QStringLiteral("黒, 革製 \"%1\"").arg(line); break;
        case 2: items << QStringLiteral("受付 A棚 %1").arg(line * 31 + i); break;
        default: items << QStringLiteral("傘・鍵 %1").arg(i); break;
        }
    }
    return items;
}

// The first lines as the export writes a CSV file.
inline QByteArray ImportCsvFile(int lines)
{
    QByteArray bytes;
    for (int line = 1; line <= lines; ++line)
        transfer::AppendAnsi(bytes, transfer::CsvRecordLine(ImportItems(line)) + QStringLiteral("\r\n"));
    return bytes;
}

// The same as the export writes a plain XML file.
inline QByteArray ImportXmlFile(int lines)
{
    QStringList names;
    for (int i = 0; i < tables::kItemCount; ++i)
        names << QStringLiteral("FIELD%1").arg(QChar(u'A' + i));
    QString text = transfer::XmlHeader(QStringLiteral("CRASHDB"));
    for (int line = 1; line <= lines; ++line)
        transfer::AppendXmlRecord(text, QStringLiteral("IMPORTED"), names, ImportItems(line));
    text += transfer::XmlFooter(QStringLiteral("CRASHDB"));
    QByteArray bytes;
    transfer::AppendAnsi(bytes, text);
    return bytes;
}

// ------------------------------------------------------------------ record save

constexpr int kSaveRows = 4;

// The items of a saved row (from 1) in a version. The first item is the
// row's number and never changes; the second names the version.
inline QStringList SaveItems(int version, int row)
{
    QStringList items{QStringLiteral("R%1").arg(row), QStringLiteral("v%1").arg(version)};
    for (int i = 3; i <= tables::kItemCount; ++i)
        items << QStringLiteral("版%1 行%2 項目%3 %4").arg(version).arg(row).arg(i).arg(QString(i * 4, QChar(u'あ' + version)));
    return items;
}

// The version a second item names; -1 for anything else.
inline int VersionOf(const QString &secondItem)
{
    bool ok = false;
    const int v = secondItem.startsWith(QLatin1Char('v')) ? secondItem.mid(1).toInt(&ok) : -1;
    return ok && v >= 0 && v < kVersions ? v : -1;
}

// A picture's bytes, as large as a fitted bitmap: some hundred kilobytes.
inline QByteArray SavePicture(int version, int row)
{
    QByteArray bytes(200 * 1024 + version * 4096 + row * 512, Qt::Uninitialized);
    quint32 x = 2166136261u ^ static_cast<quint32>(version * 131 + row);
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    bytes.replace(0, 2, "BM");
    return bytes;
}

inline QString SaveText(int version, int row)
{
    QString text;
    for (int line = 0; line < 200 + version * 10; ++line)
        text += QStringLiteral("版%1 行%2 の説明 %3 行目。\r\n").arg(version).arg(row).arg(line);
    return text;
}

// ------------------------------------------------------------------ settings save

// The column collection of a table's settings file in a version.
inline platform::GridColumns SettingsColumns(int version)
{
    const std::vector<tables::FieldDefinition> definition = tables::DefaultDefinition();
    platform::GridColumns columns;
    for (int i = 0; i < tables::kLedgerColumns; ++i) {
        platform::GridColumn c;
        c.fieldName = definition[i].fieldName;
        if (i < tables::kItemCount) {
            c.titleCaption = QStringLiteral("版%1 見出し%2").arg(version).arg(i + 1);
            c.width = 80 + 10 * version + i;
            if (version == 1)
                c.alignment = platform::Alignment::Center;
        }
        c.visible = version != 2 || i % 5 != 0;
        columns.push_back(c);
    }
    return columns;
}

// ------------------------------------------------------------------ export and conversion

// Each export or conversion writes the next of three generations, each of
// its own number of rows: a folder holding files of two shows at once.
constexpr int kGenerations = 3;

inline int RowsOf(int generation)
{
    constexpr int rows[kGenerations] = {200, 300, 150};
    return rows[generation];
}

inline const QString kExportDatabase = QStringLiteral("CRASHDB");
inline const QString kExportTable = QStringLiteral("CRASHT");

// The items of a row (from 1) of a generation; the first names both.
inline QStringList ExportItems(int generation, int row)
{
    QStringList items{QStringLiteral("G%1R%2").arg(generation).arg(row)};
    for (int i = 2; i <= tables::kItemCount; ++i)
        items << QStringLiteral("第%1版 %2行 項目%3").arg(generation).arg(row).arg(i);
    return items;
}

// The rows of one generation, pictures and texts included.
class GenerationRows : public transfer::ExportRows {
public:
    explicit GenerationRows(int generation) : m_generation(generation) {}
    bool next(transfer::ExportRow &row, bool withSideData) override
    {
        if (m_row >= RowsOf(m_generation))
            return false;
        ++m_row;
        row.items = ExportItems(m_generation, m_row);
        if (withSideData) {
            row.picture =
                QByteArray("BM") + QByteArray(1024 + m_row % 512, char('a' + m_generation)) + QByteArray::number(m_row);
            row.text = QStringLiteral("第%1版 %2行の説明。\r\n二行目。").arg(m_generation).arg(m_row);
        }
        return true;
    }

private:
    int m_generation;
    int m_row = 0;
};

// The export of a generation into the root: the CSV file and the XML file
// with their side files, as the export button writes them.
inline transfer::ExportOutcome ExportGeneration(const QString &root, int generation,
                                                transfer::Progress *progress = nullptr)
{
    transfer::ExportRequest request;
    request.root = root;
    request.databaseName = kExportDatabase;
    request.tableName = kExportTable;
    for (int i = 0; i < tables::kItemCount; ++i)
        request.columns.push_back(
            {QStringLiteral("FIELD%1").arg(QChar(u'A' + i)), QStringLiteral("見出し%1").arg(i + 1)});
    request.textCaption = QStringLiteral("テキスト");
    request.csv = request.xml = true;
    request.rowCount = RowsOf(generation);
    GenerationRows rows(generation);
    return transfer::RunExport(request, rows, progress);
}

inline QString ExportFolder(const QString &root)
{
    return root + QLatin1Char('/') + kExportDatabase + QLatin1Char('/') + kExportTable;
}

// The generation a text holds, by the first item of its first record
// ("G<g>R1"); -1 when it holds none.
inline int GenerationIn(const QByteArray &bytes)
{
    for (int g = 0; g < kGenerations; ++g) {
        const QByteArray first = QByteArray("G") + QByteArray::number(g) + "R1";
        if (bytes.contains(first + ',') || bytes.contains('>' + first + '<'))
            return g;
    }
    return -1;
}

inline int GenerationOfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? GenerationIn(file.read(4096)) : -1;
}

// The CSV file the export writes into the folder.
inline QString ExportedCsv(const QString &root)
{
    return ExportFolder(root) + QLatin1Char('/') + kExportTable + QStringLiteral("_Character.csv");
}

inline int ConvertLines(int generation)
{
    constexpr int lines[kGenerations] = {20000, 26000, 16000};
    return lines[generation];
}

// The CSV text a conversion of a generation reads.
inline QString ConvertText(int generation)
{
    QString text;
    for (int line = 1; line <= ConvertLines(generation); ++line)
        text += transfer::CsvRecordLine(ExportItems(generation, line)) + QStringLiteral("\r\n");
    return text;
}

inline QString ConvertedFile(const QString &root) { return root + QStringLiteral("/ChangeXMLFiles/CRASH.xml"); }

} // namespace crashcase
