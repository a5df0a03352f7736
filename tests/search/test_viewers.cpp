// The fifteen-item viewer and the picture and text viewer, opened from the
// search screen.
#include "SearchFixture.h"

#include "platform/Bitmap.h"

#include <QImage>

using searchtest::SearchFixture;

namespace {

// Object-name stems of the fifteen item rows, in row order. edit() and label() splice stem i into
// the widget names, so index 0 finds DBEditControlNumDetailExp and LabelControlNumDetailExp; a
// misspelt stem makes the lookup return null.
const char *const kStems[15] = {"ControlNum", "Typess", "Statuss", "MeritOne", "MeritTwo",
                                "MeritThi",   "MeritFor", "MeritFiv", "MeritSix", "Pref",
                                "Address",    "Tell",   "Staffss", "Dis",      "DataTime"};

// Every test here starts from the fixture's setup plus a LEDGER table filled with
// searchtest::SampleRows(); the record numbers and texts the tests expect, such as A001 first,
// come from those rows.
class Viewers : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        createLedger("LEDGER", searchtest::SampleRows());
    }
    // Finds row i's edit by object name anywhere under DetailExpSubForm; i must stay within 0 to
    // 14, the range of kStems.
    static platform::DBEdit *edit(int i)
    {
        return DetailExpSubForm->findChild<platform::DBEdit *>(QStringLiteral("DBEdit%1DetailExp").arg(kStems[i]));
    }
    static QLabel *label(int i)
    {
        return DetailExpSubForm->findChild<QLabel *>(QStringLiteral("Label%1DetailExp").arg(kStems[i]));
    }
};

TEST_F(Viewers, LookAsDesignedBeforeAnyBinding)
{
    const QStringList captions = {"管理番号", "種類", "保管状態", "特長その１", "特長その２", "特長その３",
                                  "特長その４", "特長その５", "特長その６", "保管管理場所その１",
                                  "保管管理場所その２", "連絡先", "担当者", "発見場所", "発見日時"};
    EXPECT_EQ(DetailExpSubForm->Caption(), QStringLiteral("項目内容表示画面"));
    EXPECT_EQ(QSize(DetailExpSubForm->Width(), DetailExpSubForm->Height()), QSize(800, 580));
    for (int i = 0; i < 15; ++i) {
        // ASSERT ends the test at the first missing widget, before the lines below would
        // dereference a null pointer; the stem in the message names the row.
        ASSERT_TRUE(label(i) && edit(i)) << kStems[i];
        EXPECT_EQ(label(i)->text(), captions[i]);
        // QRect::right() is left + width - 1, so adding 1 gives the label's exclusive right edge:
        // every label ends at x 238, six pixels before the edits start at 244.
        EXPECT_EQ(label(i)->geometry().right() + 1, 238);
        // Rows stack 30 pixels apart from y 8: row 0 sits at 8, row 14 at 8 + 30 × 14 = 428. Each
        // edit is 24 high, leaving a 6-pixel gap, and only row 0 is 450 wide instead of 900.
        EXPECT_EQ(edit(i)->geometry(), QRect(244, 8 + 30 * i, i == 0 ? 450 : 900, 24));
        EXPECT_FALSE(edit(i)->isReadOnly());
        EXPECT_EQ(edit(i), DetailExpSubForm->ItemEdit(i));
    }
    EXPECT_EQ(ImageTextSubForm->Caption(), QStringLiteral("画像マップ・テキスト情報表示画面"));
    EXPECT_EQ(QSize(ImageTextSubForm->ClientWidth(), ImageTextSubForm->ClientHeight()), QSize(614, 588));
    EXPECT_EQ(ImageTextSubForm->DBImageImageText->geometry(), QRect(10, 10, 592, 400));
    EXPECT_EQ(ImageTextSubForm->DBMemoImageText->geometry(), QRect(8, 11, 592, 83));
    EXPECT_TRUE(ImageTextSubForm->DBMemoImageText->isReadOnly());
    EXPECT_TRUE(ImageTextSubForm->MemoImageText->isHidden());
    // All four buttons share top 10 and size 110 × 35; their lefts step by 130, 160 and 130, the
    // same spacing the detail viewer keeps when it recentres its buttons.
    const struct { QPushButton *b; int left; } buttons[] = {
        {ImageTextSubForm->btnFirstImageText, 45}, {ImageTextSubForm->btnAlongImageText, 175},
        {ImageTextSubForm->btnNextImageText, 335}, {ImageTextSubForm->btnLastImageText, 465}};
    for (const auto &b : buttons)
        EXPECT_EQ(b.b->geometry(), QRect(b.left, 10, 110, 35));
    // Title-bar close does nothing on either.
    DetailExpSubForm->show();
    DetailExpSubForm->close();
    EXPECT_TRUE(DetailExpSubForm->isVisible());
}

