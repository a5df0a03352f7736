// The child the crash tests kill: one of the program's writes, done over and
// over the way the program does it, on the database and data root the
// program's own settings name (HOTARU_DATABASE, HOTARU_ROOT...).
//
//   crash_child import <file> <table prefix> <times>
//       reads the CSV or XML file once, then each time creates the table
//       <prefix><n> with its settings file as the import does, and imports
//       the file's lines into it
//   crash_child save <table> <times>
//       moves every row of the table to the next version (CrashCases.h) in
//       the records screen's cache and writes the cache back
//   crash_child settings <database name> <table> <times>
//       writes the table's settings file in the next version
//   crash_child export <times>
//       exports the next generation (CrashCases.h) into the export folder
//   crash_child convert <times>
//       converts the next generation's CSV text into the conversion folder
//
// Each time, "begin <n>" is printed before the write and "end <n> <µs>"
// after it, each line flushed at once; <times> 0 goes on until killed. An
// export or a conversion also prints "finishing <n> <µs>" when it begins to
// put its files in place. Those two take SIGTERM as the program does: the
// job stops as a cancel, "cancelled <n>" is printed, and the child ends
// with exit code 0. A failure is printed on stderr as "crash_child: ..."
// with exit code 2.

#include "../CrashCases.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/data/DataSet.h"
#include "platform/data/Shutdown.h"
#include "settings/ColumnStream.h"
#include "shell/ConnectionSettings.h"
#include "transfer/ImportFormats.h"
#include "transfer/ImportJob.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <functional>
#include <unistd.h>

namespace {

void say(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    platform::WriteAll(STDOUT_FILENO, out.constData(), out.size());
}

// Runs the write `times` times (0: for ever) between its two lines, until
// it says to stop.
QElapsedTimer writeTimer;

long long elapsedMicroseconds() { return writeTimer.nsecsElapsed() / 1000; }

void repeat(long long times, const std::function<bool(long long)> &write)
{
    for (long long n = 1; times == 0 || n <= times; ++n) {
        say("begin " + QByteArray::number(n));
        writeTimer.start();
        if (!write(n))
            return;
        say("end " + QByteArray::number(n) + ' ' + QByteArray::number(elapsedMicroseconds()));
    }
}

// Tells when a job begins to put its files in place; never cancels.
class Finishing : public transfer::Progress {
public:
    explicit Finishing(long long n) : m_n(n) {}
    bool step(int, int) override { return true; }
    void finishing() override
    {
        say("finishing " + QByteArray::number(m_n) + ' ' + QByteArray::number(elapsedMicroseconds()));
    }

private:
    long long m_n;
};

QString settingsFile(const QString &databaseName, const QString &tableName)
{
    const QString folder = platform::SafeJoin(platform::DataPath(QStringLiteral("R730TableNames")), databaseName);
    return platform::SafeJoin(folder, tableName + QStringLiteral(".dat"));
}

platform::ConnectionParams connectionParams()
{
    platform::ConnectionParams params = shell::ConnectionSettings();
    params.roleName.clear();
    return params;
}

void runImport(const QString &file, const QString &prefix, long long times)
{
    platform::Connection connection;
    connection.params() = connectionParams();
    connection.open();
    std::vector<tables::FieldDefinition> definition = tables::DefaultDefinition();
    QStringList fields;
    for (int i = 0; i < tables::kItemCount; ++i)
        fields << definition[i].fieldName;
    // Read and looked at once, as the screen does before it makes the table.
    const QString lines = file.endsWith(QStringLiteral(".xml"))
        ? transfer::ReadXmlRecords(transfer::ReadXmlFile(file)).lines
        : transfer::ReadCsvFile(file);
    const transfer::RecordAnalysis analysis = transfer::AnalyseRecords(lines);
    repeat(times, [&](long long n) {
        // The table and its settings file as the creation screen makes
        // them, then the lines in one batch.
        const QString table = prefix + QString::number(n);
        std::vector<tables::FieldDefinition> rows = definition;
        connection.createTable(table, tables::CreateTableStatement(table, rows));
        platform::GridColumns columns;
        for (const tables::FieldDefinition &row : rows)
            columns.push_back(platform::GridColumn{row.fieldName, row.caption, {}, {}, {}, false, true});
        platform::WriteFileWhole(settingsFile(QStringLiteral("ZodoTsumugiConnection"), table),
                                 settings::WriteColumns(columns));
        const transfer::ImportOutcome outcome =
            transfer::RunImport(lines, analysis.lineCount, transfer::InsertInto(connection, table, fields));
        if (outcome.cancelled || outcome.rows != analysis.lineCount)
            throw std::runtime_error("the import did not keep every line");
        return true;
    });
}

void runSave(const QString &table, long long times)
{
    platform::Connection connection;
    connection.params() = connectionParams();
    platform::SQLDataSet source(&connection);
    platform::DataSetProvider provider;
    provider.setDataSet(&source);
    platform::ClientDataSet rows;
    rows.setProvider(&provider);
    // As the records screen opens a table.
    source.setCommandText(QStringLiteral("SELECT * FROM ") + table);
    rows.Open();
    rows.FetchAll();
    const int image = rows.FindField(QStringLiteral("IMAGE")).value();
    const int text = rows.FindField(QStringLiteral("TEXT")).value();
    repeat(times, [&](long long) {
        rows.First();
        const int version = crashcase::VersionOf(rows.Fields(1).AsString());
        if (version < 0)
            throw std::runtime_error("the rows are in no known version");
        const int next = (version + 1) % crashcase::kVersions;
        // Every row, every item, the picture and the text: one change log,
        // saved as the records screen saves it.
        for (rows.First(); !rows.Eof(); rows.Next()) {
            const int row = rows.Fields(0).AsString().mid(1).toInt();
            rows.Edit();
            const QStringList items = crashcase::SaveItems(next, row);
            for (int i = 1; i < items.size(); ++i)
                rows.Fields(i).SetAsString(items[i]);
            rows.Fields(image).SetAsBytes(crashcase::SavePicture(next, row));
            rows.Fields(text).SetAsString(crashcase::SaveText(next, row));
            rows.Post();
        }
        rows.Edit();
        rows.Post();
        rows.ApplyUpdates(-1);
        return true;
    });
}

void runSettings(const QString &databaseName, const QString &table, long long times)
{
    const QString path = settingsFile(databaseName, table);
    repeat(times, [&](long long) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("the settings file cannot be read");
        const platform::GridColumns now = settings::ReadColumns(file.readAll());
        int version = -1;
        for (int v = 0; v < crashcase::kVersions; ++v)
            if (crashcase::SettingsColumns(v) == now)
                version = v;
        if (version < 0)
            throw std::runtime_error("the settings file is in no known version");
        // As the table settings screen saves.
        platform::WriteFileWhole(path, settings::WriteColumns(crashcase::SettingsColumns((version + 1) % crashcase::kVersions)));
        return true;
    });
}

