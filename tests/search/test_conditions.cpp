// Search conditions screen: its rows, the three match kinds, the messages
// and the busy state.
#include "SearchFixture.h"

#include <QClipboard>
#include <QTest>

using platform::DialogRecord;
using searchtest::SearchFixture;

namespace {

// Captions of the first three items of CombTypeSetSeaParam; choose and the cases pick kinds by
// these texts, so they must match exactly.
const QString kExact = QStringLiteral("文字列を通常形式で検索");
const QString kStartsWith = QStringLiteral("特定文字列で始まる形式");
const QString kContains = QStringLiteral("特定文字列で検索する");

class Conditions : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        // Every test here starts from the same LEDGER table filled with the sample rows.
        createLedger("LEDGER", searchtest::SampleRows());
    }
    void openConditions()
    {
        openSearch("LEDGER");
        // Ticking this box is what brings up the conditions screen.
        SeaSubForm->ChbTermTwoSea->setChecked(true);
        ASSERT_TRUE(SeaParamSubForm->isVisible());
    }
    // Picks a match kind and conjunction by their texts (empty: none).
    static void choose(const QString &kind, const QString &term)
    {
        TSeaParamSubForm *p = SeaParamSubForm;
        // An empty text leaves the combo as it is, which on a fresh screen means unpicked; the
        // forced-default cases depend on that.
        if (!kind.isEmpty())
            testsupport::PickWithMouse(p->CombTypeSetSeaParam, kind);
        if (!term.isEmpty())
            testsupport::PickWithMouse(p->CombTermsSeaParam, term);
    }
    static void expectIdle()
    {
        TSeaParamSubForm *p = SeaParamSubForm;
        EXPECT_EQ(p->btnSeaStartSeaParam->text(), QStringLiteral("検索開始"));
        // Tag 0 is the idle state; the busy test sees 1 while the messages are open.
        EXPECT_EQ(platform::Tag(p->btnSeaStartSeaParam), 0);
        // This list also holds btnAlongSea and btnNextSea, which the busy snapshot leaves out.
        for (QWidget *w : std::initializer_list<QWidget *>{p->CombTypeSetSeaParam, p->CombTermsSeaParam,
                                                           p->btnNewTypeSeaParam, p->btnSeaStartSeaParam,
                                                           p->btnCloseSeaParam, SeaSubForm->ChbTermTwoSea,
                                                           SeaSubForm->DBGridSea, SeaSubForm->btnFirstSea,
                                                           SeaSubForm->btnAlongSea, SeaSubForm->btnNextSea,
                                                           SeaSubForm->btnLastSea, SeaSubForm->btnDetailSea})
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    }
    static void expectMessage(const DialogRecord &d, const QString &text, QSize size, QPoint ok)
    {
        EXPECT_EQ(d.title, QStringLiteral("確認事項"));
        EXPECT_EQ(d.text, text);
        EXPECT_EQ(d.type, platform::MsgDlgType::Information);
        // Size and OK position grow with the message, e.g. the one-line start message is 320x120
        // with OK at (120,50), the two-line end message 320x130 with OK at (120,60).
        EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), size);
        // Asserted first so buttons[0] is never read from an empty list.
        ASSERT_EQ(d.buttons.size(), 1u);
        EXPECT_EQ(d.buttons[0].caption, QStringLiteral("OK"));
        EXPECT_EQ(d.buttons[0].geometry.topLeft(), ok);
    }
};

