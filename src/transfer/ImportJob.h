#pragma once

#include "platform/data/Database.h"
#include "transfer/JobProgress.h"

#include <QString>
#include <QStringList>

#include <functional>

// The import of a CSV or XML file into a new ledger table, free of any
// window: reading the file once, and writing its records in one batch.
namespace transfer {

// A CSV file's text: decoded by its byte-order mark, else as Windows-31J.
// Throws platform::FileError.
QString ReadCsvFile(const QString &path);
// An XML file's text, decoded as DecodeXmlFile does. A file that cannot be
// read throws XmlReadError, like one that does not parse.
QString ReadXmlFile(const QString &path);

// Hands the rows of one import to the database: all of them in one
// transaction, as platform::BatchWriter::run does.
using BatchInsert = std::function<platform::BatchResult(const platform::BatchRows &rows,
                                                        const platform::BatchProgress &progress)>;
// Into a table of the connection through one prepared INSERT.
BatchInsert InsertInto(platform::Connection &connection, const QString &tableName, const QStringList &fieldNames);

struct ImportOutcome {
    long long rows = 0;
    bool cancelled = false; // nothing was kept
};

// One record per line of CSV text (a CSV file's, or the lines made from an
// XML file), `lineCount` lines as the analysis counted them: the fifteen
// values of each are its items, filled up with kMissingItem. All or
// nothing: a refusal throws platform::BatchError naming the line (its
// row()), a cancel from the progress or a termination request (KeepGoing)
// keeps nothing.
ImportOutcome RunImport(const QString &text, int lineCount, const BatchInsert &insert, Progress *progress = nullptr);

// What became of the table an import created when the import was taken back.
enum class ImportedTable {
    Dropped,      // and its settings file removed
    KeptWithRows, // another user has committed rows into it
    KeptInUse,    // another user writes it or has it open
    KeptRefused,  // the database refused the drop for another reason
};

// Takes back the table an import created, once the import's own rows are
// rolled back: drops it and removes its settings file only while nobody
// else has put anything into it or has it in use (platform::DropTableIfUnused).
// Otherwise the table and its settings file stay as they are.
ImportedTable DropImportedTable(platform::Connection &connection, const QString &tableName,
                                const QString &settingsFile);

} // namespace transfer
