#pragma once

#include "transfer/ImportFormats.h"
#include "transfer/ImportJob.h"
#include "transfer/JobProgress.h"

#include <QString>
#include <QStringList>

// File conversion between CSV and XML, free of any window. Both directions
// write their file whole: it appears only when complete, and a cancel or a
// failure leaves any older file of the same name as it was.
namespace transfer {

// The root, record and item element names of a converted XML file.
inline const QString kConvertedRoot = QStringLiteral("FromCSVtoXML");
inline const QString kConvertedRow = QStringLiteral("RowXML");
inline const QString kConvertedCell = QStringLiteral("CellXML");

// Appends one RowXML element: two blanks, the start tag, one CellXMLg line
// per item (four blanks, g counting from 0, the item escaped), the end tag;
// each line ending with CR LF.
void AppendConvertedRow(QString &out, const QStringList &items, int *replaced = nullptr);
// One line of a converted CSV file, without its line end: items joined by
// commas as JoinCsvItems writes them, an empty item left empty.
QString ConvertedCsvLine(const QStringList &items);

// The number of records a CSV reader finds in the text.
int CountCsvRecords(const QString &text);

struct ConvertOutcome {
    bool cancelled = false; // nothing was written
    int lines = 0;          // records converted
    int lostCharacters = 0; // written as "?" (Windows-31J cannot hold them)
    // Nothing was written either: a CSV file holds bytes that cannot be
    // decoded there, or an XML document cannot be used.
    std::optional<BadCharacter> undecodable;
    bool usable = true;
};

// CSV text to the XML file at `path`: the export's declaration and comment,
// FromCSVtoXML, one RowXML per record (the first included, one without items
// for an empty line). Throws platform::FileError.
ConvertOutcome ConvertCsvToXml(const QString &csvText, const QString &path, Progress *progress = nullptr);
// The lines made from an XML file (XmlRecords) to the CSV file at `path`,
// in Windows-31J with CR LF after every line. Throws platform::FileError.
ConvertOutcome ConvertLinesToCsv(const QString &lines, int lineCount, const QString &path,
                                 Progress *progress = nullptr);

// The same from the files themselves, read as a stream; the progress hears
// how much of the file is read. A CSV file's encoding is settled as the
// import's reading settles it. The XML file's kind must be known; one that
// does not parse throws XmlReadError, and nothing is written.
ConvertOutcome ConvertCsvFileToXml(ImportFile &file, const QString &path, Progress *progress = nullptr);
ConvertOutcome ConvertXmlFileToCsv(const ImportFile &file, const QString &path, Progress *progress = nullptr);

} // namespace transfer
