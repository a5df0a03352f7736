/*
 * Checks the text layer against fixed expectations: conversion between strings and Windows code
 * page bytes through fromAnsi and toAnsi, the StringList line container and its file loading and
 * saving, choosing an encoding for text files both whole and piece by piece, and counting
 * characters the way the database does. The codec tests come first because StringList, TextDecoder
 * and the file readers are checked against fromAnsi and toAnsi output. Each file test works in its
 * own temporary directory. The character count test opens a temporary database and compares each
 * count with the database's own answer.
 */
#include "platform/Files.h"
#include "platform/text/AnsiCodec.h"
#include "platform/text/Characters.h"
#include "platform/text/StringList.h"
#include "platform/text/TextDecoder.h"
#include "support/TestDatabase.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using platform::fromAnsi;
using platform::toAnsi;

// Uses EXPECT rather than ASSERT so that a failed open is recorded and the caller still gets a
// value to compare.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Truncate matters because a path may be rewritten with shorter content, and leftover bytes would
// change what is read back. An ASSERT inside this void helper only leaves the helper, so the
// calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Copies the lines out through Count and Strings so that whole lists can be compared with
// EXPECT_EQ.
QStringList linesOf(const platform::StringList& list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.Strings(i);
    return out;
}

// ---- CP932 ----

TEST(AnsiCodec, KnownByteSequences)
{
    // Each case is checked both ways: the text must encode to exactly these bytes, and these bytes
    // must decode back to the text.
    const struct {
        const char16_t* text;
        QByteArray bytes;
    } cases[] = {
        {u"あ", QByteArray("\x82\xA0")},
        {u"～", QByteArray("\x81\x60")},     // U+FF5E, the Windows reading of 0x8160
        {u"①", QByteArray("\x87\x40")},
        {u"髙", QByteArray("\xFB\xFC")},
        {u"ー", QByteArray("\x81\x5B")},
        {u"－", QByteArray("\x81\x7C")},
        {u"￥", QByteArray("\x81\x8F")},
        {u"ｱﾞ", QByteArray("\xB1\xDE")},
        {u"A\\~", QByteArray("A\\~")},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // Hex with separating spaces, so a mismatch prints readable byte pairs.
        EXPECT_EQ(toAnsi(text).toHex(' '), c.bytes.toHex(' ')) << text.toStdString();
        EXPECT_EQ(fromAnsi(c.bytes), text) << text.toStdString();
    }
}

// The samples include the empty string, CRLF and full-width spaces. Encoding and then decoding
// must return the input unchanged.
TEST(AnsiCodec, RoundTripKeepsJapaneseText)
{
    const char16_t* samples[] = {
        u"",
        u"plain ASCII 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        u"①②⑳ⅠⅩ㈱",
        u"髙橋 﨑 德",
        u"～ー－￥　",
        u"ｱｲｳｴｵｶﾞﾊﾟｰ｡｢｣､･",
        u"請求書①：髙橋様　～ｶﾅ混在～\r\n",
    };
    for (const char16_t* s : samples) {
        const QString text = QString::fromUtf16(s);
        EXPECT_EQ(fromAnsi(toAnsi(text)), text) << text.toStdString();
    }
}

// One '?' is written for each character the code page cannot hold. A surrogate pair counts as one
// character, and a lone or truncated surrogate also gets its own single mark.
TEST(AnsiCodec, UnencodableCharactersBecomeQuestionMarks)
{
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QString::fromUtf16(u"aéb"), "a?b"},
        {QString::fromUtf16(u"한글あ"), "??\x82\xA0"},
        {QString::fromUtf16(u"x😀y"), "x?y"},         // one mark per character, not per unit
        {QString(QChar(0xD800)) + u'z', "?z"},          // lone surrogate
        {u'z' + QString(QChar(0xDC00)), "z?"},
        {u'z' + QString(QChar(0xD800)), "z?"},          // truncated pair at the end
    };
    for (const auto& c : cases)
        EXPECT_EQ(toAnsi(c.text).toHex(' '), c.bytes.toHex(' ')) << c.text.toStdString();
}

