// Detail editing screen: its three modes, row moves, the questions and
// pending flags, the save steps and the close order.
#include "RecordFixture.h"

using platform::DialogRecord;
using recordtest::RecordFixture;

namespace {

// Which controls each mode leaves on.
struct Modes {
    // Each instance is one row of the screen's mode table: the enabled and ticked state of the
    // three mode boxes, then whether the picture buttons, the text choices and the item edits are
    // enabled. expectMode compares every field.
    bool imageOn, imageTicked, explOn, explTicked, entryOn, entryTicked, imageButtons, textChoices, items;
};
// With no mode on, all three boxes are enabled and unticked and every dependent control is off.
// Turning one mode on disables the other two boxes; for example, kPicture leaves only the picture
// box enabled and ticked, with its load and save buttons on.
constexpr Modes kNoMode{true, false, true, false, true, false, false, false, false};
constexpr Modes kPicture{true, true, false, false, false, false, true, false, false};
constexpr Modes kText{false, false, true, true, false, false, false, true, false};
constexpr Modes kItems{false, false, false, false, true, true, false, false, true};

// This is the message expected whenever a row button is refused because a mode is on.
const QString kD1 = QStringLiteral("編集中の為、行を移動出来ません。");

class DetailScreen : public RecordFixture {
protected:
    // Each test starts from a LEDGER table built from the five sample rows, plus a 300 by 200 PNG
    // on disk that is ready to be handed to a file dialog.
    void SetUp() override
    {
        RecordFixture::SetUp();
        createLedger("LEDGER", recordtest::SampleRows());
        m_picture = writeImage("picture.png", QSize(300, 200), "PNG");
    }

    // The detail screen is opened through the record screen's detail button, so it shows the
    // record screen's current row, which is row 1 right after the table opens.
    void openDetail()
    {
        openTable("LEDGER");
        testsupport::Click(screen()->btnDetailRecord);
        ASSERT_TRUE(detail()->isVisible());
    }

    // Besides the mode table, the picture optimise button stays disabled and the type and status
    // combos stay hidden in every mode.
    static void expectMode(const Modes &want, const char *mode)
    {
        SCOPED_TRACE(mode);
        const TEditingSubForm *d = detail();
        EXPECT_EQ(d->ChbImageEditing->isEnabled(), want.imageOn);
        EXPECT_EQ(d->ChbImageEditing->isChecked(), want.imageTicked);
        EXPECT_EQ(d->ChbExplEditing->isEnabled(), want.explOn);
        EXPECT_EQ(d->ChbExplEditing->isChecked(), want.explTicked);
        EXPECT_EQ(d->ChbEntryEditing->isEnabled(), want.entryOn);
        EXPECT_EQ(d->ChbEntryEditing->isChecked(), want.entryTicked);
        EXPECT_EQ(d->btnImageLoadEditing->isEnabled(), want.imageButtons);
        EXPECT_EQ(d->btnImageSaveEditing->isEnabled(), want.imageButtons);
        EXPECT_EQ(d->ChbExplMemoEditing->isEnabled(), want.textChoices);
        EXPECT_EQ(d->ChbExplLoadEditing->isEnabled(), want.textChoices);
        EXPECT_EQ(d->btnEntryEditing->isEnabled(), want.items);
        for (int i = 0; i < tables::kItemCount; ++i)
            EXPECT_EQ(d->ItemEdit(i)->isEnabled(), want.items) << i;
        EXPECT_FALSE(d->btnImageOptimEditing->isEnabled());
        EXPECT_FALSE(d->DBComboTypeEditing->isVisible());
        EXPECT_FALSE(d->DBCombStatussEditing->isVisible());
    }

