// The export job on rows from a plain list: files, bytes, ranges, side
// files, reports, refusals and cancelling.
#include "platform/text/AnsiCodec.h"
#include "platform/text/StringList.h"
#include "transfer/CsvDialect.h"
#include "transfer/ExportJob.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using namespace transfer;

// Serves an in-memory vector of rows in order. The picture and text are copied only when the job
// asks for side data, and then the row's record number is logged in sideRows, so tests can see
// which rows had side data read.
class ListSource : public ExportRows {
public:
    explicit ListSource(std::vector<ExportRow> rows) : m_rows(std::move(rows)) {}
    bool next(ExportRow &row, bool withSideData) override
    {
        // Returning false once every row is served is what ends the job's reading loop.
        if (m_at >= m_rows.size())
            return false;
        const ExportRow &r = m_rows[m_at++];
        row.items = r.items;
        if (withSideData) {
            row.picture = r.picture;
            row.text = r.text;
            // m_at was already advanced, so it now holds the 1-based number of the row just read:
            // the first row logs 1.
            sideRows << int(m_at);
        }
        return true;
    }
    QList<int> sideRows; // record numbers whose picture and text were read

private:
    std::vector<ExportRow> m_rows;
    std::size_t m_at = 0;
};

// If the file cannot be opened, a test failure is recorded and an empty array is returned, so the
// caller's comparison fails too instead of the test stopping.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QStringList filesIn(const QString &folder)
{
    // Only files, hidden ones included and sorted by name, so the list compares with literals
    // whatever the folder order; subfolders are left out.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Lists every entry below root, folders and hidden ones included, as paths relative to root, depth
// first in name order. An empty result shows a refused or cancelled export left no file, temporary
// or folder behind.
QStringList everything(const QString &root)
{
    QStringList out;
    const QDir base(root);
    // A generic lambda cannot name itself, so it receives itself as self in order to recurse.
    const auto walk = [&](const auto &self, const QString &folder) -> void {
        for (const QFileInfo &i : QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                                             QDir::Name)) {
            out << base.relativeFilePath(i.filePath());
            if (i.isDir())
                self(self, i.filePath());
        }
    };
    walk(walk, root);
    return out;
}

// Each test gets its own temporary folder and four rows covering: empty items, a date with a
// space, inner quotes, markup characters, pictures on rows 1 and 3 only, and texts that are empty
// on rows 2 and 4.
class ExportJob : public ::testing::Test {
protected:
    // FIELDB has no caption, so its field name shows in the caption line, and "場所, 棚" needs quotes
    // in CSV. rowCount is the fixture's row count, which StopAt checks as the total.
    ExportRequest request(bool csv, bool xml) const
    {
        ExportRequest r;
        r.root = m_dir.filePath("R730ExPortFile");
        r.databaseName = "ZodoTsumugiConnection";
        r.tableName = "ABC";
        r.columns = {{"FIELDA", "管理番号"}, {"FIELDB", ""}, {"FIELDC", "場所, 棚"}};
        r.textCaption = "テキスト";
        r.csv = csv;
        r.xml = xml;
        r.rowCount = int(m_rows.size());
        return r;
    }
    // Output lands in root, then the database name, then the table name.
    QString table() const { return m_dir.filePath("R730ExPortFile/ZodoTsumugiConnection/ABC"); }

    QTemporaryDir m_dir;
    std::vector<ExportRow> m_rows = {
        {{"A001", "", "x"}, QByteArray("BM-picture-1"), "memo one\nline two"},
        {{"2026/12/16 10:30", "say \"hi\"", "東京"}, QByteArray(), ""},
        {{"A&B", "<tag>", ""}, QByteArray("BM-picture-3"), "三"},
        {{"A004", "", ""}, QByteArray(), ""},
    };
};

