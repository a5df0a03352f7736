#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The CSV of the exchange files, both ways: the reader the import and the
// conversion use, and the writer of the export, the conversion and the
// lines made from an XML file. What the writer writes, the reader takes
// back item for item.
namespace transfer {

// Walks the records of a CSV text. Only a comma separates items outside
// quotes; blanks inside an item are kept. A quoted item may hold commas,
// doubled quotes and line breaks; one without its closing quote runs to the
// end of the text. Lines end at CR LF, LF or CR. A line that is empty or
// holds only blanks has no items.
class CsvRecordReader {
public:
    explicit CsvRecordReader(const QString &text) : m_text(text) {}
    bool next(QStringList &items);
    // The same record as views: an item without quotes into the text, a
    // quoted one (its quotes undone) into `quoted`; valid until the next call.
    bool next(std::vector<QStringView> &items, std::vector<QString> &quoted);
    // Characters read so far, for progress.
    qsizetype position() const { return m_pos; }
    qsizetype size() const { return m_text.size(); }

private:
    const QString &m_text;
    qsizetype m_pos = 0;
    std::vector<QStringView> m_views;
    std::vector<QString> m_quoted;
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