    // The path is given to answerFile before the click, because the load button asks for a file
    // during the click.
    void loadPicture()
    {
        answerFile(m_picture);
        testsupport::Click(detail()->btnImageLoadEditing);
    }
    // A mode box's tag is its pending flag: it is 1 while its area holds an unsaved change and 0
    // once that change is saved or declined.
    static int flag(QCheckBox *mode) { return platform::Tag(mode); }
    // This checks the text, the window's outer size, that every button's top is at buttonTop, and
    // that the text fits inside the frame and ends above the buttons. For example, one-line
    // messages expect 380 by 120 with buttons at 50.
    static void expectMessage(const DialogRecord &d, const QString &text, QSize outer, int buttonTop)
    {
        EXPECT_EQ(d.text, text);
        EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), outer) << text.toStdString();
        for (const auto &b : d.buttons)
            EXPECT_EQ(b.geometry.top(), buttonTop) << b.name.toStdString();
        EXPECT_LE(d.textRect.right(), d.outerWidth - platform::kFrameWidth) << text.toStdString();
        EXPECT_LT(d.textRect.bottom(), buttonTop) << text.toStdString();
    }

    QString m_picture;
};

TEST_F(DetailScreen, ModesFollowTheStateTableAndRefuseRowMovesAndClosing)
{
    // Before the first opening the labels show their placeholders.
    EXPECT_EQ(detail()->LabelControlNumEditing->text(), QStringLiteral("項目名１"));
    EXPECT_EQ(detail()->LabelDataTimeEditing->text(), QStringLiteral("項目名15"));
    // Both combos are filled before the screen is first shown.
    EXPECT_EQ(detail()->DBComboTypeEditing->count(), 14);
    EXPECT_EQ(detail()->DBCombStatussEditing->count(), 13);
    openDetail();
    EXPECT_EQ(detail()->Caption(), QStringLiteral("ホタル録　レコード詳細編集画面"));
    EXPECT_EQ(detail()->PageControlMainEditing->currentIndex(), 0);
    expectMode(kNoMode, "no mode");

    // Each mode is turned on from its own page. While it is on, the next-row button is refused
    // with kD1 and the row stays at 1, and the close button is refused with that mode's own
    // message, leaving the screen open.
    const struct {
        QCheckBox *box;
        int page;
        const Modes &mode;
        const char *closing;
    } modes[] = {
        {detail()->ChbImageEditing, 0, kPicture, "画像マップを編集中です。\n"},
        {detail()->ChbExplEditing, 1, kText, "テキスト文を編集中です。\n"},
        {detail()->ChbEntryEditing, 2, kItems, "各項目を編集中です。\n"},
    };
    for (const auto &m : modes) {
        SCOPED_TRACE(m.box->objectName().toStdString());
        showPage(m.page);
        testsupport::Click(m.box);
        expectMode(m.mode, "mode on");
        testsupport::Click(detail()->btnNextEditing);
        expectMessage(lastDialog(), kD1, QSize(380, 120), 50);
        EXPECT_EQ(cache()->RecNo(), 1);
        testsupport::Click(detail()->btnCloseEditing);
        expectMessage(lastDialog(), QString::fromUtf8(m.closing), QSize(380, 120), 50);
        EXPECT_TRUE(detail()->isVisible());
        testsupport::Click(m.box);
        expectMode(kNoMode, "mode off");
    }

    // With no mode on, the row buttons move the record screen's row.
    const size_t shown = dialogs.size();
    // Each move is checked against the row number and the first item's shown text; for example,
    // last and then back one gives row 4, B004. No dialog may appear during these moves.
    const struct { QPushButton *button; int recNo; const char *item; } moves[] = {
        {detail()->btnNextEditing, 2, "A002"},  {detail()->btnLastEditing, 5, "B005"},
        {detail()->btnAlongEditing, 4, "B004"}, {detail()->btnFirstEditing, 1, "A001"},
    };
    for (const auto &m : moves) {
        testsupport::Click(m.button);
        EXPECT_EQ(cache()->RecNo(), m.recNo);
        EXPECT_EQ(detail()->DBEditControlNumEditing->text(), QString::fromUtf8(m.item));
    }
    EXPECT_EQ(dialogs.size(), shown);

    // Direct-edit mode on the record screen switches items mode off here.
    testsupport::Click(detail()->btnCloseEditing);
    // Turning on the record screen's entry mode makes the grid the editor. The detail items box is
    // then disabled, and a click on it does not tick it.
    testsupport::Click(screen()->ChbEntryRecord);
    testsupport::Click(screen()->btnDetailRecord);
    EXPECT_FALSE(detail()->ChbEntryEditing->isEnabled());
    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    EXPECT_FALSE(detail()->ChbEntryEditing->isChecked());
    EXPECT_FALSE(detail()->btnEntryEditing->isEnabled());
    // Leaving the picture mode keeps it off while the grid is the editor.
    showPage(0);
    // Ticking and then unticking the picture box runs the reset to no mode, and that reset must
    // not enable the items box again while the grid edit is on.
    testsupport::Click(detail()->ChbImageEditing);
    testsupport::Click(detail()->ChbImageEditing);
    EXPECT_FALSE(detail()->ChbEntryEditing->isEnabled());
    testsupport::Click(detail()->btnCloseEditing);
    // Closing must also not enable ChbSeaRecord again while grid editing is on.
    EXPECT_FALSE(screen()->ChbSeaRecord->isEnabled()) << "off again while the grid is edited";

    // The title-bar close leaves the window open.
    testsupport::Click(screen()->btnDetailRecord);
    // close() is refused by the screen itself, so only its close button hides it.
    detail()->close();
    EXPECT_TRUE(detail()->isVisible());
}

