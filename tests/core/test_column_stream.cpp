/*
 * Tests the binary column stream writer and reader against exact byte sequences written as hex
 * text. Shared constants hold the stream header and tail, property names and alignment values, and
 * small builders assemble one column entry so that each case differs from a baseline only in the
 * part under test. Write tests pin the exact output and the choice of string and integer
 * encodings. Read tests check that every accepted encoding decodes and that foreign properties,
 * wrapper properties and child components are skipped. Damaged-input tests require
 * ColumnStreamError for every truncation and malformed value.
 */
#include "settings/ColumnStream.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::Alignment;
using platform::GridColumn;
using platform::GridColumns;
using settings::ColumnStreamError;
using settings::ReadColumns;
using settings::WriteColumns;

// Whitespace inside the hex text is ignored, so bytes can be grouped.
QByteArray Hex(const std::string &hex)
{
    // Qt's fromHex skips characters that are not hex digits instead of reporting them, so a typo
    // in a case shows up as a byte mismatch and not as an error here.
    return QByteArray::fromHex(QByteArray::fromStdString(hex));
}

// Builds long inputs for the size-limit and nesting-depth cases; n of zero or less gives an empty
// string.
std::string Repeat(const std::string &hex, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += hex;
    return s;
}

// "TPF0", wrapper class "TColumnsWrapper", empty name, property "Columns", collection.
const std::string kHead = "54504630 0f54436f6c756d6e7357726170706572 00 07436f6c756d6e73 0e ";
// End of collection, of the wrapper's properties, of its child list.
const std::string kTail = " 00 00 00";

// Each name constant carries a space on both sides, so cases can be concatenated without
// separators and still read as grouped bytes.
const std::string kAlignment = " 09416c69676e6d656e74 ";
const std::string kExpanded = " 08457870616e646564 ";
const std::string kFieldName = " 094669656c644e616d65 ";
const std::string kTitleAlignment = " 0f5469746c652e416c69676e6d656e74 ";
const std::string kTitleCaption = " 0d5469746c652e43617074696f6e ";
const std::string kWidth = " 055769647468 ";
const std::string kVisible = " 0756697369626c65 ";

// Each alignment constant holds the value's type byte as well as its length-prefixed name, so it
// forms the whole value that follows kAlignment or kTitleAlignment. The same type byte is refused
// for FieldName in BadFilesAreRejected.
const std::string kLeft = " 07 0d74614c6566744a757374696679 ";
const std::string kRight = " 07 0e746152696768744a757374696679 ";
const std::string kCenter = " 07 08746143656e746572 ";

// One column with field "F", the given caption value bytes and nothing else set.
std::string CaptionedColumn(const std::string &captionValue)
{
    // The "everything" case sets expanded true and visible false and is written with 09 and 08, so
    // the 08 after Expanded here means false and the 09 after Visible means true, which are the
    // defaults. The final 00 closes the entry.
    return "01" + kExpanded + "08" + kFieldName + "06 01 46" + kTitleCaption + captionValue
           + kVisible + "09 00";
}

// Leaving width unset means no Width property is written at all, as the "field only" case shows.
GridColumn Field(const QString &name, std::optional<int> width = {})
{
    GridColumn c;
    c.fieldName = name;
    c.width = width;
    return c;
}

// Uses the field "F" so that the result compares equal to a stream built by CaptionedColumn.
GridColumn Captioned(const QString &caption)
{
    GridColumn c = Field("F");
    c.titleCaption = caption;
    return c;
}

// Fifteen FIELDx names, A to O, plus IMAGE and TEXT give the 17 columns that
// DefaultColumnsOfANewTable asserts.
GridColumns DefaultColumns()
{
    GridColumns cols;
    for (char ch = 'A'; ch <= 'O'; ++ch)
        cols.push_back(Field(QStringLiteral("FIELD") + QChar(ch)));
    cols.push_back(Field("IMAGE"));
    cols.push_back(Field("TEXT"));
    return cols;
}

// name labels a failing case. hex is the complete expected stream, with header and tail included.
struct WriteCase {
    const char *name;
    GridColumns columns;
    std::string hex;
};

