// Record editing screen: its modes and the moves between them, the filter,
// adding, deleting, saving and closing, driven by clicks and keys.
#include "RecordFixture.h"

using platform::DialogRecord;
using recordtest::RecordFixture;

namespace {

// Which controls each mode leaves on, and what they show.
struct Modes {
    // One flag per control state that expectMode checks, in the order of its checks. The flags are
    // given positionally, so each constant must list all thirteen in this order.
    bool choices, rows, add, del, entry, detail, seaOn, seaTicked, entryOn, entryTicked, filter, editable, hidePanel;
    const char *addCaption;
};
// The database and table choices are on; nothing that needs an open table is.
constexpr Modes kNoTable{true, false, false, false, false, false, false, false, false, false, false, false, false, "レコード追加"};
constexpr Modes kBrowse{true, true, true, true, false, true, true, false, true, false, false, false, false, "レコード追加"};
// Searching turns off the choices, add, delete, entry and detail, and enables only the filter
// controls and row moves.
constexpr Modes kSearch{false, true, false, false, false, false, true, true, false, false, true, false, false, "レコード追加"};
constexpr Modes kDirect{false, true, false, false, true, true, false, false, true, true, false, true, false, "レコード追加"};
// Adding shows the blank panel, makes the grid editable, and turns the add button into its cancel
// caption.
constexpr Modes kAdding{false, false, true, false, false, true, false, false, false, false, false, true, true, "追加編集中止"};

// Each test starts with LEDGER created from the sample rows; tests open it themselves when they
// need it.
class RecordScreen : public RecordFixture {
protected:
    void SetUp() override
    {
        RecordFixture::SetUp();
        createLedger("LEDGER", recordtest::SampleRows());
    }

    // Checks every control against one mode row, traced under the mode's name so a failure says
    // which mode broke.
    static void expectMode(const Modes &want, const char *mode)
    {
        SCOPED_TRACE(mode);
        const TRecordSubForm *s = screen();
        EXPECT_EQ(s->CombDBRecord->isEnabled(), want.choices);
        EXPECT_EQ(s->CombTNRecord->isEnabled(), want.choices);
        for (QPushButton *b : {s->btnFirstRecord, s->btnAlongRecord, s->btnNextRecord, s->btnLastRecord})
            EXPECT_EQ(b->isEnabled(), want.rows) << b->objectName().toStdString();
        EXPECT_EQ(s->btnAddRecord->isEnabled(), want.add);
        EXPECT_EQ(s->btnAddRecord->text(), QString::fromUtf8(want.addCaption));
        EXPECT_EQ(s->btnDelRecord->isEnabled(), want.del);
        EXPECT_EQ(s->btnEntryRecord->isEnabled(), want.entry);
        EXPECT_EQ(s->btnDetailRecord->isEnabled(), want.detail);
        EXPECT_EQ(s->ChbSeaRecord->isEnabled(), want.seaOn);
        EXPECT_EQ(s->ChbSeaRecord->isChecked(), want.seaTicked);
        EXPECT_EQ(s->ChbEntryRecord->isEnabled(), want.entryOn);
        EXPECT_EQ(s->ChbEntryRecord->isChecked(), want.entryTicked);
        for (QWidget *w : std::initializer_list<QWidget *>{s->CombSeaRecord, s->EditSeaRecord, s->btnSeaRecord})
            EXPECT_EQ(w->isEnabled(), want.filter) << w->objectName().toStdString();
        // ReadOnly is inverted so the flag reads as "editable".
        EXPECT_EQ(!s->DBGridRecord->ReadOnly(), want.editable);
        EXPECT_EQ(s->PanelHideRecord->isVisible(), want.hidePanel);
        EXPECT_TRUE(s->btnCloseRecord->isEnabled());
        // The add button's tag is 1 only in adding mode, the one mode whose row shows the hide
        // panel.
        EXPECT_EQ(platform::Tag(s->btnAddRecord), want.hidePanel ? 1 : 0) << "add-mode flag";
    }

