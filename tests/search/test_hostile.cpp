// Hostile input on the search screens: a value typed into a condition finds
// exactly the rows its match kind says and never becomes statement text;
// tables and items whose names are no plain identifiers are listed, opened,
// sorted and searched like any other, and no settings file is looked for
// outside its folder.
#include "Hostile.h"
#include "SearchFixture.h"

#include <QFileInfo>

using platform::DialogRecord;
using searchtest::SearchFixture;
using testsupport::Click;

namespace {

const QString kExact = QStringLiteral("文字列を通常形式で検索");
const QString kStartsWith = QStringLiteral("特定文字列で始まる形式");
const QString kContains = QStringLiteral("特定文字列で検索する");

class HostileSearch : public SearchFixture {
protected:
    // Fills the given rows (all others emptied), picks the kind and the
    // conjunction, starts, and answers the two messages.
    void search(const QString &kind, const QString &term, const std::vector<std::pair<int, QString>> &values)
    {
        TSeaParamSubForm *p = SeaParamSubForm;
        for (int i = 0; i < p->RowCount(); ++i)
            if (!p->ParamEdits[i]->text().isEmpty())
                testsupport::EnterText(p->ParamEdits[i], QString());
        for (const auto &[row, value] : values)
            testsupport::EnterText(p->ParamEdits[row], value);
        testsupport::PickWithMouse(p->CombTypeSetSeaParam, kind);
        testsupport::PickWithMouse(p->CombTermsSeaParam, term);
        dialogs.clear();
        Click(p->btnSeaStartSeaParam);
    }
    void expectCleanRun()
    {
        EXPECT_EQ(dialogs.size(), 2u);
        for (const DialogRecord &d : dialogs)
            EXPECT_EQ(d.kind, DialogRecord::Kind::Message) << d.text.toStdString();
        EXPECT_EQ(SeaParamSubForm->btnSeaStartSeaParam->text(), QStringLiteral("検索開始"));
        EXPECT_TRUE(AddMainForm->SQLDataSetMainMenu->params().isEmpty());
    }
};

TEST_F(HostileSearch, EveryValueFindsExactlyItsRowsInEveryMatchKind)
{
    createLedger("HOSTILE", testsupport::HostileRows());
    openSearch("HOSTILE");
    Click(SeaSubForm->ChbTermTwoSea);
    const QStringList all = testsupport::AllHostileRows();
    const struct {
        const char *what;
        QString value;
        QStringList equals, startsWith, contains;
    } cases[] = {
        {"quote", "'", {"Q1"}, {"Q1", "Q3"}, {"Q1", "Q2", "Q3"}},
        {"injection", "' OR 1=1--", {"Q3"}, {"Q3"}, {"Q3"}},
        // '%' and '_' keep their LIKE meaning where the kind is a pattern.
        {"percent", "%", {"P1"}, all, all},
        {"underscore", "_", {"U1"}, all, all},
        {"exclamation mark", "!", {"X1"}, {"X1"}, {"X1", "X2"}},
        {"kanji", "表", {"K1"}, {"K1", "K2"}, {"K1", "K2"}},
        {"NUL", testsupport::Nul(), {}, {}, {"N1"}},
        // Travels as '?' if sent at all; no stored text can hold it.
        {"lone surrogate", testsupport::LoneSurrogate(), {}, {}, {}},
        // Longer than any item: nothing, rather than a refused statement.
        {"10,000 characters", QString(10000, u'x'), {}, {}, {}},
        {"10,000 kanji", QString(10000, u'表'), {}, {}, {}},
        {"10,000 percent signs", QString(10000, u'%'), {}, all, all},
        // Equality of texts ignores trailing blanks, a pattern does not.
        {"10,000 trailing blanks", "表" + QString(10000, u' '), {"K1"}, {}, {}},
    };
    const struct {
        const QString &kind;
        const char *text;
    } kinds[] = {{kExact, "FIELDB = CAST(? AS VARCHAR(8191))"},
                 {kStartsWith, "FIELDB LIKE CAST(? AS VARCHAR(8191))"},
                 {kContains, "FIELDB LIKE CAST(? AS VARCHAR(8191))"}};
    for (const auto &c : cases) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(c.what) + " / " + kinds[k].kind.toStdString());
            search(kinds[k].kind, "AND", {{1, c.value}});
            EXPECT_EQ(SeaParamSubForm->ParamEdits[1]->text(), c.value) << "the edit holds what was entered";
            EXPECT_EQ(sorted(shown()), k == 0 ? c.equals : k == 1 ? c.startsWith : c.contains);
            EXPECT_EQ(SeaParamSubForm->ParamSQLText,
                      QStringLiteral("SELECT * FROM HOSTILE WHERE ") + QString::fromUtf8(kinds[k].text));
            expectCleanRun();
        }
    }

    // A value that can match nothing leaves the other condition to decide.
    search(kContains, "OR", {{0, "D1"}, {1, QString(10000, u'x')}});
    EXPECT_EQ(shown(), QStringList{"D1"});
    search(kContains, "OR", {{0, "S"}, {1, testsupport::LoneSurrogate()}});
    EXPECT_EQ(sorted(shown()), QStringList({"S1", "S2"}));
    search(kExact, "AND", {{0, "Q1"}, {1, testsupport::LoneSurrogate()}});
    EXPECT_TRUE(shown().isEmpty());
    expectCleanRun();
}