TEST_F(Conditions, ScreenOpensWithOneEmptyRowPerItem)
{
    openConditions();
    TSeaParamSubForm *p = SeaParamSubForm;
    EXPECT_EQ(p->Caption(), QStringLiteral("ホタル録　検索条件入力画面"));
    EXPECT_EQ(QSize(p->Width(), p->Height()), QSize(800, 600));
    // One row per item FIELDA to FIELDO; the picture and text columns get none.
    EXPECT_EQ(p->RowCount(), 15);
    for (int i = 0; i < 15; ++i) {
        auto *label = p->findChild<QLabel *>(QStringLiteral("LabelSeaParam%1").arg(i));
        auto *edit = p->findChild<platform::Edit *>(QStringLiteral("EditSeaParam%1").arg(i));
        ASSERT_TRUE(label && edit) << i;
        EXPECT_EQ(label, p->ParamLabels[i]);
        EXPECT_EQ(edit, p->ParamEdits[i]);
        EXPECT_EQ(label->text(), QStringLiteral("FIELD") + QChar('A' + i));
        // Rows are 30 pixels apart from y 8 and labels sit 3 lower than their edits: row 2's edit
        // is at y 68 and its label at y 71.
        EXPECT_EQ(label->geometry(), QRect(17, 8 + 30 * i + 3, 305, 16));
        EXPECT_EQ(edit->geometry(), QRect(328, 8 + 30 * i, 420, 24));
        // Each edit's tag is its row index.
        EXPECT_EQ(platform::Tag(edit), i);
        EXPECT_TRUE(edit->isEnabled());
        EXPECT_TRUE(edit->text().isEmpty());
    }
    // Nothing for the picture and the text.
    EXPECT_EQ(p->findChild<QWidget *>("EditSeaParam15"), nullptr);
    EXPECT_EQ(p->ParamEdits[15], nullptr);
    // The three exact kinds, then the one that ignores variant spellings.
    EXPECT_EQ(p->CombTypeSetSeaParam->count(), 4);
    EXPECT_EQ(p->CombTypeSetSeaParam->itemText(0), kExact);
    EXPECT_EQ(p->CombTypeSetSeaParam->itemText(1), kStartsWith);
    EXPECT_EQ(p->CombTypeSetSeaParam->itemText(2), kContains);
    EXPECT_EQ(p->CombTypeSetSeaParam->itemText(3), QStringLiteral("表記ゆれを無視して検索する"));
    // Neither a kind nor a conjunction is picked when the screen opens.
    EXPECT_EQ(p->CombTypeSetSeaParam->currentIndex(), -1);
    EXPECT_EQ(p->CombTermsSeaParam->count(), 2);
    EXPECT_EQ(p->CombTermsSeaParam->currentIndex(), -1);
}

// Rows are item positions; expected are the management numbers found.
struct MatchCase {
    const char *name;
    QString kind;
    QString term;
    // Pairs of row index and typed text; rows not listed stay empty.
    std::vector<std::pair<int, QString>> values;
    // Management numbers in sorted order, since they are compared with sorted(shown()).
    QStringList found;
};

TEST_F(Conditions, MatchKindsAndConjunctionsFindTheRightRows)
{
    // Worked cases: starts OR finds B004 and B005 by the B prefix plus A003 by 茶 in FIELDD; the
    // underscore case finds the three A rows because _ stands for any one character after A; the
    // percent case finds all five because every row has a FIELDE value.
    const MatchCase cases[] = {
        {"equals AND", kExact, "AND", {{1, "財布"}, {2, "保管中"}}, {"A001"}},
        {"equals OR", kExact, "OR", {{1, "傘"}, {2, "返却済"}}, {"A002", "A003"}},
        {"starts AND", kStartsWith, "AND", {{0, "A"}, {2, "保管"}}, {"A001", "A002"}},
        {"starts OR", kStartsWith, "OR", {{0, "B"}, {3, "茶"}}, {"A003", "B004", "B005"}},
        {"contains AND", kContains, "AND", {{1, "布"}, {4, "革"}}, {"A001"}},
        {"contains OR", kContains, "OR", {{1, "子"}, {4, "金"}}, {"B004", "B005"}},
        {"underscore is a wildcard", kStartsWith, "AND", {{0, "A_0"}}, {"A001", "A002", "A003"}},
        {"percent is a wildcard", kContains, "AND", {{4, "%"}}, {"A001", "A002", "A003", "B004", "B005"}},
        {"equals takes both literally", kExact, "OR", {{0, "A_01"}, {4, "100%綿"}}, {"B005"}},
        {"quote, equals", kExact, "AND", {{3, "O'Neil"}}, {"B005"}},
        {"quote, starts", kStartsWith, "AND", {{3, "O'"}}, {"B005"}},
        {"quote, contains", kContains, "AND", {{3, "'N"}}, {"B005"}},
        // The added wildcards must not make a full-length value too long.
        {"contains, full length", kContains, "AND", {{0, QString(60, QChar('Z'))}}, {}},
        {"starts, full length", kStartsWith, "AND", {{1, QString(120, QChar(0x5098))}}, {}},
        {"nothing matches", kExact, "AND", {{0, "A001"}, {1, "傘"}}, {}},
    };
    openConditions();
    TSeaParamSubForm *p = SeaParamSubForm;
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so dialogs[0] and dialogs[1] are this search's start and end messages.
        dialogs.clear();
        // Emptied first so values from the previous case don't join this one's conditions.
        for (int i = 0; i < p->RowCount(); ++i)
            p->ParamEdits[i]->clear();
        for (const auto &[row, value] : c.values)
            p->ParamEdits[row]->setText(value);
        choose(c.kind, c.term);
        p->btnSeaStartSeaParam->click();

        EXPECT_EQ(sorted(shown()), c.found);
        // The typed values reach the database as parameters only.
        EXPECT_EQ(p->ParamValues.size(), qsizetype(c.values.size()));
        // Exactly one placeholder per filled row and no quote anywhere in the statement, even for
        // the O'Neil cases.
        EXPECT_EQ(p->ParamSQLText.count(QChar('?')), qsizetype(c.values.size()));
        EXPECT_FALSE(p->ParamSQLText.contains(QChar('\'')));
        EXPECT_TRUE(p->ParamSQLText.startsWith("SELECT * FROM LEDGER WHERE FIELD"));
        // The main menu's dataset is left with no parameters after each search.
        EXPECT_TRUE(AddMainForm->SQLDataSetMainMenu->params().isEmpty());
        ASSERT_EQ(dialogs.size(), 2u);
        expectMessage(dialogs[0], QStringLiteral("検索を開始します。\n"), {320, 120}, {120, 50});
        expectMessage(dialogs[1], QStringLiteral("検索が終了しました。\n検索結果を検索画面に表示します。"), {320, 130},
                      {120, 60});
        expectIdle();
        // The values survive for a refined search.
        EXPECT_EQ(p->ParamEdits[c.values[0].first]->text(), c.values[0].second);
    }
    // After the loop the statement is the last case's: exact kind, AND, rows 0 and 1.
    EXPECT_EQ(p->ParamSQLText, QStringLiteral("SELECT * FROM LEDGER WHERE FIELDA = CAST(? AS VARCHAR(8191)) AND FIELDB = CAST(? AS VARCHAR(8191))"));
}