// Each invalid byte, and a lead byte with no trail, decodes to one U+FFFD. Decoding then continues
// with the bytes after it.
TEST(AnsiCodec, InvalidBytesDecodeToReplacementAndContinue)
{
    const QChar bad(0xFFFD);
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {QByteArray("\x80" "A"), QString(bad) + u'A'},
        {QByteArray("A\x82"), u'A' + QString(bad)},              // lead byte cut off
        {QByteArray("\x80\x80\x82\xA0"), QString(bad) + bad + QString::fromUtf16(u"あ")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromAnsi(c.bytes), c.text) << c.bytes.toHex().toStdString();
        // A failure must not leave converter state behind for the next call.
        EXPECT_EQ(fromAnsi("\x82\xA0"), QString::fromUtf16(u"あ"));
    }
}

// Each repetition encodes to 8 bytes: 2 for 髙, 2 for ①, 1 for the half-width ｶ, 1 for a and 2 for
// ～. So 20000 repetitions give 160000 bytes.
TEST(AnsiCodec, LongTextRoundTrips)
{
    const QString text = QString::fromUtf16(u"髙①ｶa～").repeated(20000);
    const QByteArray bytes = toAnsi(text);
    EXPECT_EQ(bytes.size(), 20000 * 8);
    EXPECT_EQ(fromAnsi(bytes), text);
}

// ---- StringList ----

TEST(StringList, SetTextSplitsOnEveryLineEnd)
{
    // Every case starts from a list that already holds "stale", so SetText must replace the
    // contents, not append to them. A final line end adds no empty line, so "\r\n" alone gives one
    // empty line.
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\nb\r\rc", {"a", "", "b", "", "c"}},
        {"a\n\rb", {"a", "", "b"}},  // LF CR is two line ends
        {"\r\n", {""}},
        {"a\r\n\r\n", {"a", ""}},
        {" x \t", {" x \t"}},
    };
    for (const auto& c : cases) {
        platform::StringList list;
        list.Add("stale");
        list.SetText(QString::fromLatin1(c.text));
        EXPECT_EQ(linesOf(list), c.lines) << QByteArray(c.text).toHex().toStdString();
    }
}

