// Picture and text pages: fitting, files known by their content, damaged and
// over-large pictures, text file encodings and the typing limit.
#include "RecordFixture.h"

#include "platform/text/AnsiCodec.h"
#include "records/PictureFile.h"

#include <QImageWriter>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>

using recordtest::RecordFixture;

namespace {

// The fit keeps proportions inside 592 by 400 and truncates toward zero. 1000x300 scales by
// 592/1000 to 592x177.6, giving 177. 800x1200 scales by 400/1200 to 266.7x400, giving 266. 300x300
// is not enlarged. 10000x1 would shrink to 0.0592 high and is kept at 1.
TEST(PictureFit, ScalesDownKeepingProportionsAndTruncates)
{
    const struct { QSize source, fitted; } cases[] = {
        {{1184, 800}, {592, 400}}, {{1000, 300}, {592, 177}}, {{593, 400}, {592, 399}},
        {{800, 1200}, {266, 400}}, {{300, 300}, {300, 300}},  {{592, 400}, {592, 400}},
        {{300, 401}, {299, 400}},  {{10000, 1}, {592, 1}}, // a sliver keeps one pixel
    };
    // The source size is streamed into the failure, so a wrong case can be told apart from the
    // others.
    for (const auto &c : cases)
        EXPECT_EQ(records::FittedPictureSize(c.source), c.fitted) << c.source.width() << "x" << c.source.height();
}

// Standard CRC-32 over the reflected polynomial 0xEDB88320, as PNG chunk trailers need. Without a
// matching CRC a PNG reader would reject the header before ever seeing the declared size.
quint32 crc32(const QByteArray &data)
{
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : data) {
        c ^= static_cast<uchar>(byte);
        // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in without a branch. For c = 1: (1 >> 1) ^ 0xEDB88320 = 0xEDB88320.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    // The register starts as all ones and is inverted at the end, as the CRC-32 definition
    // requires.
    return ~c;
}

template <typename T>
QByteArray bigEndian(T v)
{
    // The buffer is sized to the value's own width (4 bytes for quint32, 2 for quint16), and
    // qToBigEndian fills it in place.
    QByteArray b(sizeof v, '\0');
    qToBigEndian(v, b.data());
    return b;
}
template <typename T>
QByteArray littleEndian(T v)
{
    // Same as bigEndian, but least significant byte first, as BMP header fields are laid out.
    QByteArray b(sizeof v, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Headers that declare a picture of this size, and hardly any pixels.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // IHDR's length field is 13: width 4, height 4 and five one-byte fields. The CRC covers the
    // chunk type and data but not the length.
    const QByteArray ihdr = QByteArray("IHDR") + bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    // qCompress puts a 4-byte length before the zlib stream, and mid(4) drops it. The pixel data
    // is only 64 zero bytes, far fewer than the declared size needs.
    const QByteArray idat = QByteArray("IDAT") + qCompress(QByteArray(64, '\0')).mid(4);
    // Each chunk's length counts its data only, hence idat.size() - 4 for the "IDAT" type bytes.
    // IEND has zero length, and its CRC covers only its type.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + bigEndian<quint32>(13) + ihdr + bigEndian(crc32(ihdr))
           + bigEndian<quint32>(idat.size() - 4) + idat + bigEndian(crc32(idat)) + bigEndian<quint32>(0)
           + QByteArray("IEND") + bigEndian(crc32("IEND"));
}
// A small JPEG whose frame header claims this size.
QByteArray jpegClaiming(quint16 width, quint16 height)
{
    // A real 16x16 JPEG is encoded first, so everything but the frame size is valid.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    // Finds the baseline start-of-frame marker. If the encoder wrote none, an empty array is
    // returned, which the loader then refuses as not a picture.
    const int sof = bytes.indexOf("\xFF\xC0");
    if (sof < 0)
        return {};
    // After the 2-byte marker come a 2-byte length and a 1-byte precision, so height sits at
    // offset 5 and width at offset 7, both big-endian.
    qToBigEndian(height, bytes.data() + sof + 5);
    qToBigEndian(width, bytes.data() + sof + 7);
    return bytes;
}
QByteArray bmpHeader(qint32 width, qint32 height)
{
    // Pixels start at 54, after the 14-byte file header and the 40-byte info header. The file size
    // claims 54 + 16 bytes, and only 16 pixel bytes follow, whatever the declared width and
    // height.
    return QByteArray("BM") + littleEndian<quint32>(54 + 16) + littleEndian<quint32>(0) + littleEndian<quint32>(54)
           + littleEndian<quint32>(40) + littleEndian(width) + littleEndian(height) + littleEndian<quint16>(1)
           + littleEndian<quint16>(24) + littleEndian<quint32>(0) + littleEndian<quint32>(0) + littleEndian<qint32>(2835)
           + littleEndian<qint32>(2835) + littleEndian<quint32>(0) + littleEndian<quint32>(0) + QByteArray(16, '\x7f');
}

// A picture with something in every pixel, as a photo has.
QImage photoLike(QSize size)
{
    // Every pixel differs from its neighbours, so compression cannot shrink the pixel data to a
    // stub, and a cut lands inside it.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    return image;
}
// Its file, cut short as an interrupted copy leaves it.
QByteArray cutShort(QSize size, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photoLike(size).save(&buffer, format);
    // Two thirds of the encoded bytes are kept. Headers stay readable and the size is within
    // bounds, but the pixel data stops early.
    return bytes.left(bytes.size() * 2 / 3);
}

// Each test starts on the detail screen for the first LEDGER row, and picture and text changes go
// into its cached row.
class PictureAndText : public RecordFixture {
protected:
    // A failed visibility check ends SetUp here, so no test body runs on a screen that never
    // opened.
    void SetUp() override
    {
        RecordFixture::SetUp();
        createLedger("LEDGER", recordtest::SampleRows());
        openTable("LEDGER");
        testsupport::Click(screen()->btnDetailRecord);
        ASSERT_TRUE(detail()->isVisible());
    }
    // Fields 15 and 16 of the cached row hold the picture bytes and the text, just past the 15
    // items the filter offers.
    static QByteArray picture() { return cache()->Fields(15).AsBytes(); }
    static QString text() { return cache()->Fields(16).AsString(); }
    // Page 1 is shown, and then the edit and load boxes are ticked in that order, before any text
    // file can be loaded.
    void startFileEntry()
    {
        showPage(1);
        testsupport::Click(detail()->ChbExplEditing);
        testsupport::Click(detail()->ChbExplLoadEditing);
    }
    void loadText(const QString &path)
    {
        // The path is queued before the click, because the file dialog that the click opens takes
        // its answer from that queue.
        answerFile(path);
        testsupport::Click(detail()->btnExplLoadEditing);
    }
};

TEST_F(PictureAndText, PicturesAreKnownByContentFittedAndStoredAsBitmaps)
{
    testsupport::Click(detail()->ChbImageEditing);
    const QString notAPicture = QStringLiteral("BMP・JPEG・PNG形式の画像ファイルではありません。");
    const QString kCut = QStringLiteral("画像データが途中で切れているか壊れている為、読み込めません。");
    // This PNG is used whole under a .bmp name, and cut to 60 bytes for cut.png.
    const QByteArray png = encoded(QSize(400, 100), "PNG");
    const struct {
        QString name;
        QByteArray content; // empty: written by writeImage from the size and format below
        QSize size;
        const char *format;
        QSize stored;       // empty: refused
        QString reason;
    } cases[] = {
        {"big.bmp", {}, {1184, 800}, "BMP", {592, 400}, {}},
        {"wide.JPG", {}, {1000, 300}, "JPEG", {592, 177}, {}},
        {"odd.Jpg", {}, {593, 400}, "JPEG", {592, 399}, {}},
        {"tall.jpeg", {}, {800, 1200}, "JPEG", {266, 400}, {}},
        {"small.PNG", {}, {300, 300}, "PNG", {300, 300}, {}},
        {"png-named.bmp", png, {}, nullptr, {400, 100}, {}},
        {"jpeg-without-extension", encoded(QSize(50, 40), "JPEG"), {}, nullptr, {50, 40}, {}},
        {"anim.png", QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,"
                                "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;", 43),
         {}, nullptr, {}, notAPicture},
        {"notes.bmp", "これは画像ではありません", {}, nullptr, {}, notAPicture},
        {"empty.png", QByteArray(), {}, nullptr, {}, notAPicture},
        {"cut.png", png.left(60), {}, nullptr, {}, QStringLiteral("画像データが壊れている為、読み込めません")},
        // Decoders pad data that ends early and only warn: refused all the same.
        {"cut.jpg", cutShort({400, 300}, "JPEG"), {}, nullptr, {}, kCut},
        {"cut.bmp", cutShort({400, 300}, "BMP"), {}, nullptr, {}, kCut},
        {"cut-photo.png", cutShort({400, 300}, "PNG"), {}, nullptr, {}, QStringLiteral("画像データが壊れている為、読み込めません")},
        {"huge.png", pngHeader(20000, 20000), {}, nullptr, {},
         QStringLiteral("画像が大き過ぎる為、読み込めません（幅 20000 × 高さ 20000 ピクセル）。")},
        {"huge.jpg", jpegClaiming(20000, 20000), {}, nullptr, {},
         QStringLiteral("画像が大き過ぎる為、読み込めません（幅 20000 × 高さ 20000 ピクセル）。")},
        // Within the bound, and decoded at an eighth of its size: its data ends
        // long before its 64 million pixels.
        {"large.jpg", jpegClaiming(8000, 8000), {}, nullptr, {}, kCut},
        {"huge.bmp", bmpHeader(20000, 20000), {}, nullptr, {},
         QStringLiteral("画像が大き過ぎる為、読み込めません（幅 20000 × 高さ 20000 ピクセル）。")},
        // Sizes whose byte count does not fit in 64 bits, and a top-down
        // height whose magnitude does not fit in 32.
        {"vast.bmp", bmpHeader(INT_MAX, INT_MAX), {}, nullptr, {},
         QStringLiteral("画像が大き過ぎる為、読み込めません（幅 2147483647 × 高さ 2147483647 ピクセル）。")},
        {"vast.png", pngHeader(INT_MAX, INT_MAX), {}, nullptr, {},
         QStringLiteral("画像が大き過ぎる為、読み込めません（幅 2147483647 × 高さ 2147483647 ピクセル）。")},
        {"upside-down.bmp", bmpHeader(100, INT_MIN), {}, nullptr, {}, QStringLiteral("画像データが壊れている為、読み込めません")},
    };
    // Each case is loaded through the file dialog. An accepted picture must replace the stored
    // one; a refused one must leave picture and flag exactly as they were.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Cases with a format are encoded from their size; the rest are written byte for byte, so
        // the file name's extension never decides the format.
        const QString path = c.format ? writeImage(c.name, c.size, c.format) : writeBytes(c.name, c.content);
        const QByteArray before = picture();
        const int flagBefore = platform::Tag(detail()->ChbImageEditing);
        // Counting from here lets each case check only the dialogs it raised itself.
        const size_t shown = dialogs.size();
        answerFile(path);
        testsupport::Click(detail()->btnImageLoadEditing);
        // An invalid QSize in stored marks a case the loader must refuse.
        if (c.stored.isValid()) {
            EXPECT_EQ(dialogs.size(), shown + 1) << "only the file dialog";
            EXPECT_EQ(detail()->DBImageEditing->Picture().size(), c.stored);
            // Whatever the source format, the stored bytes are a BMP, and they decode to the
            // fitted size.
            ASSERT_TRUE(picture().startsWith("BM"));
            EXPECT_EQ(QImage::fromData(picture(), "BMP").size(), c.stored);
            EXPECT_EQ(platform::Tag(detail()->ChbImageEditing), 1);
        } else {
            // Two dialogs: the file dialog, then the warning naming the file and the reason.
            ASSERT_EQ(dialogs.size(), shown + 2);
            EXPECT_EQ(lastDialog().title, QStringLiteral("注意事項"));
            EXPECT_TRUE(lastDialog().text.contains(QStringLiteral("ファイル：") + c.name));
            EXPECT_TRUE(lastDialog().text.contains(QStringLiteral("理由：") + c.reason)) << lastDialog().text.toStdString();
            EXPECT_TRUE(lastDialog().text.endsWith(QStringLiteral("画像は変更されていません。")));
            // Text that runs past the frame would be cut off on screen, so the text's right edge
            // must stay inside it.
            EXPECT_LE(lastDialog().textRect.right(), lastDialog().outerWidth - platform::kFrameWidth);
            EXPECT_EQ(picture(), before) << "the picture stays";
            EXPECT_EQ(platform::Tag(detail()->ChbImageEditing), flagBefore);
        }
    }