TEST(ColumnStreamWrite, ProducesExactBytes)
{
    GridColumn everything;
    everything.fieldName = "FIELDA";
    everything.alignment = Alignment::Right;
    everything.titleAlignment = Alignment::Center;
    everything.titleCaption = "No";
    everything.width = 64;
    everything.expanded = true;
    everything.visible = false;

    GridColumn leftOnly;
    leftOnly.fieldName = "IMAGE";
    leftOnly.alignment = Alignment::Left;

    // The "everything" case shows the width 64 written in the one-byte form "02 40". An empty
    // column list writes only the header and the tail.
    const std::vector<WriteCase> cases = {
        {"no columns", {}, kHead + kTail},
        {"field only", {Field("TEXT")},
         kHead + "01" + kExpanded + "08" + kFieldName + "06 04 54455854" + kVisible + "09 00"
             + kTail},
        {"every item set, in fixed order", {everything},
         kHead + "01" + kAlignment + kRight + kExpanded + "09" + kFieldName + "06 06 4649454c4441"
             + kTitleAlignment + kCenter + kTitleCaption + "06 02 4e6f" + kWidth + "02 40"
             + kVisible + "08 00" + kTail},
        {"cell alignment alone", {leftOnly},
         kHead + "01" + kAlignment + kLeft + kExpanded + "08" + kFieldName + "06 05 494d414745"
             + kVisible + "09 00" + kTail},
        {"two columns in order", {Captioned("氏名"), Captioned("")},
         kHead + CaptionedColumn("12 02000000 0f6c0d54") + CaptionedColumn("12 00000000")
             + kTail},
    };
    // The test compares hex renderings rather than raw arrays, so that a failing case prints both
    // streams as readable spaced bytes.
    for (const auto &c : cases)
        EXPECT_EQ(WriteColumns(c.columns).toHex(' '), Hex(c.hex).toHex(' ')) << c.name;
}