TEST_F(HostileSearch, TablesAndItemsOfAnyNameAreListedOpenedSortedAndSearched)
{
    // No table can have an empty name or one of 300 bytes.
    for (const QString &name : {QString(), QString(300, u'A')})
        EXPECT_THROW(exec("CREATE TABLE " + testsupport::Quoted(name) + " (A INT)"), platform::DatabaseError);

    testsupport::CreateHostileTables(params(), testsupport::HostileItemsTable(), testsupport::HostileItemsRows());
    for (const auto &n : testsupport::HostileTableNames()) {
        // Where a name joined into a path as it is would find a settings file.
        const QString naive = settingsFolder() + "/" + n.listed + ".dat";
        if (n.listed.contains('/')) {
            QDir().mkpath(QFileInfo(naive).path());
            platform::GridColumns wrong(1);
            wrong[0].fieldName = "a/b";
            wrong[0].titleCaption = QStringLiteral("WRONG");
            platform::WriteFileWhole(naive, settings::WriteColumns(wrong));
        }
    }
    const QStringList files = testsupport::FilesUnder(root());

    Click(AddMainForm->btnSeaMain);
    testsupport::PickWithMouse(SeaSubForm->CombDBSea, 0);
    for (const auto &n : testsupport::HostileTableNames()) {
        SCOPED_TRACE(n.what);
        dialogs.clear();
        const int index = SeaSubForm->CombTNSea->findText(n.listed);
        ASSERT_GE(index, 0) << "not listed: " << n.listed.toStdString();
        testsupport::PickWithMouse(SeaSubForm->CombTNSea, index);
        EXPECT_EQ(SeaSubForm->SeaTableName, n.listed);
        EXPECT_EQ(shown(), QStringList({"2", "1"}));
        EXPECT_EQ(SeaSubForm->DBGridSea->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("a/b"));

        clickTitle(1); // "ORDER"
        EXPECT_EQ(shown(), QStringList({"1", "2"}));

        Click(SeaSubForm->ChbTermTwoSea);
        ASSERT_EQ(SeaParamSubForm->RowCount(), 3);
        EXPECT_EQ(SeaParamSubForm->ParamLabels[2]->text(), QStringLiteral("  lead"));
        testsupport::EnterText(SeaParamSubForm->ParamEdits[2], "y");
        testsupport::PickWithMouse(SeaParamSubForm->CombTypeSetSeaParam, kExact);
        testsupport::PickWithMouse(SeaParamSubForm->CombTermsSeaParam, "AND");
        Click(SeaParamSubForm->btnSeaStartSeaParam);
        EXPECT_EQ(shown(), QStringList{"1"});
        EXPECT_EQ(SeaParamSubForm->ParamSQLText,
                  "SELECT * FROM " + n.listed + " WHERE \"  lead\" = CAST(? AS VARCHAR(8191))");
        Click(SeaSubForm->ChbTermTwoSea);

        for (const DialogRecord &d : dialogs)
            EXPECT_EQ(d.kind, DialogRecord::Kind::Message) << d.text.toStdString();
    }
    EXPECT_EQ(testsupport::FilesUnder(root()), files);
}

} // namespace
