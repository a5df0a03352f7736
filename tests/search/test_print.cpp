// The print button of the search screen, its print window and the
// facility window: the rows on show put on paper, previewed, printed or
// saved as PDF.
#include "SearchFixture.h"

#include "PdfText.h"
#include "platform/Bitmap.h"
#include "print/Facility.h"
#include "search/FacilitySubForm.h"
#include "search/PrintSubForm.h"
#include "transfer/ProgressWindow.h"

#include <QDir>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using platform::DialogRecord;
using searchtest::SearchFixture;
using namespace testsupport;

namespace {

// Four rows of fifteen columns, with the management number first. Cells holding "(空白)" stand for
// empty fields, and the receipt test expects that text never to reach the paper. The numbers P001
// to P004 are what numbersIn later picks out of the PDFs.
std::vector<QStringList> printedRows()
{
    return {
        {"P001", "財布", "保管中", "黒", "革", "(空白)", "(空白)", "(空白)", "(空白)", "倉庫A", "棚1", "090-1111-1111",
         "山田", "正面玄関", "2025/03/01 09:10"},
        {"P002", "傘", "返却済", "赤", "(空白)", "(空白)", "(空白)", "(空白)", "(空白)", "倉庫B", "(空白)",
         "(空白)", "佐藤", "駐輪場", "2025/03/02 17:45"},
        {"P003", "鍵", "保管中", "銀", "キーホルダー付き", "鈴", "(空白)", "(空白)", "(空白)", "金庫", "(空白)",
         "(空白)", "鈴木", "2階ロビー", "2025/03/03 12:00"},
        {"P004", "財布", "廃棄予定", "茶", "(空白)", "(空白)", "(空白)", "(空白)", "(空白)", "倉庫A", "棚2",
         "(空白)", "高橋", "食堂", "2025/03/04 08:30"},
    };
}

// The same four values are typed into the facility window, compared with what ReadFacility returns
// from the saved file, and looked for in the printed text of both forms.
const print::Facility kFacility{QStringLiteral("ほたる市民会館"), QStringLiteral("千代田区霞が関1-2-3"),
                                QStringLiteral("蛍野光子"), QStringLiteral("03-1234-5678")};

// Each test starts with a table named LEDGER holding printedRows, so receipts and lists have known
// rows to print.
class PrintScreen : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        createLedger("LEDGER", printedRows());
    }

    // Looked up afresh through TPrintSubForm::Of on the search form on each call, so tests reach
    // the print window as it is now rather than through a pointer kept from before.
    static TPrintSubForm *printWindow() { return TPrintSubForm::Of(SeaSubForm); }

    // The print window must already be shown when the click returns; the EXPECT records a failure
    // but still returns the window, so the test goes on.
    TPrintSubForm *openPrint()
    {
        Click(SeaSubForm->btnPrintSea);
        TPrintSubForm *p = printWindow();
        EXPECT_TRUE(p->isVisible());
        return p;
    }

    // Presses "PDFに保存" and answers the save dialog with a path in the
    // test's folder.
    QString savePdf(const QString &name)
    {
        // The path is queued with answerFile before the click, so the save dialog that the button
        // opens takes it as the user's choice. The path is returned even when the save fails, so a
        // caller can check that nothing was written there.
        const QString path = root() + "/" + name;
        answerFile(path);
        Click(printWindow()->btnPdfPrint);
        return path;
    }

    // Keeps the recorded dialogs of one kind in the order they were shown, so back() is the latest
    // of that kind.
    std::vector<DialogRecord> dialogsOf(DialogRecord::Kind kind) const
    {
        std::vector<DialogRecord> out;
        std::copy_if(dialogs.begin(), dialogs.end(), std::back_inserter(out),
                     [kind](const DialogRecord &d) { return d.kind == kind; });
        return out;
    }

    // Collects every "P" followed by three digits, page by page and in text order. For a list
    // printed in the order P003, P001 it gives {"P003", "P001"}, which tests compare with the
    // grid's column 0.
    static QStringList numbersIn(const QString &pdf)
    {
        QStringList out;
        for (int p = 1; p <= PdfPages(pdf); ++p)
            for (auto it = QRegularExpression("P\\d{3}").globalMatch(PdfPageText(pdf, p)); it.hasNext();)
                out << it.next().captured(0);
        return out;
    }

    // Writes the picture through a connection of its own and commits, so the search screen opened
    // afterwards reads the row with its IMAGE already set; called after openSearch, the picture
    // would be missing from the rows loaded.
    void setPicture(const QString &number, const QByteArray &bytes)
    {
        platform::Connection c;
        c.params() = params();
        c.open();
        platform::Transaction tr(c);
        platform::Statement st(tr, "UPDATE LEDGER SET IMAGE = ? WHERE FIELDA = ?");
        st.bindBlob(0, bytes);
        st.bindText(1, number);
        st.execute();
        tr.commit();
    }
};

