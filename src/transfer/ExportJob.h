#pragma once

#include "transfer/JobProgress.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The export of one table to the CSV file with its picture and text side
// files and to the XML file with its own side files, free of any window.
namespace transfer {

// One row of the exported table, in record-number order.
struct ExportRow {
    QStringList items;  // the text items in column order; a null value is empty
    QByteArray picture; // the stored picture bytes; empty when there is none
    QString text;       // the free text
};

// Hands out the rows one after another.
class ExportRows {
public:
    virtual ~ExportRows() = default;
    // Fills the next row and returns false after the last one. The picture
    // and the text are read only when asked for, so rows outside the
    // side-file range cost no BLOB read.
    virtual bool next(ExportRow &row, bool withSideData) = 0;
};

struct ExportColumn {
    QString fieldName;
    QString caption; // as the grid shows it; empty stands for the field name
};

struct ExportRequest {
    QString root;         // the export root folder
    QString databaseName; // D: folder name and XML root element
    QString tableName;    // T: folder name and XML record element
    std::vector<ExportColumn> columns; // the text items, in grid order
    QString textCaption;               // names the free text in reports
    bool csv = false;
    bool xml = false;
    // Base names of the CSV export's files; empty takes T + "_Character",
    // T + "_Image", T + "_Text".
    QString csvBaseName;
    QString imageBaseName;
    QString textBaseName;
    int rowCount = 0;   // N, the rows the source holds
    int rangeStart = 0; // 0: rows 1 to N; else s to e for the CSV records and all side files
    int rangeEnd = 0;
};

// The rows an export writes CSV records and side files for, numbered from 1:
// all N rows, or the range s to e. Empty when last < first.
struct ExportRange {
    int first = 1;
    int last = 0;
};
ExportRange RangeOf(const ExportRequest &request);

// Where the files of an export go.
struct ExportPaths {
    QString tableFolder; // root/D/T
    QString csvFile;
    QString xmlFile;
    QString imageFolder, textFolder;       // CSV side files
    QString xmlImageFolder, xmlTextFolder; // XML side files
    QString imageBase, textBase;           // CSV side file base names
    QString xmlImageBase, xmlTextBase;
};
// Throws platform::FileError for a name that would leave its folder.
ExportPaths PathsOf(const ExportRequest &request);

// A place where a character had to be written as "?".
struct CharacterLoss {
    int row;      // record number; 0 for the caption line
    QString item; // caption of the item, the picture or the text
};

struct ExportOutcome {
    bool cancelled = false;
    int rows = 0;          // rows read from the source
    int lostCharacters = 0;
    std::vector<CharacterLoss> firstLosses; // the first few places
};

constexpr int kReportedLosses = 5;

// A file name that stays inside its folder and that the file system takes.
bool UsableFileName(const QString &name);

// Checks the names before anything is written: the base names (which the
// user may type), the folder names D and T, and for the XML export the
// element names D, T and the field names. Returns the message for the
// first refused name, or an empty string.
QString CheckExportNames(const ExportRequest &request);

// Writes everything in one pass over the rows: the CSV records of the range,
// the XML records of every row, the side files of the range. Files appear
// only when all of them are written; a cancel or a failure leaves the
// folders as they were. Throws platform::FileError and database errors.
ExportOutcome RunExport(const ExportRequest &request, ExportRows &source, Progress *progress = nullptr);

// The folders of the data root that exports and conversions write.
inline const QString kExportFolder = QStringLiteral("R730ExPortFile");
inline const QString kConversionFolder = QStringLiteral("R730ChangePortFile");

// At program start: the files of an export or a conversion killed after its
// list of files was written are put in place, what one killed before left
// is removed (platform::RecoverFolders), down to the table folders of the
// exports and the folders of the conversions. False when something could
// not be finished; the next job into that folder tries again, or refuses.
bool RecoverJobFolders();

} // namespace transfer