// An empty list gives an empty string. Otherwise CRLF follows every line, the last one included,
// so a SetText of that output gives the same lines back.
TEST(StringList, TextEndsEveryLineWithCrLf)
{
    platform::StringList list;
    EXPECT_EQ(list.Text(), QString());
    list.Add("a");
    list.Add("");
    list.Add("b");
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\n\r\nb\r\n"));
    list.SetStrings(1, "mid");
    EXPECT_EQ(list.Text(), QStringLiteral("a\r\nmid\r\nb\r\n"));

    platform::StringList again;
    again.SetText(list.Text());
    EXPECT_EQ(linesOf(again), linesOf(list));

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// With one line, index 1 is past the end and index -1 is negative. Both throw, for reading and for
// writing.
TEST(StringList, IndexOutOfRangeThrows)
{
    platform::StringList list;
    list.Add("only");
    EXPECT_THROW(list.Strings(1), std::out_of_range);
    EXPECT_THROW(list.Strings(-1), std::out_of_range);
    EXPECT_THROW(list.SetStrings(1, "x"), std::out_of_range);
}

// The same three lines are written in each encoding, with mixed line ends. An empty file and a
// file holding only a UTF-8 mark both give no lines.
TEST(StringList, LoadFromFileDecodesByByteOrderMark)
{
    const QString a = QString::fromUtf16(u"あ～①");
    QByteArray le("\xFF\xFE");
    QByteArray be("\xFE\xFF");
    // The UTF-16 files are built by hand after their marks. Each code unit is split into bytes,
    // low byte first for le and high byte first for be, so 0x1234 becomes 34 12 and 12 34.
    for (char16_t u : QString(a + "\r\nb\nc").toStdU16String()) {
        le.append(char(u & 0xFF)).append(char(u >> 8));
        be.append(char(u >> 8)).append(char(u & 0xFF));
    }
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"utf8", QByteArray("\xEF\xBB\xBF") + a.toUtf8() + "\r\nb\nc", {a, "b", "c"}},
        {"utf16le", le, {a, "b", "c"}},
        {"utf16be", be, {a, "b", "c"}},
        {"cp932", toAnsi(a) + "\r\nb\rc\r\n", {a, "b", "c"}},
        {"cp932 kana", QByteArray("\xB6\xC5,\x81\x40"), {QString::fromUtf16(u"ｶﾅ,　")}},
        {"empty", QByteArray(), {}},
        {"utf8 mark only", QByteArray("\xEF\xBB\xBF"), {}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The same file name is reused for every case, and writeBytes truncates it each time.
    for (const auto& c : cases) {
        const QString path = dir.filePath("in.csv");
        writeBytes(path, c.bytes);
        platform::StringList list;
        list.LoadFromFile(path);
        EXPECT_EQ(linesOf(list), c.lines) << c.name;
    }
}

// Windows-31J is read by a table made from iconv's own answers: every
// character decodes as iconv decodes it, and every byte or pair iconv
// refuses is refused.
TEST(TextFiles, Windows31JReadsAsIconvReadsIt)
{
    // A byte sequence counts as accepted when it decodes to exactly one character that is not
    // U+FFFD.
    const auto valid = [](const QByteArray &bytes) {
        const QString c = fromAnsi(bytes);
        return c.size() == 1 && c != QChar(0xFFFD);
    };
    QByteArray all;
    QByteArrayList refused;
    // A byte is a lead byte when it followed by 'A' decodes to a single character, meaning the 'A'
    // was taken as its trail. A byte that is neither valid alone nor a lead is refused together
    // with that 'A'. Every trail value is then tried after each lead byte.
    for (int b = 0; b < 256; ++b) {
        const QByteArray byte(1, char(b));
        const bool lead = valid(byte + "A");
        if (valid(byte))
            all += byte;
        else if (!lead)
            refused << byte + "A";
        for (int t = 0; lead && t < 256; ++t) {
            const QByteArray pair = byte + char(t);
            if (valid(pair))
                all += pair;
            else
                refused << pair;
        }
    }
    // One decoder fed every accepted sequence at once must take in all the bytes, must not fail,
    // and must produce the same text as fromAnsi.
    platform::TextDecoder decoder(platform::TextEncoding::Ansi);
    QString read;
    EXPECT_EQ(decoder.decode(all, read), all.size());
    EXPECT_FALSE(decoder.failed());
    EXPECT_TRUE(read == fromAnsi(all)) << read.size() << " characters";
    EXPECT_GT(read.size(), 7000);
    EXPECT_FALSE(refused.isEmpty());
    for (const QByteArray &bytes : refused) {
        // A fresh decoder for each refused sequence, so that one failure cannot carry over into
        // the next.
        platform::TextDecoder one(platform::TextEncoding::Ansi);
        QString out;
        one.decode(bytes, out);
        EXPECT_TRUE(one.failed()) << bytes.toHex().toStdString();
    }
}

// Text files from elsewhere: a mark decides; without one, UTF-8 when the
// bytes are UTF-8 and hold more than ASCII, else Windows-31J; bytes valid
// in neither are refused with their line. The whole-file decoding and the
// reading in pieces agree, also where the deciding byte lies far in.
TEST(TextFiles, EncodingIsTheMarksOrUtf8BeyondAsciiOrWindows31J)
{
    using platform::TextEncoding;
    // The sample holds CRLF, quotes and half-width kana. The 100 KiB ASCII line pushes the byte
    // that decides the encoding well past the start of the file.
    const QString text = QString::fromUtf16(u"拾得物 ～①\r\n2行目,\"ｶﾅ\"");
    const QByteArray ascii = QByteArray(100 * 1024, 'a') + "\r\n";
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;      // empty: refused
        int badLine;
        TextEncoding encoding;
    } cases[] = {
        {"utf8", text.toUtf8(), text, 0, TextEncoding::Utf8},
        {"utf8 mark", "\xEF\xBB\xBF" + text.toUtf8(), text, 0, TextEncoding::Utf8},
        {"cp932", toAnsi(text), text, 0, TextEncoding::Ansi},
        {"ascii", "a,b\r\n", "a,b\r\n", 0, TextEncoding::Ansi},
        {"cp932 far in", ascii + toAnsi(text), QString::fromLatin1(ascii) + text, 0, TextEncoding::Ansi},
        {"a pair cut by a piece", QByteArray(platform::TextFileReader::kPieceBytes - 1, 'a') + toAnsi(text),
         QString(platform::TextFileReader::kPieceBytes - 1, 'a') + text, 0, TextEncoding::Ansi},
        {"utf-8 cut by a piece", QByteArray(platform::TextFileReader::kPieceBytes - 1, 'a') + text.toUtf8(),
         QString(platform::TextFileReader::kPieceBytes - 1, 'a') + text, 0, TextEncoding::Utf8},
        {"utf8 far in", ascii + text.toUtf8(), QString::fromLatin1(ascii) + text, 0, TextEncoding::Utf8},
        // UTF-8 first, bytes that are not UTF-8 later: Windows-31J from the start.
        {"cp932 after utf8-like", QByteArray("\xC3\xA9\r\n") + ascii + toAnsi(text),
         QString::fromUtf16(u"ﾃｩ\r\n") + QString::fromLatin1(ascii) + text, 0, TextEncoding::Ansi},
        {"neither", "ok\r\nline 2\nbad \x81\x20 here\r\n", {}, 3, TextEncoding::Ansi},
        {"cut at the end", ascii + "\x82", {}, 2, TextEncoding::Ansi},
        {"mark, then not utf8", "\xEF\xBB\xBFok\r\n\x82\xA0", {}, 2, TextEncoding::Utf8},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text.isEmpty()) {
            try {
                platform::DecodeTextFile(c.bytes);
                ADD_FAILURE() << "not refused";
            } catch (const platform::UndecodableText& e) {
                EXPECT_EQ(e.line(), c.badLine);
            }
        } else {
            EXPECT_TRUE(platform::DecodeTextFile(c.bytes) == c.text);
        }
        const QString path = dir.filePath("in.txt");
        writeBytes(path, c.bytes);
        std::optional<TextEncoding> encoding;
        QString read;
        // The file is read in pieces, at most twice. The first pass works out the encoding itself.
        // If the reader then asks to restart as Windows-31J, because bytes that looked like UTF-8
        // turned out not to be, a second reader is opened with that encoding forced.
        for (int attempt = 0; attempt < 2; ++attempt) {
            platform::TextFileReader reader(path, encoding);
            read.clear();
            QString piece;
            while (reader.read(piece)) {
                // No piece may hold more than kPieceBytes characters.
                EXPECT_LE(piece.size(), platform::TextFileReader::kPieceBytes);
                read += piece;
            }
            if (reader.restartAsAnsi()) {
                encoding = TextEncoding::Ansi;
                continue;
            }
            // The reader reports failure exactly for the cases that whole-file decoding refuses.
            // The encoding is compared only when reading succeeded.
            EXPECT_EQ(reader.failed(), c.text.isEmpty());
            if (!c.text.isEmpty()) {
                EXPECT_TRUE(read == c.text) << read.size() << " characters read";
                EXPECT_EQ(reader.encoding(), c.encoding);
            }
            break;
        }
    }
}