void runExport(long long times)
{
    platform::CatchTerminationSignals(); // as the program: SIGTERM stops the job
    const QString root = platform::DataPath(transfer::kExportFolder);
    repeat(times, [&](long long n) {
        const int now = crashcase::GenerationOfFile(crashcase::ExportedCsv(root));
        Finishing progress(n);
        if (crashcase::ExportGeneration(root, (now + 1) % crashcase::kGenerations, &progress).cancelled) {
            say("cancelled " + QByteArray::number(n));
            return false;
        }
        return true;
    });
}

void runConvert(long long times)
{
    platform::CatchTerminationSignals();
    const QString path = crashcase::ConvertedFile(platform::DataPath(transfer::kConversionFolder));
    QDir().mkpath(QFileInfo(path).path()); // as the conversion button makes its folders
    QString texts[crashcase::kGenerations];
    for (int g = 0; g < crashcase::kGenerations; ++g)
        texts[g] = crashcase::ConvertText(g);
    repeat(times, [&](long long n) {
        const int now = crashcase::GenerationOfFile(path);
        Finishing progress(n);
        if (transfer::ConvertCsvToXml(texts[(now + 1) % crashcase::kGenerations], path, &progress).cancelled) {
            say("cancelled " + QByteArray::number(n));
            return false;
        }
        return true;
    });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString usage = QStringLiteral("usage: crash_child import <file> <prefix> <times> | save <table> <times> | "
                                         "settings <database name> <table> <times> | export <times> | convert <times>");
    try {
        if (args.size() == 4 && args[0] == QLatin1String("import"))
            runImport(args[1], args[2], args[3].toLongLong());
        else if (args.size() == 3 && args[0] == QLatin1String("save"))
            runSave(args[1], args[2].toLongLong());
        else if (args.size() == 4 && args[0] == QLatin1String("settings"))
            runSettings(args[1], args[2], args[3].toLongLong());
        else if (args.size() == 2 && args[0] == QLatin1String("export"))
            runExport(args[1].toLongLong());
        else if (args.size() == 2 && args[0] == QLatin1String("convert"))
            runConvert(args[1].toLongLong());
        else
            throw std::runtime_error(usage.toStdString());
    } catch (const platform::DatabaseError &e) {
        std::fprintf(stderr, "crash_child: %s\n", e.message().toLocal8Bit().constData());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "crash_child: %s\n", e.what());
        return 2;
    }
    return 0;
}
