#pragma once

#include "platform/text/Characters.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The CSV of the exchange files, both ways: the reader the import and the
// conversion use, and the writer of the export, the conversion and the
// lines made from an XML file. What the writer writes, the reader takes
// back item for item.
namespace transfer {

// Where a reader takes its characters from, a piece at a time: a file as it
// is decoded (platform::TextFileReader), so that no more than a piece of it
// is held.
class TextSource {
public:
    virtual ~TextSource() = default;
    // Replaces `piece` with the next characters; false at the end.
    virtual bool read(QString &piece) = 0;
};

// What a reader keeps of one record, so that a hostile file cannot make it
// hold much: past `items` items the record is cut and the rest of it is not
// read; of an item only the first `itemUnits` UTF-16 units are kept, while
// its whole length is still counted. Zero: no limit.
struct RecordLimits {
    int items = 0;
    qsizetype itemUnits = 0;
};

// The items of one record as views into what its reader holds: valid until
// the reader reads on. The import's passes look at every item of a large
// file and keep none, so they take these rather than a list of copies.
using ItemViews = std::vector<QStringView>;

// The items of one record as a reader collects them, within the limits. An
// item read whole from one piece of the text stays a view into that piece;
// the others are put together in one text kept from record to record. A
// record costs no allocation once that text has grown to a record's size.
class RecordBuilder {
public:
    explicit RecordBuilder(RecordLimits limits = {}) : m_limits(limits) {}
    // A new record.
    void clear();
    // Starts an item. False when the record already holds as many items as
    // it may: the record is cut, and one more, empty item marks it.
    bool beginItem();
    // Characters of the piece being read, which stays as it is until
    // keepPiece(): kept as a view where they are the item's first.
    void appendFromPiece(QStringView text) { append(text, true); }
    void append(QStringView text) { append(text, false); }
    void append(QChar c) { append(QStringView(&c, 1), false); }
    void endItem();
    // The piece is about to be replaced: what the items see of it is copied.
    void keepPiece();
    // Keeps nothing more of this record (its rest is being passed over).
    void discardRest() { m_discarding = true; }
    // No items at all (a line of blanks).
    void dropItems();

    bool cut() const { return m_cut; }
    // The whole length in characters (as the database counts them) of an
    // item of which only the start was kept; nullopt for one kept whole.
    std::optional<qsizetype> shortenedLength(int item) const;
    void views(ItemViews &items) const;
    // The bytes the record's items take.
    qsizetype heldBytes() const;

private:
    // In the piece (`piece` set) or at `offset` in m_text.
    struct Item {
        const QChar *piece = nullptr;
        qsizetype offset = 0;
        qsizetype size = 0;
    };
    void append(QStringView text, bool fromPiece);
    QStringView view(const Item &item) const
    {
        return item.piece ? QStringView(item.piece, item.size) : QStringView(m_text).sliced(item.offset, item.size);
    }
    // Moves the item to the end of m_text, where it can grow.
    void toText(Item &item);

    RecordLimits m_limits;
    QString m_text;
    std::vector<Item> m_items;
    // Items kept only in part, and their whole lengths.
    std::vector<std::pair<int, qsizetype>> m_shortened;
    platform::CharacterCounter m_counter; // the item being shortened
    bool m_shortening = false;
    bool m_cut = false;
    bool m_discarding = false;
};

// Walks the records of a CSV text. Only a comma separates items outside
// quotes; blanks inside an item are kept. A quoted item may hold commas,
// doubled quotes and line breaks; one without its closing quote runs to the
// end of the text. Lines end at CR LF, LF or CR. A line that is empty or
// holds only blanks has no items.
class CsvRecordReader {
public:
    explicit CsvRecordReader(const QString &text, RecordLimits limits = {});
    explicit CsvRecordReader(TextSource &source, RecordLimits limits = {});
    CsvRecordReader(const CsvRecordReader &) = delete;
    CsvRecordReader &operator=(const CsvRecordReader &) = delete;

    bool next(QStringList &items);
    // The same without copies (ItemViews).
    bool nextViews(ItemViews &items);
    // Of the record next() gave last: whether it had more items than the
    // limit (the rest of it is passed over by the next call), and the whole
    // length of an item it kept only the start of.
    bool cut() const { return m_record.cut(); }
    std::optional<qsizetype> shortenedLength(int item) const { return m_record.shortenedLength(item); }
    // Whether the record given last ended with a line end.
    bool lineEnded() const { return m_lineEnded; }
    // Characters read so far, for progress.
    qsizetype position() const { return m_consumed + m_index; }
    // The most bytes held at once: the piece being read and one record.
    qsizetype peakBytes() const { return m_peakBytes; }

private:
    bool ensure() { return m_index < m_piece.size() || fill(); }
    bool fill();
    QChar current() const { return m_piece.at(m_index); }
    void readItems();
    // Appends the characters up to the next one that ends an unquoted item.
    void readUnquoted(bool &onlyBlanks);
    void readQuoted();

    TextSource *m_source = nullptr;
    QString m_piece;
    qsizetype m_index = 0;
    qsizetype m_consumed = 0; // characters of the pieces before this one
    RecordBuilder m_record;
    ItemViews m_views; // for next() with copies
    bool m_restOfRecord = false; // a cut record's rest is still to pass over
    bool m_lineEnded = false;
    qsizetype m_peakBytes = 0;
};

std::vector<QStringList> ReadCsvRecords(const QString &text);

// One line of items separated by commas, without its line end. An item is
// put in double quotes with inner quotes doubled when it is empty or holds a
// comma, a double quote or a character of code 1 to 32 (blank, tab, line
// break), and written as it is otherwise. Blanks are quoted although the
// reader above keeps them: other programs read these files with the classic
// comma text, which splits at them. Given `emptyAs`, an empty item is
// written as that text instead, as it is.
QString JoinCsvItems(const QStringList &items, const std::optional<QString> &emptyAs = std::nullopt);

} // namespace transfer
