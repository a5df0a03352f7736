// Search screen: its states, the exclusions between them, sorting and closing.
#include "SearchFixture.h"

using platform::DialogRecord;
using searchtest::SearchFixture;

namespace {

// Each test starts with LEDGER holding the five sample rows, A001 to B005.
class SearchScreen : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        createLedger("LEDGER", searchtest::SampleRows());
    }

    // Enabled states of the screen's controls in one mode.
    struct Controls {
        bool dbSelector, tableSelector, searchBox, searchTicked, rows, detail, close;
    };
    // `rows` is true only when all four row buttons are enabled. `anyRow` is compared with it, so
    // a state with some of them on and some off fails here instead of passing as false.
    static Controls controls()
    {
        const TSeaSubForm *s = SeaSubForm;
        const bool rows = s->btnFirstSea->isEnabled() && s->btnAlongSea->isEnabled() && s->btnNextSea->isEnabled()
                          && s->btnLastSea->isEnabled();
        const bool anyRow = s->btnFirstSea->isEnabled() || s->btnAlongSea->isEnabled() || s->btnNextSea->isEnabled()
                            || s->btnLastSea->isEnabled();
        EXPECT_EQ(rows, anyRow) << "row buttons disagree";
        return {s->CombDBSea->isEnabled(), s->CombTNSea->isEnabled(), s->ChbTermTwoSea->isEnabled(),
                s->ChbTermTwoSea->isChecked(), rows, s->btnDetailSea->isEnabled(), s->btnCloseSea->isEnabled()};
    }
    // The state name given through SCOPED_TRACE tells which step of a walk-through failed.
    static void expectControls(const Controls &want, const char *state)
    {
        const Controls got = controls();
        SCOPED_TRACE(state);
        EXPECT_EQ(got.dbSelector, want.dbSelector);
        EXPECT_EQ(got.tableSelector, want.tableSelector);
        EXPECT_EQ(got.searchBox, want.searchBox);
        EXPECT_EQ(got.searchTicked, want.searchTicked);
        EXPECT_EQ(got.rows, want.rows);
        EXPECT_EQ(got.detail, want.detail);
        EXPECT_EQ(got.close, want.close);
    }
};

TEST_F(SearchScreen, StartsWithNoTableAsDesigned)
{
    AddMainForm->btnSeaMain->click();
    TSeaSubForm *s = SeaSubForm;
    EXPECT_TRUE(s->isVisible());
    EXPECT_FALSE(AddMainForm->isVisible());
    EXPECT_EQ(s->Caption(), QStringLiteral("ホタル録　検索画面"));
    EXPECT_GE(s->Width(), 800);
    EXPECT_GE(s->Height(), 600);

    // Only one database is listed, and none is chosen at the start.
    ASSERT_EQ(s->CombDBSea->count(), 1);
    EXPECT_EQ(s->CombDBSea->itemText(0), QStringLiteral("ZodoTsumugiConnection"));
    EXPECT_EQ(s->CombDBSea->currentIndex(), -1);
    EXPECT_EQ(s->CombDBSea->placeholderText(), QStringLiteral("データベース名を選択"));
    EXPECT_EQ(s->CombTNSea->count(), 0);
    EXPECT_EQ(s->CombTNSea->placeholderText(), QStringLiteral("テーブル名を選択"));
    EXPECT_EQ(s->LabelDBTNSea->text(), QStringLiteral("ここには、現在表示しているテーブル名が表示されます"));
    const struct { QCheckBox *box; const char *caption; } boxes[] = {
        {s->ChbTermOneSea, "検索範囲をデータベース全体とする"},
        {s->ChbTermTwoSea, "現在選択しているテーブル内で検索"},
        {s->ChbTermThiSea, "SQL文を入力して検索する"},
        {s->ChbResConSea, "検索結果内容を編集したい"},
    };
    for (const auto &b : boxes) {
        EXPECT_EQ(b.box->text(), QString::fromUtf8(b.caption));
        EXPECT_FALSE(b.box->isEnabled()) << b.caption;
        EXPECT_FALSE(b.box->isChecked()) << b.caption;
    }
    EXPECT_EQ(s->btnDetailSea->text(), QStringLiteral("詳細表示"));
    EXPECT_EQ(platform::Tag(s->btnDetailSea), 0);
    // With no table open, only the two selectors and the close button are enabled.
    expectControls({true, true, false, false, false, false, true}, "no table");
    EXPECT_FALSE(s->ClientDataSetSea->Active());

    // Closing the table list without a choice changes nothing.
    testsupport::PickWithMouse(s->CombDBSea, 0);
    testsupport::DismissWithEscape(s->CombTNSea);
    EXPECT_TRUE(s->SeaTableName.isEmpty());
    EXPECT_FALSE(s->ClientDataSetSea->Active());
    expectControls({true, true, false, false, false, false, true}, "no table, list closed");
}

