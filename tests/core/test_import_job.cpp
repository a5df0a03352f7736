// The import and conversion jobs without any window: reading a file once,
// one batch per import (all or nothing), converted files written whole.
#include "TestDatabase.h"

#include "platform/Files.h"
#include "platform/text/AnsiCodec.h"
#include "transfer/ConvertJob.h"
#include "transfer/ExportFormats.h"
#include "transfer/CsvDialect.h"
#include "transfer/ImportFormats.h"
#include "tables/LedgerLayout.h"
#include "transfer/ImportJob.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <functional>
#include <optional>

#include <gtest/gtest.h>

namespace {

using namespace transfer;

// Returns the whole file. A failed open is logged as a non-fatal failure naming the path, and
// readAll on the unopened file gives an empty array, so any comparison of its contents fails as
// well.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// ASSERT_TRUE in a void helper returns only from this helper, so a failed open skips the write
// while the calling test goes on. WriteOnly truncates, so a file written again in a loop holds
// only the new bytes.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// 'A' to 'O' inclusive gives fifteen names in column order, the same fifteen that rows() reads
// back and filled() pads to.
QStringList ledgerFields()
{
    QStringList names;
    for (char f = 'A'; f <= 'O'; ++f)
        names << QStringLiteral("FIELD%1").arg(QChar(f));
    return names;
}

// Remembers the steps and stops when told.
class Steps : public Progress {
public:
    // The default of -1 never stops; any other value stops the job at that step.
    explicit Steps(int stopAt = -1) : m_stopAt(stopAt) {}
    // Every call is recorded, including the one that stops. For example, Steps(200) answers true
    // up to done 199 and false at done 200, so the last pair seen is (200, total).
    bool step(int done, int total) override
    {
        seen.emplace_back(done, total);
        return m_stopAt < 0 || done < m_stopAt;
    }
    // Records that the job reached its closing stage; the conversion tests expect this only when a
    // run is not cancelled.
    void finishing() override { finished = true; }
    std::vector<std::pair<int, int>> seen;
    bool finished = false;

private:
    int m_stopAt;
};

class ImportJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table is made through m_db before the fixture's own connection opens, so that
        // connection sees it from the start.
        m_db.exec({ledgerTable("LEDGER", 120)});
        // The fixture's connection takes the temporary database's parameters; the tests import,
        // read rows and drop tables through it.
        m_connection.params() = m_db.params();
        m_connection.open();
    }

    // Fifteen items; FIELDC as wide as given.
    static QString ledgerTable(const QString &name, int fieldCWidth)
    {
        QStringList columns;
        // FIELDA is 60 wide, FIELDC as given and the rest 120. Every column has a default, so an
        // insert that names only FIELDA fills the other fourteen with it, as the other-user rows
        // in the taking-back test rely on.
        for (const QString &f : ledgerFields())
            columns << f + QStringLiteral(" VARCHAR(%1) DEFAULT '(空白)'").arg(f == "FIELDC" ? fieldCWidth : f == "FIELDA" ? 60 : 120);
        // IMAGE and TEXT are outside ledgerFields(), so an import never writes them and they stay
        // NULL.
        return QStringLiteral("CREATE TABLE %1 (%2, IMAGE BLOB, TEXT BLOB SUB_TYPE 1)").arg(name, columns.join(", "));
    }

    // Each row's fifteen items joined by "|".
    QStringList rows(const QString &table)
    {
        QStringList out;
        // The select lists the columns in ledgerFields() order, so cursor.text(i) for i from 0 to
        // 14 is FIELDA through FIELDO.
        platform::RowCursor cursor(m_connection, "SELECT " + ledgerFields().join(",") + " FROM " + table);
        while (cursor.next()) {
            QStringList items;
            for (int i = 0; i < 15; ++i)
                items << cursor.text(i);
            out << items.join('|');
        }
        return out;
    }

    testsupport::TempDatabase m_db;
    platform::Connection m_connection;
};

// Pads to fifteen with kMissingItem, the filler an import gives items a line lacks. For example,
// {"A001", "財布"} becomes those two values followed by thirteen fillers, joined by "|".
QString filled(QStringList items)
{
    while (items.size() < 15)
        items << kMissingItem;
    return items.join('|');
}