    // okLeft = -1 skips the left-edge check, for dialogs whose buttons sit elsewhere.
    static void expectMessage(const DialogRecord &d, const QString &text, const QString &title, QSize outer,
                              int buttonTop, int okLeft = -1)
    {
        EXPECT_EQ(d.text, text);
        EXPECT_EQ(d.title, title);
        EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), outer);
        // Every button shares the same top, so a dialog with two buttons keeps them level.
        for (const auto &b : d.buttons) {
            EXPECT_EQ(b.geometry.top(), buttonTop) << b.name.toStdString();
            if (okLeft >= 0) {
                EXPECT_EQ(b.geometry.left(), okLeft);
            }
        }
        // Every line shows whole, above the buttons.
        EXPECT_LE(d.textRect.right(), d.outerWidth - platform::kFrameWidth) << title.toStdString();
        // The text ends above the buttons' top, so a long message never runs under them.
        EXPECT_LT(d.textRect.bottom(), buttonTop) << title.toStdString();
    }

    // A filter run as a user makes it: search mode, a column, the text, the button.
    static void filter(int column, const QString &text)
    {
        // The assert checks that the click really turned search mode on. Without it, the typed
        // text would go to a disabled box.
        testsupport::Click(screen()->ChbSeaRecord);
        ASSERT_TRUE(screen()->ChbSeaRecord->isChecked());
        // A negative column keeps whatever column the search list already holds.
        if (column >= 0)
            testsupport::PickWithMouse(screen()->CombSeaRecord, column);
        testsupport::TypeText(screen()->EditSeaRecord, text);
        testsupport::Click(screen()->btnSeaRecord);
    }
    static QStringList found()
    {
        QStringList out;
        const platform::ClientDataSet *ds = screen()->ClientDataSetSubRecord;
        // Item 0 of each result row, top to bottom.
        for (int r = 0; r < ds->RecordCount(); ++r)
            out << ds->displayText(r, 0);
        return out;
    }
};

TEST_F(RecordScreen, ModesFollowTheStateTableThroughEveryMove)
{
    // The main screen hides when the record screen opens.
    testsupport::Click(AddMainForm->btnRecordMain);
    TRecordSubForm *s = screen();
    ASSERT_TRUE(s->isVisible());
    EXPECT_FALSE(AddMainForm->isVisible());
    EXPECT_EQ(s->Caption(), QStringLiteral("ホタル録　レコード編集画面"));
    // Only one database is offered, so index 0 picks it.
    ASSERT_EQ(s->CombDBRecord->count(), 1);
    EXPECT_EQ(s->CombDBRecord->placeholderText(), QStringLiteral("データベース名を選択"));
    EXPECT_EQ(s->CombTNRecord->placeholderText(), QStringLiteral("テーブル名を選択"));
    EXPECT_EQ(s->LabelDBTNRecord->text(), QStringLiteral("ここには、現在開いているテーブル名が表示されます"));
    expectMode(kNoTable, "no table");

    testsupport::PickWithMouse(s->CombDBRecord, 0);
    // The table is picked by keys rather than the mouse, so both ways of choosing reach the same
    // open.
    testsupport::PickWithKeys(s->CombTNRecord, 0);
    EXPECT_EQ(s->RecordTableName, QStringLiteral("LEDGER"));
    // Rows are cached in the table's order, A001 to B005.
    EXPECT_EQ(cached(), QStringList({"A001", "A002", "A003", "B004", "B005"}));
    EXPECT_EQ(s->LabelDBTNRecord->text(),
              QStringLiteral("選択したデータベース名： ZodoTsumugiConnection　　　選択したテーブル名： LEDGER"));
    // Every item but the picture and the text can be filtered on.
    ASSERT_EQ(s->CombSeaRecord->count(), 15);
    // The 15 entries stop at FIELDO, before the picture and text fields.
    EXPECT_EQ(s->CombSeaRecord->itemText(14), QStringLiteral("FIELDO"));
    expectMode(kBrowse, "browse");

    testsupport::Click(s->ChbSeaRecord);
    expectMode(kSearch, "search");
    testsupport::Click(s->ChbSeaRecord);
    expectMode(kBrowse, "browse after search");

    testsupport::Click(s->ChbEntryRecord);
    expectMode(kDirect, "direct edit");
    EXPECT_FALSE(EditingSubForm->ChbEntryEditing->isEnabled());
    testsupport::Click(s->ChbEntryRecord);
    expectMode(kBrowse, "browse after direct edit");
    EXPECT_TRUE(EditingSubForm->ChbEntryEditing->isEnabled());

    testsupport::Click(s->btnAddRecord);
    expectMode(kAdding, "adding");
    EXPECT_TRUE(detail()->isVisible());
    // The cache gains one blank row while adding: 5 + 1 = 6.
    EXPECT_EQ(cache()->RecordCount(), 6);
    EXPECT_EQ(platform::Tag(s->DBGridRecord), 1) << "pending-add flag";
    // The blank panel lies over the grid's right edge, its scroll bar.
    const QRect grid = s->DBGridRecord->geometry();
    // The panel starts 17 pixels left of the grid's right edge and one pixel below its top. It is
    // 19 wide and as tall as the grid.
    EXPECT_EQ(s->PanelHideRecord->geometry(), QRect(grid.right() - 18 + 1, grid.top() + 1, 19, grid.height()));
    testsupport::Click(s->btnAddRecord);
    expectMode(kBrowse, "browse after adding stopped");
    EXPECT_FALSE(detail()->isVisible());
    // The grid's pending-add tag returns to 0 together with the dropped row.
    EXPECT_EQ(cache()->RecordCount(), 5) << "the empty added row is dropped";
    EXPECT_EQ(platform::Tag(s->DBGridRecord), 0);

    // A filter run ends search mode.
    filter(0, "A00");
    expectMode(kBrowse, "browse after a filter run");

    // Choosing the database again closes the table.
    testsupport::PickWithMouse(s->CombDBRecord, 0);
    expectMode(kNoTable, "database chosen again");
    EXPECT_FALSE(cache()->Active());
    EXPECT_TRUE(s->RecordTableName.isEmpty());
    EXPECT_EQ(s->CombSeaRecord->count(), 0);

    // The title-bar close leaves the window open.
    s->close();
    // The close event is refused here; only btnCloseRecord leaves the screen.
    EXPECT_TRUE(s->isVisible());
}