TEST_F(SearchScreen, WalksThroughTableSearchingAndViewerStates)
{
    // The name, with its quotes, is created as a table with a mixed-case name; the list must show
    // it quoted and the query must use it that way.
    createLedger("\"Mixed\"", {{"M1"}});
    AddMainForm->btnSeaMain->click();
    TSeaSubForm *s = SeaSubForm;
    testsupport::PickWithMouse(s->CombDBSea, 0);
    EXPECT_EQ(s->SeaDataBaseName, QStringLiteral("ZodoTsumugiConnection"));
    ASSERT_EQ(s->CombTNSea->count(), 2);
    // A name with lower-case letters is listed and opened in quoted form.
    EXPECT_EQ(s->CombTNSea->itemText(0), QStringLiteral("LEDGER"));
    EXPECT_EQ(s->CombTNSea->itemText(1), QStringLiteral("\"Mixed\""));
    testsupport::PickWithMouse(s->CombTNSea, 1);
    EXPECT_EQ(s->SeaSQLText, QStringLiteral("SELECT * FROM \"Mixed\""));
    EXPECT_EQ(shown(), QStringList{"M1"});

    testsupport::PickWithMouse(s->CombTNSea, 0);
    EXPECT_EQ(s->SeaTableName, QStringLiteral("LEDGER"));
    EXPECT_EQ(s->SeaSQLText, QStringLiteral("SELECT * FROM LEDGER"));
    EXPECT_EQ(shown(), QStringList({"A001", "A002", "A003", "B004", "B005"}));
    EXPECT_EQ(s->LabelDBTNSea->text(),
              QStringLiteral("選択したデータベース名： ZodoTsumugiConnection　　選択したテーブル名： LEDGER"));
    // No settings file: the field names are the titles.
    EXPECT_EQ(s->DBGridSea->TitleCaption(0), QStringLiteral("FIELDA"));
    EXPECT_TRUE(s->DBGridSea->ReadOnly());
    expectControls({true, true, true, false, true, true, true}, "table shown");

    // Ticking the table search sets the box's Tag to 1 and shows the 15-row condition form. It
    // also disables both selectors, so the table cannot change under a search.
    s->ChbTermTwoSea->setChecked(true);
    EXPECT_EQ(platform::Tag(s->ChbTermTwoSea), 1);
    EXPECT_TRUE(SeaParamSubForm->isVisible());
    EXPECT_EQ(SeaParamSubForm->RowCount(), 15);
    expectControls({false, false, true, true, true, true, true}, "searching");

    // The detail button refuses while searching, and nothing else changes.
    s->btnDetailSea->click();
    ASSERT_EQ(dialogs.size(), 1u);
    const DialogRecord &refusal = dialogs.back();
    EXPECT_EQ(refusal.title, QStringLiteral("注意事項"));
    EXPECT_EQ(refusal.text, QStringLiteral("「テーブル内検索」が選択されています。\n"
                                           "テーブル検索内容が失われる恐れがある為、\n"
                                           "詳細画面を表示出来ません。"));
    EXPECT_EQ(refusal.type, platform::MsgDlgType::Warning);
    EXPECT_EQ(QSize(refusal.outerWidth, refusal.outerHeight), QSize(320, 160));
    ASSERT_EQ(refusal.buttons.size(), 1u);
    EXPECT_EQ(refusal.buttons[0].geometry.topLeft(), QPoint(120, 85));
    EXPECT_EQ(platform::Tag(s->btnDetailSea), 0);
    EXPECT_FALSE(DetailExpSubForm->isVisible());
    EXPECT_FALSE(ImageTextSubForm->isVisible());
    expectControls({false, false, true, true, true, true, true}, "searching after refusal");

    s->ChbTermTwoSea->setChecked(false);
    EXPECT_EQ(platform::Tag(s->ChbTermTwoSea), 0);
    EXPECT_FALSE(SeaParamSubForm->isVisible());
    expectControls({true, true, true, false, true, true, true}, "table shown again");

    // Opening the viewers sets the detail Tag to 1 and turns the caption into the close text. It
    // also disables the search tick box, so searching and viewing exclude each other.
    s->btnDetailSea->click();
    EXPECT_EQ(s->btnDetailSea->text(), QStringLiteral("詳細閉じる"));
    EXPECT_EQ(platform::Tag(s->btnDetailSea), 1);
    EXPECT_TRUE(DetailExpSubForm->isVisible());
    EXPECT_TRUE(ImageTextSubForm->isVisible());
    expectControls({true, true, false, false, true, true, true}, "viewers open");

    s->btnDetailSea->click();
    EXPECT_EQ(s->btnDetailSea->text(), QStringLiteral("詳細表示"));
    EXPECT_EQ(platform::Tag(s->btnDetailSea), 0);
    EXPECT_FALSE(DetailExpSubForm->isVisible());
    EXPECT_FALSE(ImageTextSubForm->isVisible());
    expectControls({true, true, true, false, true, true, true}, "viewers closed");

    // Choosing the database again empties the grid and hides open viewers.
    s->btnDetailSea->click();
    testsupport::PickWithMouse(s->CombDBSea, 0);
    EXPECT_FALSE(s->ClientDataSetSea->Active());
    EXPECT_TRUE(s->SeaTableName.isEmpty());
    EXPECT_EQ(s->CombTNSea->currentIndex(), -1);
    EXPECT_FALSE(DetailExpSubForm->isVisible());
    EXPECT_EQ(platform::Tag(s->btnDetailSea), 0);
    expectControls({true, true, false, false, false, false, true}, "database chosen again");
}