// Starts from the main menu, so the print button is first seen with no table picked, when it must
// be disabled.
TEST_F(PrintScreen, ButtonAndWindowAsDesigned)
{
    Click(AddMainForm->btnSeaMain);
    TSeaSubForm *s = SeaSubForm;
    EXPECT_EQ(s->btnPrintSea->text(), QStringLiteral("印刷"));
    EXPECT_EQ(s->btnPrintSea->size(), QSize(110, 35));
    EXPECT_EQ(s->btnPrintSea->x(), s->btnFirstSea->x()); // the left end of the lower row
    EXPECT_EQ(s->btnPrintSea->y(), s->btnDetailSea->y());
    EXPECT_TRUE(s->btnPrintSea->font().bold());
    EXPECT_FALSE(s->btnPrintSea->isEnabled());
    EXPECT_EQ(s->btnPrintSea->focusPolicy(), Qt::ClickFocus);

    // Only once a database and a table are picked does the print button become enabled.
    PickWithMouse(s->CombDBSea, 0);
    PickWithMouse(s->CombTNSea, "LEDGER");
    EXPECT_TRUE(s->btnPrintSea->isEnabled());
    // After a resize recentres the lower buttons, the print button must still line up with the
    // first-row button.
    s->SetWidth(1006);
    EXPECT_EQ(s->btnPrintSea->x(), s->btnFirstSea->x());

    TPrintSubForm *p = openPrint();
    EXPECT_EQ(p->Caption(), QStringLiteral("ホタル録　印刷画面"));
    EXPECT_EQ(p->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(p->RadioReceiptPrint->text(), QStringLiteral("預り書（選択中の1件）"));
    EXPECT_EQ(p->RadioListPrint->text(), QStringLiteral("拾得物件一覧簿（表示中の全件）"));
    EXPECT_TRUE(p->RadioReceiptPrint->isChecked());
    EXPECT_EQ(p->LabelPaperSizePrint->text(), QStringLiteral("A4 縦"));
    // The paper label follows the chosen form: the list is landscape and the receipt portrait,
    // both ways round.
    Click(p->RadioListPrint);
    EXPECT_EQ(p->LabelPaperSizePrint->text(), QStringLiteral("A4 横"));
    Click(p->RadioReceiptPrint);
    EXPECT_EQ(p->LabelPaperSizePrint->text(), QStringLiteral("A4 縦"));
    const QStringList captions = {"プレビュー", "印刷", "PDFに保存", "施設情報", "画面を閉じる"};
    const QPushButton *buttons[] = {p->btnPreviewPrint, p->btnPrintPrint, p->btnPdfPrint, p->btnFacilityPrint,
                                    p->btnClosePrint};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buttons[i]->text(), captions[i]);
        EXPECT_EQ(buttons[i]->size(), QSize(110, 35));
        EXPECT_TRUE(p->rect().contains(buttons[i]->geometry()));
    }
    // Every direct child visible in the window, and not only the five buttons, must lie wholly
    // inside it, so nothing is cut off at the edge.
    for (QWidget *w : p->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isVisibleTo(p)) {
            EXPECT_TRUE(p->rect().contains(w->geometry())) << w->objectName().toStdString();
        }
    }
    Click(p->btnClosePrint);
    EXPECT_FALSE(p->isVisible());

    // Closing the screen takes the table away and the button with it.
    Click(s->btnCloseSea);
    EXPECT_FALSE(s->btnPrintSea->isEnabled());
    EXPECT_TRUE(dialogs.empty());
}