TEST_F(RecordScreen, ItsFiveMessagesWithTheirTextsAndPlaces)
{
    // A one-row table, so the delete is refused before any question is asked.
    createLedger("ONEROW", {{"X1"}});
    openTable("ONEROW");
    // The refusal is message 007-101; with a single row, nothing is deleted from ONEROW.
    testsupport::Click(screen()->btnDelRecord);
    ASSERT_EQ(dialogs.size(), 1u);
    expectMessage(dialogs[0], QStringLiteral("レコード(行)総数が１行です。\nこれ以上、レコード(行)削除は出来ません。"),
                  QStringLiteral("確認事項 007-101"), QSize(380, 130), 60, 150);
    EXPECT_EQ(dialogs[0].type, platform::MsgDlgType::Information);
    EXPECT_EQ(stored("ONEROW"), QStringList{"X1"});

    // Picking LEDGER by name moves from ONEROW to the five-row table.
    testsupport::PickWithMouse(screen()->CombTNRecord, "LEDGER");
    testsupport::Click(screen()->btnNextRecord);
    // The next-row button puts the current row on A002, the row the delete targets.
    testsupport::Click(screen()->btnDelRecord); // answered No by default
    ASSERT_EQ(dialogs.size(), 2u);
    expectMessage(dialogs[1],
                  QStringLiteral("指定したレコードを削除します。\n＜ 詳細 ＞\n1.削除したレコード内容は元に戻りません。　　　　　　\n"
                                 "本当によろしいですか？"),
                  QStringLiteral("注意事項"), QSize(380, 165), 95);
    EXPECT_EQ(cache()->RecordCount(), 5);
    // The queued Yes answers the delete question, so A002 leaves both the cache and the table.
    answer(platform::mrYes);
    testsupport::Click(screen()->btnDelRecord);
    EXPECT_EQ(cached(), QStringList({"A001", "A003", "B004", "B005"}));
    EXPECT_EQ(stored(), QStringList({"A001", "A003", "B004", "B005"}));
    EXPECT_EQ(dialogs.size(), 3u) << "a delete shows no further message";

    // Adding leaves a pending row, so closing asks M3. The default No keeps the screen open.
    testsupport::Click(screen()->btnAddRecord);
    testsupport::Click(screen()->btnCloseRecord); // M3, answered No: the screen stays
    ASSERT_EQ(dialogs.size(), 4u);
    expectMessage(dialogs[3],
                  QStringLiteral("編集内容がデータベースに登録されていません。\n＜ 詳細 ＞\n"
                                 "1.このまま画面を閉じると全ての編集内容は失われます。\n登録せずに終了する場合は＝「はい」を選択\n"
                                 "登録する場合は＝「いいえ」を選択\nこのまま編集内容を登録せずに終了しますか?"),
                  QStringLiteral("注意事項"), QSize(380, 200), 130);
    EXPECT_TRUE(screen()->isVisible());
    // The add button now reads as its cancel caption, so this click stops adding.
    testsupport::Click(screen()->btnAddRecord);

    testsupport::Click(screen()->ChbSeaRecord);
    testsupport::Click(screen()->btnDetailRecord);
    EXPECT_FALSE(screen()->btnDetailRecord->isEnabled()) << "off in search mode";
    // The double-click reaches the same step; in search mode it does nothing.
    doubleClickCell(screen()->DBGridRecord, 0, 0);
    EXPECT_FALSE(detail()->isVisible());
    // No user can reach the step here; it refuses on its own all the same.
    screen()->btnDetailRecord->setEnabled(true);
    testsupport::Click(screen()->btnDetailRecord);
    ASSERT_EQ(dialogs.size(), 5u);
    expectMessage(dialogs[4],
                  QStringLiteral("「検索する条件を入力」が選択されています。\n検索する内容が失われる恐れがある為、\n"
                                 "詳細画面を表示出来ません。"),
                  QStringLiteral("確認事項"), QSize(380, 150), 80, 150);
    EXPECT_FALSE(detail()->isVisible());
    testsupport::Click(screen()->ChbSeaRecord);

    // Direct edit, type into row 0 column 1, then save.
    testsupport::Click(screen()->ChbEntryRecord);
    typeIntoCell(0, 1, "がま口");
    testsupport::Click(screen()->btnEntryRecord);
    ASSERT_EQ(dialogs.size(), 6u);
    expectMessage(dialogs[5], QStringLiteral("各項目の編集内容を保存しました。"), QStringLiteral("確認事項"),
                  QSize(380, 120), 50, 150);
    // Four values, because A002 was deleted earlier; A001's FIELDB now holds the typed text.
    EXPECT_EQ(stored("LEDGER", "FIELDB"), QStringList({"がま口", "財布", "鍵", "帽子"}));
    EXPECT_FALSE(screen()->ChbEntryRecord->isChecked()) << "a save leaves direct-edit mode";
}

