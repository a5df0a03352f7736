// Writes the seed inputs of every fuzz target into <folder>/<target>/:
// small valid files of each kind, made by the code that writes them.
#include "FuzzCheck.h"

#include "platform/text/AnsiCodec.h"
#include "settings/ColumnStream.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

namespace {

// The output folder named on the command line; main sets it before any call to put.
QString g_root;

// Creates the target's folder if needed, then writes the bytes whole; opening for writing only
// also truncates, so a rerun replaces each seed, and the first file that cannot be written ends
// the program with status 1.
void put(const QString &target, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(g_root + '/' + target);
    QFile f(g_root + '/' + target + '/' + name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", qPrintable(f.fileName()));
        std::exit(1);
    }
}

// Raw UTF-16 code units in the host's byte order, two bytes each and without a mark; fuzz::Utf16
// reads them back the same way, NULs and lone surrogates included.
QByteArray utf16(const QString &s) { return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2); }

// Encodes in memory; a quality of -1 leaves the writer's default, and the progressive flag only
// affects formats that can scan progressively, such as JPEG.
QByteArray image(const QImage &picture, const char *format, int quality = -1, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(picture)) {
        std::fprintf(stderr, "fuzz_seeds: cannot write a %s picture\n", format);
        std::exit(1);
    }
    return bytes;
}

// A two-sheet workbook whose first sheet skips column 2 with ss:Index, holds empty styled cells
// and has a value with a comma, quotes and an entity, so that written CSV needs quoting.
const char *const kSpreadsheet =
    "<?xml version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n"
    "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" xmlns:o=\"urn:schemas-microsoft-com:office:office\""
    " xmlns:x=\"urn:schemas-microsoft-com:office:excel\" xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n"
    " <Styles><Style ss:ID=\"Default\" ss:Name=\"Normal\"/></Styles>\r\n"
    " <Worksheet ss:Name=\"Sheet1\">\r\n"
    "  <Table ss:ExpandedColumnCount=\"3\" ss:ExpandedRowCount=\"3\">\r\n"
    "   <Row><Cell><Data ss:Type=\"String\">番号</Data></Cell><Cell><Data ss:Type=\"String\">種類</Data></Cell></Row>\r\n"
    "   <Row><Cell><Data ss:Type=\"Number\">1</Data></Cell><Cell ss:Index=\"3\"><Data ss:Type=\"String\">傘, \"赤\"</Data></Cell>"
    "<Cell ss:StyleID=\"s62\"/></Row>\r\n"
    "   <Row><Cell ss:StyleID=\"s62\"/><Cell><Data ss:Type=\"String\">a&amp;b</Data></Cell></Row>\r\n"
    "  </Table>\r\n"
    " </Worksheet>\r\n"
    " <Worksheet ss:Name=\"Sheet2\"><Table><Row><Cell><Data>x</Data></Cell></Row></Table></Worksheet>\r\n"
    "</Workbook>\r\n";

} // namespace