// The picture is stored in P003's row, and the third row is selected, so the single image found in
// the PDF belongs to the row printed.
TEST_F(PrintScreen, ReceiptOfTheCurrentRowWithItsPicture)
{
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    setPicture("P003", platform::ToBmp(picture));
    openSearch("LEDGER");
    // Clicking the third row's first cell makes record 3 current, so the receipt and its suggested
    // file name are for P003.
    clickCell(2, 0);
    ASSERT_EQ(SeaSubForm->ClientDataSetSea->RecNo(), 3);
    openPrint();
    const QString pdf = savePdf("receipt.pdf");

    const auto saves = dialogsOf(DialogRecord::Kind::FileSave);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].title, QStringLiteral("PDFに保存"));
    // The save dialog opens in the R730ExPortFile folder under the test's root and suggests a name
    // built from the form's title and the row's number.
    EXPECT_EQ(saves[0].initialDir, root() + "/R730ExPortFile");
    EXPECT_EQ(saves[0].text, QStringLiteral("拾得物件預り書_P003.pdf"));
    EXPECT_EQ(lastDialog().title, QStringLiteral("確認事項"));
    EXPECT_EQ(lastDialog().text, QStringLiteral("PDFファイルを保存しました。\n") + pdf);

    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_EQ(PdfImageCount(pdf), 1);
    // Spaces are removed before matching, so labels and values run together, as in "管理番号P003".
    const QString text = WithoutSpaces(PdfPageText(pdf, 1));
    // The features line joins the row's non-blank feature cells with "、"; the two "(空白)" feature
    // cells of P003 are left out.
    for (const char *expected : {"拾得物件預り書", "管理番号P003", "物件の種類鍵", "特徴銀、キーホルダー付き、鈴",
                                 "拾得場所2階ロビー", "拾得日時2025/03/0312:00", "保管場所金庫", "担当者鈴木"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains("(空白)"));
    // The issue date is today's date in the year-month-day form, so the test builds it from the
    // clock rather than fixing it.
    EXPECT_TRUE(text.contains(QStringLiteral("発行日") + QDate::currentDate().toString("yyyy年M月d日")));
    // Nothing else was written beside it.
    EXPECT_EQ(QDir(root()).entryList({"*receipt*"}, QDir::Files | QDir::Hidden), QStringList{"receipt.pdf"});
}

TEST_F(PrintScreen, ListHoldsExactlyTheRowsShownInTheirOrder)
{
    openSearch("LEDGER");
    // Sorted by the kind: an order of the screen's own.
    clickTitle(1);
    // The order is asserted to differ from the insertion order, so a list that simply followed the
    // table would fail the comparison below.
    const QStringList sortedOrder = shown(0);
    ASSERT_NE(sortedOrder, QStringList({"P001", "P002", "P003", "P004"}));
    TPrintSubForm *p = openPrint();
    Click(p->RadioListPrint);
    const QString all = savePdf("all.pdf");
    EXPECT_EQ(numbersIn(all), sortedOrder);
    // The list's suggested file name carries the table's name and today's date as yyyyMMdd.
    EXPECT_EQ(dialogsOf(DialogRecord::Kind::FileSave).back().text,
              QStringLiteral("拾得物件一覧簿_LEDGER_") + QDate::currentDate().toString("yyyyMMdd") + ".pdf");
    const QString page = WithoutSpaces(PdfPageText(all, 1));
    // The column headings of the list, in this order.
    EXPECT_TRUE(page.contains("管理番号拾得日時拾得場所物件の種類特徴保管場所保管状態"));
    EXPECT_TRUE(page.contains("P0032025/03/0312:002階ロビー鍵銀、キーホルダー付き、鈴金庫保管中")) << page.toStdString();
    EXPECT_TRUE(page.contains("P0012025/03/0109:10正面玄関財布黒、革倉庫A、棚1保管中"));
    // Four rows fit on one page, so the footer reads "1/1".
    EXPECT_TRUE(page.endsWith("1/1"));
    Click(p->btnClosePrint);

    // After a search: the rows found, and only those.
    SeaSubForm->ChbTermTwoSea->setChecked(true);
    // The first field type and the first condition, with "財布" in the second parameter row, find
    // two rows. sorted() is used because the search does not fix the order of its results.
    PickWithMouse(SeaParamSubForm->CombTypeSetSeaParam, 0);
    PickWithMouse(SeaParamSubForm->CombTermsSeaParam, 0);
    TypeText(SeaParamSubForm->ParamEdits[1], "財布");
    Click(SeaParamSubForm->btnSeaStartSeaParam);
    const QStringList found = shown(0);
    ASSERT_EQ(sorted(found), QStringList({"P001", "P004"}));
    openPrint();
    // The form chosen earlier stays chosen when the window opens again, so this save makes a list
    // without a new click.
    EXPECT_TRUE(printWindow()->RadioListPrint->isChecked()); // the last choice stays
    EXPECT_EQ(numbersIn(savePdf("found.pdf")), found);
}