TEST_F(ImportJob, EveryLineBecomesOneRecordOfFifteenValues)
{
    // As a spreadsheet program saves it: quotes only where an item needs them.
    const QString text = QStringLiteral("A001,財布,,受付 A棚,\"革製, 黒\",\"say \"\"hi\"\"\",O'Neil,2026/12/16 10:30\r\n"
                                        "\r\n"
                                        "A002,\"二行\r\nの値\"\r\n");
    // The blank line counts as a line, and the CRLF inside the quoted value stays in the third
    // line, which gives three lines.
    const RecordAnalysis analysis = AnalyseRecords(text);
    ASSERT_EQ(analysis.lineCount, 3);
    Steps steps;
    // The line count from the analysis is the total each step reports, so the last step is (3, 3).
    const ImportOutcome outcome =
        RunImport(text, analysis.lineCount, InsertInto(m_connection, "LEDGER", ledgerFields()), &steps);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.rows, 3);
    // The blank line becomes a row of all filler, doubled quotes come back single, and the quoted
    // CRLF is stored unchanged.
    EXPECT_EQ(rows("LEDGER"), QStringList({
                                  filled({"A001", "財布", "", "受付 A棚", "革製, 黒", "say \"hi\"", "O'Neil", "2026/12/16 10:30"}),
                                  filled({}),
                                  filled({"A002", "二行\r\nの値"}),
                              }));
    ASSERT_FALSE(steps.seen.empty());
    EXPECT_EQ(steps.seen.back(), std::make_pair(3, 3));
    // The picture and the text stay empty.
    EXPECT_EQ(m_db.column("SELECT COUNT(*) FROM LEDGER WHERE IMAGE IS NULL AND TEXT IS NULL"), QStringList{"3"});
}

TEST_F(ImportJob, ARefusedLineKeepsNothingAndIsNamed)
{
    // FIELDC is only 3 wide here. "iiii" on the third line is four characters, so that row is
    // refused after two rows that fit.
    m_db.exec({ledgerTable("NARROW", 3)});
    const QString text = QStringLiteral("a,b,ccc\r\nd,e,fff\r\ng,h,iiii\r\nj,k,l\r\n");
    try {
        RunImport(text, 4, InsertInto(m_connection, "NARROW", ledgerFields()));
        FAIL() << "the database took a value too long for its column";
    } catch (const platform::BatchError &e) {
        // row() is the 1-based line that failed. The whole import is one batch, so the two rows
        // before it are gone too.
        EXPECT_EQ(e.row(), 3);
        EXPECT_TRUE(e.isTruncation());
    }
    EXPECT_TRUE(rows("NARROW").isEmpty());
}

TEST_F(ImportJob, CancelKeepsNothing)
{
    QString text;
    for (int i = 0; i < 450; ++i)
        text += QStringLiteral("R%1,値\r\n").arg(i);
    // Steps(200) stops the job at step 200 of 450; because of the single batch, no row stays.
    Steps steps(200);
    const ImportOutcome outcome = RunImport(text, 450, InsertInto(m_connection, "LEDGER", ledgerFields()), &steps);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.rows, 0);
    EXPECT_EQ(steps.seen.back(), std::make_pair(200, 450));
    EXPECT_TRUE(rows("LEDGER").isEmpty());
}