TEST_F(RecordScreen, FilterTextIsABoundPatternAndAResultClickFindsTheRow)
{
    openTable("LEDGER");
    const struct {
        int column;
        QString text;
        QStringList rows;
    } cases[] = {
        {0, "A00", {"A001", "A002", "A003"}},
        {3, "O'Neil", {"B004"}},          // a quote is only a character
        {3, "1%綿", {"B005"}},            // % stands for any run
        {4, "ビ_ール", {"A002"}},         // _ for any one character
        {4, "a_b", {"B005"}},
        {-1, "金属", {"B004"}},           // the remembered column, item 5
        {1, "財布", {"A001", "A003"}},
    };
    // Each case runs a new filter on the same open table, so a -1 column keeps the column of the
    // case before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        filter(c.column, c.text);
        EXPECT_EQ(found(), c.rows);
        EXPECT_FALSE(screen()->ChbSeaRecord->isChecked()) << "search mode ends after a run";
        EXPECT_EQ(platform::Tag(screen()->btnSeaRecord), 1);
        // The typed text never appears in the statement; it reaches the query only as a bound
        // value.
        EXPECT_FALSE(AddMainForm->SQLDataSetSubMainMenu->commandText().contains(c.text));
        EXPECT_TRUE(AddMainForm->SQLDataSetSubMainMenu->params().isEmpty());
    }

    // Several rows hold the clicked value: the first from the top is chosen.
    testsupport::Click(screen()->btnLastRecord);
    // Result row 1 holds A003, whose item 1 value is also A001's. The current row moves to A001,
    // the first from the top holding it, although the last row was current.
    clickCell(screen()->DBGridSubRecord, 1, 1);
    EXPECT_EQ(cache()->RecNo(), 1);
    EXPECT_EQ(screen()->DBGridRecord->SelectedIndex(), 1);
    // Clicking item 0 of the same result row matches only A003, the third row.
    clickCell(screen()->DBGridSubRecord, 1, 0); // "A003"
    EXPECT_EQ(cache()->RecNo(), 3);

    // An empty text runs nothing; search mode ends all the same.
    filter(0, "");
    // The earlier result stays, as the empty text ran no query.
    EXPECT_EQ(found(), QStringList({"A001", "A003"}));
    EXPECT_FALSE(screen()->ChbSeaRecord->isChecked());

    // After the table is chosen again the result grid is empty; a click there does nothing.
    testsupport::PickWithMouse(screen()->CombTNRecord, "LEDGER");
    // Picking the table again closes the result dataset, so a click on the result grid finds no
    // row and RecNo stays on the first row.
    EXPECT_FALSE(screen()->ClientDataSetSubRecord->Active());
    clickCell(screen()->DBGridSubRecord, 0, 0);
    EXPECT_EQ(cache()->RecNo(), 1);
}