TEST_F(Viewers, LabelsShowCaptionsOrFieldNames)
{
    // The no-file case runs first: writeSettings leaves its file in place, so in the reverse order
    // the field-name case would also read the captions.
    const struct { bool settingsFile; QStringList labels; } cases[] = {
        {false, {"FIELDA", "FIELDB", "FIELDC"}},
        {true, {"管理番号", "種類", "FIELDC"}}, // an empty caption falls back
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settingsFile);
        if (c.settingsFile) {
            platform::GridColumns columns;
            // Seventeen columns: 'A' + i gives FIELDA to FIELDO for rows 0 to 14, then IMAGE and
            // TEXT for the picture and the text.
            for (int i = 0; i < 17; ++i)
                columns.push_back({i < 15 ? QStringLiteral("FIELD") + QChar('A' + i) : i == 15 ? "IMAGE" : "TEXT"});
            columns[0].titleCaption = QStringLiteral("管理番号");
            columns[1].titleCaption = QStringLiteral("種類");
            columns[2].titleCaption = QString();
            columns[14].titleCaption = QStringLiteral("発見日時");
            writeSettings("LEDGER", columns);
        }
        openSearch("LEDGER");
        SeaSubForm->btnDetailSea->click();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(label(i)->text(), c.labels[i]);
        EXPECT_EQ(label(14)->text(), c.settingsFile ? QStringLiteral("発見日時") : QStringLiteral("FIELDO"));
        EXPECT_EQ(edit(0)->dataField(), QStringLiteral("FIELDA"));
        EXPECT_EQ(edit(0)->text(), QStringLiteral("A001"));
        EXPECT_EQ(edit(14)->text(), QStringLiteral("(空白)"));
        EXPECT_EQ(ImageTextSubForm->DBImageImageText->dataField(), QStringLiteral("IMAGE"));
        EXPECT_EQ(ImageTextSubForm->DBMemoImageText->dataField(), QStringLiteral("TEXT"));
        SeaSubForm->btnCloseSea->click();
    }
}

TEST_F(Viewers, ShortSettingsFileStillBindsEveryItem)
{
    // Only two columns are listed; the items after them must still bind and label themselves by
    // field name, with no dialog.
    writeSettings("LEDGER", {{"FIELDA", QStringLiteral("管理番号")}, {"FIELDB", QStringLiteral("種類")}});
    exec("UPDATE LEDGER SET TEXT = 'memo of A001' WHERE FIELDA = 'A001'");
    openSearch("LEDGER");
    SeaSubForm->btnDetailSea->click();
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(label(1)->text(), QStringLiteral("種類"));
    // Row 3 has no entry in the file, so its label falls back to FIELDD, yet its edit still shows
    // the first row's fourth value.
    EXPECT_EQ(label(3)->text(), QStringLiteral("FIELDD"));
    EXPECT_EQ(edit(3)->text(), QStringLiteral("黒"));
    EXPECT_EQ(ImageTextSubForm->DBMemoImageText->toPlainText(), QStringLiteral("memo of A001"));
}

