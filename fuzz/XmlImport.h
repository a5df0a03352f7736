#pragma once

#include "FuzzCheck.h"
#include "Pieces.h"

#include <QBuffer>

#include "transfer/CsvDialect.h"
#include "transfer/ImportFormats.h"

namespace fuzz {

// An XML file through the import's steps: decoded, recognised and walked
// record by record. Refusals are XmlReadError only. The lines read back as
// exactly the records counted, and the document read in pieces of a few
// characters gives the same records; or is refused too, though where a
// document is both unusable and broken, either may be found first.
inline void ImportXml(const uint8_t *data, size_t size, bool expectSpreadsheet)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text;
    try {
        text = transfer::DecodeXmlFile(bytes);
    } catch (const transfer::XmlReadError &) {
        return;
    }
    bool whole = true;
    transfer::XmlRecords records;
    try {
        records = transfer::ReadXmlRecords(text);
    } catch (const transfer::XmlReadError &) {
        whole = false;
    }
    if (whole) {
        FUZZ_CHECK(records.kind == transfer::XmlKind::Spreadsheet || records.kind == transfer::XmlKind::Plain);
        if (!records.usable) {
            FUZZ_CHECK(records.lines.isEmpty() && records.count == 0);
        } else {
            const std::vector<QStringList> rows = transfer::ReadCsvRecords(records.lines);
            FUZZ_CHECK(qsizetype(rows.size()) == records.count);
            if (expectSpreadsheet && records.kind == transfer::XmlKind::Spreadsheet)
                for (const QStringList &items : rows)
                    FUZZ_CHECK(items.size() <= 16384);
        }
    }
    const transfer::XmlKind kind = transfer::RecognizeXmlKind(text);
    const platform::TextEncoding encoding = transfer::XmlFileEncoding(bytes);
    if (encoding != platform::TextEncoding::Utf16LE && encoding != platform::TextEncoding::Utf16BE) {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        FUZZ_CHECK(transfer::RecognizeXmlKind(buffer, {}) == kind);
    }
    Pieces pieces(text, 1 + qsizetype(size % 13));
    FUZZ_CHECK(transfer::RecognizeXmlKind(pieces) == kind);
    Pieces again(text, 1 + qsizetype(size % 13));
    transfer::XmlRecordReader reader(again, kind);
    QString lines;
    bool usable = false;
    try {
        QStringList items;
        while (reader.next(items))
            lines += transfer::JoinCsvItems(items) + QLatin1String("\r\n");
        usable = reader.usable();
    } catch (const transfer::XmlReadError &) {
    }
    FUZZ_CHECK(usable == (whole && records.usable));
    if (usable)
        FUZZ_CHECK(lines == records.lines);
}

} // namespace fuzz
