// The match kind that ignores variant spellings ("表記ゆれを無視して検索する"),
// driven as a clerk does: typed values, picked kind and conjunction, the
// start button; then the rows found viewed, edited and saved.
#include "SearchFixture.h"

#include <QTest>

using searchtest::SearchFixture;

namespace {

const QString kFolded = QStringLiteral("表記ゆれを無視して検索する");

class FoldSearch : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        createLedger("LEDGER",
                     {
                         {"A001", "ｽﾏｰﾄﾌｫﾝ", "保管中", "黒"},
                         {"A002", "スマートフォン", "返却済", "ｸﾛ"},
                         {"A003", "すまーとふぉん", "保管中", "白"},
                         {"A004", "スマホケース", "保管中", "くろ"},
                         {"A005", "財布", "保管中", "100%綿"},
                     });
    }
    void openConditions(const QString &table = QStringLiteral("LEDGER"))
    {
        openSearch(table);
        testsupport::Click(SeaSubForm->ChbTermTwoSea);
        ASSERT_TRUE(SeaParamSubForm->isVisible());
    }
    // Types the values into their rows (emptying the others), picks the
    // kind and conjunction and starts the search.
    void searchFor(const std::vector<std::pair<int, QString>> &values, const QString &term = QStringLiteral("AND"))
    {
        TSeaParamSubForm *p = SeaParamSubForm;
        for (int i = 0; i < p->RowCount(); ++i) {
            p->ParamEdits[i]->setFocus();
            QTest::keyClick(p->ParamEdits[i], Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(p->ParamEdits[i], Qt::Key_Delete);
        }
        for (const auto &[row, value] : values)
            testsupport::TypeText(p->ParamEdits[row], value);
        testsupport::PickWithMouse(p->CombTypeSetSeaParam, kFolded);
        testsupport::PickWithMouse(p->CombTermsSeaParam, term);
        dialogs.clear();
        testsupport::Click(p->btnSeaStartSeaParam);
    }
};

TEST_F(FoldSearch, EverySpellingFindsEveryOtherWithAndAndOr)
{
    const struct {
        const char *name;
        std::vector<std::pair<int, QString>> values;
        QString term;
        QStringList found;
    } cases[] = {
        {"half-width", {{1, "ｽﾏｰﾄﾌｫﾝ"}}, "AND", {"A001", "A002", "A003"}},
        {"katakana", {{1, "スマートフォン"}}, "AND", {"A001", "A002", "A003"}},
        {"hiragana", {{1, "すまーとふぉん"}}, "AND", {"A001", "A002", "A003"}},
        {"part of a word", {{1, "ｽﾏ"}}, "AND", {"A001", "A002", "A003", "A004"}},
        {"AND", {{1, "スマートフォン"}, {3, "くろ"}}, "AND", {"A002"}},
        {"OR", {{1, "すまーとふぉん"}, {3, "クロ"}}, "OR", {"A001", "A002", "A003", "A004"}},
        {"percent is a plain character", {{3, "％"}}, "AND", {"A005"}},
        {"underscore is a plain character", {{1, "_"}}, "OR", {}},
    };
    openConditions();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        searchFor(c.values, c.term);
        EXPECT_EQ(shown(), c.found);
        EXPECT_EQ(SeaSubForm->DBGridSea->model()->rowCount(), c.found.size());
        // The start and end messages of every kind.
        ASSERT_EQ(dialogs.size(), 2u);
        EXPECT_EQ(dialogs[0].title, QStringLiteral("確認事項"));
        EXPECT_EQ(dialogs[0].text, QStringLiteral("検索を開始します。\n"));
        EXPECT_EQ(QSize(dialogs[0].outerWidth, dialogs[0].outerHeight), QSize(320, 120));
        EXPECT_EQ(dialogs[1].text, QStringLiteral("検索が終了しました。\n検索結果を検索画面に表示します。"));
        EXPECT_EQ(QSize(dialogs[1].outerWidth, dialogs[1].outerHeight), QSize(320, 130));
        EXPECT_EQ(SeaParamSubForm->btnSeaStartSeaParam->text(), QStringLiteral("検索開始"));
        EXPECT_TRUE(SeaSubForm->DBGridSea->isEnabled());
        // The values survive for a refined search.
        EXPECT_EQ(SeaParamSubForm->ParamEdits[c.values[0].first]->text(), c.values[0].second);
    }

    // Nothing typed: the grid keeps the last result.
    searchFor({{1, "ｽﾏ"}});
    searchFor({});
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].text, QStringLiteral("検索内容が入力されていませんでした。\nテーブル検索を中止しました。"));
    EXPECT_EQ(shown(), QStringList({"A001", "A002", "A003", "A004"}));
}