TEST_F(SearchScreen, TablePickedByMouseOrKeysIsTheTableShown)
{
    createLedger("OTHER", {{"X1"}, {"X2"}});
    testsupport::Click(AddMainForm->btnSeaMain);
    TSeaSubForm *s = SeaSubForm;
    // The database is chosen with keys, so the first table pick below comes straight after a
    // keyboard choice.
    testsupport::PickWithKeys(s->CombDBSea, 0);
    ASSERT_EQ(s->CombTNSea->count(), 2);
    // Each pick shows the very table the box shows, first pick included.
    const struct { bool keys; int index; QStringList rows; } picks[] = {
        {false, 1, {"X1", "X2"}},
        {false, 0, {"A001", "A002", "A003", "B004", "B005"}},
        {true, 1, {"X1", "X2"}},
        {true, 0, {"A001", "A002", "A003", "B004", "B005"}},
    };
    // Mouse and keys are tried in both directions; after each pick, the box's text, SeaTableName
    // and the rows shown must agree.
    for (const auto &p : picks) {
        SCOPED_TRACE(p.index);
        p.keys ? testsupport::PickWithKeys(s->CombTNSea, p.index) : testsupport::PickWithMouse(s->CombTNSea, p.index);
        EXPECT_EQ(s->CombTNSea->currentIndex(), p.index);
        EXPECT_EQ(s->SeaTableName, s->CombTNSea->currentText());
        EXPECT_EQ(shown(), p.rows);
    }
    // Escape keeps the old choice, and the table shown with it.
    testsupport::DismissWithEscape(s->CombTNSea);
    EXPECT_EQ(s->SeaTableName, QStringLiteral("LEDGER"));
    EXPECT_EQ(shown().size(), 5);
    // A conditions search then runs on the table shown.
    testsupport::Click(s->ChbTermTwoSea);
    SeaParamSubForm->ParamEdits[0]->setText("B004");
    SeaParamSubForm->btnSeaStartSeaParam->click();
    EXPECT_EQ(shown(), QStringList{"B004"});
    EXPECT_TRUE(AddMainForm->SQLDataSetMainMenu->commandText().startsWith("SELECT * FROM LEDGER WHERE"));
}

TEST_F(SearchScreen, DamagedSettingsFileIsReportedAndTheScreenStillShowsTheTable)
{
    createLedger("OTHER", {{"X1"}});
    // Twenty bytes written as LEDGER's settings file. The test expects them to be rejected, with
    // one exception dialog that names the file.
    platform::WriteFileWhole(settingsFolder() + "/LEDGER.dat", QByteArray("TPF0\x0fTColumnsWrapper", 20));
    testsupport::Click(AddMainForm->btnSeaMain);
    TSeaSubForm *s = SeaSubForm;
    testsupport::PickWithMouse(s->CombDBSea, 0);
    // OTHER is picked first, so the settings file is read while switching from one open table to
    // another.
    testsupport::PickWithMouse(s->CombTNSea, "OTHER");
    testsupport::PickWithMouse(s->CombTNSea, "LEDGER");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, DialogRecord::Kind::Exception);
    EXPECT_TRUE(dialogs[0].text.contains("LEDGER.dat"));
    // The table is shown with its default columns, and the screen says so.
    EXPECT_EQ(shown(), QStringList({"A001", "A002", "A003", "B004", "B005"}));
    EXPECT_EQ(s->DBGridSea->TitleCaption(0), QStringLiteral("FIELDA"));
    EXPECT_EQ(s->LabelDBTNSea->text(),
              QStringLiteral("選択したデータベース名： ZodoTsumugiConnection　　選択したテーブル名： LEDGER"));
    expectControls({true, true, true, false, true, true, true}, "table shown after the error");
}