TEST_F(RecordScreen, AddedRowIsSavedFromTheDetailScreenOrDropped)
{
    openTable("LEDGER");
    testsupport::Click(screen()->btnAddRecord);
    ASSERT_TRUE(detail()->isVisible());
    // The new row is the sixth, after the five sample rows.
    EXPECT_EQ(cache()->RecNo(), 6);
    // Rows stay put while adding.
    testsupport::Click(detail()->btnFirstEditing);
    // Any row move is refused while the added row is pending, and RecNo stays 6.
    EXPECT_EQ(lastDialog().text, QStringLiteral("編集中の為、行を移動出来ません。"));
    EXPECT_EQ(cache()->RecNo(), 6);
    // The detail screen's items save writes the row and ends adding.
    showPage(2);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditControlNumEditing, "C006");
    retype(detail()->DBEditTypessEditing, "手袋");
    testsupport::Click(detail()->btnEntryEditing);
    EXPECT_EQ(lastDialog().text, QStringLiteral("各項目の編集内容を保存しました。"));
    EXPECT_FALSE(detail()->isVisible());
    expectMode(kBrowse, "after the items save");
    EXPECT_EQ(stored(), QStringList({"A001", "A002", "A003", "B004", "B005", "C006"}));
    // FIELDC was not typed in, so the table's default is what is saved.
    EXPECT_EQ(column("SELECT FIELDC FROM LEDGER WHERE FIELDA = 'C006'"), QStringList{"(空白)"})
        << "items not given keep their default";

    // A row added and closed away with M3's "はい" never reaches the table.
    testsupport::Click(screen()->btnAddRecord);
    testsupport::Click(detail()->ChbEntryEditing);
    retype(detail()->DBEditControlNumEditing, "C007");
    // Unticking edit asks D10. The default No drops the pending add, while the typed value stays
    // in the cache.
    testsupport::Click(detail()->ChbEntryEditing); // D10, answered No: pending dropped, value kept in the cache
    answer(platform::mrYes);
    // With Yes to M3 the screen closes, and the seventh row is never written: the table still has
    // 6.
    testsupport::Click(screen()->btnCloseRecord);
    EXPECT_FALSE(screen()->isVisible());
    EXPECT_FALSE(detail()->isVisible());
    EXPECT_TRUE(AddMainForm->isVisible());
    EXPECT_EQ(stored().size(), 6);
}