// The table an import made goes only while it holds nothing of another
// user's and nobody else uses it; its settings file follows it.
TEST_F(ImportJob, TakingBackDropsOnlyATableNobodyElseHasTouched)
{
    // The settings file sits in the database root under the table's name; DropImportedTable
    // removes it only when it drops the table.
    const QString settings = m_db.root() + "/LEDGER.dat";
    // A second connection with the same parameters plays the other user.
    platform::Connection other;
    other.params() = m_db.params();
    const struct {
        const char *what;
        // The optional transaction lets a case leave an insert or a read open while
        // DropImportedTable runs; it is committed only afterwards.
        std::function<void(std::optional<platform::Transaction> &)> otherUser;
        ImportedTable outcome;
        int othersRows; // left in the kept table
    } cases[] = {
        {"nobody else", [](auto &) {}, ImportedTable::Dropped, 0},
        {"a row committed by another user",
         [&](auto &) { other.executeImmediate("INSERT INTO LEDGER (FIELDA) VALUES ('他の人')"); },
         ImportedTable::KeptWithRows, 1},
        {"a row inserted by another user, not yet committed",
         [&](auto &tr) {
             tr.emplace(other);
             platform::Statement(*tr, "INSERT INTO LEDGER (FIELDA) VALUES ('他の人')").execute();
         },
         ImportedTable::KeptInUse, 1},
        {"another user reading it",
         [&](auto &tr) {
             tr.emplace(other, true);
             platform::Statement read(*tr, "SELECT * FROM LEDGER");
             read.execute();
             read.fetch();
         },
         ImportedTable::KeptInUse, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The table is made again when the previous case dropped it; the kept cases drop it
        // themselves at the end.
        if (!m_connection.tableNames().contains("LEDGER"))
            m_db.exec({ledgerTable("LEDGER", 120)});
        // The file is written again each case, since a dropped case removes it.
        writeBytes(settings, "columns");
        // The import's own rows, rolled back.
        {
            // This transaction leaves its block without a commit, so the table has seen the
            // import's row but holds none of it.
            platform::Transaction mine(m_connection);
            platform::Statement(mine, "INSERT INTO LEDGER (FIELDA) VALUES ('取り消し')").execute();
        }
        std::optional<platform::Transaction> held;
        c.otherUser(held);
        EXPECT_EQ(DropImportedTable(m_connection, "LEDGER", settings), c.outcome);
        // Committing after the check makes the other user's pending insert visible, which is why
        // that case expects one row left.
        if (held)
            held->commit();
        other.close(); // lets go of the table
        const bool dropped = c.outcome == ImportedTable::Dropped;
        EXPECT_EQ(m_connection.tableNames().contains("LEDGER"), !dropped);
        EXPECT_EQ(QFile::exists(settings), !dropped);
        if (!dropped) {
            const QStringList left = rows("LEDGER");
            EXPECT_EQ(left.size(), c.othersRows);
            // Only the other user's rows may remain; the import's rolled-back row must never show
            // up.
            for (const QString &row : left)
                EXPECT_TRUE(row.startsWith(QStringLiteral("他の人|"))) << row.toStdString();
            m_connection.executeImmediate("DROP TABLE LEDGER");
        }
    }
    // A table the database does not have: nothing is removed.
    writeBytes(settings, "columns");
    // For a table the database lacks, the answer is KeptRefused and the settings file is left in
    // place.
    EXPECT_EQ(DropImportedTable(m_connection, "NOSUCHTABLE", settings), ImportedTable::KeptRefused);
    EXPECT_TRUE(QFile::exists(settings));
}

TEST(ImportFiles, CsvFilesAreDecodedOnceByMarkOrAsWindows31J)
{
    QTemporaryDir dir;
    // The same text must come back from both files: the ANSI one without a mark and the UTF-8 one
    // with its mark removed.
    const QString text = QStringLiteral("拾得物,\"2026/12/16 10:30\"\r\n");
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"ansi.csv", platform::toAnsi(text)},
        {"utf8.csv", "\xEF\xBB\xBF" + text.toUtf8()},
    };
    for (const auto &f : files) {
        writeBytes(dir.filePath(f.name), f.bytes);
        EXPECT_EQ(ReadCsvFile(dir.filePath(f.name)), text) << f.name;
    }
    // The two readers fail differently for a missing file: the CSV reader with FileError, the XML
    // reader with XmlReadError.
    EXPECT_THROW(ReadCsvFile(dir.filePath("missing.csv")), platform::FileError);
    EXPECT_THROW(ReadXmlFile(dir.filePath("missing.xml")), XmlReadError);
}

// A file of the test's own, for the readings that go through files.
QString writtenFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    writeBytes(path, bytes);
    return path;
}

// Only the path is set; the XML tests set format to Xml themselves.
ImportFile csvFile(const QString &path)
{
    ImportFile file;
    file.path = path;
    return file;
}