TEST_F(FoldSearch, RowsFoundAreEditedAndSavedExactly)
{
    // Twins: only the identity read with a row tells it from the other.
    createLedger("TWINS", {{"T1", "ｽﾏﾎ"}, {"T1", "鍵"}, {"T1", "ｽﾏﾎ"}});
    openConditions("TWINS");
    searchFor({{1, "すまほ"}});
    ASSERT_EQ(shown(1), QStringList({"ｽﾏﾎ", "ｽﾏﾎ"}));

    // The search box cleared, the viewers show the rows found.
    testsupport::Click(SeaSubForm->ChbTermTwoSea);
    testsupport::Click(SeaSubForm->btnDetailSea);
    ASSERT_TRUE(DetailExpSubForm->isVisible());
    auto *kind = DetailExpSubForm->findChild<platform::DBEdit *>("DBEditTypessDetailExp");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->text(), QStringLiteral("ｽﾏﾎ"));
    testsupport::TypeText(kind, QStringLiteral("（返却済）"));
    testsupport::Click(SeaSubForm->btnNextSea);
    // This screen has no save control of its own (its box for editing
    // results is never enabled): the save is the routine the other screens'
    // save buttons run.
    AddMainForm->MainMenuRecordFormImTableSaveEditSet(SeaSubForm->ClientDataSetSea, SeaSubForm->SeaTableName);
    EXPECT_EQ(column("SELECT FIELDB FROM TWINS"), QStringList({"ｽﾏﾎ（返却済）", "鍵", "ｽﾏﾎ"}));

    // Searched again, the table as saved.
    testsupport::Click(SeaSubForm->btnDetailSea);
    testsupport::Click(SeaSubForm->ChbTermTwoSea);
    searchFor({{1, "返却"}});
    EXPECT_EQ(shown(1), QStringList{"ｽﾏﾎ（返却済）"});
}

TEST_F(FoldSearch, AnotherUsersChangesShowInTheResult)
{
    openConditions();
    // Another user, after the table was read: on another attachment.
    exec("UPDATE LEDGER SET FIELDB = 'ｽﾏｰﾄﾌｫﾝ（白）' WHERE FIELDA = 'A005'");
    exec("DELETE FROM LEDGER WHERE FIELDA = 'A002'");
    searchFor({{1, "スマートフォン"}});
    EXPECT_EQ(shown(), QStringList({"A001", "A003", "A005"}));

    // And between two searches. The row added goes wherever the table
    // finds room; the result follows the table's order.
    exec("INSERT INTO LEDGER (FIELDA, FIELDB) VALUES ('A006', 'SMARTPHONE すまーとふぉん')");
    exec("UPDATE LEDGER SET FIELDB = '傘' WHERE FIELDA = 'A001'");
    searchFor({{1, "スマートフォン"}});
    QStringList inTableOrder = column("SELECT FIELDA FROM LEDGER");
    inTableOrder.removeIf([](const QString &a) { return a != "A003" && a != "A005" && a != "A006"; });
    EXPECT_EQ(shown(), inTableOrder);
    EXPECT_EQ(inTableOrder.size(), 3);
}

} // namespace
