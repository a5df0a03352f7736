#include "transfer/ImportJob.h"

#include "platform/Files.h"
#include "platform/data/TableDrop.h"
#include "platform/text/StringList.h"
#include "tables/LedgerLayout.h"
#include "transfer/CsvDialect.h"
#include "transfer/ImportFormats.h"

#include <QFile>

namespace transfer {

namespace {

QByteArray readWhole(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        *error = file.errorString();
    return bytes;
}

} // namespace

QString ReadCsvFile(const QString &path)
{
    QString error;
    QString text = platform::DecodeTextFile(readWhole(path, &error));
    if (!error.isEmpty())
        throw platform::FileError(path, error);
    return text;
}

QString ReadXmlFile(const QString &path)
{
    QString error;
    const QByteArray bytes = readWhole(path, &error);
    if (!error.isEmpty())
        throw XmlReadError(error.toStdString());
    return DecodeXmlFile(bytes);
}

BatchInsert InsertInto(platform::Connection &connection, const QString &tableName, const QStringList &fieldNames)
{
    return [&connection, tableName, fieldNames](const platform::BatchRows &rows,
                                                 const platform::BatchProgress &progress) {
        platform::BatchWriter writer(connection, platform::BatchWriter::insertStatement(tableName, fieldNames));
        return writer.run(rows, progress);
    };
}

ImportOutcome RunImport(const QString &text, int lineCount, const BatchInsert &insert, Progress *progress)
{
    static const QByteArray missing = kMissingItem.toUtf8();
    CsvRecordReader reader(text);
    QStringList items;
    const platform::BatchRows rows = [&](platform::BatchRow &row) {
        if (!reader.next(items))
            return false;
        const int n = static_cast<int>(std::min<qsizetype>(items.size(), tables::kItemCount));
        for (int i = 0; i < n; ++i)
            row.setText(i, items.at(i));
        for (int i = n; i < tables::kItemCount; ++i)
            row.setText(i, missing);
        return true;
    };
    const platform::BatchProgress step = [&](long long written) {
        return KeepGoing(progress, static_cast<int>(written), lineCount);
    };
    const platform::BatchResult result = insert(rows, step);
    return ImportOutcome{result.rows, result.cancelled};
}

ImportedTable DropImportedTable(platform::Connection &connection, const QString &tableName, const QString &settingsFile)
{
    platform::TableDrop drop;
    try {
        drop = platform::DropTableIfUnused(connection, tableName);
    } catch (const platform::DatabaseError &) {
        return ImportedTable::KeptRefused;
    }
    switch (drop) {
    case platform::TableDrop::HoldsRows:
        return ImportedTable::KeptWithRows;
    case platform::TableDrop::InUse:
        return ImportedTable::KeptInUse;
    case platform::TableDrop::Dropped:
        break;
    }
    if (!settingsFile.isEmpty())
        QFile::remove(settingsFile);
    return ImportedTable::Dropped;
}

} // namespace transfer