TEST_F(Conditions, BusyWhileTheStartMessageIsShown)
{
    openConditions();
    TSeaParamSubForm *p = SeaParamSubForm;
    p->ParamEdits[0]->setText("A");
    struct Snapshot { QString caption; int tag; std::vector<bool> enabled; };
    std::vector<Snapshot> seen;
    // Runs while each message is open, so it records the screen mid-search; answering mrOk lets
    // the search go on.
    platform::SetDialogResponder([&](const DialogRecord &) {
        Snapshot s{p->btnSeaStartSeaParam->text(), platform::Tag(p->btnSeaStartSeaParam), {}};
        for (QWidget *w : std::initializer_list<QWidget *>{p->CombTypeSetSeaParam, p->CombTermsSeaParam,
                                                           p->btnNewTypeSeaParam, p->btnSeaStartSeaParam,
                                                           p->btnCloseSeaParam, SeaSubForm->ChbTermTwoSea,
                                                           SeaSubForm->DBGridSea, SeaSubForm->btnFirstSea,
                                                           SeaSubForm->btnLastSea, SeaSubForm->btnDetailSea})
            s.enabled.push_back(w->isEnabled());
        seen.push_back(s);
        return platform::DialogAnswer{platform::mrOk, {}};
    });
    p->btnSeaStartSeaParam->click();
    // One snapshot for the start message and one for the end message.
    ASSERT_EQ(seen.size(), 2u);
    for (const Snapshot &s : seen) {
        EXPECT_EQ(s.caption, QStringLiteral("検索中"));
        EXPECT_EQ(s.tag, 1);
        // None of the ten listed controls may be enabled while busy.
        EXPECT_EQ(std::count(s.enabled.begin(), s.enabled.end(), true), 0);
    }
    expectIdle();
}