TEST_F(DetailScreen, NoAndClosedQuestionsDropOrKeepThePendingFlags)
{
    openDetail();
    testsupport::Click(detail()->ChbImageEditing);
    loadPicture();
    // Loading alone sets the pending flag and shows the picture at its file size, before anything
    // is saved.
    EXPECT_EQ(flag(detail()->ChbImageEditing), 1);
    EXPECT_EQ(detail()->DBImageEditing->Picture().size(), QSize(300, 200));
    testsupport::Click(detail()->ChbImageEditing); // D8, answered No
    expectMessage(lastDialog(),
                  QStringLiteral("読み込んだ画像が保存されていません。\n＜ 詳細 ＞\n1.保存してから次の動作に移る＝「はい」を選択\n"
                                 "2.保存しない(編集内容をキャンセル)＝「いいえ」を選択\n※「いいえ」を選択しても読み込んだ画像は画面\n"
                                 "　に残りますが、データベースには登録されていません。"),
                  QSize(400, 200), 130);
    EXPECT_EQ(lastDialog().title, QStringLiteral("注意事項"));
    // Answering No clears the flag and leaves picture mode.
    EXPECT_EQ(flag(detail()->ChbImageEditing), 0);
    expectMode(kNoMode, "picture mode left");
    // Cancelled: out of the cache, and the screen shows the stored picture (none).
    EXPECT_TRUE(cache()->Fields(15).IsNull());
    EXPECT_TRUE(detail()->DBImageEditing->Picture().isNull());

    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditMeritOneEditing, "濃紺");
    EXPECT_EQ(flag(detail()->ChbEntryEditing), 1);
    // answer() sets what the next dialog returns. mrCancel here closes the question without a
    // choice, which leaves the mode but keeps the flag set.
    answer(platform::mrCancel); // D10 closed without an answer
    testsupport::Click(detail()->ChbEntryEditing);
    expectMessage(lastDialog(),
                  QStringLiteral("編集された項目が保存されていません。\n＜ 詳細 ＞\n1.保存してから次の動作に移る＝「はい」を選択\n"
                                 "2.保存しない(編集内容をキャンセル)＝「いいえ」を選択\n※「いいえ」を選択しても編集した内容は画面\n"
                                 "　に残りますが、データベースには登録されていません。"),
                  QSize(400, 200), 130);
    EXPECT_EQ(flag(detail()->ChbEntryEditing), 1) << "kept";
    expectMode(kNoMode, "items mode left all the same");

    testsupport::Click(detail()->btnCloseEditing); // D6, answered No
    expectMessage(lastDialog(),
                  QStringLiteral("各項目が保存されずに画面を閉じ様としています。\n＜ 詳細 ＞\n"
                                 "1.このまま画面を閉じると各項目編集は失われます。\n保存してから画面を閉じる＝「はい」を選択\n"
                                 "保存せずに画面を閉じる＝「いいえ」を選択\n"),
                  QSize(380, 190), 120);
    // Answering No to the closing question still closes the screen and drops the kept items
    // change, so the flag goes back to 0.
    EXPECT_FALSE(detail()->isVisible());
    EXPECT_EQ(flag(detail()->ChbEntryEditing), 0);
    // Nothing written, and nothing left to write: both declined changes are
    // out of the cache.
    EXPECT_EQ(stored("LEDGER", "FIELDD"), QStringList({"黒", "赤", "茶", "O'Neil", "100%綿"}));
    EXPECT_TRUE(storedBlob("SELECT IMAGE FROM LEDGER WHERE FIELDA = 'A001'").isEmpty());
    // The cache and the edit both show the stored value again, and no change is left to apply.
    EXPECT_EQ(cached(3)[0], QStringLiteral("黒"));
    EXPECT_EQ(detail()->DBEditMeritOneEditing->text(), QStringLiteral("黒"));
    EXPECT_TRUE(cache()->Fields(15).IsNull());
    EXPECT_EQ(cache()->ChangeCount(), 0);

    // Closed again with nothing pending: no question.
    const size_t before = dialogs.size();
    testsupport::Click(screen()->btnDetailRecord);
    testsupport::Click(detail()->btnCloseEditing);
    EXPECT_EQ(dialogs.size(), before);
    EXPECT_FALSE(detail()->isVisible());

    // A text declined, then a picture saved for the same row: the picture
    // alone reaches the table.
    testsupport::Click(screen()->btnDetailRecord);
    // In memo entry, the typed text is declined by answering No when leaving text mode, which
    // empties the memo because the row holds no text. The picture saved afterwards for the same
    // row must not take the declined text with it, so all five rows still have a null TEXT.
    showPage(1);
    testsupport::Click(detail()->ChbExplEditing);
    testsupport::Click(detail()->ChbExplMemoEditing);
    testsupport::TypeText(detail()->DBMemoEditing, "取り消すメモ");
    testsupport::Click(detail()->ChbExplEditing); // D9, answered No
    EXPECT_EQ(detail()->DBMemoEditing->toPlainText(), QString());
    showPage(0);
    testsupport::Click(detail()->ChbImageEditing);
    loadPicture();
    testsupport::Click(detail()->btnImageSaveEditing);
    EXPECT_EQ(lastDialog().text, QStringLiteral("画像を保存しました。\n"));
    // The stored blob starts with BM even though the loaded file is a PNG.
    EXPECT_TRUE(storedBlob("SELECT IMAGE FROM LEDGER WHERE FIELDA = 'A001'").startsWith("BM"));
    EXPECT_EQ(column("SELECT COUNT(*) FROM LEDGER WHERE TEXT IS NULL"), QStringList{"5"});

    // A cell edited in the grid and left unsaved, then an item declined on
    // the detail screen: only the declined item goes back, and the record
    // screen's save writes the cell's edit alone.
    testsupport::Click(detail()->btnCloseEditing);
    // The grid edit is typed with entry mode on and left in the cache by turning the mode off.
    // Declining the detail item afterwards must restore only FIELDD and keep the grid's FIELDE
    // edit, which the record screen's save then writes.
    testsupport::Click(screen()->ChbEntryRecord);
    typeIntoCell(0, 4, "合皮");
    testsupport::Click(screen()->ChbEntryRecord); // the edit waits in the cache
    testsupport::Click(screen()->btnDetailRecord);
    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditMeritOneEditing, "濃紺");
    testsupport::Click(detail()->ChbEntryEditing); // D10, answered No
    EXPECT_EQ(detail()->DBEditMeritOneEditing->text(), QStringLiteral("黒"));
    EXPECT_EQ(detail()->DBEditMeritTwoEditing->text(), QStringLiteral("合皮"));
    testsupport::Click(detail()->btnCloseEditing);
    testsupport::Click(screen()->ChbEntryRecord);
    testsupport::Click(screen()->btnEntryRecord);
    EXPECT_EQ(stored("LEDGER", "FIELDE")[0], QStringLiteral("合皮"));
    EXPECT_EQ(stored("LEDGER", "FIELDD")[0], QStringLiteral("黒"));
}