TEST_F(ExportJob, CsvBytesAndSideFilesAsDesigned)
{
    ListSource source(m_rows);
    const ExportOutcome outcome = RunExport(request(true, false), source);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.rows, 4);
    EXPECT_EQ(outcome.lostCharacters, 0);
    // Empty items become kEmptyCsvValue, the date is quoted for its space, and inner quotes are
    // doubled. "A&B" and "<tag>" stay unquoted because they hold no separator.
    const QString expected = "管理番号,FIELDB,\"場所, 棚\"\r\n"
                             "A001,　,x\r\n"
                             "\"2026/12/16 10:30\",\"say \"\"hi\"\"\",東京\r\n"
                             "A&B,<tag>,　\r\n"
                             "A004,　,　\r\n";
    const QByteArray bytes = readBytes(table() + "/ABC_Character.csv");
    // The whole file is compared with the code-page bytes of the expected text, so both encoding
    // and line ends count. No UTF-8 byte-order mark may lead the file.
    EXPECT_EQ(bytes, platform::toAnsi(expected));
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    // The import's reader takes every record back item for item.
    platform::StringList lines;
    // Reading through platform::StringList follows the import's path. Index 2 is the second data
    // row, because index 0 holds the captions.
    lines.SetText(platform::fromAnsi(bytes));
    ASSERT_EQ(lines.Count(), 5);
    EXPECT_EQ(ReadCsvRecords(lines.Strings(2)),
              std::vector<QStringList>{QStringList({"2026/12/16 10:30", "say \"hi\"", "東京"})});

    // An empty picture writes no picture file; the text file is always written.
    EXPECT_EQ(filesIn(table() + "/Image"), QStringList({"ABC_Image1.jpg", "ABC_Image3.jpg"}));
    // Picture bytes are copied unchanged, and the file name carries the 1-based row number: row 3
    // gives ABC_Image3.jpg.
    EXPECT_EQ(readBytes(table() + "/Image/ABC_Image3.jpg"), "BM-picture-3");
    EXPECT_EQ(filesIn(table() + "/Text"),
              QStringList({"ABC_Text1.txt", "ABC_Text2.txt", "ABC_Text3.txt", "ABC_Text4.txt"}));
    // The text gets CRLF at every line end, by the same rule as SideFileText.
    EXPECT_EQ(readBytes(table() + "/Text/ABC_Text1.txt"), "memo one\r\nline two\r\n");
    // Row 2's empty text still yields a file, but an empty one with no CRLF.
    EXPECT_EQ(readBytes(table() + "/Text/ABC_Text2.txt"), "");
    EXPECT_EQ(readBytes(table() + "/Text/ABC_Text3.txt"), platform::toAnsi("三\r\n"));
    // With xml off, the XML side folders are not even created.
    EXPECT_FALSE(QDir(table() + "/XMLImage").exists());
    EXPECT_EQ(filesIn(table()), QStringList({"ABC_Character.csv"}));
}

TEST_F(ExportJob, XmlBytesReadBackByAParser)
{
    ListSource source(m_rows);
    RunExport(request(false, true), source);
    const QByteArray bytes = readBytes(table() + "/ABC_SHIFTJIS.xml");
    // The expected XML is derived from the rows: a caption record first (the field name where the
    // caption is empty), then each row. Replacing "&" first keeps the entities added for "<" and
    // ">" from being escaped again.
    QString expected = "<?xml version=\"1.0\" encoding=\"shift_jis\"?>\r\n"
                       "<!-- ホタル録　テーブル情報 -->\r\n"
                       "<ZodoTsumugiConnection>\r\n";
    const QStringList names = {"FIELDA", "FIELDB", "FIELDC"};
    std::vector<QStringList> records = {{"管理番号", "FIELDB", "場所, 棚"}};
    for (const ExportRow &r : m_rows)
        records.push_back(r.items);
    for (const QStringList &values : records) {
        expected += "    <ABC>\r\n";
        for (int i = 0; i < 3; ++i) {
            QString v = values[i];
            v.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
            expected += "        <" + names[i] + ">" + v + "</" + names[i] + ">\r\n";
        }
        expected += "    </ABC>\r\n";
    }
    expected += "</ZodoTsumugiConnection>\r\n";
    EXPECT_EQ(bytes, platform::toAnsi(expected));

    // A reader gets the caption record first, then every row as it was.
    QXmlStreamReader reader(bytes);
    std::vector<QStringList> read;
    // The outer loop skips the root element to descend into it, and treats each other start
    // element as a record. The inner loop reads each field's text up to the record's end tag, so
    // read holds one list per record.
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("ZodoTsumugiConnection"))
            continue;
        QStringList values;
        while (reader.readNextStartElement())
            values << reader.readElementText();
        read.push_back(values);
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // Matching records shows that escaping round-trips: "A&B" is written as "A&amp;B" and read
    // back as "A&B".
    EXPECT_EQ(read, records);
    // The XML export keeps its side files in XMLImage and XMLText; the CSV folders stay absent.
    EXPECT_EQ(filesIn(table() + "/XMLImage"), QStringList({"ABC_Image1.jpg", "ABC_Image3.jpg"}));
    EXPECT_EQ(filesIn(table() + "/XMLText").size(), 4);
    EXPECT_FALSE(QDir(table() + "/Image").exists());
}