    // A cancelled dialog: P1, and nothing changes.
    const QByteArray before = picture();
    // No answer is queued, so the file dialog comes back with no name, and only P1 follows.
    testsupport::Click(detail()->btnImageLoadEditing);
    EXPECT_EQ(lastDialog().text, QStringLiteral("読み込むファイル名が指定されていません。\n"));
    EXPECT_EQ(lastDialog().title, QStringLiteral("確認事項"));
    EXPECT_EQ(QSize(lastDialog().outerWidth, lastDialog().outerHeight), QSize(380, 120));
    EXPECT_EQ(picture(), before);

    // The file dialog offers the three kinds, JPEG under both of its names.
    const auto fileDialog = std::find_if(dialogs.rbegin(), dialogs.rend(), [](const auto &d) {
        return d.kind == platform::DialogRecord::Kind::FileOpen;
    });
    // rend() would mean no file dialog was recorded at all; dereferencing it is not allowed, so
    // the test stops first.
    ASSERT_NE(fileDialog, dialogs.rend());
    EXPECT_EQ(fileDialog->filter, QStringLiteral("BMP画像ファイル (*.bmp)|*.bmp|JPEG画像ファイル (*.jpg;*.jpeg)|*.jpg;*.jpeg|"
                                                 "Png画像ファイル (*.png)|*.png"));

