// How long the printed forms take: the list of found items to PDF, and the
// print preview from the button's press to its first page on the screen,
// for the list and for one receipt with a picture. Medians of a few rounds.
//
//   bench_print [rows] [rounds]     (default 10000 rows, 5 rounds)
#include "common/LedgerWords.h"
#include "common/Timing.h"
#include "platform/Bitmap.h"
#include "print/PrintForms.h"
#include "search/PrintSubForm.h"
#include "shell/Application.h"

#include <QApplication>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using namespace bench;

// Three found places, one much longer than the others; each row's fourteenth item is drawn from
// them.
const char *const kFound[] = {"東京駅 丸の内北口 改札付近", "新宿駅 3番線ホーム ベンチ上", "市役所本庁舎 1階 総合窓口前の待合ベンチの下"};

std::vector<print::FoundItem> makeRows(int count)
{
    // A fixed seed, so every run and every round prints the same rows.
    std::mt19937 rng(7);
    std::vector<print::FoundItem> rows;
    rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        print::FoundItem f;
        // The first item numbers the row from 1, padded to six digits: r = 41 gives "R000042".
        // Only rows with r % 3 == 0 get a second mark in the sixth item; the others show "(空白)".
        f.items << QStringLiteral("R%1").arg(r + 1, 6, 10, QLatin1Char('0')) << pickWord(kKinds, rng)
                << pickWord(kStates, rng) << pickWord(kColours, rng) << pickWord(kMarks, rng)
                << (r % 3 ? QStringLiteral("(空白)") : QString::fromUtf8(pickWord(kMarks, rng)))
                << QStringLiteral("(空白)") << QStringLiteral("(空白)") << QStringLiteral("(空白)")
                << pickWord(kPlaces, rng) << QStringLiteral("(空白)") << QStringLiteral("03-0000-0000")
                << pickWord(kStaff, rng) << pickWord(kFound, rng)
                << QStringLiteral("2025/%1/%2 %3:15").arg(1 + r % 12).arg(1 + r % 28).arg(r % 24);
        rows.push_back(f);
    }
    return rows;
}

print::FormRequest request(print::FormKind kind, const std::vector<print::FoundItem> &rows)
{
    print::FormRequest r;
    r.kind = kind;
    r.facility = {QStringLiteral("ほたる市民会館"), QStringLiteral("東京都千代田区霞が関1-2-3"),
                  QStringLiteral("蛍野 光子"), QStringLiteral("03-1234-5678")};
    r.date = QDate::currentDate();
    r.rowCount = static_cast<int>(rows.size());
    // The lambda keeps rows by reference, so the vector must outlive the request; main keeps both
    // rows and one alive until it returns. The bool argument is ignored.
    r.rows = [&rows](int row, bool) { return rows[row]; };
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With 5 values the sorted index 2 is the middle; with 4 it is index 2, the upper of the two
    // middle values. It needs at least one value, which main's std::max(1, ...) on rounds ensures.
    return v[v.size() / 2];
}

// From the press to the preview's first page drawn on the screen.
double previewSeconds(const print::FormRequest &r, int *pages)
{
    const auto t0 = Clock::now();
    QPrintPreviewDialog *dialog = OpenFormPreview(nullptr, r);
    // If no preview widget is found, the page count reported is -1.
    auto *widget = dialog->findChild<QPrintPreviewWidget *>();
    dialog->grab(); // paints what the window shows: the first page
    const double s = secondsSince(t0);
    *pages = widget ? widget->pageCount() : -1;
    // Pending events run after the close, so the next round does not start with the old dialog's
    // work still queued.
    dialog->close();
    QApplication::processEvents();
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    shell::ConfigureApplication();
    // std::max keeps at least one row and one round, even for 0 or non-numeric arguments.
    const int rowCount = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    const std::vector<print::FoundItem> rows = makeRows(rowCount);
    const print::FormRequest list = request(print::FormKind::List, rows);

    std::vector<double> pdfTimes;
    qsizetype bytes = 0;
    print::PaintOutcome outcome;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        // Only the last round's byte size and outcome survive to be printed.
        bytes = print::FormPdf(list, nullptr, &outcome).size();
        pdfTimes.push_back(secondsSince(t0));
    }
    std::printf("list of %d rows to PDF: median %.2f s (%d pages, %.1f MB)\n", rowCount, median(pdfTimes),
                outcome.pages, bytes / 1048576.0);

    std::vector<double> listPreview;
    int pages = 0;
    for (int i = 0; i < rounds; ++i)
        listPreview.push_back(previewSeconds(list, &pages));
    std::printf("preview of the list, first page shown: median %.2f s (%d pages)\n", median(listPreview), pages);

    // A plain one-colour picture of 592 × 400, turned into BMP bytes as the receipt's picture.
    QImage picture(592, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // A copy of the first row, so the picture is added only to the receipt and the list rows stay
    // without one.
    std::vector<print::FoundItem> one{rows.front()};
    one.front().picture = platform::ToBmp(picture);
    const print::FormRequest receipt = request(print::FormKind::Receipt, one);
    std::vector<double> receiptPreview;
    for (int i = 0; i < rounds; ++i)
        receiptPreview.push_back(previewSeconds(receipt, &pages));
    std::printf("preview of a receipt with a picture, first page shown: median %.3f s\n", median(receiptPreview));
    return 0;
}
