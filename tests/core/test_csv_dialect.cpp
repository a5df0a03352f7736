// The CSV of the exchange files: what the reader makes of a text, and what
// the writer writes coming back through that reader whole.
#include "QtPrinters.h"
#include "platform/text/AnsiCodec.h"
#include "transfer/CsvDialect.h"
#include "transfer/ImportJob.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace transfer;

namespace {

TEST(CsvRecords, OnlyCommasSeparateOutsideQuotes)
{
    const struct {
        const char *text;
        std::vector<QStringList> records;
    } cases[] = {
        {"a,b", {{"a", "b"}}},
        {"2026/12/16 10:30,受付 A棚", {{"2026/12/16 10:30", "受付 A棚"}}},
        {"a,,b\r\nc,", {{"a", "", "b"}, {"c", ""}}},
        {"\"x, y\",\"say \"\"hi\"\"\",z", {{"x, y", "say \"hi\"", "z"}}},
        {"\"two\r\nlines\",after\nnext", {{"two\r\nlines", "after"}, {"next"}}},
        {"\r\n   \r\nlast\r", {{}, {}, {"last"}}},
        {"one\rtwo\nthree", {{"one"}, {"two"}, {"three"}}},
        {"\"open,to the end", {{"open,to the end"}}},
        {"　,\"\"", {{"　", ""}}},
        {"", {}},
        // Single lines: blanks, tabs and control characters stay in their item.
        {"a, b", {{"a", " b"}}},
        {"a b", {{"a b"}}},
        {"a\tb", {{"a\tb"}}},
        {"a,,b", {{"a", "", "b"}}},
        {"a,", {{"a", ""}}},
        {"a,b,", {{"a", "b", ""}}},
        {"a, ", {{"a", " "}}},
        {",a", {{"", "a"}}},
        {",,", {{"", "", ""}}},
        {"   ", {{}}},
        {"\t \x01\x1F", {{}}},                            // only blanks: no items
        {"  a  ", {{"  a  "}}},
        {"　", {{"　"}}},                                 // U+3000 is not a blank
        {"a,　,b", {{"a", "　", "b"}}},
        {"\"x,y\"", {{"x,y"}}},
        {"\" a b \",c", {{" a b ", "c"}}},
        {"\"say \"\"hi\"\"\"", {{"say \"hi\""}}},
        {"\"\"\"\"", {{"\""}}},
        {"\"\",x", {{"", "x"}}},
        {"\"a\"b,c", {{"ab", "c"}}},                      // text after the closing quote stays in the item
        {"\"a\" ,b", {{"a ", "b"}}},
        {"\"a\",", {{"a", ""}}},
        {"\"abc", {{"abc"}}},                             // an unclosed quote runs to the end
        {"\"a,b", {{"a,b"}}},
        {"a\"b\",c", {{"a\"b\"", "c"}}},                  // a quote inside an unquoted item is plain
        {"1,\"東京, 大阪\",　,ｶﾅ", {{"1", "東京, 大阪", "　", "ｶﾅ"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadCsvRecords(QString::fromUtf8(c.text)), c.records);
    }
}

// The writer quotes only what needs it; items that need no quotes are
// written exactly as they are.
TEST(CsvDialect, WriterQuotesOnlyWhereNeeded)
{
    const struct { QStringList items; QString line; } cases[] = {
        {{"a", "b"}, "a,b"},
        {{"東京", "　", "ｶﾅ"}, "東京,　,ｶﾅ"},                      // U+3000 is not a blank
        {{"2026/12/16 10:30", "x"}, "\"2026/12/16 10:30\",x"},      // the classic comma text splits at a blank
        {{"a,b"}, "\"a,b\""},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {{"a\"b"}, "\"a\"\"b\""},
        {{"\"", "c"}, "\"\"\"\",c"},
        {{"tab\there"}, "\"tab\there\""},
        {{"line\r\nbreak"}, "\"line\r\nbreak\""},
        {{QString(QChar(1)) + "x"}, QString("\"") + QChar(1) + "x\""},
        {{" lead", "trail "}, "\" lead\",\"trail \""},
        {{"", "x", ""}, "\"\",x,\"\""},
        {{""}, "\"\""},
        {{}, ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(JoinCsvItems(c.items), c.line);
        EXPECT_EQ(ReadCsvRecords(c.line + "\r\n"), std::vector<QStringList>{c.items}) << c.line.toStdString();
    }
}

// Hostile values written by the writer, saved as the export saves a CSV
// file and read the way the import reads one, come back byte for byte.
TEST(CsvDialect, HostileValuesComeBackThroughTheImportsReader)
{
    const QStringList values = {
        ",", "a,b", "\"", "say \"hi\"", "\"\"", "\"open", "x\"", ",\"\r\n",
        "\r\n", "a\r\nb", "\r", "a\rb", "\n", "a\nb", "\n\r", "\r\n\r\n",
        " lead", "trail ", " ", "  ", "\t", " a b ", "", "(空白)", "　",
        "拾得物　財布（黒）", "ｶﾅ", "東京, \"大阪\"\r\n名古屋", QString(QChar(1)), "x" + QString(QChar(0x1F)),
    };
    std::vector<QStringList> records;
    for (const QString &v : values) {
        records.push_back({v});
        records.push_back({v, v});
        records.push_back({"x", v, "y"});
    }
    records.push_back(values);
    records.push_back({});
    QString text;
    for (const QStringList &items : records)
        text += JoinCsvItems(items) + "\r\n";
    EXPECT_EQ(ReadCsvRecords(text), records);

    QTemporaryDir dir;
    const QString path = dir.filePath("hostile.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(platform::toAnsi(text));
    }
    const QString read = ReadCsvFile(path);
    EXPECT_EQ(read, text);
    EXPECT_EQ(ReadCsvRecords(read), records);

    // The import reads a file a piece at a time: the same records wherever
    // a piece ends, in a quoted line break, a doubled quote or a pair.
    const QByteArray bytes = platform::toAnsi(text);
    for (qsizetype before = 1; before < bytes.size(); before += 5) {
        const qsizetype line = platform::TextFileReader::kPieceBytes - before;
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(line - 2, 'x') + "\r\n" + bytes);
        }
        ImportFile source;
        source.path = path;
        FileRecords reader(source, {});
        QStringList items;
        ASSERT_TRUE(reader.next(items));
        ASSERT_EQ(items.value(0).size(), line - 2);
        std::vector<QStringList> got;
        while (reader.next(items))
            got.push_back(items);
        ASSERT_EQ(got, records) << "a piece ends " << before << " bytes into the records";
    }
}

} // namespace