    // The last accepted case was jpeg-without-extension, and every later case was refused. That is
    // why the saved blob is still the 50x40 bitmap held before the cancelled dialog.
    testsupport::Click(detail()->btnImageSaveEditing);
    const QByteArray saved = storedBlob("SELECT IMAGE FROM LEDGER WHERE FIELDA = 'A001'");
    EXPECT_EQ(saved, before);
    EXPECT_EQ(QImage::fromData(saved, "BMP").size(), QSize(50, 40));
}

// A phone or camera photo of a hundred megapixels, made here: loaded,
// decoded straight to the size it is stored at, within a few megabytes by
// the loader's own reckoning; the same photo progressive (whose decoder keeps
// the whole image's coefficients) is refused as too large for the bound.
TEST(PictureFile, PhotosOfAHundredMegapixelsLoadWithinTheBound)
{
    // 12000 x 8400 is 100.8 megapixels. Fitted into 592x400, the height binds: 12000 x 400 / 8400
    // = 571.4, giving 571x400.
    const QSize size(12000, 8400);
    // An 8-bit indexed image with one palette entry per 16-row band keeps the file small, while
    // the decoded size stays that of a full photo.
    QImage photo(size, QImage::Format_Indexed8);
    QList<QRgb> colours;
    for (int i = 0; i < 256; ++i)
        colours << qRgb(i, 255 - i, (i * 7) % 256);
    photo.setColorTable(colours);
    for (int y = 0; y < size.height(); ++y)
        memset(photo.scanLine(y), (y / 16) % 256, size_t(size.width()));
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    ASSERT_TRUE(photo.save(path, "JPEG", 60));
    const QString progressivePath = dir.filePath("progressive.jpg");
    {
        QImageWriter writer(progressivePath, "JPEG");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(photo));
    }
    // The source image is released before loading, so the test does not hold it in memory while
    // the loader decodes.
    photo = QImage();

    const records::LoadedPicture loaded = records::LoadPictureFile(path);
    EXPECT_TRUE(loaded.refusal.isEmpty()) << loaded.refusal.toStdString();
    EXPECT_EQ(loaded.sourceSize, size);
    // The loaded image comes out already at the fitted size; no full-size copy is returned.
    EXPECT_EQ(loaded.image.size(), records::FittedPictureSize(size));
    EXPECT_EQ(loaded.image.size(), QSize(571, 400));
    // Row 0 uses palette entry 0, qRgb(0, 255, 0), so its red stays near 0 after JPEG's losses.
    EXPECT_LE(qRed(loaded.image.pixel(0, 0)), 8); // the first colour, as near as JPEG keeps it
    // The loader's byte count is written into the test report, so it can be followed from run to
    // run.
    RecordProperty("decode_bytes_100mp", std::to_string(loaded.decodeBytes));
    EXPECT_GT(loaded.decodeBytes, 0);
    // 12000 x 8400 pixels at 4 bytes each is 403,200,000 bytes. The bound is 16 MiB.
    EXPECT_LT(loaded.decodeBytes, 16 * 1024 * 1024) << "a decoded 100-megapixel photo takes 400 MB";

    // The same pixels written progressive must be refused, and no image is returned.
    const records::LoadedPicture progressive = records::LoadPictureFile(progressivePath);
    EXPECT_TRUE(progressive.image.isNull());
    EXPECT_TRUE(progressive.refusal.startsWith(QStringLiteral("画像が大き過ぎる為"))) << progressive.refusal.toStdString();
}