TEST_F(ImportJob, CsvFilesImportInTheirEncodingAndBadBytesAreNamed)
{
    const QString text = QStringLiteral("管理番号,種類\r\nA001,\"財布\r\n黒\",～①ｶﾅ\r\n");
    const QStringList stored = {filled({"管理番号", "種類"}), filled({"A001", "財布\r\n黒", "～①ｶﾅ"})};
    // A bad case gives the 1-based line and item where the bytes sit, or the next line's first
    // item when they begin a line. The NUL case passes an explicit length of 11 so the embedded
    // zero byte stays in the array.
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<BadCharacter> bad;
    } cases[] = {
        {"utf8", text.toUtf8(), {}},
        {"utf8 mark", "\xEF\xBB\xBF" + text.toUtf8(), {}},
        {"windows-31j", platform::toAnsi(text), {}},
        // Bytes no encoding reads: in the item they stand in, or where the next line begins.
        {"bad in an item", "A001,ok\r\nA002,ok,x\x81\x20y\r\nA003\r\n", BadCharacter{2, 3, BadCharacter::Kind::Undecodable}},
        {"bad at a line's start", "A001\r\n\xFF\r\n", BadCharacter{2, 1, BadCharacter::Kind::Undecodable}},
        {"nul", QByteArray("A001,a\0b\r\n", 11), BadCharacter{1, 2, BadCharacter::Kind::Nul}},
    };
    QTemporaryDir dir;
    // n advances only for imported cases. The three good cases write 0.csv, 1.csv and 2.csv into
    // T1, T2 and T3, and the three bad cases all reuse 3.csv, which writeBytes overwrites.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ImportFile file = csvFile(writtenFile(dir, QString::number(n) + ".csv", c.bytes));
        const FileAnalysis analysis = AnalyseFile(file);
        ASSERT_EQ(analysis.records.badCharacter.has_value(), c.bad.has_value());
        if (c.bad) {
            EXPECT_EQ(analysis.records.badCharacter->line, c.bad->line);
            EXPECT_EQ(analysis.records.badCharacter->item, c.bad->item);
            EXPECT_EQ(analysis.records.badCharacter->kind, c.bad->kind);
            // A file with a bad character is not imported.
            continue;
        }
        const QString table = QStringLiteral("T%1").arg(++n);
        m_db.exec({ledgerTable(table, 120)});
        // The quoted CRLF in the second line's value keeps the count at two.
        EXPECT_EQ(analysis.records.lineCount, 2);
        const ImportOutcome outcome =
            RunImport(file, analysis.records.lineCount, InsertInto(m_connection, table, ledgerFields()));
        EXPECT_EQ(outcome.rows, 2);
        EXPECT_EQ(rows(table), stored);
    }
}

TEST_F(ImportJob, ValuesComeBackWholeThroughTheExportsXml)
{
    // As the export writes them, read back as the import reads them.
    const QStringList values = {QStringLiteral("一行目\r\n二行目"), "lone\rCR", "tab\there", "LF\nonly", " blanks ",
                                "&<>\"'", "\r\n", "end\r"};
    // The first eight field names are taken, one per value.
    QStringList fields = ledgerFields().mid(0, values.size());
    QString xml = XmlHeader("ZodoTsumugiConnection");
    // The first record carries the field names as its values, like the caption record the export
    // writes. It is imported as an ordinary row, which is why the first stored row is the names
    // themselves.
    AppendXmlRecord(xml, "LEDGER", fields, fields);
    AppendXmlRecord(xml, "LEDGER", fields, values);
    xml += XmlFooter("ZodoTsumugiConnection");
    QTemporaryDir dir;
    ImportFile file;
    // The file is written in Windows-31J, as the export writes it.
    file.path = writtenFile(dir, "LEDGER_SHIFTJIS.xml", platform::toAnsi(xml));
    file.format = ImportFile::Format::Xml;
    // Any XML reader takes the file.
    QXmlStreamReader reader(readBytes(file.path));
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();

    // RecognizeXmlFile fills in file.xmlKind, which the next line reads.
    ASSERT_TRUE(RecognizeXmlFile(file));
    EXPECT_EQ(file.xmlKind, XmlKind::Plain);
    const FileAnalysis analysis = AnalyseFile(file);
    EXPECT_TRUE(analysis.usable);
    // Values holding a bare CR, a lone LF, a CRLF, tabs, edge blanks and markup characters must
    // all be stored unchanged.
    ASSERT_EQ(analysis.records.lineCount, 2);
    RunImport(file, 2, InsertInto(m_connection, "LEDGER", ledgerFields()));
    EXPECT_EQ(rows("LEDGER"), QStringList({filled(fields), filled(values)}));
}

// A file is read in pieces; the root may close exactly where one ends. What
// follows it is looked at all the same: a second root is refused, a comment
// is not.
TEST(ImportFiles, WhatFollowsAnXmlRootIsReadWhereverThePiecesEnd)
{
    const QByteArray head = "<R><Rec><A>";
    const QByteArray tail = "</A></Rec></R>";
    // The root is exactly kPieceBytes long, so its end tag finishes the first piece and c.after
    // starts the next one.
    const QByteArray root = head + QByteArray(platform::TextFileReader::kPieceBytes - head.size() - tail.size(), 'x') + tail;
    QTemporaryDir dir;
    const struct {
        const char *after;
        bool refused;
    } cases[] = {{"<R2/>", true}, {"\r\n<!-- end -->\r\n", false}, {"text", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.after);
        ImportFile file;
        file.path = writtenFile(dir, "doc.xml", root + c.after);
        file.format = ImportFile::Format::Xml;
        ASSERT_TRUE(RecognizeXmlFile(file));
        if (c.refused) {
            // Recognition has already passed; the refusal comes only from the full reading.
            EXPECT_THROW(AnalyseFile(file), XmlReadError);
        } else {
            const FileAnalysis analysis = AnalyseFile(file);
            EXPECT_TRUE(analysis.usable);
            EXPECT_EQ(analysis.records.lineCount, 1);
        }
    }
}

