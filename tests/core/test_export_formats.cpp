// The pieces of the exchange files: CSV lines, XML layout, side texts and
// the Windows-31J check.
#include "QtPrinters.h"
#include "transfer/CsvDialect.h"
#include "transfer/ExportFormats.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

using namespace transfer;

// Each case gives the items and the exact line CsvRecordLine must build, then reads that line back
// through ReadCsvRecords. Quotes appear only around items holding a comma, a double quote, a line
// break or an ASCII space, as the cases show.
TEST(CsvLines, QuoteOnlyWhereTheReaderWouldSplit)
{
    const struct { QStringList values; QString line; } cases[] = {
        {{"A001", "財布", "(空白)"}, "A001,財布,(空白)"},
        {{"", "x", ""}, "　,x,　"},                                       // empty: one ideographic space
        {{"2026/12/16 10:30"}, "\"2026/12/16 10:30\""},                   // the blank
        {{"3,240円"}, "\"3,240円\""},
        {{"O\"Neil"}, "\"O\"\"Neil\""},
        {{"二行\r\n目"}, "\"二行\r\n目\""},
        {{"全角　空白"}, "全角　空白"},                                   // U+3000 needs no quotes
        {{"100%綿", "a&b<c>"}, "100%綿,a&b<c>"},
    };
    for (const auto &c : cases) {
        const QString line = CsvRecordLine(c.values);
        EXPECT_EQ(line, c.line);
        // An empty item is written as kEmptyCsvValue, so the read-back must expect that value in
        // its place. For example, {"", "x", ""} comes back as three items whose first and last are
        // kEmptyCsvValue.
        QStringList back = c.values;
        for (QString &v : back)
            if (v.isEmpty())
                v = kEmptyCsvValue;
        // The line is streamed as the failure message because the loop has no other label telling
        // which case failed.
        EXPECT_EQ(ReadCsvRecords(line), std::vector<QStringList>{back}) << line.toStdString();
    }
    // Captions follow the same quoting rule: only "場所, 棚" holds a comma, so it is the only caption
    // in quotes.
    EXPECT_EQ(CsvCaptionLine({"管理番号", "FIELDB", "場所, 棚"}), "管理番号,FIELDB,\"場所, 棚\"");
    // ColumnCaption falls back to the field name when the caption is empty and otherwise takes the
    // caption.
    EXPECT_EQ(ColumnCaption("FIELDB", ""), "FIELDB");
    EXPECT_EQ(ColumnCaption("FIELDB", "種類"), "種類");
}

TEST(XmlLayout, LinesEscapesAndNames)
{
    // The whole text is built from header, two records and footer, then compared byte for byte:
    // CRLF line ends, four spaces per level, and &, < and > escaped.
    QString text = XmlHeader("ZodoTsumugiConnection");
    int replaced = 0;
    // The empty FIELDB value still gives an opening and a closing tag, not a self-closing one. The
    // counter behind replaced is shared by both calls, so this call must add nothing to it.
    AppendXmlRecord(text, "ABC", {"FIELDA", "FIELDB"}, {"R&D <1>", ""}, &replaced);
    // QChar(7) is written as "?" and counted once in replaced, while the tab is kept as it is.
    AppendXmlRecord(text, "ABC", {"FIELDA", "FIELDB"}, {QString("bell") + QChar(7), "tab\tok"}, &replaced);
    text += XmlFooter("ZodoTsumugiConnection");
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"shift_jis\"?>\r\n"
                    "<!-- ホタル録　テーブル情報 -->\r\n"
                    "<ZodoTsumugiConnection>\r\n"
                    "    <ABC>\r\n"
                    "        <FIELDA>R&amp;D &lt;1&gt;</FIELDA>\r\n"
                    "        <FIELDB></FIELDB>\r\n"
                    "    </ABC>\r\n"
                    "    <ABC>\r\n"
                    "        <FIELDA>bell?</FIELDA>\r\n"
                    "        <FIELDB>tab\tok</FIELDB>\r\n"
                    "    </ABC>\r\n"
                    "</ZodoTsumugiConnection>\r\n");
    EXPECT_EQ(replaced, 1);

    // The accepted cases allow Japanese letters and ".", "-", "_" after a first letter or
    // underscore. Refused are: empty, a leading digit or hyphen, quotes, ASCII or U+3000 spaces, a
    // colon, "&", half-width forms, and a character outside the BMP.
    const struct { QString name; bool ok; } names[] = {
        {"ABC", true}, {"_x1.y-z", true}, {"台帳2024", true}, {"テーブル", true},
        {"ﾃｰﾌﾞﾙ", false}, // half-width forms: refused by readers of the older name rules
        {"", false}, {"1ABC", false}, {"\"Mixed\"", false}, {"a b", false}, {"ns:tag", false},
        {"a&b", false}, {"全角　空白", false}, {"-x", false}, {QString::fromUtf8("表😀"), false},
    };
    // Each accepted, non-empty name is also parsed by QXmlStreamReader as a one-element document.
    // This checks the accepted cases against a standard parser as well as against the expected
    // flag.
    for (const auto &n : names) {
        EXPECT_EQ(IsXmlElementName(n.name), n.ok) << n.name.toStdString();
        if (!n.ok || n.name.isEmpty())
            continue;
        // Whatever passes is taken by a reader as an element name.
        QXmlStreamReader reader("<" + n.name + ">x</" + n.name + ">");
        while (!reader.atEnd())
            reader.readNext();
        EXPECT_FALSE(reader.hasError()) << n.name.toStdString() << ": " << reader.errorString().toStdString();
    }
}

TEST(SideText, EveryLineEndsWithCrLf)
{
    // SideFileText turns LF, CRLF and a lone CR into CRLF, and adds one to a last line that lacks
    // it. Empty input stays empty rather than becoming a lone CRLF. "a\nb\r\nc\rd\n" gives four
    // lines, each ending in CRLF.
    EXPECT_EQ(SideFileText(""), "");
    EXPECT_EQ(SideFileText("one"), "one\r\n");
    EXPECT_EQ(SideFileText("a\nb\r\nc\rd\n"), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(SideFileText("\n"), "\r\n");
}

TEST(AnsiBytes, CountCharactersWindows31JCannotHold)
{
    // Each case gives the expected code-page bytes and the count of characters written as "?". The
    // literal "?" in "abc?" and "鷗?" is not counted, so the count comes from the conversion, not
    // from question marks in the output.
    const struct { QString text; QByteArray bytes; int lost; } cases[] = {
        {"abc?", "abc?", 0},
        {"管理番号", "\x8A\xC7\x97\x9D\x94\xD4\x8D\x86", 0},
        {"ｶﾅ　", "\xB6\xC5\x81\x40", 0},
        {QString::fromUtf8("鷗?"), "??", 1},                 // U+9DD7 is not in the code page
        {QString::fromUtf8("😀x😀"), "?x?", 2},              // one mark per character, not per unit
    };
    for (const auto &c : cases) {
        // out starts with bytes so the test shows AppendAnsi appends after them instead of
        // replacing them.
        QByteArray out = "pre";
        EXPECT_EQ(AppendAnsi(out, c.text), c.lost) << c.text.toStdString();
        EXPECT_EQ(out, "pre" + c.bytes);
        // UnmappableCount must give the same count as AppendAnsi without writing anything.
        EXPECT_EQ(UnmappableCount(c.text), c.lost);
    }
}

} // namespace