TEST(StringList, SaveToFileWritesCp932WithCrLfAndNoMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.csv");
    // Writes a 200-byte file first, so the test also shows that saving replaces the old content
    // completely instead of overwriting only its start.
    writeBytes(path, QByteArray(200, 'x'));  // longer old file: nothing of it may remain

    platform::StringList list;
    list.Add(QString::fromUtf16(u"あ"));
    list.Add(QString::fromUtf16(u"A～"));
    list.Add("");
    list.Add(QString::fromUtf16(u"ｶﾅ①"));
    list.SaveToFile(path);

    EXPECT_EQ(readBytes(path).toHex(' '),
              QByteArray("\x82\xA0\r\nA\x81\x60\r\n\r\n\xB6\xC5\x87\x40\r\n").toHex(' '));
    // Only the saved file is left in the folder, with no hidden or temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});

    platform::StringList back;
    back.LoadFromFile(path);
    EXPECT_EQ(linesOf(back), linesOf(list));
}

TEST(StringList, FileFailuresThrowFileErrorNamingThePath)
{
    QTemporaryDir dir;
    const QString missingFile = dir.filePath("none.csv");
    const QString missingFolder = dir.filePath("gone/out.csv");

    platform::StringList list;
    list.Add("kept");
    // A failed load must throw FileError with the path in its message and must leave the list's
    // one existing line in place.
    try {
        list.LoadFromFile(missingFile);
        FAIL() << "no exception";
    } catch (const platform::FileError& e) {
        EXPECT_NE(std::string(e.what()).find(missingFile.toStdString()), std::string::npos) << e.what();
    }
    EXPECT_EQ(list.Count(), 1);  // a failed load keeps the lines

    // Saving into a folder that does not exist throws, creates neither the folder nor any other
    // entry, and leaves the temporary directory empty.
    EXPECT_THROW(list.SaveToFile(missingFolder), platform::FileError);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("gone")));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// ---- characters ----

