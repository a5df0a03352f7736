// Reading exchange files for imports and conversions, without any window.
#include "QtPrinters.h"
#include "Spreadsheets.h"
#include "platform/text/AnsiCodec.h"
#include "tables/LedgerLayout.h"
#include "transfer/CsvDialect.h"
#include "transfer/ImportFormats.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace transfer;

namespace {

TEST(CsvRecords, AnalysisCountsColumnsAndFindsValuesTooLongForTheirItem)
{
    const struct {
        QString text;
        int lines, min, max;
        std::optional<ValueTooLong> tooLong;
    } cases[] = {
        {"a,b,c\r\nd,e,f\r\n", 2, 3, 3, {}},
        {"a,b,c\r\n" + QStringList(15, "x").join(',') + "\r\n", 2, 3, 15, {}},
        // The reading stops at the first line no ledger row can take.
        {"a\r\n" + QStringList(16, "x").join(',') + "\r\nb", 2, 1, 16, {}},
        {"", 0, 0, 0, {}},
        {"a\r\n\r\nb", 3, 0, 1, {}},
        {QString(60, 'k') + "," + QString(120, 'v'), 1, 2, 2, {}},
        {"ok\r\n" + QString(61, 'k'), 2, 1, 1, ValueTooLong{2, 1, 61, 60}},
        {"a," + QString(121, u'表'), 1, 2, 2, ValueTooLong{1, 2, 121, 120}},
        // Characters beyond the basic plane count once, as the database counts them.
        {"a," + QString::fromUcs4(U"\U00020BB7").repeated(120), 1, 2, 2, {}},
        {"a," + QString::fromUcs4(U"\U00020BB7").repeated(121), 1, 2, 2, ValueTooLong{1, 2, 121, 120}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        const RecordAnalysis a = AnalyseRecords(c.text);
        EXPECT_EQ(a.lineCount, c.lines);
        EXPECT_EQ(a.minColumns, c.min);
        EXPECT_EQ(a.maxColumns, c.max);
        ASSERT_EQ(a.tooLong.has_value(), c.tooLong.has_value());
        if (c.tooLong) {
            EXPECT_EQ(a.tooLong->line, c.tooLong->line);
            EXPECT_EQ(a.tooLong->item, c.tooLong->item);
            EXPECT_EQ(a.tooLong->length, c.tooLong->length);
            EXPECT_EQ(a.tooLong->limit, c.tooLong->limit);
        }
    }
    // A short line is filled up; an empty one is all filler.
    EXPECT_EQ(LedgerValues({"a", "b"}).mid(0, 3), QStringList({"a", "b", kMissingItem}));
    EXPECT_EQ(LedgerValues({}), QStringList(tables::kItemCount, kMissingItem));
}

// The XML the export writes: Windows-31J, caption record first.
QByteArray exportedXml()
{
    return platform::toAnsi(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"shift_jis\"?>\r\n<!-- ホタル録 -->\r\n<ZodoTsumugiConnection>\r\n"
        "    <LEDGER>\r\n        <FIELDA>管理番号</FIELDA>\r\n        <FIELDB>種類</FIELDB>\r\n    </LEDGER>\r\n"
        "    <LEDGER>\r\n        <FIELDA>A 1, \"x\" &amp; y</FIELDA>\r\n        <FIELDB></FIELDB>\r\n    </LEDGER>\r\n"
        "</ZodoTsumugiConnection>\r\n"));
}

TEST(XmlFiles, PlainFileGivesOneLineARecordWithEveryValueWhole)
{
    const XmlRecords records = ReadXmlRecords(DecodeXmlFile(exportedXml()));
    EXPECT_EQ(records.kind, XmlKind::Plain);
    EXPECT_TRUE(records.usable);
    EXPECT_EQ(records.count, 2);
    EXPECT_EQ(ReadCsvRecords(records.lines),
              (std::vector<QStringList>{{"管理番号", "種類"}, {"A 1, \"x\" & y", ""}}));
}

TEST(XmlFiles, PlainItemsAreTheirWholeText)
{
    const struct {
        const char *xml;
        std::vector<QStringList> records;
    } cases[] = {
        // An item's own blanks are its value; the layout between elements is not.
        {"<R>\n <Rec>\n  <A> </A>\n  <B>  x  y </B>\n </Rec>\n</R>", {{" ", "  x  y "}}},
        // Text beside the items is an item of its own; a comment does not split it.
        {"<R><Rec>lead<A>1</A>tail<!-- c -->end</Rec></R>", {{"lead", "1", "tailend"}}},
        // Empty elements inside an item add nothing; the blanks around them are layout.
        {"<R><Rec><A>\n  <B/>\n</A><C><![CDATA[<raw>, \"q\"]]></C></Rec></R>", {{"", "<raw>, \"q\""}}},
        {"<R><Rec><A>行1\n行2</A></Rec><Rec><A/></Rec></R>", {{"行1\n行2"}, {""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xml);
        const XmlRecords records = ReadXmlRecords(QString::fromUtf8(c.xml));
        EXPECT_TRUE(records.usable);
        EXPECT_EQ(records.count, static_cast<int>(c.records.size()));
        EXPECT_EQ(ReadCsvRecords(records.lines), c.records);
    }
}

TEST(XmlFiles, RefusalsOfThePlainKind)
{
    const struct {
        const char *xml;
        bool parses, usable;
    } cases[] = {
        {"<R/>", true, false},                                         // no records
        {"<R>text</R>", true, false},                                  // a record that is only text
        {"<R><Rec/></R>", true, false},                                // a record without items
        {"<R><Rec><A><B>x</B></A></Rec></R>", true, false},            // an item holding an element
        {"<R><Rec><A><B/></A></Rec></R>", true, true},                 // an empty element is no content
        {"<R><Rec><A>x</A></Rec></R><R2/>", false, false},             // two roots
        {"<R><Rec><A>x</Rec></R>", false, false},                      // missing end tag
        {"<!DOCTYPE R [<!ENTITY e \"boom\">]><R><Rec><A>&e;</A></Rec></R>", false, false},
        {"<!DOCTYPE R SYSTEM \"file:///etc/passwd\"><R><Rec><A>x</A></Rec></R>", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xml);
        try {
            const XmlRecords records = ReadXmlRecords(DecodeXmlFile(QByteArray(c.xml)));
            EXPECT_TRUE(c.parses);
            EXPECT_EQ(records.usable, c.usable);
            if (!records.usable) {
                EXPECT_TRUE(records.lines.isEmpty());
                EXPECT_EQ(records.count, 0);
            }
        } catch (const XmlReadError &) {
            EXPECT_FALSE(c.parses);
        }
    }
}

TEST(XmlFiles, DeepNestingIsReadWithoutHarm)
{
    // Found by fuzzing a tree reader: a 1.4 MB file of nested elements
    // overflowed the stack. The reader walks the document without a tree.
    const QString nested = QString("<a>").repeated(200000) + "x" + QString("</a>").repeated(200000);
    const XmlRecords records = ReadXmlRecords(nested);
    EXPECT_FALSE(records.usable);
    EXPECT_EQ(records.count, 0);
}

TEST(XmlFiles, SpreadsheetRowsKeepEveryCellInItsColumn)
{
    // As Excel writes an XML spreadsheet: empty cells left out, ss:Index on
    // the next; a written empty cell is an item.
    const QByteArray xml = QStringLiteral(
        "<?xml version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
        " xmlns:x=\"urn:schemas-microsoft-com:office:excel\" xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n"
        " <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\"><Author>紡</Author></DocumentProperties>\r\n"
        " <OfficeDocumentSettings xmlns=\"urn:schemas-microsoft-com:office:office\"><AllowPNG/></OfficeDocumentSettings>\r\n"
        " <ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\"><WindowHeight>8000</WindowHeight></ExcelWorkbook>\r\n"
        " <Styles><Style ss:ID=\"Default\" ss:Name=\"Normal\"><Font ss:FontName=\"游ゴシック\"/></Style></Styles>\r\n"
        " <Worksheet ss:Name=\"Sheet1\">\r\n"
        "  <Table ss:ExpandedColumnCount=\"4\" ss:ExpandedRowCount=\"3\" x:FullColumns=\"1\" x:FullRows=\"1\">\r\n"
        "   <Column ss:Width=\"54\"/>\r\n"
        "   <Row><Cell><Data ss:Type=\"String\">番号</Data></Cell><Cell><Data ss:Type=\"String\">種類</Data></Cell>"
        "<Cell><Data ss:Type=\"String\">日時</Data></Cell></Row>\r\n"
        "   <Row><Cell><Data ss:Type=\"Number\">1</Data></Cell><Cell ss:Index=\"3\"><Data ss:Type=\"String\">2026/12/16 10:30</Data></Cell>"
        "<Cell ss:StyleID=\"s62\"/></Row>\r\n"
        "   <Row><Cell ss:StyleID=\"s62\"/><Cell><Data ss:Type=\"String\">傘, \"赤\"</Data></Cell></Row>\r\n"
        "  </Table>\r\n"
        "  <WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\"><Selected/></WorksheetOptions>\r\n"
        " </Worksheet>\r\n"
        " <Worksheet ss:Name=\"Sheet2\"><Table><Row><Cell><Data ss:Type=\"String\">no</Data></Cell></Row></Table></Worksheet>\r\n"
        "</Workbook>\r\n").toUtf8();
    const XmlRecords records = ReadXmlRecords(DecodeXmlFile(xml));
    EXPECT_EQ(records.kind, XmlKind::Spreadsheet);
    EXPECT_TRUE(records.usable);
    EXPECT_EQ(records.count, 3);
    EXPECT_EQ(ReadCsvRecords(records.lines), (std::vector<QStringList>{
                                                      {"番号", "種類", "日時"},
                                                      {"1", "", "2026/12/16 10:30", ""},
                                                      {"", "傘, \"赤\""},
                                                  }));
    // A spreadsheet without a worksheet table cannot be read.
    const XmlRecords noTable = ReadXmlRecords("<Workbook><Styles></Styles><Worksheet/></Workbook>");
    EXPECT_EQ(noTable.kind, XmlKind::Spreadsheet);
    EXPECT_FALSE(noTable.usable);
    // Any document with a bare Styles tag is taken as a spreadsheet.
    EXPECT_EQ(RecognizeXmlKind("<R><Styles></Styles></R>"), XmlKind::Spreadsheet);
}

// What a spreadsheet program writes for merged cells, for written empty
// cells and for rows it skips, in the shape LibreOffice saves: every cell
// keeps its column, every written cell is an item, a skipped row is a record
// without items (a blank line, as in the sheet's CSV).
TEST(XmlFiles, SpreadsheetsAsLibreOfficeSavesThem)
{
    using testsupport::CalcCell;
    using testsupport::CalcRow;
    const struct {
        const char *name;
        QString rows;
        std::vector<QStringList> records;
    } cases[] = {
        {"merged cells",
         CalcRow(CalcCell("結合", "ss:MergeAcross=\"1\"") + CalcCell("右")) + CalcRow(CalcCell("a") + CalcCell("b") + CalcCell("c"))
             + CalcRow(CalcCell("x") + CalcCell("三つ", "ss:Index=\"3\" ss:MergeAcross=\"2\"")),
         {{"結合", "", "右"}, {"a", "b", "c"}, {"x", "", "三つ", "", ""}}},
        {"written empty cells",
         CalcRow(CalcCell("A001") + "<Cell ss:Index=\"15\"/>") + CalcRow("<Cell ss:StyleID=\"co1\"/>" + CalcCell("b"))
             + CalcRow(CalcCell("c") + "<Cell ss:Index=\"4\" ss:StyleID=\"co1\"/>"),
         {QStringList({"A001"}) + QStringList(14, ""), {"", "b"}, {"c", "", "", ""}}},
        {"skipped rows",
         CalcRow(CalcCell("1")) + CalcRow(CalcCell("4"), 4) + CalcRow({}) + CalcRow(CalcCell("7"), 7),
         {{"1"}, {}, {}, {"4"}, {}, {}, {"7"}}},
        {"values as Calc writes them",
         CalcRow("<Cell><Data ss:Type=\"Number\">3</Data></Cell>"
                 "<Cell><ss:Data ss:Type=\"String\" xmlns=\"http://www.w3.org/TR/REC-html40\"><Font html:Color=\"#ff0000\">赤</Font>い傘</ss:Data></Cell>"
                 + CalcCell("一行目&#10;二行目")),
         {{"3", "赤い傘", "一行目\n二行目"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const XmlRecords records = ReadXmlRecords(DecodeXmlFile(testsupport::LibreOfficeSpreadsheet(c.rows)));
        EXPECT_EQ(records.kind, XmlKind::Spreadsheet);
        EXPECT_TRUE(records.usable);
        EXPECT_EQ(ReadCsvRecords(records.lines), c.records);
    }
    // Filler goes only where a row has no written column, as for a short CSV line.
    EXPECT_EQ(LedgerValues({"c", "", "", ""}), QStringList({"c", "", "", ""}) + QStringList(11, kMissingItem));
}

// The kind is looked for in a file's bytes where ASCII is a byte of its own:
// the same answer as in its characters, a marker cut by a read included.
TEST(XmlFiles, KindsAreFoundInTheBytesAsInTheText)
{
    const QByteArray filler(1024 * 1024 - 5, 'x');
    const QString sjis = QStringLiteral("<?xml version=\"1.0\" encoding=\"shift_jis\"?>");
    const struct {
        const char *name;
        QByteArray bytes;
        XmlKind kind;
    } cases[] = {
        {"exported", exportedXml(), XmlKind::Plain},
        {"spreadsheet", testsupport::LibreOfficeSpreadsheet(testsupport::CalcRow(testsupport::CalcCell("a"))), XmlKind::Spreadsheet},
        {"a bare Styles item", platform::toAnsi(sjis + QStringLiteral("<R><Rec><Styles>表</Styles></Rec></R>")), XmlKind::Spreadsheet},
        // Double-byte characters whose second byte is a letter of a marker.
        {"windows-31j", platform::toAnsi(sjis + QStringLiteral("<R><Rec><A>ソ表能&lt;Styles</A></Rec></R>")), XmlKind::Plain},
        {"cut by a read", "<R><A>" + filler + "<Styles></Styles></A></R>", XmlKind::Spreadsheet},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        qint64 heard = -1;
        EXPECT_EQ(RecognizeXmlKind(buffer, [&](qint64 read) { heard = read; return true; }), c.kind);
        EXPECT_GE(heard, 0);
        EXPECT_EQ(RecognizeXmlKind(DecodeXmlFile(bytes)), c.kind);
    }
}

TEST(XmlFiles, SpreadsheetCellPositionsCannotAskForEndlessCells)
{
    // Found by fuzzing: 17 kB of rows with one far cell each made hundreds of
    // megabytes of lines and kept the reader busy for minutes.
    auto sheet = [](int rows, int index) {
        const QString row = QStringLiteral("<Row><Cell ss:Index=\"%1\"><Data>x</Data></Cell></Row>").arg(index);
        return ReadXmlRecords("<Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Styles></Styles>"
                              "<Worksheet><Table>" + row.repeated(rows) + "</Table></Worksheet></Workbook>");
    };
    const XmlRecords last = sheet(1, 16384); // Excel's last column
    ASSERT_EQ(last.count, 1);
    const std::vector<QStringList> records = ReadCsvRecords(last.lines);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size(), 16384);
    EXPECT_EQ(records[0].last(), "x");
    EXPECT_THROW(sheet(1, 16385), XmlReadError);
    EXPECT_THROW(sheet(70, 16384), XmlReadError); // over a million empty cells
}

TEST(XmlFiles, EncodingsAreTakenFromTheMarkOrTheDeclaration)
{
    const QString value = QStringLiteral("拾得物");
    const QString body = "<R><Rec><A>" + value + "</A></Rec></R>";
    const QByteArray utf16 = QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(body.utf16()), body.size() * 2);
    const QByteArray files[] = {
        body.toUtf8(),
        "\xEF\xBB\xBF" + body.toUtf8(),
        utf16,
        platform::toAnsi("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + body),
        "<?xml version='1.0' encoding='UTF-8'?>" + body.toUtf8(),
    };
    for (const QByteArray &bytes : files)
        EXPECT_EQ(ReadXmlRecords(DecodeXmlFile(bytes)).lines, value + "\r\n");
    EXPECT_THROW(DecodeXmlFile("<?xml version=\"1.0\" encoding=\"EBCDIC-XYZ\"?><R/>"), XmlReadError);
    EXPECT_THROW(DecodeXmlFile("<R>\xff\xfe\xfd</R>"), XmlReadError);
}

} // namespace