TEST_F(DetailScreen, CloseAsksAboutPictureThenItemsThenTextOneAtATime)
{
    openDetail();
    // Three pending areas, each mode left with its question closed unanswered.
    testsupport::Click(detail()->ChbImageEditing);
    loadPicture();
    // Each area's question is answered with mrCancel, so the mode is left but its flag stays at 1;
    // this gives three pending areas before the close.
    answer(platform::mrCancel);
    testsupport::Click(detail()->ChbImageEditing);
    showPage(1);
    testsupport::Click(detail()->ChbExplEditing);
    testsupport::Click(detail()->ChbExplMemoEditing);
    testsupport::TypeText(detail()->DBMemoEditing, "落とし物メモ");
    answer(platform::mrCancel);
    testsupport::Click(detail()->ChbExplEditing);
    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditTypessEditing, "長財布");
    answer(platform::mrCancel);
    testsupport::Click(detail()->ChbEntryEditing);
    for (QCheckBox *mode : {detail()->ChbImageEditing, detail()->ChbExplEditing, detail()->ChbEntryEditing})
        EXPECT_EQ(flag(mode), 1) << mode->objectName().toStdString();

    // The closing questions come in this order: picture, items, text. Each close asks only about
    // the first pending area, and Yes saves it, confirms and closes the screen, so the loop
    // reopens the screen for the next area.
    const QString ending = QStringLiteral("保存してから画面を閉じる＝「はい」を選択\n保存せずに画面を閉じる＝「いいえ」を選択\n");
    const struct {
        QCheckBox *mode;
        QString question;
        QString confirmation;
    } order[] = {
        {detail()->ChbImageEditing,
         QStringLiteral("画像が保存されずに画面を閉じ様としています。\n＜ 詳細 ＞\n1.このまま画面を閉じると画像データは失われます。\n") + ending,
         QStringLiteral("画像を保存しました。\n")},
        {detail()->ChbEntryEditing,
         QStringLiteral("各項目が保存されずに画面を閉じ様としています。\n＜ 詳細 ＞\n1.このまま画面を閉じると各項目編集は失われます。\n") + ending,
         QStringLiteral("各項目の編集内容を保存しました。")},
        {detail()->ChbExplEditing,
         QStringLiteral("テキスト文が保存されずに画面を閉じ様としています。\n＜ 詳細 ＞\n1.このまま画面を閉じるとテキストは失われます。\n") + ending,
         QStringLiteral("テキスト編集内容を保存しました。\n")},
    };
    for (const auto &o : order) {
        SCOPED_TRACE(o.mode->objectName().toStdString());
        // The screen is reopened when a previous pass closed it.
        if (!detail()->isVisible())
            testsupport::Click(screen()->btnDetailRecord);
        const size_t from = dialogs.size();
        answer(platform::mrYes);
        testsupport::Click(detail()->btnCloseEditing);
        const auto shown = since(from);
        // Each close must show exactly two dialogs, the question and its confirmation; a third
        // would mean a later area was asked about in the same close.
        ASSERT_EQ(shown.size(), 2u) << "one question, one confirmation";
        expectMessage(shown[0], o.question, QSize(380, 190), 120);
        expectMessage(shown[1], o.confirmation, QSize(380, 120), 50);
        EXPECT_EQ(shown[1].title, QStringLiteral("確認事項"));
        EXPECT_EQ(flag(o.mode), 0);
        EXPECT_FALSE(detail()->isVisible());
        // After the picture save, FIELDB already holds the retyped item, so that save posted the
        // whole row. The items and text flags still stay set, so the next closes still ask about
        // them.
        if (o.mode == detail()->ChbImageEditing) {
            // The picture's save wrote the whole row; the others keep their flags.
            EXPECT_EQ(stored("LEDGER", "FIELDB")[0], QStringLiteral("長財布"));
            EXPECT_EQ(flag(detail()->ChbEntryEditing), 1);
            EXPECT_EQ(flag(detail()->ChbExplEditing), 1);
        }
    }
    EXPECT_TRUE(storedBlob("SELECT IMAGE FROM LEDGER WHERE FIELDA = 'A001'").startsWith("BM"));
    EXPECT_EQ(column("SELECT TEXT FROM LEDGER WHERE FIELDA = 'A001'"), QStringList{"落とし物メモ"});
    // Once every area is saved, the grid's tag is back to 0.
    EXPECT_EQ(platform::Tag(screen()->DBGridRecord), 0);
}