TEST_F(Conditions, StartMessageSaysWhichDefaultsWereForced)
{
    // Each forced default appends a paragraph to the start message, adding 50 to its height and to
    // OK's y; a forced kind also widens it to 410 and moves OK to x 170, so forcing both gives
    // 410x220 with OK at (170,150).
    const struct {
        QString kind, term;
        const char *extra;
        QSize size;
        QPoint ok;
    } cases[] = {
        {kStartsWith, "OR", "", {320, 120}, {120, 50}},
        {"", "OR", "\n検索形式が選択されていません。\n検索形式を 特定文字列で検索する に強制設定しました。\n", {410, 170}, {170, 100}},
        {kStartsWith, "", "\n条件が選択されていません。\n条件を AND に強制設定しました。\n", {320, 170}, {120, 100}},
        {"", "",
         "\n検索形式が選択されていません。\n検索形式を 特定文字列で検索する に強制設定しました。\n"
         "\n条件が選択されていません。\n条件を AND に強制設定しました。\n",
         {410, 220}, {170, 150}},
    };
    openConditions();
    TSeaParamSubForm *p = SeaParamSubForm;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extra);
        // A fresh conditions screen: untick and tick the search box again.
        testsupport::Click(SeaSubForm->ChbTermTwoSea);
        testsupport::Click(SeaSubForm->ChbTermTwoSea);
        ASSERT_TRUE(p->isVisible());
        // Two rows whose results tell the forced kind (contains) and conjunction (AND).
        p->ParamEdits[1]->setText("布");
        p->ParamEdits[4]->setText("革");
        dialogs.clear();
        choose(c.kind, c.term);
        p->btnSeaStartSeaParam->click();
        ASSERT_EQ(dialogs.size(), 2u);
        expectMessage(dialogs[0], QStringLiteral("検索を開始します。\n") + QString::fromUtf8(c.extra), c.size, c.ok);
        const bool kindForced = c.kind.isEmpty(), termForced = c.term.isEmpty();
        // ParamTypeSet and ParamTerms hold the kind and conjunction actually used, forced or
        // chosen.
        EXPECT_EQ(p->ParamTypeSet, kindForced ? kContains : c.kind);
        EXPECT_EQ(p->ParamTerms, termForced ? QStringLiteral("AND") : c.term);
        // Rows are checked only where both defaults were forced, the one case whose result shows
        // contains and AND together.
        if (kindForced && termForced) {
            EXPECT_EQ(sorted(shown()), QStringList{"A001"});
        }
    }
}

TEST_F(Conditions, EmptySearchLeavesTheGridAsItWas)
{
    openConditions();
    TSeaParamSubForm *p = SeaParamSubForm;
    choose(kStartsWith, "AND");
    p->ParamEdits[0]->setText("B");
    p->btnSeaStartSeaParam->click();
    // Starts-with B finds the two B rows; btnLastSea then puts the cursor on the second of them.
    ASSERT_EQ(sorted(shown()), QStringList({"B004", "B005"}));
    SeaSubForm->btnLastSea->click();

    p->ParamEdits[0]->clear();
    dialogs.clear();
    // With every row empty the search still shows two messages, the second saying it was
    // cancelled.
    p->btnSeaStartSeaParam->click();
    ASSERT_EQ(dialogs.size(), 2u);
    expectMessage(dialogs[1], QStringLiteral("検索内容が入力されていませんでした。\nテーブル検索を中止しました。"), {320, 130},
                  {120, 60});
    // Neither the rows nor the cursor position change.
    EXPECT_EQ(sorted(shown()), QStringList({"B004", "B005"}));
    EXPECT_EQ(SeaSubForm->ClientDataSetSea->RecNo(), 2);
    expectIdle();
}

TEST_F(Conditions, DatabaseErrorIsShownAndTheScreenStaysUsable)
{
    openConditions();
    TSeaParamSubForm *p = SeaParamSubForm;
    choose(kExact, "AND");
    // Longer than the 60-character item: simply nothing equals it.
    testsupport::TypeText(p->ParamEdits[0], QString(70, QChar('X')));
    p->btnSeaStartSeaParam->click();
    // No dialog in this run may be an exception, and the grid ends empty.
    EXPECT_TRUE(std::none_of(dialogs.begin(), dialogs.end(),
                             [](const DialogRecord &d) { return d.kind == DialogRecord::Kind::Exception; }));
    EXPECT_TRUE(shown().isEmpty());
    expectIdle();

    // Longer than any text parameter can be: still nothing, and no error.
    dialogs.clear();
    p->ParamEdits[0]->selectAll();
    // Pasted rather than typed; 9000 characters is more than the 8191 the parameter is cast to in
    // the statement.
    QApplication::clipboard()->setText(QString(9000, QChar('X')));
    QTest::keyClick(p->ParamEdits[0], Qt::Key_V, Qt::ControlModifier);
    p->btnSeaStartSeaParam->click();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].kind, DialogRecord::Kind::Message);
    EXPECT_TRUE(shown().isEmpty());
    expectIdle();

    // An item dropped by someone else meanwhile: the database refuses.
    exec("ALTER TABLE LEDGER DROP FIELDA");
    dialogs.clear();
    p->btnSeaStartSeaParam->click();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].kind, DialogRecord::Kind::Exception);
    expectIdle();
    // After the failure the grid holds the whole table again, and field 0 is now FIELDB.
    EXPECT_EQ(shown(), QStringList({"財布", "傘", "財布", "鍵", "帽子"})); // the whole table again
    EXPECT_TRUE(AddMainForm->SQLDataSetMainMenu->params().isEmpty());

    // A next search works.
    dialogs.clear();
    p->ParamEdits[0]->setText("傘"); // the rows stand for the grid's columns, now FIELDB first
    p->btnSeaStartSeaParam->click();
    EXPECT_EQ(shown(), QStringList{"傘"});
}

