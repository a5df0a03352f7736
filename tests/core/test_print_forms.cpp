// The receipt and the list of found items as PDF, read back with poppler's
// tools; the facility settings file.
#include "PdfText.h"
#include "QtPrinters.h"

#include "platform/Bitmap.h"
#include "platform/Files.h"
#include "print/Facility.h"
#include "print/PrintForms.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <set>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// Fifteen items, the engine's placeholder where none is given.
print::FoundItem item(const QStringList &values, const QByteArray &picture = {})
{
    // Always fills exactly 15 item values. Any position past the given ones gets the placeholder,
    // so item({"T001", "鞄"}) gives two values and 13 placeholders.
    print::FoundItem f;
    for (int i = 0; i < 15; ++i)
        f.items << (i < values.size() ? values[i] : QStringLiteral("(空白)"));
    f.picture = picture;
    return f;
}

// The same facility goes on every form request and is the value saved and read back in the
// facility file test.
const print::Facility kFacility{QStringLiteral("ほたる市民会館"), QStringLiteral("東京都千代田区霞が関1-2-3"),
                                QStringLiteral("蛍野 光子"), QStringLiteral("03-1234-5678")};

// The date is fixed so that the printed issue and print dates can be matched as text. The rows are
// captured by copy, so the callback still works after the caller's temporary vector is gone. The
// callback ignores its bool argument.
print::FormRequest request(print::FormKind kind, const std::vector<print::FoundItem> &rows)
{
    print::FormRequest r;
    r.kind = kind;
    r.facility = kFacility;
    r.date = QDate(2025, 1, 2);
    r.rowCount = static_cast<int>(rows.size());
    r.rows = [rows](int row, bool) { return rows[row]; };
    return r;
}