TEST_F(DetailScreen, LeavingTheTableAsksFirstAndSavesIntoTheTableStillOpen)
{
    openDetail();
    testsupport::Click(detail()->btnNextEditing);
    testsupport::Click(detail()->ChbImageEditing);
    loadPicture();
    // Choosing the table again hides this screen; its question comes while
    // the row it asks about is still in the cache.
    answer(platform::mrYes);
    // Yes is set before the table is picked. The question and its confirmation are the last two
    // dialogs, and the saved picture belongs to row 2 (A002), not to the row shown after the table
    // is read again.
    testsupport::PickWithMouse(screen()->CombTNRecord, "LEDGER");
    const auto shown = since(dialogs.size() - 2);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("読み込んだ画像が保存されていません。")));
    EXPECT_EQ(shown[1].text, QStringLiteral("画像を保存しました。\n"));
    EXPECT_FALSE(detail()->isVisible());
    EXPECT_TRUE(storedBlob("SELECT IMAGE FROM LEDGER WHERE FIELDA = 'A002'").startsWith("BM"));
    EXPECT_EQ(cache()->RecNo(), 1) << "the table is read afresh";

    // Closing the record screen does the same, once its own question (M3,
    // for the change not yet written) is answered.
    testsupport::Click(screen()->btnDetailRecord);
    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditMeritTwoEditing, "合皮");
    // Two Yes answers are set: the first for the record screen's own question about its unwritten
    // change, the second for the detail items question that follows. The third dialog is the items
    // confirmation.
    answer(platform::mrYes);
    answer(platform::mrYes);
    const size_t from = dialogs.size();
    testsupport::Click(screen()->btnCloseRecord);
    EXPECT_FALSE(screen()->isVisible());
    ASSERT_EQ(titlesSince(from).size(), 3);
    EXPECT_TRUE(since(from)[0].text.startsWith(QStringLiteral("編集内容がデータベースに登録されていません。")));
    EXPECT_TRUE(since(from)[1].text.startsWith(QStringLiteral("編集された項目が保存されていません。")));
    EXPECT_EQ(lastDialog().text, QStringLiteral("各項目の編集内容を保存しました。"));
    EXPECT_EQ(stored("LEDGER", "FIELDE")[0], QStringLiteral("合皮"));
}