TEST_F(PictureAndText, TextFilesAreReadByTheirMarkAsUtf8OrAsWindows31J)
{
    const QStringList lines{"一行目", "二行目 ①", "third"};
    // WriteBom makes each encoder put the byte order mark before the first character.
    auto encode = [](QStringConverter::Encoding e, const QString &s) {
        QStringEncoder encoder(e, QStringConverter::Flag::WriteBom);
        return QByteArray(encoder.encode(s));
    };
    const struct {
        const char *name;
        QByteArray bytes;
    } files[] = {
        {"utf8.txt", encode(QStringConverter::Utf8, lines.join("\r\n"))},
        {"utf16le.txt", encode(QStringConverter::Utf16LE, lines.join("\n") + "\n")},
        {"utf16be.txt", encode(QStringConverter::Utf16BE, lines.join("\r"))},
        {"sjis.txt", platform::toAnsi(lines.join("\r\n") + "\r\n")},
        // UTF-8 as most programs save it now: without a mark.
        {"utf8-unmarked.txt", lines.join("\n").toUtf8()},
    };
    // Entry is started once, and the five files are loaded one after another into the same row.
    startFileEntry();
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        loadText(writeBytes(QString::fromLatin1(f.name), f.bytes));
        // The line ends differ from file to file (CRLF, LF with a final break, CR, CRLF with a
        // final break, LF), yet each is stored with CRLF and no final break.
        EXPECT_EQ(text(), lines.join("\r\n"));
        // The memo shows the same lines joined by LF.
        EXPECT_EQ(detail()->DBMemoEditing->toPlainText(), lines.join("\n"));
        EXPECT_EQ(platform::Tag(detail()->ChbExplEditing), 1);
    }
    testsupport::Click(detail()->btnExplSaveEditing);
    EXPECT_EQ(column("SELECT TEXT FROM LEDGER WHERE FIELDA = 'A001'"), QStringList{lines.join("\r\n")});

    // Bytes that are neither UTF-8 nor Windows-31J: refused naming the line; nothing changes.
    startFileEntry();
    loadText(writeBytes("broken.txt", platform::toAnsi(lines.join("\r\n")) + "\r\n\x81\x20"));
    EXPECT_EQ(lastDialog().title, QStringLiteral("注意事項"));
    EXPECT_TRUE(lastDialog().text.contains(QStringLiteral("ファイル：broken.txt"))) << lastDialog().text.toStdString();
    EXPECT_TRUE(lastDialog().text.contains(QStringLiteral("4行目に、文字として読めないデータがあります。")))
        << lastDialog().text.toStdString();
    EXPECT_TRUE(lastDialog().text.endsWith(QStringLiteral("テキストは変更されていません。")));
    EXPECT_LE(lastDialog().textRect.right(), lastDialog().outerWidth - platform::kFrameWidth);
    EXPECT_EQ(text(), lines.join("\r\n"));
    // A refused load leaves the edit flag at 0 even though the stored text is unchanged.
    EXPECT_EQ(platform::Tag(detail()->ChbExplEditing), 0);
    // Unticks edit mode, so the click in startFileEntry ticks it on again rather than off.
    testsupport::Click(detail()->ChbExplEditing);

    // A cancelled dialog: T1; the memo is empty on the screen only.
    startFileEntry();
    // Nothing is queued for the file dialog, so it returns no name and T1 is shown.
    testsupport::Click(detail()->btnExplLoadEditing);
    EXPECT_EQ(lastDialog().text, QStringLiteral("読み込むファイル名が指定されていません。\n"));
    EXPECT_EQ(QSize(lastDialog().outerWidth, lastDialog().outerHeight), QSize(380, 120));
    // The memo is cleared on screen, while the cached field keeps the earlier text.
    EXPECT_TRUE(detail()->DBMemoEditing->toPlainText().isEmpty());
    EXPECT_EQ(text(), lines.join("\r\n"));
    EXPECT_EQ(platform::Tag(detail()->ChbExplEditing), 0);
    // Leaving the mode and moving shows the stored text again.
    testsupport::Click(detail()->ChbExplEditing);
    // Moving away and back re-reads the row into the memo.
    testsupport::Click(detail()->btnNextEditing);
    testsupport::Click(detail()->btnFirstEditing);
    EXPECT_EQ(detail()->DBMemoEditing->toPlainText(), lines.join("\n"));
    EXPECT_EQ(column("SELECT TEXT FROM LEDGER WHERE FIELDA = 'A001'"), QStringList{lines.join("\r\n")});
}