// Each test gets a fresh temporary directory through m_dir.
class PrintForms : public ::testing::Test {
protected:
    // Renders with no progress object, checks that rendering was not cancelled and that the bytes
    // begin like a PDF, then writes them to disk because the poppler-based readers work on files.
    // Repeated calls with the default name overwrite the same file.
    QString pdf(const print::FormRequest &r, const QString &name = QStringLiteral("out.pdf"))
    {
        const QString path = m_dir.filePath(name);
        print::PaintOutcome outcome;
        const QByteArray bytes = print::FormPdf(r, nullptr, &outcome);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_TRUE(bytes.startsWith("%PDF"));
        platform::WriteFileWhole(path, bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

// The words of the document that match, in reading order.
std::vector<PdfWord> wordsMatching(const std::vector<PdfWord> &words, const QString &pattern)
{
    std::vector<PdfWord> out;
    const QRegularExpression re(pattern);
    std::copy_if(words.begin(), words.end(), std::back_inserter(out),
                 [&](const PdfWord &w) { return re.match(w.text).hasMatch(); });
    return out;
}

// A long value of the list, as its words show it: whole, in order, on more
// than one line, and clear of the columns on either side.
void expectWrappedBetween(const std::vector<PdfWord> &all, const QString &valuePattern, const QString &value,
                          const QString &leftNeighbour, const QString &rightNeighbour)
{
    // Joins the value's matching words in reading order and collects each line's top and the
    // value's overall left and right edges. The wrap check needs at least three distinct line
    // tops.
    const std::vector<PdfWord> words = wordsMatching(all, valuePattern);
    QString text;
    std::set<int> lineTops;
    // Left starts far out and right starts at zero, so the first word sets both edges.
    qreal left = 1e9, right = 0;
    for (const PdfWord &w : words) {
        text += w.text;
        // Tops are truncated to whole points, so words on one line that share a whole-point top
        // count as one line.
        lineTops.insert(int(w.box.top()));
        left = std::min(left, w.box.left());
        right = std::max(right, w.box.right());
    }
    EXPECT_EQ(text, value);
    EXPECT_GT(lineTops.size(), 2u);
    // The neighbour pattern matches that column in every row. Every such word must end before the
    // wrapped value begins, and on the right side start after it ends.
    for (const PdfWord &w : wordsMatching(all, leftNeighbour))
        EXPECT_LT(w.box.right(), left) << w.text.toStdString();
    for (const PdfWord &w : wordsMatching(all, rightNeighbour))
        EXPECT_GT(w.box.left(), right) << w.text.toStdString();
}

} // namespace

TEST_F(PrintForms, ReceiptPrintsEveryFieldWithOrWithoutPicture)
{
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QByteArray bmp = platform::ToBmp(picture);
    // The broken picture keeps its first two bytes. Every seventh byte from index 2 on is
    // overwritten with a value that wraps in char.
    QByteArray garbage = bmp;
    for (int i = 2; i < garbage.size(); i += 7)
        garbage[i] = char(i * 31);
    const QStringList values = {"A001", "財布", "保管中", "黒", "(空白)", "革", "小銭入れ付き", "(空白)", "傷あり",
                                "倉庫A", "棚3", "090-0000-0000", "山田太郎", "正面玄関ロビー", "2025/01/02 10:30"};
    // images is the number of pictures expected in the PDF. note says whether the broken-picture
    // message must appear, which is expected only when picture bytes were given but cannot be
    // drawn.
    const struct {
        const char *name;
        QByteArray picture;
        int images;
        bool note;
    } cases[] = {{"with picture", bmp, 1, false},
                 {"without picture", {}, 0, false},
                 {"cut-off picture", bmp.left(bmp.size() / 2), 0, true},
                 {"garbled picture", garbage, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = pdf(request(print::FormKind::Receipt, {item(values, c.picture)}));
        EXPECT_EQ(PdfPages(path), 1);
        const QSizeF size = PdfPageSize(path);
        EXPECT_NEAR(size.width(), 595.3, 1);
        EXPECT_NEAR(size.height(), 841.9, 1);
        // Spaces are removed so that labels and values can be matched with no layout gaps, which
        // is why the time reads "2025/01/0210:30".
        const QString text = WithoutSpaces(PdfPageText(path, 1));
        // The features line joins values 3, 5, 6 and 8 with "、" and leaves out the placeholders at
        // 4 and 7. The storage place joins values 9 and 10.
        for (const char *expected :
             {"拾得物件預り書", "発行日2025年1月2日", "管理番号A001", "物件の種類財布", "特徴黒、革、小銭入れ付き、傷あり",
              "拾得場所正面玄関ロビー", "拾得日時2025/01/0210:30", "保管場所倉庫A、棚3", "担当者山田太郎",
              "施設の名称ほたる市民会館", "所在地東京都千代田区霞が関1-2-3", "占有者の氏名蛍野光子",
              "電話番号03-1234-5678"})
            EXPECT_TRUE(text.contains(expected)) << expected << "\n" << text.toStdString();
        EXPECT_FALSE(text.contains("(空白)"));
        EXPECT_FALSE(text.contains("保管中")); // the storage state is not on the receipt
        EXPECT_EQ(text.contains("画像データが壊れているため、画像を印刷できませんでした。"), c.note);
        EXPECT_EQ(PdfImageCount(path), c.images);
        EXPECT_EQ(PdfFontsLacking(path), QStringList());
        const std::vector<PdfWord> words = PdfWords(path);
        // No two words may overlap, and every word box must lie on the page.
        EXPECT_EQ(OverlappingWords(words), QStringList());
        for (const PdfWord &w : words)
            EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(w.box)) << w.text.toStdString();
    }
}

TEST_F(PrintForms, ReceiptWithEveryItemAtItsLongestStaysOnOnePage)
{
    // Item 0 is 60 copies of Ｚ. Item i is 120 copies of the full-width letter Ａ+i, so counting
    // each character shows how much of each item was printed.
    QStringList values{QString(60, QChar(u'Ｚ'))};
    for (int i = 1; i < 15; ++i)
        values << QString(120, QChar(u'Ａ' + i));
    QImage picture(592, 400, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = pdf(request(print::FormKind::Receipt, {item(values, platform::ToBmp(picture))}));
    EXPECT_EQ(PdfPages(path), 1);
    const QString text = WithoutSpaces(PdfPageText(path, 1));
    // Every item the receipt shows, whole; the storage state and the
    // contact are not on it.
    for (int i = 1; i < 15; ++i)
        EXPECT_EQ(text.count(QChar(u'Ａ' + i)), i == 2 || i == 11 ? 0 : 120) << i;
    EXPECT_EQ(text.count(QChar(u'Ｚ')), 60);
    EXPECT_EQ(OverlappingWords(PdfWords(path)), QStringList());
}

TEST_F(PrintForms, ListRepeatsItsHeaderAndNumbersItsPages)
{
    std::vector<print::FoundItem> rows;
    const QString longPlace = QString(120, QChar(u'場'));
    QStringList words;
    for (int w = 1; w <= 30; ++w)
        words << QStringLiteral("w%1").arg(w, 3, 10, QLatin1Char('0'));
    for (int r = 1; r <= 150; ++r) {
        QStringList v = {QStringLiteral("L%1").arg(r, 4, 10, QLatin1Char('0')), "傘", "保管中", "黒", "大", "(空白)",
                         "赤", "(空白)", "(空白)", "倉庫B", "(空白)", "(空白)", "佐藤", "駅前", "2025/02/03 09:00"};
        // Row 7 gets an overlong place (index 13), and row 12 gets a 30-word feature (index 3).
        // These test wrapping within a column.
        if (r == 7)
            v[13] = longPlace;
        if (r == 12) {
            v[3] = words.join(' ');
            v[4] = "(空白)";
        }
        rows.push_back(item(v));
    }
    const QString path = pdf(request(print::FormKind::List, rows));
    const int pages = PdfPages(path);
    // At least three pages, so the repeated header and the page numbers are checked past the first
    // page break.
    ASSERT_GT(pages, 2);
    const QSizeF size = PdfPageSize(path);
    EXPECT_GT(size.width(), size.height()); // landscape
    QStringList numbers;
    for (int p = 1; p <= pages; ++p) {
        SCOPED_TRACE(p);
        const QString page = PdfPageText(path, p);
        const QString flat = WithoutSpaces(page);
        for (const char *title : {"拾得物件一覧簿", "ほたる市民会館", "印刷日2025年1月2日",
                                  "管理番号拾得日時拾得場所物件の種類特徴保管場所保管状態"})
            EXPECT_TRUE(flat.contains(QString::fromUtf8(title))) << title;
        const QStringList lines = page.split('\n', Qt::SkipEmptyParts);
        // The last non-blank line of each page, spaces removed, must be the page counter, for
        // example "2/3" on page 2 of 3.
        EXPECT_EQ(WithoutSpaces(lines.filter(QRegularExpression("\\S")).last()), QStringLiteral("%1/%2").arg(p).arg(pages));
        // Collects the management numbers from every page in order. Comparing them with L0001
        // through L0150 shows that no row is lost or repeated at a page break.
        for (auto it = QRegularExpression("L\\d{4}").globalMatch(page); it.hasNext();)
            numbers << it.next().captured(0);
    }
    QStringList expected;
    for (int r = 1; r <= 150; ++r)
        expected << QStringLiteral("L%1").arg(r, 4, 10, QLatin1Char('0'));
    EXPECT_EQ(numbers, expected);

    // Long values wrap inside their own column: all of it, in order, on
    // more than one line.
    const std::vector<PdfWord> all = PdfWords(path);
    // The place column lies between the date column, found by 09:00, and the kind column, found by
    // 傘. The feature column lies between 傘 and the storage column, found by 倉庫B.
    expectWrappedBetween(all, "^場+$", longPlace, "^09:00$", "^傘$");
    expectWrappedBetween(all, "^w\\d{3}", words.join(QString()), "^傘$", "^倉庫B$");
    EXPECT_EQ(OverlappingWords(all), QStringList());
    EXPECT_EQ(PdfFontsLacking(path), QStringList());
}

TEST_F(PrintForms, ListRowTallerThanAPageGoesOnOverPages)
{
    std::vector<print::FoundItem> rows;
    // One feature value of 6000 characters makes a single row taller than a page, so it must
    // continue onto the following pages.
    const QString huge = QString(6000, QChar(u'長'));
    rows.push_back(item({"T001", "鞄"}));
    rows.push_back(item({"T002", "鞄", "保管中", huge}));
    rows.push_back(item({"T003", "鞄"}));
    const QString path = pdf(request(print::FormKind::List, rows));
    const int pages = PdfPages(path);
    EXPECT_GE(pages, 2);
    QString text;
    for (int p = 1; p <= pages; ++p) {
        const QString page = WithoutSpaces(PdfPageText(path, p));
        EXPECT_TRUE(page.contains("管理番号拾得日時拾得場所物件の種類特徴保管場所保管状態")) << p;
        text += page;
    }
    // Counting across all pages shows the long row's lines are all printed, none cut off and none
    // repeated at a page break.
    EXPECT_EQ(text.count(QChar(u'長')), 6000); // every line once: none cut, none twice
    EXPECT_TRUE(text.indexOf("T001") < text.indexOf("T002") && text.indexOf("T002") < text.indexOf("T003"));
    EXPECT_EQ(OverlappingWords(PdfWords(path)), QStringList());
}

TEST_F(PrintForms, CancelledFormGivesNothing)
{
    struct StopAt : transfer::Progress {
        int calls = 0;
        // Returns true for calls 1 to 19 and false on call 20. The expected count of exactly 20
        // means rendering stops at the first refusal.
        bool step(int, int) override { return ++calls < 20; }
    } progress;
    std::vector<print::FoundItem> rows(200, item({"C001", "鍵"}));
    print::PaintOutcome outcome;
    // A cancelled render returns an empty byte array and sets cancelled in the outcome.
    EXPECT_TRUE(print::FormPdf(request(print::FormKind::List, rows), &progress, &outcome).isEmpty());
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(progress.calls, 20);
}

TEST(FacilityFile, SavedAndReadBack)
{
    QTemporaryDir dir;
    // The R730Print folder does not exist beforehand, so saving must create it.
    const QString path = dir.filePath("R730Print/施設情報.dat");
    // Reading a file that does not exist gives a default facility and is not reported as damaged.
    EXPECT_EQ(print::ReadFacility(path).facility, print::Facility());
    EXPECT_FALSE(print::ReadFacility(path).damaged);
    ASSERT_NO_THROW(print::SaveFacility(path, kFacility));
    const print::FacilityRead read = print::ReadFacility(path);
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(read.facility, kFacility);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(QDir(dir.filePath("R730Print")).entryList(QDir::Files | QDir::Hidden), QStringList{"施設情報.dat"});
}

TEST(FacilityFile, DamagedFileReadsAsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("施設情報.dat");
    // The cases are text that is not JSON, an array, a name that is not a string, raw non-text
    // bytes, an unclosed object, and 70000 nested braces. Each must read as damaged and give the
    // default facility.
    const QByteArray cases[] = {"not json", "[\"name\"]", "{\"name\": 5}", QByteArray("\x00\xff\xfe{", 4),
                                "{\"name\": \"a\"", QByteArray(70000, '{')};
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.left(20).toStdString());
        platform::WriteFileWhole(path, bytes);
        const print::FacilityRead read = print::ReadFacility(path);
        EXPECT_TRUE(read.damaged);
        EXPECT_EQ(read.facility, print::Facility());
    }
}