TEST_F(DetailScreen, PictureSavedForAnAddedRowLeavesAddingOnUntilTheItemsSave)
{
    openTable("LEDGER");
    // Adding a row opens the detail screen directly on the new row.
    testsupport::Click(screen()->btnAddRecord);
    ASSERT_TRUE(detail()->isVisible());
    testsupport::Click(detail()->ChbImageEditing);
    loadPicture();
    // Saving the picture writes the added row, so the table has six rows, but adding stays on, and
    // row moves are still refused with kD1.
    testsupport::Click(detail()->btnImageSaveEditing);
    EXPECT_EQ(lastDialog().text, QStringLiteral("画像を保存しました。\n"));
    expectMode(kNoMode, "picture saved");
    EXPECT_EQ(platform::Tag(screen()->DBGridRecord), 0) << "the added row is written";
    EXPECT_EQ(platform::Tag(screen()->btnAddRecord), 1) << "adding goes on";
    EXPECT_EQ(screen()->btnAddRecord->text(), QStringLiteral("追加編集中止"));
    EXPECT_EQ(stored().size(), 6);
    testsupport::Click(detail()->btnAlongEditing);
    EXPECT_EQ(lastDialog().text, kD1);

    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditControlNumEditing, "C006");
    // The items save ends adding: the detail screen closes, the add button's tag returns to 0, and
    // the new row keeps both the typed number and the earlier picture.
    testsupport::Click(detail()->btnEntryEditing);
    EXPECT_EQ(lastDialog().text, QStringLiteral("各項目の編集内容を保存しました。"));
    EXPECT_FALSE(detail()->isVisible());
    EXPECT_EQ(platform::Tag(screen()->btnAddRecord), 0);
    EXPECT_EQ(stored().last(), QStringLiteral("C006"));
    EXPECT_TRUE(storedBlob("SELECT IMAGE FROM LEDGER WHERE FIELDA = 'C006'").startsWith("BM"));
}