TEST_F(SearchScreen, RowButtonsMoveTheCurrentRow)
{
    openSearch("LEDGER");
    TSeaSubForm *s = SeaSubForm;
    // Next on the last row stays at 5, and Along on the first stays at 1. After each click, the
    // grid's current row is one less than RecNo.
    const struct { QPushButton *button; int recNo; } steps[] = {
        {s->btnNextSea, 2}, {s->btnNextSea, 3}, {s->btnAlongSea, 2}, {s->btnLastSea, 5},
        {s->btnNextSea, 5}, {s->btnFirstSea, 1}, {s->btnAlongSea, 1},
    };
    for (const auto &step : steps) {
        step.button->click();
        EXPECT_EQ(s->ClientDataSetSea->RecNo(), step.recNo) << step.button->objectName().toStdString();
        EXPECT_EQ(s->DBGridSea->currentIndex().row(), step.recNo - 1);
    }
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(SearchScreen, TitleClickSortsByTheOpenDatasetsOwnField)
{
    // The settings file names a column the table does not have.
    writeSettings("LEDGER", {{"FIELDB", QStringLiteral("種類")}, {"NOSUCH", QStringLiteral("幽霊")}, {"FIELDA"}});
    openSearch("LEDGER");
    TSeaSubForm *s = SeaSubForm;
    ASSERT_EQ(s->DBGridSea->ColumnCount(), 3);

    // Column 0 is FIELDB under its own title, so the sort runs as ORDER BY FIELDB while the column
    // set and titles stay.
    clickTitle(0);
    EXPECT_EQ(AddMainForm->SQLDataSetMainMenu->commandText(), QStringLiteral("SELECT * FROM LEDGER ORDER BY FIELDB"));
    EXPECT_EQ(shown(1), QStringList({"傘", "帽子", "財布", "財布", "鍵"}));
    EXPECT_EQ(s->DBGridSea->TitleCaption(0), QStringLiteral("種類")); // the columns stay

    // A column without a field of the table cannot be sorted by: nothing runs.
    clickTitle(1);
    EXPECT_EQ(AddMainForm->SQLDataSetMainMenu->commandText(), QStringLiteral("SELECT * FROM LEDGER ORDER BY FIELDB"));
    EXPECT_TRUE(dialogs.empty());

    // Column 2 is FIELDA, so the rows come back in number order.
    clickTitle(2);
    EXPECT_EQ(shown(), QStringList({"A001", "A002", "A003", "B004", "B005"}));
}

TEST_F(SearchScreen, SortAfterAConditionsSearchShowsTheWholeTable)
{
    openSearch("LEDGER");
    SeaSubForm->ChbTermTwoSea->setChecked(true);
    testsupport::PickWithMouse(SeaParamSubForm->CombTypeSetSeaParam, 0);
    testsupport::PickWithMouse(SeaParamSubForm->CombTermsSeaParam, 0);
    SeaParamSubForm->ParamEdits[1]->setText("財布");
    SeaParamSubForm->btnSeaStartSeaParam->click();
    // The search narrows the grid to two rows; the sort that follows must show all five.
    ASSERT_EQ(sorted(shown()), QStringList({"A001", "A003"}));

    clickTitle(3); // FIELDD; a second click sorts ascending again
    EXPECT_EQ(shown(3), QStringList({"O'Neil", "茶", "赤", "銀", "黒"}));
    clickTitle(3);
    EXPECT_EQ(shown(3), QStringList({"O'Neil", "茶", "赤", "銀", "黒"}));
}

TEST_F(SearchScreen, ClosingWhileSearchingAsksFirst)
{
    // Cancel stands for closing the question from its title bar, and like No it keeps the screen
    // open.
    const struct { int answer; bool closes; } cases[] = {
        {platform::mrYes, true},
        {platform::mrNo, false},
        {platform::mrCancel, false}, // closed from the title bar
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        dialogs.clear();
        openSearch("LEDGER");
        TSeaSubForm *s = SeaSubForm;
        s->ChbTermTwoSea->setChecked(true);
        // Text typed into a condition row, so the test can tell whether the condition form was
        // rebuilt or kept.
        SeaParamSubForm->ParamEdits[0]->setText("A0");
        answer(c.answer);
        s->btnCloseSea->click();

        ASSERT_EQ(dialogs.size(), 1u);
        const DialogRecord &q = dialogs.back();
        EXPECT_EQ(q.title, QStringLiteral("注意事項"));
        EXPECT_EQ(q.text, QStringLiteral("検索途中で画面を閉じようとしています。\n検索を中止して画面を閉じますか？"));
        // The question has a fixed size, 320 by 130, and both of its buttons sit at the same
        // height.
        EXPECT_EQ(QSize(q.outerWidth, q.outerHeight), QSize(320, 130));
        ASSERT_EQ(q.buttons.size(), 2u);
        for (const auto &b : q.buttons)
            EXPECT_EQ(b.geometry.top(), 60);
        EXPECT_EQ(s->SeaAnswer, c.answer);

        EXPECT_EQ(s->isVisible(), !c.closes);
        EXPECT_EQ(AddMainForm->isVisible(), c.closes);
        EXPECT_EQ(SeaParamSubForm->isVisible(), !c.closes);
        EXPECT_EQ(s->ChbTermTwoSea->isChecked(), !c.closes);
        EXPECT_EQ(s->ClientDataSetSea->Active(), !c.closes);
        // A close resets the screen: database and table cleared, no grid columns, search disabled,
        // condition rows empty.
        if (c.closes) {
            EXPECT_EQ(s->CombDBSea->count(), 1);
            EXPECT_EQ(s->CombDBSea->currentIndex(), -1);
            EXPECT_EQ(s->CombTNSea->count(), 0);
            EXPECT_TRUE(s->SeaDataBaseName.isEmpty());
            EXPECT_TRUE(s->SeaTableName.isEmpty());
            EXPECT_EQ(s->DBGridSea->ColumnCount(), 0);
            EXPECT_FALSE(s->ChbTermTwoSea->isEnabled());
            EXPECT_EQ(platform::Tag(s->ChbTermTwoSea), 0);
            EXPECT_EQ(SeaParamSubForm->ParamEdits[0]->text(), QString()); // rows rebuilt, empty
        } else {
            EXPECT_EQ(SeaParamSubForm->ParamEdits[0]->text(), QStringLiteral("A0"));
            EXPECT_EQ(s->SeaTableName, QStringLiteral("LEDGER"));
            // Once the search is unticked, closing asks nothing, so the dialog count stays at one.
            s->ChbTermTwoSea->setChecked(false);
            s->btnCloseSea->click(); // not searching: no question
            EXPECT_EQ(dialogs.size(), 1u);
            EXPECT_FALSE(s->isVisible());
        }
    }
}

TEST_F(SearchScreen, TitleBarCloseDoesNothing)
{
    openSearch("LEDGER");
    // A close request from outside, as from the title bar, leaves the screen shown.
    SeaSubForm->close();
    EXPECT_TRUE(SeaSubForm->isVisible());
}

TEST_F(SearchScreen, ResizingKeepsMinimumAndRecentresButtons)
{
    AddMainForm->btnSeaMain->click();
    TSeaSubForm *s = SeaSubForm;
    // A smaller size is raised to the minimum of 800 by 600.
    s->SetWidth(500);
    s->SetHeight(300);
    EXPECT_EQ(s->Width(), 800);
    EXPECT_EQ(s->Height(), 600);
    s->SetWidth(1006);
    // The buttons span 530 pixels, centred in 1000, so base is (1000 - 530) / 2 = 235. First sits
    // at 235, Along at 365, Next at 525 and Last at 655; Detail sits at 578 and Close at 762.
    const int base = (1000 - 530) / 2;
    EXPECT_EQ(s->btnFirstSea->x(), base);
    EXPECT_EQ(s->btnAlongSea->x(), base + 130);
    EXPECT_EQ(s->btnNextSea->x(), base + 290);
    EXPECT_EQ(s->btnLastSea->x(), base + 420);
    EXPECT_EQ(s->btnDetailSea->x(), base + 343);
    EXPECT_EQ(s->btnCloseSea->x(), base + 527);
}

} // namespace