TEST_F(ExportJob, RangeLimitsCsvAndSideFilesButNotXml)
{
    ExportRequest r = request(true, true);
    // The range is 1-based and inclusive: 2 to 3 selects the second and third rows.
    r.rangeStart = 2;
    r.rangeEnd = 3;
    r.csvBaseName = "out";
    r.imageBaseName = "pic";
    ListSource source(m_rows);
    RunExport(r, source);
    // Pictures and texts are read only for the rows whose side files are written.
    EXPECT_EQ(source.sideRows, QList<int>({2, 3}));

    const QByteArray csv = readBytes(table() + "/out.csv");
    // The CSV keeps its caption line but holds only rows 2 and 3.
    EXPECT_EQ(csv, platform::toAnsi("管理番号,FIELDB,\"場所, 棚\"\r\n"
                                    "\"2026/12/16 10:30\",\"say \"\"hi\"\"\",東京\r\n"
                                    "A&B,<tag>,　\r\n"));
    // There are five records: the caption plus all four rows, because the range does not shorten
    // the XML file.
    EXPECT_EQ(platform::fromAnsi(readBytes(table() + "/ABC_SHIFTJIS.xml")).count("    <ABC>"), 5);
    // Typed names change only the CSV export's files.
    EXPECT_EQ(filesIn(table()), QStringList({"ABC_SHIFTJIS.xml", "out.csv"}));
    // imageBaseName replaces the default picture prefix but keeps the row number, so row 3 gives
    // pic3. Row 2 has no picture, and texts keep their default names.
    EXPECT_EQ(filesIn(table() + "/Image"), QStringList({"pic3.jpg"}));
    EXPECT_EQ(filesIn(table() + "/Text"), QStringList({"ABC_Text2.txt", "ABC_Text3.txt"}));
    // The XML side files follow the range too, and keep their default names.
    EXPECT_EQ(filesIn(table() + "/XMLImage"), QStringList({"ABC_Image3.jpg"}));
    EXPECT_EQ(filesIn(table() + "/XMLText"), QStringList({"ABC_Text2.txt", "ABC_Text3.txt"}));

    // Without a range, all side files come and the XML file still holds every row.
    ListSource again(m_rows);
    RunExport(request(true, false), again);
    // Without a range, side data is read for every row.
    EXPECT_EQ(again.sideRows, QList<int>({1, 2, 3, 4}));
}

TEST_F(ExportJob, EmptyTableWritesCaptionsOnly)
{
    m_rows.clear();
    ListSource source(m_rows);
    RunExport(request(true, true), source);
    EXPECT_EQ(readBytes(table() + "/ABC_Character.csv"), platform::toAnsi("管理番号,FIELDB,\"場所, 棚\"\r\n"));
    // The single record is the caption record.
    EXPECT_EQ(platform::fromAnsi(readBytes(table() + "/ABC_SHIFTJIS.xml")).count("    <ABC>"), 1);
    // All four side folders are made even though no row fills them.
    for (const char *side : {"/Image", "/Text", "/XMLImage", "/XMLText"}) {
        EXPECT_TRUE(QDir(table() + side).exists()) << side;
        EXPECT_TRUE(filesIn(table() + side).isEmpty()) << side;
    }
}