TEST_F(PictureAndText, LoadedTextIsKeptWholeAndTypingStopsAt1024)
{
    // 1500 characters, well past the typing limit of 1024.
    const QString longText = QString(1500, QChar(u'長'));
    startFileEntry();
    // The three bytes are the UTF-8 mark, so the file is read as UTF-8 and kept whole.
    loadText(writeBytes("long.txt", QByteArray("\xEF\xBB\xBF") + longText.toUtf8()));
    EXPECT_EQ(text(), longText);
    // Typing into the long text adds nothing.
    testsupport::Click(detail()->ChbExplLoadEditing);
    testsupport::Click(detail()->ChbExplMemoEditing);
    // Once the text is at or over 1024 characters, typing adds nothing, and a longer loaded text
    // is not cut down either.
    testsupport::TypeText(detail()->DBMemoEditing, "x");
    EXPECT_EQ(text(), longText);

    // Typing grows a shorter text up to the limit only.
    testsupport::Click(detail()->ChbExplMemoEditing);
    testsupport::Click(detail()->ChbExplLoadEditing);
    // Plain ASCII with no mark is read as UTF-8, giving 1020 characters.
    loadText(writeBytes("short.txt", QString(1020, QChar('s')).toLatin1()));
    testsupport::Click(detail()->ChbExplLoadEditing);
    testsupport::Click(detail()->ChbExplMemoEditing);
    // Only 1024 - 1020 = 4 of the 8 typed letters fit, "abcd".
    testsupport::TypeText(detail()->DBMemoEditing, "abcdefgh");
    EXPECT_EQ(text(), QString(1020, QChar('s')) + "abcd");
    testsupport::Click(detail()->btnExplSaveEditing);
    // CHAR_LENGTH counts characters, not bytes, so 1024 proves the saved text is exactly at the
    // limit.
    EXPECT_EQ(column("SELECT CHAR_LENGTH(TEXT) FROM LEDGER WHERE FIELDA = 'A001'"), QStringList{"1024"});
}

} // namespace
