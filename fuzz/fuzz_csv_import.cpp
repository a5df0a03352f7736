// The import's CSV reading on any file: decoded as a text file is (mark,
// UTF-8 beyond ASCII, else CP932), the decoder given the bytes in pieces
// agreeing with it given them whole; walked record by record, in one piece
// and in pieces of a few characters alike; and analysed as the import does,
// stopping at the first record no row can take.
#include "FuzzCheck.h"
#include "Pieces.h"

#include "platform/text/AnsiCodec.h"
#include "platform/text/Characters.h"
#include "platform/text/StringList.h"
#include "platform/text/TextDecoder.h"
#include "tables/LedgerLayout.h"
#include "transfer/CsvDialect.h"
#include "transfer/ImportFormats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const platform::TextFormat format = platform::DetectTextFormat(bytes);
    bool decodable = true;
    QString text;
    try {
        text = platform::DecodeTextFile(bytes);
    } catch (const platform::UndecodableText &e) {
        decodable = false;
        FUZZ_CHECK(e.line() >= 1);
        text = platform::fromAnsi(bytes); // the reader is walked all the same
    }
    if (decodable) {
        // In pieces, a character cut between two is finished by the next.
        const qsizetype step = 1 + qsizetype(size % 5);
        platform::TextDecoder decoder(format.encoding);
        QString pieces;
        QByteArray pending;
        for (qsizetype at = format.markSize; at < bytes.size(); at += step) {
            pending += bytes.mid(at, step);
            pending.remove(0, decoder.decode(pending, pieces));
            FUZZ_CHECK(!decoder.failed());
        }
        FUZZ_CHECK(pending.isEmpty() && pieces == text);
    }

    std::vector<QStringList> records;
    transfer::CsvRecordReader reader(text);
    QStringList items;
    qsizetype last = reader.position();
    while (reader.next(items)) {
        FUZZ_CHECK(reader.position() > last && reader.position() <= text.size());
        last = reader.position();
        records.push_back(items);
        FUZZ_CHECK(transfer::LedgerValues(items).size() == tables::kItemCount);
    }
    FUZZ_CHECK(reader.position() == text.size());
    FUZZ_CHECK(transfer::ReadCsvRecords(text) == records);

    fuzz::Pieces pieces(text, 1 + qsizetype(size % 7));
    transfer::CsvRecordReader pieceReader(pieces);
    size_t n = 0;
    while (pieceReader.next(items)) {
        FUZZ_CHECK(n < records.size() && items == records[n]);
        ++n;
    }
    FUZZ_CHECK(n == records.size());

    const transfer::RecordAnalysis a = transfer::AnalyseRecords(text);
    int lines = 0, minColumns = 0, maxColumns = 0;
    std::optional<transfer::ValueTooLong> tooLong;
    std::optional<transfer::BadCharacter> nul;
    for (const QStringList &record : records) {
        // A line of more items is cut at the first one too many.
        const int columns = std::min(int(record.size()), tables::kItemCount + 1);
        minColumns = lines == 0 ? columns : std::min(minColumns, columns);
        maxColumns = lines == 0 ? columns : std::max(maxColumns, columns);
        ++lines;
        if (columns > tables::kItemCount)
            break;
        for (int i = 0; i < columns && !tooLong && !nul; ++i) {
            const int length = int(platform::CharacterCount(record[i]));
            if (length > transfer::ItemCharacterLimit(i + 1))
                tooLong = transfer::ValueTooLong{lines, i + 1, length, transfer::ItemCharacterLimit(i + 1)};
            else if (record[i].contains(QChar(0)))
                nul = transfer::BadCharacter{lines, i + 1, transfer::BadCharacter::Kind::Nul};
        }
        if (tooLong || nul)
            break;
    }
    FUZZ_CHECK(a.lineCount == lines && a.minColumns == minColumns && a.maxColumns == maxColumns);
    FUZZ_CHECK(a.tooLong.has_value() == tooLong.has_value());
    if (tooLong)
        FUZZ_CHECK(a.tooLong->line == tooLong->line && a.tooLong->item == tooLong->item
                   && a.tooLong->length == tooLong->length && a.tooLong->limit == tooLong->limit);
    FUZZ_CHECK(a.badCharacter.has_value() == nul.has_value());
    if (nul)
        FUZZ_CHECK(a.badCharacter->line == nul->line && a.badCharacter->item == nul->item);
    return 0;
}
