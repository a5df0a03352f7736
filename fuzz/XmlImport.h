#pragma once

#include "FuzzCheck.h"

#include "transfer/CsvDialect.h"
#include "transfer/ImportFormats.h"

namespace fuzz {

// An XML file through the import's steps: decoded, recognised and turned
// into lines. Refusals are XmlReadError only. The lines read back as exactly
// the records counted; a spreadsheet row never ends in an empty cell.
inline void ImportXml(const uint8_t *data, size_t size, bool expectSpreadsheet)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const transfer::XmlRecords records = transfer::ReadXmlRecords(transfer::DecodeXmlFile(bytes));
        FUZZ_CHECK(records.kind == transfer::XmlKind::Spreadsheet || records.kind == transfer::XmlKind::Plain);
        if (!records.usable) {
            FUZZ_CHECK(records.lines.isEmpty() && records.count == 0);
            return;
        }
        const std::vector<QStringList> rows = transfer::ReadCsvRecords(records.lines);
        FUZZ_CHECK(qsizetype(rows.size()) == records.count);
        if (expectSpreadsheet && records.kind == transfer::XmlKind::Spreadsheet)
            for (const QStringList &items : rows)
                FUZZ_CHECK(items.isEmpty() || !items.last().isEmpty());
    } catch (const transfer::XmlReadError &) {
    }
}

} // namespace fuzz
