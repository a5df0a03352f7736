// The import's CSV reading on any file: decoded as a text file is (mark or
// CP932), walked record by record and analysed; the analysis agrees with the
// records, and the reader always moves on and ends at the end of the text.
#include "FuzzCheck.h"

#include "platform/text/StringList.h"
#include "tables/LedgerLayout.h"
#include "transfer/CsvDialect.h"
#include "transfer/ImportFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = platform::DecodeTextFile(bytes);

    std::vector<QStringList> records;
    transfer::CsvRecordReader reader(text);
    QStringList items;
    qsizetype last = reader.position();
    while (reader.next(items)) {
        FUZZ_CHECK(reader.position() > last && reader.position() <= reader.size());
        last = reader.position();
        records.push_back(items);
        FUZZ_CHECK(transfer::LedgerValues(items).size() == tables::kItemCount);
    }
    FUZZ_CHECK(reader.position() == text.size());
    FUZZ_CHECK(transfer::ReadCsvRecords(text) == records);

    const transfer::RecordAnalysis a = transfer::AnalyseRecords(text);
    FUZZ_CHECK(a.lineCount == int(records.size()));
    int minColumns = 0, maxColumns = 0;
    std::optional<transfer::ValueTooLong> tooLong;
    for (size_t line = 0; line < records.size(); ++line) {
        const int columns = int(records[line].size());
        minColumns = line == 0 ? columns : std::min(minColumns, columns);
        maxColumns = line == 0 ? columns : std::max(maxColumns, columns);
        for (int i = 0; i < columns && i < tables::kItemCount && !tooLong; ++i) {
            const int length = int(records[line][i].toUcs4().size());
            if (length > transfer::ItemCharacterLimit(i + 1))
                tooLong = transfer::ValueTooLong{int(line) + 1, i + 1, length, transfer::ItemCharacterLimit(i + 1)};
        }
    }
    FUZZ_CHECK(a.minColumns == minColumns && a.maxColumns == maxColumns);
    FUZZ_CHECK(a.tooLong.has_value() == tooLong.has_value());
    if (tooLong)
        FUZZ_CHECK(a.tooLong->line == tooLong->line && a.tooLong->item == tooLong->item
                   && a.tooLong->length == tooLong->length && a.tooLong->limit == tooLong->limit);
    return 0;
}