TEST_F(DetailScreen, TextEntryChoicesExcludeEachOther)
{
    openDetail();
    showPage(1);
    testsupport::Click(detail()->ChbExplEditing);
    TEditingSubForm *d = detail();
    // Each step clicks one text choice and then checks both choices, the load and save buttons and
    // the memo. Ticking one choice disables the other; unticking returns both to enabled and
    // unticked, with the memo disabled and read-only.
    struct Want {
        bool memoOn, memoTicked, loadOn, loadTicked, loadButton, saveButton, memoEnabled, memoReadOnly;
    };
    const struct {
        QCheckBox *click;
        Want want;
    } steps[] = {
        {d->ChbExplMemoEditing, {true, true, false, false, false, true, true, false}},
        {d->ChbExplMemoEditing, {true, false, true, false, false, false, false, true}},
        {d->ChbExplLoadEditing, {false, false, true, true, true, true, true, true}},
        {d->ChbExplLoadEditing, {true, false, true, false, false, false, false, true}},
    };
    for (const auto &s : steps) {
        testsupport::Click(s.click);
        SCOPED_TRACE(s.click->objectName().toStdString() + (s.click->isChecked() ? " ticked" : " unticked"));
        EXPECT_EQ(d->ChbExplMemoEditing->isEnabled(), s.want.memoOn);
        EXPECT_EQ(d->ChbExplMemoEditing->isChecked(), s.want.memoTicked);
        EXPECT_EQ(d->ChbExplLoadEditing->isEnabled(), s.want.loadOn);
        EXPECT_EQ(d->ChbExplLoadEditing->isChecked(), s.want.loadTicked);
        EXPECT_EQ(d->btnExplLoadEditing->isEnabled(), s.want.loadButton);
        EXPECT_EQ(d->btnExplSaveEditing->isEnabled(), s.want.saveButton);
        EXPECT_EQ(d->DBMemoEditing->isEnabled(), s.want.memoEnabled);
        EXPECT_EQ(d->DBMemoEditing->isReadOnly(), s.want.memoReadOnly);
    }
    // Leaving text mode from memo entry switches everything off again.
    testsupport::Click(d->ChbExplMemoEditing);
    testsupport::Click(d->ChbExplEditing);
    expectMode(kNoMode, "text mode left");
    EXPECT_FALSE(d->ChbExplMemoEditing->isChecked());
    EXPECT_FALSE(d->DBMemoEditing->isEnabled());
    EXPECT_TRUE(d->DBMemoEditing->isReadOnly());
    EXPECT_FALSE(d->btnExplSaveEditing->isEnabled());

    // Typed text is saved by the text save, which leaves the mode.
    testsupport::Click(d->ChbExplEditing);
    testsupport::Click(d->ChbExplMemoEditing);
    testsupport::TypeText(d->DBMemoEditing, "一行目");
    // The Return between the two typed parts is stored as CR LF, as the final query shows.
    QTest::keyClick(d->DBMemoEditing, Qt::Key_Return);
    testsupport::TypeText(d->DBMemoEditing, "second");
    EXPECT_EQ(flag(d->ChbExplEditing), 1);
    // The text save writes to the table, shows its confirmation, clears the flag and leaves text
    // mode.
    testsupport::Click(d->btnExplSaveEditing);
    EXPECT_EQ(lastDialog().text, QStringLiteral("テキスト編集内容を保存しました。\n"));
    EXPECT_EQ(flag(d->ChbExplEditing), 0);
    expectMode(kNoMode, "text saved");
    EXPECT_EQ(column("SELECT TEXT FROM LEDGER WHERE FIELDA = 'A001'"), QStringList{"一行目\r\nsecond"});
}

} // namespace