// Files far larger than anything they could import: the analysis holds a
// piece of the file and one record however large the file or its lines
// are, as its own count of what it held says, and stops at the first line
// no row can take.
TEST(ImportFiles, TheAnalysisHoldsLittleOfAHugeFile)
{
    // The file is 100 MiB, so a reader holding the whole file would be far over the 1 MiB bound
    // checked below.
    constexpr qint64 kSize = 100 * 1024 * 1024;
    const auto bigFile = [](const QString &path, const QByteArray &start, const QByteArray &unit) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(start);
        // Each write is about 1 MiB of whole units, at least one unit for any unit size. The loop
        // stops once the size reaches kSize, so the file may exceed it by less than one block.
        const QByteArray block = unit.repeated(std::max<qsizetype>(1, (1 << 20) / unit.size()));
        while (f.size() < kSize)
            f.write(block);
    };
    // The row is fifteen "value" items: 15·5 + 14 commas + CRLF = 91 bytes. The file is made of
    // whole rows only, so size / 91 is exact.
    const QByteArray row = QByteArrayList(15, "value").join(',') + "\r\n";
    // "commas" stops at the first line with one item too many (kItemCount + 1 columns). The
    // unclosed quote makes the rest of the file one second item, reported as too long.
    const struct {
        const char *name;
        QByteArray start, unit;
        int lines, maxColumns;
        bool tooLong;
    } cases[] = {
        {"commas", "", ",", 1, tables::kItemCount + 1, false},
        {"one quoted value", "a,\"", "x", 1, 2, true},
        {"rows", row, row, -1, tables::kItemCount, false},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("big.csv");
        bigFile(path, c.start, c.unit);
        ImportFile file = csvFile(path);
        const FileAnalysis analysis = AnalyseFile(file);
        const RecordAnalysis &a = analysis.records;
        if (c.lines > 0)
            EXPECT_EQ(a.lineCount, c.lines);
        else
            EXPECT_EQ(a.lineCount, QFileInfo(path).size() / row.size());
        EXPECT_EQ(a.maxColumns, c.maxColumns);
        EXPECT_EQ(a.tooLong.has_value(), c.tooLong);
        if (c.tooLong) {
            // The one quoted item runs to the file's end, so its length is over half of kSize.
            EXPECT_GT(a.tooLong->length, kSize / 2);
        }
        // The peak is written into the test report so that it can be followed across runs.
        RecordProperty(std::string("peak_bytes_") + c.name, std::to_string(a.peakBytes));
        EXPECT_GT(a.peakBytes, 0);
        // Under 1 MiB means under 1% of the file held at once.
        EXPECT_LT(a.peakBytes, 1024 * 1024) << "held " << a.peakBytes << " bytes of a " << kSize << "-byte file";
        // The 100 MiB file is removed to free the space before the next case writes its own.
        QFile::remove(path);
    }
}

// ------------------------------------------------------------------ conversion

class ConvertJob : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Hidden files are listed too, so any temporary file a conversion leaves behind, even a
    // dot-named one, shows up in the listing checks.
    QStringList files() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QTemporaryDir m_dir;
};