// Counted as the database counts what it is sent: the same figure as its
// CHAR_LENGTH of the bound text.
TEST(Characters, CountedAsTheDatabaseCountsThem)
{
    // A surrogate pair counts as 1 and a combining mark counts separately. Each lone surrogate
    // counts as 1, so a lone high surrogate followed by a valid pair gives 2.
    const struct { QString text; qsizetype count; } cases[] = {
        {"", 0},
        {"abc", 3},
        {QStringLiteral("拾得物　ｶﾅ"), 6},
        {QString::fromUcs4(U"\U00020BB7"), 1},                  // a surrogate pair
        {QString::fromUcs4(U"a\U00020BB7\U0001F600b"), 4},
        {QString::fromUcs4(U"\u304B\u3099"), 2},                // a combining mark counts alone
        {QString::fromUcs4(U"e\u0301"), 2},
        {QString(QChar(0xD842)), 1},                            // lone surrogates, each a '?'
        {QString(QChar(0xDFB7)) + "x", 2},
        {QString(QChar(0xDFB7)) + QChar(0xD842), 2},            // the wrong way round: two
        {QString(QChar(0xD842)) + QChar(0xD842) + QChar(0xDFB7), 2},
    };
    // A fresh temporary database for this test. Its connection parameters are copied into a new
    // Connection.
    testsupport::TempDatabase db;
    platform::Connection connection;
    connection.params() = db.params();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(platform::CharacterCount(c.text), c.count);
        // Binds the text as its only parameter. RDB$DATABASE has exactly one row, so the query
        // gives a single count to compare with CharacterCount.
        platform::RowCursor row(connection,
                                "SELECT CHAR_LENGTH(CAST(? AS VARCHAR(20) CHARACTER SET UTF8)) FROM RDB$DATABASE",
                                {c.text});
        ASSERT_TRUE(row.next());
        EXPECT_EQ(row.text(0).toLongLong(), c.count);
    }
}

} // namespace