TEST_F(PrintScreen, PrintAndPreviewDrawTheSamePages)
{
    openSearch("LEDGER");
    TPrintSubForm *p = openPrint();
    Click(p->RadioListPrint);
    const QString printed = root() + "/printed.pdf";
    // The queued path answers the print dialog, which prints into that file, so the printed pages
    // can be read back as PDF.
    answerFile(printed); // the print dialog, printing into a file
    Click(p->btnPrintPrint);
    const auto prints = dialogsOf(DialogRecord::Kind::Print);
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].title, QStringLiteral("印刷"));
    EXPECT_EQ(lastDialog().text, QStringLiteral("印刷作業が全て終了しました。"));
    EXPECT_EQ(numbersIn(printed), shown(0));
    // Width greater than height: the list is printed landscape.
    EXPECT_GT(PdfPageSize(printed).width(), PdfPageSize(printed).height());

    // The print dialog cancelled: nothing printed, nothing said.
    const size_t before = dialogs.size();
    Click(p->btnPrintPrint);
    // No file answer is queued this time, so the print dialog is cancelled; only its own record is
    // added, with no message after it.
    EXPECT_EQ(dialogs.size(), before + 1);

    Click(p->btnPreviewPrint);
    QPrintPreviewDialog *preview = p->Preview();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("ホタル録　印刷プレビュー"));
    auto *widget = preview->findChild<QPrintPreviewWidget *>();
    ASSERT_TRUE(widget);
    // The preview shows as many pages as were printed into the file.
    EXPECT_EQ(widget->pageCount(), PdfPages(printed));
    EXPECT_EQ(widget->orientation(), QPageLayout::Landscape);
    // The preview stays open beside the window: another form's preview
    // takes its place.
    Click(p->RadioReceiptPrint);
    Click(p->btnPreviewPrint);
    Settle();
    ASSERT_TRUE(p->Preview());
    EXPECT_NE(p->Preview(), preview);
    EXPECT_EQ(p->Preview()->findChild<QPrintPreviewWidget *>()->pageCount(), 1);
    EXPECT_EQ(p->Preview()->findChild<QPrintPreviewWidget *>()->orientation(), QPageLayout::Portrait);
    Click(p->btnClosePrint);
    // Closing the print window also closes its preview, leaving Preview() null.
    Settle();
    EXPECT_FALSE(p->Preview());
}

// An empty table: each of the six form-and-button pairs must give exactly one warning and open no
// preview.
TEST_F(PrintScreen, NoRowShownNothingPrinted)
{
    createLedger("EMPTYLEDGER", {});
    openSearch("EMPTYLEDGER");
    TPrintSubForm *p = openPrint();
    for (QRadioButton *form : {p->RadioReceiptPrint, p->RadioListPrint}) {
        Click(form);
        for (QPushButton *b : {p->btnPreviewPrint, p->btnPrintPrint, p->btnPdfPrint}) {
            SCOPED_TRACE(b->objectName().toStdString());
            dialogs.clear();
            Click(b);
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].title, QStringLiteral("注意事項"));
            EXPECT_EQ(dialogs[0].text,
                      QStringLiteral("印刷する行がありません。\n検索画面にテーブルの行が表示されていません。"));
            EXPECT_FALSE(p->Preview());
        }
    }
    // No PDF may be written by any of the attempts.
    EXPECT_TRUE(QDir(root()).entryList({"*.pdf"}).isEmpty());
}