TEST_F(ConvertJob, CsvBecomesRowsOfNumberedCells)
{
    const QString csv = QStringLiteral("番号,種類 A,\"x, <y> & z\"\r\n\r\nlast\r\n");
    // Cells are numbered from 0 within each row, a blank line becomes an empty RowXML, and <, >
    // and & are escaped. The output is Windows-31J with CRLF.
    const ConvertOutcome outcome = ConvertCsvToXml(csv, path("out.xml"));
    EXPECT_EQ(outcome.lines, 3);
    EXPECT_EQ(outcome.lostCharacters, 0);
    EXPECT_EQ(readBytes(path("out.xml")),
              platform::toAnsi(QStringLiteral("<?xml version=\"1.0\" encoding=\"shift_jis\"?>\r\n"
                                              "<!-- ホタル録　テーブル情報 -->\r\n"
                                              "<FromCSVtoXML>\r\n"
                                              "  <RowXML>\r\n"
                                              "    <CellXML0>番号</CellXML0>\r\n"
                                              "    <CellXML1>種類 A</CellXML1>\r\n"
                                              "    <CellXML2>x, &lt;y&gt; &amp; z</CellXML2>\r\n"
                                              "  </RowXML>\r\n"
                                              "  <RowXML>\r\n"
                                              "  </RowXML>\r\n"
                                              "  <RowXML>\r\n"
                                              "    <CellXML0>last</CellXML0>\r\n"
                                              "  </RowXML>\r\n"
                                              "</FromCSVtoXML>\r\n")));
    // Read back, the row without cells makes the document unusable for an import.
    const XmlRecords back = ReadXmlRecords(DecodeXmlFile(readBytes(path("out.xml"))));
    EXPECT_EQ(back.kind, XmlKind::Plain);
    // The empty row is a record without items, which makes the whole document unusable for an
    // import.
    EXPECT_FALSE(back.usable);
}

TEST_F(ConvertJob, XmlLinesBecomeCsvWithEmptyItemsLeftEmpty)
{
    const QString lines = QStringLiteral("番号,\"\",\"受付 A棚\",\"a,b\"\r\n\"\"\r\n\r\nx,\"\"\r\n");
    const ConvertOutcome outcome = ConvertLinesToCsv(lines, 4, path("out.csv"));
    EXPECT_EQ(outcome.lines, 4);
    // Quoted empty items are written bare, except a line whose only item is empty: it keeps "" so
    // it does not become a blank line without items. Other quoted values keep their quotes, and
    // the round trip on the next line checks all of this.
    EXPECT_EQ(readBytes(path("out.csv")),
              platform::toAnsi(QStringLiteral("番号,,\"受付 A棚\",\"a,b\"\r\n\"\"\r\n\r\nx,\r\n")));
    // Every line reads back as it was made.
    EXPECT_EQ(ReadCsvRecords(platform::fromAnsi(readBytes(path("out.csv")))), ReadCsvRecords(lines));
}

TEST_F(ConvertJob, CancelLeavesTheOlderFileAndNoTemporary)
{
    // The older files must survive a cancelled conversion untouched.
    writeBytes(path("out.xml"), "older");
    writeBytes(path("out.csv"), "older");
    QString csv;
    for (int i = 0; i < 500; ++i)
        csv += QStringLiteral("r%1,v\r\n").arg(i);
    Steps toXml(200);
    EXPECT_TRUE(ConvertCsvToXml(csv, path("out.xml"), &toXml).cancelled);
    // The first step, (0, 500), is reported before any line is written.
    EXPECT_EQ(toXml.seen.front(), std::make_pair(0, 500));
    // A cancelled run never reaches finishing().
    EXPECT_FALSE(toXml.finished);
    Steps toCsv(200);
    EXPECT_TRUE(ConvertLinesToCsv(csv, 500, path("out.csv"), &toCsv).cancelled);
    // Only the two older files remain, with no temporary file beside them.
    EXPECT_EQ(files(), QStringList({"out.csv", "out.xml"}));
    EXPECT_EQ(readBytes(path("out.xml")), "older");
    EXPECT_EQ(readBytes(path("out.csv")), "older");

    // Run to the end, the new file replaces the older one.
    Steps all;
    // Run to the end, every line is written and the last step reports (500, 500).
    EXPECT_EQ(ConvertCsvToXml(csv, path("out.xml"), &all).lines, 500);
    EXPECT_TRUE(all.finished);
    EXPECT_EQ(all.seen.back(), std::make_pair(500, 500));
    EXPECT_TRUE(readBytes(path("out.xml")).startsWith("<?xml"));
    EXPECT_EQ(files(), QStringList({"out.csv", "out.xml"}));
}

TEST_F(ConvertJob, CharactersWindows31JCannotHoldAreCounted)
{
    // 鷗 and 𠮷 have no Windows-31J form. Each is written as "?" and counted once; 𠮷, beyond the
    // basic plane, counts as one character, not as the two units of its surrogate pair, giving two
    // lost characters in all.
    const ConvertOutcome outcome = ConvertLinesToCsv(QStringLiteral("森鷗外,𠮷野家\r\n"), 1, path("out.csv"));
    EXPECT_EQ(outcome.lostCharacters, 2);
    EXPECT_EQ(readBytes(path("out.csv")), platform::toAnsi(QStringLiteral("森?外,?野家\r\n")));
}

} // namespace