TEST_F(RecordScreen, DirectEditsAreLostOnCloseOrReopenAndTheDoubleClickOpensTheRow)
{
    openTable("LEDGER");
    testsupport::Click(screen()->ChbEntryRecord);
    // Row 2, item 0, typed in direct-edit mode, changes only the cache.
    typeIntoCell(2, 0, "Z003");
    EXPECT_EQ(cached()[2], QStringLiteral("Z003"));
    // Opening the same table again reads it afresh.
    testsupport::Click(screen()->ChbEntryRecord);
    testsupport::PickWithMouse(screen()->CombTNRecord, "LEDGER");
    // Re-picking the same table reloads from the database, so the typed value is gone.
    EXPECT_EQ(cached()[2], QStringLiteral("A003"));

    testsupport::Click(screen()->ChbEntryRecord);
    typeIntoCell(2, 0, "Z003");
    // M3's Yes closes the screen without writing, so the table still holds A003.
    answer(platform::mrYes); // M3: closing drops the edit
    testsupport::Click(screen()->btnCloseRecord);
    EXPECT_EQ(lastDialog().title, QStringLiteral("注意事項"));
    EXPECT_FALSE(screen()->isVisible());
    EXPECT_EQ(stored()[2], QStringLiteral("A003"));

    openTable("LEDGER");
    // The double-click on row 3 opens that row (RecNo 4, B004), whichever column is hit.
    doubleClickCell(screen()->DBGridRecord, 3, 2);
    ASSERT_TRUE(detail()->isVisible());
    EXPECT_EQ(cache()->RecNo(), 4);
    EXPECT_EQ(detail()->DBEditControlNumEditing->text(), QStringLiteral("B004"));
    EXPECT_EQ(detail()->LabelControlNumEditing->text(), QStringLiteral("FIELDA"));
    // The detail screen repeats the record screen's database and table label.
    EXPECT_EQ(detail()->LabelDBTNEditing->text(), screen()->LabelDBTNRecord->text());
    EXPECT_FALSE(screen()->ChbSeaRecord->isEnabled()) << "off while the detail screen is open";
    testsupport::Click(detail()->btnCloseEditing);
    EXPECT_FALSE(detail()->isVisible());
    EXPECT_TRUE(screen()->ChbSeaRecord->isEnabled());
}