TEST_F(PrintScreen, PdfPathThatCannotBeWrittenLeavesNothing)
{
    // A folder made under the name the save will ask for, so that writing the file there fails.
    QDir(root()).mkpath("taken.pdf"); // a folder by the chosen name
    openSearch("LEDGER");
    openPrint();
    // One path has no parent folder and one names a folder. Each must give a warning that starts
    // with the reason heading and ends with the full path.
    for (const QString name : {"missing/folder/out.pdf", "taken.pdf"}) {
        SCOPED_TRACE(name.toStdString());
        savePdf(name);
        EXPECT_EQ(lastDialog().title, QStringLiteral("注意事項"));
        EXPECT_TRUE(lastDialog().text.startsWith(QStringLiteral("PDFファイルを保存できませんでした。\n理由：")))
            << lastDialog().text.toStdString();
        EXPECT_TRUE(lastDialog().text.endsWith(root() + "/" + name));
    }
    // The failed save must not create the missing folders.
    EXPECT_FALSE(QDir(root() + "/missing").exists());
    EXPECT_TRUE(QFileInfo(root() + "/taken.pdf").isDir());
    // The folder with the PDF's name is left as it was, empty.
    EXPECT_TRUE(QDir(root() + "/taken.pdf").isEmpty());
    // No partial or temporary file with "pdf" in its name may be left behind.
    EXPECT_EQ(QDir(root()).entryList({"*pdf*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(PrintScreen, FacilityIsKeptAndPrintedOnBothForms)
{
    openSearch("LEDGER");
    TPrintSubForm *p = openPrint();
    Click(p->btnFacilityPrint);
    TFacilitySubForm *f = p->FacilitySubForm;
    ASSERT_TRUE(f->isVisible());
    EXPECT_EQ(f->Caption(), QStringLiteral("ホタル録　施設情報画面"));
    EXPECT_EQ(f->windowModality(), Qt::ApplicationModal);
    TypeText(f->EditNameFacility, kFacility.name);
    TypeText(f->EditAddressFacility, kFacility.address);
    TypeText(f->EditOccupantFacility, kFacility.occupant);
    TypeText(f->EditTellFacility, kFacility.telephone);

    // Closing before saving asks; No keeps the window and what was typed.
    answer(platform::mrNo);
    Click(f->btnCloseFacility);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(lastDialog().text, QStringLiteral("入力した施設情報が保存されていません。\n保存せずに画面を閉じますか？"));
    EXPECT_EQ(f->EditNameFacility->text(), kFacility.name);

    Click(f->btnSaveFacility);
    EXPECT_EQ(lastDialog().text, QStringLiteral("施設情報を保存しました。"));
    // The save lands in 施設情報.dat in the R730Print folder under the test's root, and it must read
    // back as kFacility.
    const QString file = root() + "/R730Print/施設情報.dat";
    EXPECT_EQ(print::ReadFacility(file).facility, kFacility);
    dialogs.clear();
    // Once saved, closing asks nothing, so no dialog is recorded.
    Click(f->btnCloseFacility); // saved: no question
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(dialogs.empty());

    // Reopening fills the fields from the saved file.
    Click(p->btnFacilityPrint); // read back from the file
    EXPECT_EQ(f->EditOccupantFacility->text(), kFacility.occupant);
    EXPECT_EQ(f->EditTellFacility->text(), kFacility.telephone);
    Click(f->btnCloseFacility);

    const QString receipt = savePdf("receipt.pdf");
    Click(p->RadioListPrint);
    const QString list = savePdf("list.pdf");
    const QString receiptText = WithoutSpaces(PdfPageText(receipt, 1));
    for (const QString &expected : {"施設の名称" + kFacility.name, "所在地" + kFacility.address,
                                    "占有者の氏名" + kFacility.occupant, "電話番号" + kFacility.telephone})
        EXPECT_TRUE(receiptText.contains(expected)) << expected.toStdString();
    // The list's first page opens with the facility name, then its title and print date.
    EXPECT_TRUE(WithoutSpaces(PdfPageText(list, 1)).startsWith(kFacility.name + "拾得物件一覧簿印刷日"));
}

TEST_F(PrintScreen, DamagedFacilityFileIsReportedAndFormsPrintWithoutIt)
{
    QDir(root()).mkpath("R730Print");
    // An unfinished JSON text, so reading the facility file fails.
    platform::WriteFileWhole(root() + "/R730Print/施設情報.dat", "{\"name\": [1, 2]");
    openSearch("LEDGER");
    TPrintSubForm *p = openPrint();
    Click(p->btnFacilityPrint);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, QStringLiteral("注意事項"));
    EXPECT_TRUE(dialogs[0].text.startsWith(QStringLiteral("施設情報ファイルが壊れているため、読み込めませんでした。")));
    EXPECT_TRUE(p->FacilitySubForm->EditNameFacility->text().isEmpty());
    Click(p->FacilitySubForm->btnCloseFacility);

    // OK is queued for the warning that saving repeats. That makes four records: the first
    // warning, the repeated warning, the save dialog and the success message.
    answer(platform::mrOk); // the damage, told again
    const QString pdf = savePdf("receipt.pdf");
    ASSERT_EQ(dialogs.size(), 4u); // the damage again, the save dialog, the PDF written
    EXPECT_TRUE(dialogs[1].text.startsWith(QStringLiteral("施設情報ファイルが壊れているため、読み込めませんでした。\n"
                                                          "施設情報を空欄のまま印刷します。")));
    EXPECT_EQ(PdfPages(pdf), 1);
}

TEST_F(PrintScreen, LongListShowsProgressAndCanBeCancelled)
{
    // With no delay, the progress window shows at once. The scope guard sets the delay to 1000
    // when the test leaves, even after a failed ASSERT.
    transfer::ProgressWindow::ShowAfterMs = 0;
    const auto restore = qScopeGuard([] { transfer::ProgressWindow::ShowAfterMs = 1000; });
    std::vector<QStringList> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back({QStringLiteral("N%1").arg(i, 4, 10, QLatin1Char('0')), "傘"});
    createLedger("LONGLEDGER", rows);
    openSearch("LONGLEDGER");
    TPrintSubForm *p = openPrint();
    Click(p->RadioListPrint);

    bool seen = false;
    // When the save dialog is recorded, this arms a cancel for the progress dialog that the
    // 400-row list will show; `seen` proves it appeared, and its label counts up to 400 rows.
    const auto pressCancel = [&] {
        testsupport::CancelWhenProgressShows(p, [&](QProgressDialog *dialog) {
        seen = true;
        EXPECT_TRUE(dialog->labelText().contains(QStringLiteral("/ 400 行"))) << dialog->labelText().toStdString();
        });
    };
    onDialog = [&](const DialogRecord &d) {
        if (d.kind == DialogRecord::Kind::FileSave)
            pressCancel();
    };
    // The cancelled save must leave no file at the chosen path.
    const QString pdf = savePdf("long.pdf");
    EXPECT_TRUE(seen);
    EXPECT_EQ(lastDialog().text, QStringLiteral("PDFファイルの作成を中断しました。\nファイルは保存していません。"));
    EXPECT_FALSE(QFileInfo::exists(pdf));

    // Uncancelled, the same list is saved whole.
    onDialog = nullptr;
    savePdf("long.pdf");
    EXPECT_EQ(lastDialog().text, QStringLiteral("PDFファイルを保存しました。\n") + pdf);
    // With no cancel, the 400 rows fill more than ten pages.
    EXPECT_GT(PdfPages(pdf), 10);
}

} // namespace