TEST_F(Viewers, FollowRowMovesFromTheGridAndBothViewers)
{
    exec("UPDATE LEDGER SET TEXT = 'second' WHERE FIELDA = 'A002'");
    {
        // A small picture on the third row, stored as the platform stores one.
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        // The picture is written through a separate connection and committed before openSearch, so
        // the search screen's reads include it.
        platform::Connection c;
        c.params() = params();
        c.open();
        platform::Transaction tr(c);
        platform::Statement st(tr, "UPDATE LEDGER SET IMAGE = ? WHERE FIELDA = 'A003'");
        st.bindBlob(0, platform::ToBmp(image));
        st.execute();
        tr.commit();
    }
    openSearch("LEDGER");
    SeaSubForm->btnDetailSea->click();
    // Each step clicks one screen's button and names the record expected after it, starting from
    // record 1. Tracing: Next on the search screen gives 2, Next on the detail viewer 3, Next on
    // the picture viewer 4, then Along on the detail viewer goes back to 3, so all three screens
    // move one shared record.
    const struct { QPushButton *button; int recNo; } steps[] = {
        {SeaSubForm->btnNextSea, 2},
        {DetailExpSubForm->btnNextDetailExp, 3},
        {ImageTextSubForm->btnNextImageText, 4},
        {DetailExpSubForm->btnAlongDetailExp, 3},
        {ImageTextSubForm->btnLastImageText, 5},
        {ImageTextSubForm->btnAlongImageText, 4},
        {DetailExpSubForm->btnLastDetailExp, 5},
        {DetailExpSubForm->btnFirstDetailExp, 1},
        {SeaSubForm->btnLastSea, 5},
        {ImageTextSubForm->btnFirstImageText, 1},
    };
    const QStringList numbers = {"A001", "A002", "A003", "B004", "B005"};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.button->objectName().toStdString());
        step.button->click();
        ASSERT_EQ(SeaSubForm->ClientDataSetSea->RecNo(), step.recNo);
        EXPECT_EQ(SeaSubForm->DBGridSea->currentIndex().row(), step.recNo - 1);
        EXPECT_EQ(edit(0)->text(), numbers[step.recNo - 1]);
        // Only A002 has a memo and only A003 a picture, so these lines check that the viewers'
        // content follows every move.
        EXPECT_EQ(ImageTextSubForm->DBMemoImageText->toPlainText(), step.recNo == 2 ? "second" : "");
        EXPECT_EQ(ImageTextSubForm->DBImageImageText->Picture().isNull(), step.recNo != 3);
    }
    // A click on a grid row moves the viewers too.
    clickCell(2, 1);
    EXPECT_EQ(edit(0)->text(), QStringLiteral("A003"));
    EXPECT_EQ(ImageTextSubForm->DBImageImageText->Picture().size(), QSize(4, 3));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Viewers, DoubleClickTogglesTheViewersAndKeepsTheRow)
{
    openSearch("LEDGER");
    SeaSubForm->btnNextSea->click();
    SeaSubForm->btnNextSea->click();
    // Two Next clicks put the grid on record 3; double-clicking that same row opens the viewers,
    // sets btnDetailSea's Tag to 1 and keeps the record.
    doubleClickCell(2, 0);
    EXPECT_EQ(platform::Tag(SeaSubForm->btnDetailSea), 1);
    EXPECT_TRUE(DetailExpSubForm->isVisible());
    EXPECT_EQ(SeaSubForm->ClientDataSetSea->RecNo(), 3);
    EXPECT_EQ(edit(0)->text(), QStringLiteral("A003"));

    // A second double-click, on row 3, closes both viewers and resets the Tag to 0, yet still
    // moves to the clicked row, record 4.
    doubleClickCell(3, 2);
    EXPECT_EQ(platform::Tag(SeaSubForm->btnDetailSea), 0);
    EXPECT_FALSE(DetailExpSubForm->isVisible());
    EXPECT_FALSE(ImageTextSubForm->isVisible());
    EXPECT_EQ(SeaSubForm->ClientDataSetSea->RecNo(), 4);
    EXPECT_EQ(SeaSubForm->DBGridSea->currentIndex().row(), 3);
}

TEST_F(Viewers, TypingIntoAnItemChangesOnlyTheCachedRow)
{
    openSearch("LEDGER");
    SeaSubForm->btnDetailSea->click();
    edit(1)->SetText("手袋");
    // Moving to the next row leaves the change in the search screen's data set, read here at row
    // 0, column 1.
    SeaSubForm->btnNextSea->click();
    EXPECT_EQ(SeaSubForm->ClientDataSetSea->displayText(0, 1), QStringLiteral("手袋"));
    SeaSubForm->btnDetailSea->click();
    SeaSubForm->btnCloseSea->click();
    // After the viewers and search screen close, the database still holds the old FIELDB value, so
    // the edit never reached the table.
    EXPECT_EQ(column("SELECT FIELDB FROM LEDGER WHERE FIELDA = 'A001'"), QStringList{"財布"});
}

TEST_F(Viewers, ButtonsMoveTheRowsTheViewersShowOrNothing)
{
    // Never bound: nothing to move, nothing to report.
    DetailExpSubForm->show();
    ImageTextSubForm->show();
    testsupport::Click(ImageTextSubForm->btnNextImageText);
    testsupport::Click(DetailExpSubForm->btnFirstDetailExp);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(Viewers, DetailViewerKeepsItsMinimumAndRecentresButtons)
{
    DetailExpSubForm->show();
    DetailExpSubForm->SetWidth(300);
    DetailExpSubForm->SetHeight(200);
    EXPECT_EQ(QSize(DetailExpSubForm->Width(), DetailExpSubForm->Height()), QSize(800, 580));
    DetailExpSubForm->SetWidth(1006);
    // Centring 530 pixels of buttons (last left 420 plus width 110) in 1000 pixels, the width the
    // test expects inside an outer width of 1006, gives base (1000 - 530) / 2 = 235 and lefts 235,
    // 365, 525 and 655.
    const int base = (1000 - 530) / 2;
    EXPECT_EQ(DetailExpSubForm->btnFirstDetailExp->x(), base);
    EXPECT_EQ(DetailExpSubForm->btnAlongDetailExp->x(), base + 130);
    EXPECT_EQ(DetailExpSubForm->btnNextDetailExp->x(), base + 290);
    EXPECT_EQ(DetailExpSubForm->btnLastDetailExp->x(), base + 420);
}

} // namespace