// Non-empty ASCII text takes the one-byte-length form up to 255 characters and the
// four-byte-length form from 256. Any other text, and the empty caption, goes to whichever of
// UTF-16 and UTF-8 is smaller. For example, "café" is 4 UTF-16 units (8 bytes) but 5 UTF-8 bytes,
// so it is written as UTF-8. "AB氏" is 6 against 5, so it is also UTF-8.
TEST(ColumnStreamWrite, ChoosesStringFormBySize)
{
    const struct {
        QString caption;
        std::string value;
    } cases[] = {
        {"Name", "06 04 4e616d65"},
        {"", "12 00000000"},
        {"氏名", "12 02000000 0f6c0d54"},
        {"café", "14 05000000 636166c3a9"},
        // Equal sizes (4 bytes each way) keep UTF-16.
        {"A氏", "12 02000000 4100 0f6c"},
        {"AB氏", "14 05000000 4142e6b08f"},
        // The length counts UTF-16 code units, not characters.
        {"😀", "12 02000000 3dd8 00de"},
        {QString(255, 'x'), "06 ff" + Repeat("78", 255)},
        {QString(256, 'x'), "0c 00010000" + Repeat("78", 256)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WriteColumns({Captioned(c.caption)}).toHex(' '),
                  Hex(kHead + CaptionedColumn(c.value) + kTail).toHex(' '))
            << c.caption.toStdString();
}

// The writer picks the smallest signed little-endian form that holds the value: one byte for
// -128..127, two bytes for -32768..32767, and four bytes otherwise. For example, 128 becomes "03
// 8000" (0x0080), and -129 becomes "03 7fff" (0xff7f).
TEST(ColumnStreamWrite, UsesSmallestIntegerForm)
{
    const struct {
        int width;
        std::string value;
    } cases[] = {
        {0, "02 00"},          {64, "02 40"},           {127, "02 7f"},
        {-1, "02 ff"},         {-128, "02 80"},         {128, "03 8000"},
        {200, "03 c800"},      {-129, "03 7fff"},       {32767, "03 ff7f"},
        {-32768, "03 0080"},   {32768, "04 00800000"},  {-32769, "04 ff7fffff"},
        {40000, "04 409c0000"}, {INT_MAX, "04 ffffff7f"}, {INT_MIN, "04 00000080"},
    };
    for (const auto &c : cases) {
        const GridColumn col = Field("F", c.width);
        const std::string expected = kHead + "01" + kExpanded + "08" + kFieldName + "06 01 46"
                                     + kWidth + c.value + kVisible + "09 00" + kTail;
        EXPECT_EQ(WriteColumns({col}).toHex(' '), Hex(expected).toHex(' ')) << c.width;
    }
}

// Builds the expected entries from the same columns: a one-byte length and then the Latin-1 bytes.
// This works because every default name is ASCII and shorter than 256 characters.
TEST(ColumnStreamWrite, DefaultColumnsOfANewTable)
{
    std::string expected = kHead;
    for (const GridColumn &c : DefaultColumns()) {
        const QByteArray name = c.fieldName.toLatin1();
        expected += "01" + kExpanded + "08" + kFieldName + "06"
                    + QByteArray(1, char(name.size())).toHex().toStdString()
                    + name.toHex().toStdString() + kVisible + "09 00";
    }
    expected += kTail;
    EXPECT_EQ(DefaultColumns().size(), 17u);
    EXPECT_EQ(WriteColumns(DefaultColumns()).toHex(' '), Hex(expected).toHex(' '));
}

TEST(ColumnStreamRead, AcceptsEveryStringForm)
{
    const struct {
        std::string value;
        QString caption;
    } cases[] = {
        {"06 03 616263", "abc"},
        {"0c 03000000 616263", "abc"},
        {"12 02000000 0f6c0d54", "氏名"},
        {"14 06000000 e6b08fe5908d", "氏名"},
        {"14 00000000", ""},
        {"12 00000000", ""},
    };
    for (const auto &c : cases) {
        const GridColumns cols = ReadColumns(Hex(kHead + CaptionedColumn(c.value) + kTail));
        ASSERT_EQ(cols.size(), 1u) << c.value;
        EXPECT_EQ(cols[0], Captioned(c.caption)) << c.value;
        EXPECT_TRUE(cols[0].titleCaption.has_value());
    }
}

// The eight-byte form is accepted when its value fits in an int, down to INT_MIN. The writer never
// produces it. These entries carry no Expanded or Visible, so only Width is under test.
TEST(ColumnStreamRead, AcceptsEveryIntegerForm)
{
    const struct {
        std::string value;
        int width;
    } cases[] = {
        {"02 ff", -1},
        {"03 c800", 200},
        {"04 409c0000", 40000},
        {"13 4000000000000000", 64},
        {"13 00000080ffffffff", INT_MIN},
    };
    for (const auto &c : cases) {
        const std::string file = kHead + "01" + kFieldName + "06 01 46" + kWidth + c.value
                                 + "00" + kTail;
        const GridColumns cols = ReadColumns(Hex(file));
        ASSERT_EQ(cols.size(), 1u);
        EXPECT_EQ(cols[0].width, c.width) << c.value;
    }
}

TEST(ColumnStreamRead, AbsentItemsStayUnset)
{
    // Only a field name: the booleans take their defaults.
    const GridColumns cols = ReadColumns(Hex(kHead + "01" + kFieldName + "06 01 46 00" + kTail));
    // Field("F") holds default booleans and unset optionals, so equality shows that the reader
    // filled nothing beyond the field name.
    EXPECT_EQ(cols, GridColumns{Field("F")});
}

// Property and value bytes of things this system never sets.
const struct {
    // Each entry is a property name followed by one complete value. Between them they cover every
    // value type the reader must step over, including sets, binary data and nested lists and
    // collections.
    const char *name;
    std::string property;
} kUnknownProperties[] = {
    {"Color identifier", "05436f6c6f72 07 08636c57696e646f77"},
    {"Font.Charset integer", "0c466f6e742e43686172736574 03 8000"},
    {"PickList.Strings list",
     "105069636b4c6973742e537472696e6773 01 06 0161 12 01000000 0f6c 00"},
    {"ReadOnly boolean", "08526561644f6e6c79 09"},
    {"false", "0158 08"},
    {"null", "0158 00"},
    {"nil", "0158 0d"},
    {"int8", "0158 02 ff"},
    {"int32", "0158 04 01020304"},
    {"int64", "0158 13 0102030405060708"},
    {"extended", "0158 05 00112233445566778899"},
    {"single", "0158 0f 00112233"},
    {"currency", "0158 10 0011223344556677"},
    {"date", "0158 11 0011223344556677"},
    {"double", "0158 15 0011223344556677"},
    {"long string", "0158 0c 02000000 0000"},
    {"utf-8 string", "0158 14 02000000 0000"},
    {"binary with zero bytes", "0158 0a 03000000 000100"},
    {"empty binary", "0158 0a 00000000"},
    {"set", "0158 0b 0466734231 0466734932 00"},
    {"empty set", "0158 0b 00"},
    {"empty list", "0158 01 00"},
    {"nested lists", "0158 01 01 02 05 00 01 00 00"},
    {"collection of items", "0158 0e 01 0159 02 01 0158 01 00 00 01 00 00"},
    {"empty collection", "0158 0e 00"},
};

// Each foreign property is placed once before and once after the known ones. Skipping must
// therefore resume correctly both at a following property and at the entry's closing 00.
TEST(ColumnStreamRead, SkipsUnknownColumnProperties)
{
    const std::string known = kFieldName + "06 01 46" + kTitleCaption + "06 01 41" + kVisible
                              + "09";
    const auto file = [&](const std::string &before, const std::string &after) {
        return Hex(kHead + "01" + kExpanded + "08" + before + known + after + "00" + kTail);
    };
    const GridColumns expected{Captioned("A")};
    // This baseline without extras must pass first, so that later failures point at the skipping
    // of one property.
    ASSERT_EQ(ReadColumns(file("", "")), expected);
    for (const auto &u : kUnknownProperties) {
        EXPECT_EQ(ReadColumns(file(u.property, "")), expected) << u.name;
        EXPECT_EQ(ReadColumns(file("", u.property)), expected) << u.name << " at the end";
    }
}

// Wrapper-level Tag properties before or after Columns, and child components after the wrapper's
// properties, are skipped. The last case shows that a Columns collection inside a child is
// ignored: only "A" is returned, never "B".
TEST(ColumnStreamRead, SkipsWrapperPropertiesAndChildren)
{
    const std::string header = "54504630 0f54436f6c756d6e7357726170706572 00";
    const auto columnsWith = [](const std::string &caption) {
        return "07436f6c756d6e73 0e" + CaptionedColumn(caption) + "00";
    };
    const std::string columns = columnsWith("06 01 41");
    const std::string tag = "03546167 02 05";
    const std::string child = "0754427574746f6e 0462746e31 03546167 02 01 00 00";
    const struct {
        const char *name;
        std::string file;
    } cases[] = {
        {"property before", header + tag + columns + "00 00"},
        {"property after", header + columns + tag + "00 00"},
        {"child component", header + columns + "00" + child + "00"},
        {"Columns in a child is not ours",
         header + columns + "00 02 5458 00 " + columnsWith("06 01 42") + "00 00 00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadColumns(Hex(c.file)), GridColumns{Captioned("A")}) << c.name;

    // A wrapper without a Columns property yields an empty list rather than an error.
    EXPECT_TRUE(ReadColumns(Hex(header + "00 00")).empty());
}

// The cases reach the hard edges: a negative four-byte width, text of 300 wide characters and
// 70000 characters, an empty field name, INT_MIN and INT_MAX widths. The lone surrogate must also
// come back unchanged, which rules out any string form that would replace it.
TEST(ColumnStream, RoundTrips)
{
    GridColumn full;
    full.fieldName = "FIELDB";
    full.titleCaption = "受付日";
    full.titleAlignment = Alignment::Right;
    full.alignment = Alignment::Center;
    full.width = -40000;
    full.expanded = true;
    full.visible = false;

    const QChar loneSurrogate(0xD800);
    const std::vector<GridColumns> cases = {
        {},
        DefaultColumns(),
        {full, Captioned(""), Captioned("😀 emoji"), Captioned("naïve")},
        {Captioned(QString(300, QChar(0x3042))), Captioned(QString(300, 'a')),
         Captioned(QString(70000, 'z'))},
        {Captioned(QStringLiteral("ab") + loneSurrogate + QStringLiteral("cdefgh"))},
        {Field("氏名", INT_MIN), Field("", INT_MAX)},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ReadColumns(WriteColumns(cases[i])), cases[i]) << "case " << i;
}

// A file that passes through every reading path, so that cutting it short
// exercises each of them.
QByteArray KitchenSink()
{
    // The first entry combines every known property, each foreign property, a UTF-16 field name, a
    // UTF-8 caption and a four-byte width. A second entry uses the four-byte-length string form,
    // and the wrapper adds a Tag before Columns and a child after it.
    std::string entry = "01" + kAlignment + kCenter + kExpanded + "09";
    for (const auto &u : kUnknownProperties)
        entry += u.property;
    entry += kFieldName + "12 02000000 0f6c0d54" + kTitleAlignment + kLeft + kTitleCaption
             + "14 02000000 6162" + kWidth + "04 409c0000" + kVisible + "08 00";
    const std::string child = "0754427574746f6e 00 03546167 02 01 00 00";
    return Hex("54504630 0f54436f6c756d6e7357726170706572 00 03546167 02 05"
               "07436f6c756d6e73 0e"
               + entry + CaptionedColumn("0c 01000000 41") + "00 00" + child + "00");
}

TEST(ColumnStreamDamaged, EveryTruncationIsRejected)
{
    const QByteArray file = KitchenSink();
    // The whole file must read as two columns, so each failure below comes only from cutting it
    // short.
    ASSERT_EQ(ReadColumns(file).size(), 2u);
    // Every prefix, down to the empty one, must throw rather than return a partial column list.
    for (qsizetype n = 0; n < file.size(); ++n)
        EXPECT_THROW(ReadColumns(file.left(n)), ColumnStreamError) << "prefix " << n;
}

TEST(ColumnStreamDamaged, BadFilesAreRejected)
{
    // inEntry places the given property after a valid field name, so only that property makes the
    // file bad.
    const std::string entryStart = "01" + kFieldName + "06 01 46";
    const auto inEntry = [&](const std::string &property) {
        return kHead + entryStart + property + "00" + kTail;
    };
    const struct {
        const char *name;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"bad signature", "54504631 0f54436f6c756d6e7357726170706572 00 00 00"},
        {"text file", "6f626a65637420436f6c756d6e73"},
        {"wide string past the end", inEntry(kTitleCaption + "12 ffffff7f 4100")},
        {"wide string huge count", inEntry(kTitleCaption + "12 00000040 4100")},
        {"long string past the end", inEntry(kTitleCaption + "0c 05000000 41")},
        {"short string past the end", inEntry(kTitleCaption + "06 09 41")},
        {"negative utf-8 length", inEntry(kTitleCaption + "14 ffffffff")},
        {"negative wide length", inEntry(kTitleCaption + "12 feffffff")},
        {"negative binary length", inEntry("0158 0a 00000080")},
        {"unknown value type", inEntry("0158 16")},
        {"type byte 0xff", inEntry("0158 ff")},
        {"absurd list nesting", inEntry("0158" + Repeat("01", 100000))},
        {"absurd collection nesting", inEntry("0158" + Repeat("0e 01 0158", 10000))},
        {"absurd child nesting",
         "54504630 0141 00 00" + Repeat("0141 00 00", 10000) + Repeat("00", 10001)},
        {"data after the end", kHead + kTail + "00"},
        {"Columns not a collection", "54504630 00 00 07436f6c756d6e73 01 00 00 00"},
        {"entry without list marker", kHead + "02" + kFieldName + "06 01 46 00" + kTail},
        {"Width as a string", inEntry(kWidth + "06 01 41")},
        {"Width beyond int", inEntry(kWidth + "13 0000008000000000")},
        {"Visible as an integer", inEntry(kVisible + "02 01")},
        {"FieldName as identifier", kHead + "01" + kFieldName + "07 01 46 00" + kTail},
        {"Alignment as a string", inEntry(kAlignment + "06 08746143656e746572")},
        {"unknown alignment", inEntry(kTitleAlignment + "07 09 74614a7573746966 79")},
        {"collection item without marker", inEntry("0158 0e 05 00")},
    };
    // try/catch is used instead of EXPECT_THROW so that the message can also be checked to be
    // non-empty. Any other exception type escapes and fails the test.
    for (const auto &c : cases) {
        try {
            ReadColumns(Hex(c.file));
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ColumnStreamError &e) {
            EXPECT_NE(std::string(e.what()), "") << c.name;
        }
    }
}

TEST(ColumnStreamDamaged, MessageSaysWhatIsWrong)
{
    try {
        // A header that is not a column stream must produce a message that names the signature.
        ReadColumns(QByteArray("PK\x03\x04", 4));
        FAIL();
    } catch (const ColumnStreamError &e) {
        EXPECT_NE(std::string(e.what()).find("signature"), std::string::npos) << e.what();
    }
}

} // namespace