TEST_F(ExportJob, CharactersWindows31JCannotHoldAreReportedByRowAndItem)
{
    m_rows[1].items[2] = QString::fromUtf8("森鷗外");
    m_rows[3].items[0] = QString::fromUtf8("😀😀");
    m_rows[3].text = QString::fromUtf8("髙橋は入るが鷗は入らない");
    m_rows[0].items[1] = QString("ctrl") + QChar(2); // fine in CSV, impossible in XML
    ExportRequest r = request(true, true);
    r.columns[1].caption = QString::fromUtf8("種類");
    ListSource source(m_rows);
    const ExportOutcome outcome = RunExport(r, source);
    // The five lost characters are: "鷗" in row 2, the two emoji in row 4, "鷗" in row 4's text, and
    // the control character, which is lost only in XML.
    EXPECT_EQ(outcome.lostCharacters, 5);
    ASSERT_EQ(outcome.firstLosses.size(), 4u);
    // Places are listed by row, items in column order before the text. Row 4's two emoji share one
    // place, so there are four places for five characters. The control character is reported under
    // its column's new caption.
    const struct { int row; const char *item; } places[] = {{1, "種類"}, {2, "場所, 棚"}, {4, "管理番号"}, {4, "テキスト"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(outcome.firstLosses[i].row, places[i].row);
        EXPECT_EQ(outcome.firstLosses[i].item, QString::fromUtf8(places[i].item));
    }
    // Written as "?" all the same, and the file stays readable.
    EXPECT_TRUE(platform::fromAnsi(readBytes(table() + "/ABC_Character.csv")).contains("森?外"));
    // The XML file must still parse after the control character was replaced.
    QXmlStreamReader reader(readBytes(table() + "/ABC_SHIFTJIS.xml"));
    while (!reader.atEnd())
        reader.readNext();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();

    // A caption counts as well, and no more than the first few places are kept.
    for (ExportRow &row : m_rows)
        row.items = {QString::fromUtf8("鷗"), QString::fromUtf8("鷗"), QString::fromUtf8("鷗")};
    r.columns[0].caption = QString::fromUtf8("鷗");
    ListSource many(m_rows);
    const ExportOutcome lots = RunExport(r, many);
    EXPECT_EQ(lots.lostCharacters, 14); // twelve items, one caption, one text
    // kReportedLosses caps the list of places; with fourteen losses the list is full.
    ASSERT_EQ(lots.firstLosses.size(), size_t(kReportedLosses));
    // Row 0 stands for the caption line, which is reported before any data row.
    EXPECT_EQ(lots.firstLosses[0].row, 0);
}

TEST_F(ExportJob, HostileNamesAreRefusedBeforeAnythingIsWritten)
{
    // CheckExportNames refuses by returning a non-empty message. Typed base names must not leave
    // the folder or be too long. Table and field names must be XML element names only while xml is
    // on, and typed CSV names are ignored when csv is off.
    const struct { const char *what; std::function<void(ExportRequest &)> change; bool refused; } cases[] = {
        {"defaults", [](ExportRequest &) {}, false},
        {"typed plain names", [](ExportRequest &r) { r.csvBaseName = "台帳 2024"; r.textBaseName = "t"; }, false},
        {"slash", [](ExportRequest &r) { r.csvBaseName = "../../escape"; }, true},
        {"absolute", [](ExportRequest &r) { r.imageBaseName = "/tmp/x"; }, true},
        {"dot dot", [](ExportRequest &r) { r.csvBaseName = ".."; }, true},
        {"backslash", [](ExportRequest &r) { r.textBaseName = "a\\b"; }, true},
        {"too long", [](ExportRequest &r) { r.imageBaseName = QString(252, 'x'); }, true},
        {"table with slash", [](ExportRequest &r) { r.tableName = "\"a/b\""; }, true},
        {"quoted table, CSV only", [](ExportRequest &r) { r.tableName = "\"Mixed\""; r.xml = false; }, false},
        {"quoted table, XML", [](ExportRequest &r) { r.tableName = "\"Mixed\""; }, true},
        {"field not an XML name", [](ExportRequest &r) { r.columns[1].fieldName = "\"my field\""; }, true},
        {"field, CSV only", [](ExportRequest &r) { r.columns[1].fieldName = "\"my field\""; r.xml = false; }, false},
        {"XML names ignore typed ones", [](ExportRequest &r) { r.csv = false; r.csvBaseName = "a/b"; }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ExportRequest r = request(true, true);
        c.change(r);
        const QString message = CheckExportNames(r);
        EXPECT_EQ(!message.isEmpty(), c.refused) << message.toStdString();
    }
    // The job itself never writes outside its folder either.
    ExportRequest r = request(true, false);
    r.csvBaseName = "../../escape";
    ListSource source(m_rows);
    // RunExport throws on its own for an escaping name, even when CheckExportNames was not called
    // first.
    EXPECT_ANY_THROW(RunExport(r, source));
    // Not even the root folder may be left in the temporary folder.
    EXPECT_TRUE(everything(m_dir.path()).isEmpty()) << everything(m_dir.path()).join(' ').toStdString();
}

class StopAt : public Progress {
public:
    explicit StopAt(int row) : m_row(row) {}
    // Records every done value and cancels by returning false once done reaches m_row. finishing
    // marks that the job reached its last step.
    bool step(int done, int total) override
    {
        // The total is the request's rowCount, which is 4.
        EXPECT_EQ(total, 4);
        steps << done;
        // With m_row 2: step(0) and step(1) return true, and step(2) returns false, giving steps
        // {0, 1, 2}.
        return done < m_row;
    }
    void finishing() override { finished = true; }
    QList<int> steps;
    bool finished = false;

private:
    int m_row;
};

TEST_F(ExportJob, CancelLeavesEarlierFilesAndNothingNew)
{
    ListSource first(m_rows);
    RunExport(request(true, true), first);
    const QStringList before = everything(m_dir.path());
    // The first export's output is kept to compare against after the cancelled second run.
    const QByteArray csvBefore = readBytes(table() + "/ABC_Character.csv");

    // The changed row makes any write leaking from the cancelled run differ from csvBefore.
    m_rows[0].items[0] = "CHANGED";
    ListSource second(m_rows);
    StopAt stop(2);
    const ExportOutcome outcome = RunExport(request(true, true), second, &stop);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(stop.steps, QList<int>({0, 1, 2}));
    // finishing is not called when the job is cancelled.
    EXPECT_FALSE(stop.finished);
    // Cancelled after two rows, the job leaves the earlier files as they were and adds nothing,
    // temporary files included.
    EXPECT_EQ(everything(m_dir.path()), before);
    EXPECT_EQ(readBytes(table() + "/ABC_Character.csv"), csvBefore);

    // A first export that is cancelled leaves not even its folders.
    QTemporaryDir fresh;
    ExportRequest r = request(true, true);
    r.root = fresh.filePath("R730ExPortFile");
    ListSource third(m_rows);
    // StopAt(0) cancels at the first step, before any row is read.
    StopAt early(0);
    EXPECT_TRUE(RunExport(r, third, &early).cancelled);
    EXPECT_TRUE(everything(fresh.path()).isEmpty());

    // Going on to the end reports every row and then the finishing step.
    ListSource fourth(m_rows);
    StopAt never(99);
    RunExport(request(true, false), fourth, &never);
    // step is called with 0 before the first row and after each of the four rows, then finishing
    // follows.
    EXPECT_EQ(never.steps, QList<int>({0, 1, 2, 3, 4}));
    EXPECT_TRUE(never.finished);
}

} // namespace