TEST_F(Conditions, ClearAndCloseAskFirst)
{
    // Each answer to the confirmation; only clearing is also tried with mrCancel.
    const struct { bool close; int answer; } cases[] = {
        {false, platform::mrNo}, {false, platform::mrCancel}, {false, platform::mrYes},
        {true, platform::mrNo}, {true, platform::mrYes},
    };
    openConditions();
    TSeaParamSubForm *p = SeaParamSubForm;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.close << " " << c.answer);
        dialogs.clear();
        p->ParamEdits[2]->setText("保管中");
        choose(kExact, "OR");
        answer(c.answer);
        (c.close ? p->btnCloseSeaParam : p->btnNewTypeSeaParam)->click();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, QStringLiteral("注意事項"));
        EXPECT_EQ(dialogs[0].text, c.close ? QStringLiteral("画面を閉じます。\n検索途中の場合、入力内容が全て消えます。")
                                           : QStringLiteral("入力した検索内容を初期化します。\n検索途中の場合、入力内容が全て消えます。"));
        EXPECT_EQ(QSize(dialogs[0].outerWidth, dialogs[0].outerHeight), QSize(320, 130));
        // Only Yes empties the row and unpicks the kind; No or Cancel keep kExact at index 0.
        const bool yes = c.answer == platform::mrYes;
        EXPECT_EQ(p->ParamEdits[2]->text().isEmpty(), yes);
        EXPECT_EQ(p->CombTypeSetSeaParam->currentIndex(), yes ? -1 : 0);
        EXPECT_EQ(p->isVisible(), !(c.close && yes));
        EXPECT_EQ(SeaSubForm->ChbTermTwoSea->isChecked(), !(c.close && yes));
        // The table combo stays disabled while the conditions screen is open and comes back only
        // after a confirmed close.
        EXPECT_EQ(SeaSubForm->CombTNSea->isEnabled(), c.close && yes);
    }
}

TEST_F(Conditions, RowsFollowTheSettingsFileAndSurviveAShortOne)
{
    // Captions for the first five columns only; an empty caption falls back.
    writeSettings("LEDGER", {{"FIELDA", QStringLiteral("管理番号")},
                             {"FIELDB", QStringLiteral("種類")},
                             {"FIELDC", QString()},
                             {"FIELDD", QStringLiteral("特長その１")},
                             {"FIELDE", QStringLiteral("特長その２")}});
    openConditions();
    TSeaParamSubForm *p = SeaParamSubForm;
    ASSERT_EQ(p->RowCount(), 15);
    // Captions come from the file's columns in order; FIELDC's empty caption falls back to the
    // field name.
    EXPECT_EQ(p->ParamLabels[0]->text(), QStringLiteral("管理番号"));
    EXPECT_EQ(p->ParamLabels[2]->text(), QStringLiteral("FIELDC"));
    EXPECT_EQ(p->ParamLabels[4]->text(), QStringLiteral("特長その２"));
    // Rows past the file's five columns use their field names, and there are still 15 rows.
    EXPECT_EQ(p->ParamLabels[5]->text(), QStringLiteral("FIELDF"));
    EXPECT_EQ(p->ParamLabels[14]->text(), QStringLiteral("FIELDO"));

    // A row past the file's columns still searches its own field.
    choose(kContains, "AND");
    p->ParamEdits[0]->setText("A");
    // Matches the default (空白) every row keeps in FIELDJ, so FIELDA containing A alone decides:
    // the three A rows.
    p->ParamEdits[9]->setText("空白");
    p->btnSeaStartSeaParam->click();
    // Row 9 maps to FIELDJ, the tenth field, though the file lists only five.
    EXPECT_EQ(p->ParamSQLText, QStringLiteral("SELECT * FROM LEDGER WHERE FIELDA LIKE CAST(? AS VARCHAR(8191)) AND FIELDJ LIKE CAST(? AS VARCHAR(8191))"));
    EXPECT_EQ(sorted(shown()), QStringList({"A001", "A002", "A003"}));
}

} // namespace
