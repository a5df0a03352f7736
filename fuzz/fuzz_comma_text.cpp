// The import's CSV reader on any text; and what it reads, written again by
// the CSV writer, comes back record for record, as does any list of items.
#include "FuzzCheck.h"

#include "transfer/CsvDialect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::Utf16(data, size);
    const std::vector<QStringList> records = transfer::ReadCsvRecords(text);
    qsizetype characters = 0;
    QString written;
    for (const QStringList &items : records) {
        for (const QString &item : items)
            characters += item.size();
        written += transfer::JoinCsvItems(items) + QLatin1String("\r\n");
    }
    FUZZ_CHECK(characters <= text.size()); // items only hold the text's characters

    FUZZ_CHECK(transfer::ReadCsvRecords(written) == records);

    // The same text cut into items at every U+000A (an arbitrary choice):
    // items with anything in them, one record.
    const QStringList any = text.split(QLatin1Char('\n'));
    FUZZ_CHECK(transfer::ReadCsvRecords(transfer::JoinCsvItems(any)) == std::vector<QStringList>{any});
    return 0;
}