TEST_F(RecordScreen, ClosingWithAnyUnwrittenChangeAsksM3)
{
    const QString m3 = QStringLiteral(
        "編集内容がデータベースに登録されていません。\n＜ 詳細 ＞\n"
        "1.このまま画面を閉じると全ての編集内容は失われます。\n登録せずに終了する場合は＝「はい」を選択\n"
        "登録する場合は＝「いいえ」を選択\nこのまま編集内容を登録せずに終了しますか?");
    // Each case makes a different kind of unwritten change on a freshly opened table. The same
    // close sequence then follows for all of them.
    const struct {
        const char *change;
        std::function<void()> make;
    } cases[] = {
        {"a cell edited in the grid, its editor still open",
         [] {
             testsupport::Click(screen()->ChbEntryRecord);
             platform::DBGrid *grid = screen()->DBGridRecord;
             // The grid is given focus, and F2 opens the cell editor, so the change is still in
             // the editor and not yet in the cache.
             clickCell(grid, 1, 3);
             grid->setFocus();
             QTest::keyClick(grid, Qt::Key_F2);
             QTest::keyClicks(QApplication::focusWidget(), "X");
         }},
        {"an item edited on the detail screen, its question closed unanswered",
         [this] {
             testsupport::Click(screen()->btnNextRecord);
             testsupport::Click(screen()->btnDetailRecord);
             showPage(2);
             testsupport::Click(detail()->ChbEntryEditing);
             // The item is changed, then both questions are closed with Cancel, so the detail
             // screen stays open with the change unanswered.
             retype(detail()->DBEditMeritOneEditing, "白X");
             answer(platform::mrCancel); // D10
             testsupport::Click(detail()->ChbEntryEditing);
             answer(platform::mrCancel); // D6
             testsupport::Click(detail()->btnCloseEditing);
             ASSERT_TRUE(detail()->isVisible());
         }},
        {"a row added", [] { testsupport::Click(screen()->btnAddRecord); }},
        {"a delete the database refused, kept for the next save",
         [this] {
             // The row is changed behind the screen's back, so the cached delete conflicts with
             // what the database now holds.
             exec("UPDATE LEDGER SET FIELDB = '他の人' WHERE FIELDA = 'A003'");
             clickCell(screen()->DBGridRecord, 2, 0);
             answer(platform::mrYes); // M2
             // Answers are taken in the order the dialogs appear: Yes to M2, Ok to the error, then
             // No to keep the delete pending.
             answer(platform::mrOk);
             answer(platform::mrNo); // keep the delete
             testsupport::Click(screen()->btnDelRecord);
             ASSERT_EQ(cache()->RowUpdateStatus(2), platform::UpdateStatus::Deleted);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        openTable("LEDGER");
        c.make();
        // Closed without an answer, then いいえ: the screen stays, the change with it.
        for (int kept : {platform::mrCancel, platform::mrNo}) {
            // Each close is checked against only the dialogs raised since this point.
            const size_t from = dialogs.size();
            answer(kept);
            testsupport::Click(screen()->btnCloseRecord);
            ASSERT_EQ(since(from).size(), 1u);
            expectMessage(since(from)[0], m3, QStringLiteral("注意事項"), QSize(380, 200), 130);
            EXPECT_TRUE(screen()->isVisible());
            // At least one sign of the change must survive: a modified cache, pending changes, or
            // the grid's pending-add tag.
            EXPECT_TRUE(cache()->Modified() || cache()->ChangeCount() > 0
                        || platform::Tag(screen()->DBGridRecord) == 1);
        }
        // はい: the screen closes and nothing reaches the table.
        answer(platform::mrYes);
        // A No is queued in case the detail screen asks on its own while closing.
        answers.push_back({platform::mrNo, {}}); // the detail screen's own question, if any
        testsupport::Click(screen()->btnCloseRecord);
        // Clearing removes any answer left unused, so it cannot leak into the next case.
        answers.clear();
        EXPECT_FALSE(screen()->isVisible());
        EXPECT_FALSE(detail()->isVisible());
        // The FIELDD values match the sample rows, so none of the four changes reached the table.
        EXPECT_EQ(stored("LEDGER", "FIELDD"), QStringList({"黒", "赤", "茶", "O'Neil", "100%綿"}));
        EXPECT_EQ(stored().size(), 5);
    }
    // Nothing unwritten: closing asks nothing.
    openTable("LEDGER");
    const size_t from = dialogs.size();
    testsupport::Click(screen()->btnCloseRecord);
    EXPECT_EQ(dialogs.size(), from);
    EXPECT_FALSE(screen()->isVisible());
}

TEST_F(RecordScreen, SettingsFileCaptionsAndOrderReachTheItems)
{
    createLedger("SHORT", {{"S1", "小"}});
    // Captions for the first columns, in another order, and fewer columns
    // than the table has fields.
    writeSettings("SHORT", {platform::GridColumn{"FIELDB", QStringLiteral("種類"), {}, {}, {}, false, true},
                            platform::GridColumn{"FIELDA", QStringLiteral("管理番号"), {}, {}, {}, false, true}});
    openTable("SHORT");
    // The settings give two columns, so the filter offers only those two, in the settings' order.
    ASSERT_EQ(screen()->CombSeaRecord->count(), 2);
    EXPECT_EQ(screen()->CombSeaRecord->itemText(0), QStringLiteral("種類"));
    testsupport::Click(screen()->btnDetailRecord);
    ASSERT_TRUE(detail()->isVisible());
    // Detail labels and values follow the settings' order: FIELDB's caption and value come first.
    EXPECT_EQ(detail()->LabelControlNumEditing->text(), QStringLiteral("種類"));
    EXPECT_EQ(detail()->DBEditControlNumEditing->text(), QStringLiteral("小"));
    EXPECT_EQ(detail()->LabelTypessEditing->text(), QStringLiteral("管理番号"));
    EXPECT_EQ(detail()->DBEditTypessEditing->text(), QStringLiteral("S1"));
    // The rest follow the table's fields under their names.
    EXPECT_EQ(detail()->LabelStatussEditing->text(), QStringLiteral("FIELDC"));
    EXPECT_EQ(detail()->DBImageEditing->dataField(), QStringLiteral("IMAGE"));
    EXPECT_EQ(detail()->DBMemoEditing->dataField(), QStringLiteral("TEXT"));
}

} // namespace