// With anything but one argument, only the usage is printed and 2 is returned.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    // The folder argument is read in the local 8-bit encoding.
    g_root = QString::fromLocal8Bit(argv[1]);

    // CSV texts as UTF-16.
    const QString lines[] = {
        "a,b,c", "\"x, y\",\"say \"\"hi\"\"\",z", " lead, trail ,", "\"open,to the end", "表,\"拾得物\"\t　,",
        QString::fromLatin1("a\0b,\"\r\n\"", 8), "", "a,\"two\r\nlines\"\r\n\r\n  \rb,\nc\"d\",\"\"",
    };
    // The sixth text is built with an explicit length of 8, so its NUL stays in the string; the
    // seeds are named seed-0 to seed-7 in list order.
    for (int i = 0; i < int(std::size(lines)); ++i)
        put("comma_text", QString("seed-%1").arg(i), utf16(lines[i]));

    // Table settings files as the settings screen saves them.
    platform::GridColumns columns(3);
    columns[0].fieldName = "FIELDA";
    columns[0].titleCaption = QStringLiteral("管理番号");
    columns[0].width = 110;
    columns[0].alignment = platform::Alignment::Right;
    columns[1].fieldName = "FIELDB";
    // A 300-character caption, and a width beyond 65535, so neither fits in 16 bits.
    columns[1].titleCaption = QString(300, 'c');
    columns[1].width = 70000;
    columns[1].titleAlignment = platform::Alignment::Center;
    columns[1].visible = false;
    columns[2].fieldName = QString(QChar(0xD800)) + "IMAGE"; // a lone surrogate stays UTF-16
    columns[2].expanded = true;
    // Three columns, no columns, and one column.
    put("column_stream", "seed-0", settings::WriteColumns(columns));
    put("column_stream", "seed-1", settings::WriteColumns({}));
    put("column_stream", "seed-2", settings::WriteColumns({columns[0]}));

    // CSV files: CP932 as exported, and with each byte-order mark.
    const QString csv = QStringLiteral(
        "管理番号,種類,保管状態\r\nH2026-0001,財布,\"良好, 黒\"\r\n\r\n   \r\n\"two\r\nlines\",\"say \"\"hi\"\"\",x y\n"
        "A,B,C,D,E,F,G,H,I,J,K,L,M,N,O,P\r") + QString(130, u'表') + "\rlast";
    // The export's encoding, with no mark; the text includes a line of 16 items, bare CR and LF
    // line ends, blank lines and a long run of one character.
    put("csv_import", "seed-0", platform::toAnsi(csv));
    put("csv_import", "seed-1", "\xEF\xBB\xBF" + csv.toUtf8());
    // A little-endian mark, matching the bytes from utf16 on a little-endian host.
    put("csv_import", "seed-2", "\xFF\xFE" + utf16(csv));
    // Ends inside an unclosed quote.
    put("csv_import", "seed-3", "a,b\r\n\"open");

    // XML files, both kinds.
    const QString plain = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"shift_jis\"?>\r\n<!-- ホタル録 -->\r\n<ZodoTsumugiConnection>\r\n"
        "    <LEDGER>\r\n        <FIELDA>管理番号</FIELDA>\r\n        <FIELDB>種類</FIELDB>\r\n    </LEDGER>\r\n"
        "    <LEDGER>\r\n        <FIELDA>A 1, \"x\" &amp; y</FIELDA>\r\n        <FIELDB></FIELDB>\r\n"
        "        <FIELDC><![CDATA[<raw> ,]]></FIELDC>\r\n    </LEDGER>\r\n</ZodoTsumugiConnection>\r\n");
    // Both XML targets get the same seeds; seed-5 puts a cell at column 16384, the largest row
    // width the spreadsheet target accepts.
    for (const char *target : {"xml_plain", "xml_spreadsheet"}) {
        // The declaration names the encoding, and the next seed rewrites it to UTF-8 so that it
        // still matches the bytes.
        put(target, "seed-0", platform::toAnsi(plain));
        put(target, "seed-1", QString(plain).replace("shift_jis", "UTF-8").toUtf8());
        put(target, "seed-2", kSpreadsheet);
        put(target, "seed-3", "\xFF\xFE" + utf16(QString::fromUtf8(kSpreadsheet)));
        // A minimal document with no declaration and no spreadsheet markers.
        put(target, "seed-4", "<R><Rec><A>x</A></Rec></R>");
        // Cells placed far out, near the limits of what is read.
        put(target, "seed-5", "<Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet><Table>"
                              "<Row><Cell ss:Index=\"16384\"><Data>x</Data></Cell></Row>"
                              "<Row><Cell ss:Index=\"2\"/><Cell ss:Index=\"40\"><Data>y</Data></Cell></Row>"
                              "</Table></Worksheet></Workbook>");
    }

    // Pictures of each accepted format, in their common variants.
    QImage picture(13, 7, QImage::Format_ARGB32);
    // A transparent background, so the PNG seed carries alpha.
    picture.fill(Qt::transparent);
    {
        // The painter lives in its own block, so it has finished before the picture is converted
        // and encoded.
        QPainter p(&picture);
        p.setBrush(Qt::red);
        p.drawEllipse(1, 1, 10, 5);
    }
    // Each conversion gives one storage variant: 24-bit, 32-bit, 8-bit palette and 1-bit.
    put("picture", "seed-bmp24", image(picture.convertToFormat(QImage::Format_RGB888), "bmp"));
    put("picture", "seed-bmp32", image(picture.convertToFormat(QImage::Format_RGB32), "bmp"));
    put("picture", "seed-bmp8", image(picture.convertToFormat(QImage::Format_Indexed8), "bmp"));
    put("picture", "seed-bmp1", image(picture.convertToFormat(QImage::Format_Mono), "bmp"));
    put("picture", "seed-png-rgba", image(picture, "png"));
    put("picture", "seed-png-gray", image(picture.convertToFormat(QImage::Format_Grayscale8), "png"));
    put("picture", "seed-png-indexed", image(picture.convertToFormat(QImage::Format_Indexed8), "png"));
    // JPEG has no alpha, so the picture is converted to RGB32 or grayscale first; 80, 50 and 90
    // are the quality settings.
    put("picture", "seed-jpeg", image(picture.convertToFormat(QImage::Format_RGB32), "jpeg", 80));
    put("picture", "seed-jpeg-progressive", image(picture.convertToFormat(QImage::Format_RGB32), "jpeg", 50, true));
    put("picture", "seed-jpeg-gray", image(picture.convertToFormat(QImage::Format_Grayscale8), "jpeg", 90));
    return 0;
}
