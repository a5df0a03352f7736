// The search conditions' statement, without any window or database.
#include "QtPrinters.h"
#include "search/SearchQuery.h"

#include <gtest/gtest.h>

using namespace search;

namespace {

platform::FieldInfo text(const char *name, int size = 120)
{
    platform::FieldInfo f;
    f.name = QString::fromUtf8(name);
    f.type = platform::FieldType::Text;
    f.size = size;
    return f;
}

const QString kEq = QStringLiteral(" = CAST(? AS VARCHAR(8191))");
const QString kLike = QStringLiteral(" LIKE CAST(? AS VARCHAR(8191))");

TEST(SearchStatement, OneConditionPerFilledRowJoinedAsChosen)
{
    const struct {
        const char *name;
        QString table;
        std::vector<SearchRow> rows;
        MatchKind kind;
        Conjunction conjunction;
        QString text;
        QVariantList params;
    } cases[] = {
        {"equals AND", "LEDGER", {{text("FIELDA"), "A001"}, {text("FIELDB"), "財布"}}, MatchKind::Equals,
         Conjunction::And, "SELECT * FROM LEDGER WHERE FIELDA" + kEq + " AND FIELDB" + kEq, {"A001", "財布"}},
        {"equals OR", "LEDGER", {{text("FIELDA"), "A001"}, {text("FIELDB"), "財布"}}, MatchKind::Equals,
         Conjunction::Or, "SELECT * FROM LEDGER WHERE FIELDA" + kEq + " OR FIELDB" + kEq, {"A001", "財布"}},
        {"starts AND", "LEDGER", {{text("FIELDA"), "A"}, {text("FIELDC"), "保管"}}, MatchKind::StartsWith,
         Conjunction::And, "SELECT * FROM LEDGER WHERE FIELDA" + kLike + " AND FIELDC" + kLike, {"A%", "保管%"}},
        {"contains OR", "LEDGER", {{text("FIELDB"), "子"}, {text("FIELDE"), "金"}}, MatchKind::Contains,
         Conjunction::Or, "SELECT * FROM LEDGER WHERE FIELDB" + kLike + " OR FIELDE" + kLike, {"%子%", "%金%"}},
        // Rows without a value, or standing for no field of the table, add nothing.
        {"empty rows skipped", "LEDGER",
         {{text("FIELDA"), ""}, {text("FIELDB"), "傘"}, {text(""), "x"}, {text("FIELDD"), ""}, {text("FIELDE"), "青"}},
         MatchKind::Contains, Conjunction::And,
         "SELECT * FROM LEDGER WHERE FIELDB" + kLike + " AND FIELDE" + kLike, {"%傘%", "%青%"}},
        {"nothing filled", "LEDGER", {{text("FIELDA"), ""}, {text(""), "x"}}, MatchKind::Equals, Conjunction::Or,
         "SELECT * FROM LEDGER WHERE", {}},
        {"no rows", "LEDGER", {}, MatchKind::Contains, Conjunction::And, "SELECT * FROM LEDGER WHERE", {}},
        // Typed quotes and wildcards are values, never statement text; '%'
        // and '_' keep their LIKE meaning, a run of '%' counts as one.
        {"quote and wildcards", "LEDGER",
         {{text("FIELDA"), "O'Neil"}, {text("FIELDB"), "A_%%1"}, {text("FIELDC"), "\"x\""}}, MatchKind::StartsWith,
         Conjunction::Or,
         "SELECT * FROM LEDGER WHERE FIELDA" + kLike + " OR FIELDB" + kLike + " OR FIELDC" + kLike,
         {"O'Neil%", "A_%1%", "\"x\"%"}},
        {"quote equals literally", "LEDGER", {{text("FIELDA"), "'; DROP TABLE LEDGER; --"}, {text("FIELDB"), "100%"}},
         MatchKind::Equals, Conjunction::And, "SELECT * FROM LEDGER WHERE FIELDA" + kEq + " AND FIELDB" + kEq,
         {"'; DROP TABLE LEDGER; --", "100%"}},
        // Names as the database lists them: quoted table, field names quoted
        // where dialect 3 needs it.
        {"quoted names", "\"Lost \"\"Items\"\"\"", {{text("Name \"x\""), "a"}, {text("ORDER"), "b"}},
         MatchKind::Contains, Conjunction::And,
         "SELECT * FROM \"Lost \"\"Items\"\"\" WHERE \"Name \"\"x\"\"\"" + kLike + " AND \"ORDER\"" + kLike,
         {"%a%", "%b%"}},
        // A value no text of the field can hold, or one with a lone
        // surrogate, goes as null: no row satisfies it.
        {"too long for the field", "LEDGER",
         {{text("FIELDA", 60), QString(61, QChar('Z'))}, {text("FIELDB", 60), QString(60, QChar('Z'))}},
         MatchKind::Contains, Conjunction::Or, "SELECT * FROM LEDGER WHERE FIELDA" + kLike + " OR FIELDB" + kLike,
         {QVariant(), "%" + QString(60, QChar('Z')) + "%"}},
        {"trailing blanks of an equality", "LEDGER", {{text("FIELDA", 3), "abc  "}, {text("FIELDB"), QString(QChar(0xD800))}},
         MatchKind::Equals, Conjunction::And, "SELECT * FROM LEDGER WHERE FIELDA" + kEq + " AND FIELDB" + kEq,
         {"abc", QVariant()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const SearchStatement s = BuildSearchStatement(c.table, c.rows, c.kind, c.conjunction);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.params, c.params);
        EXPECT_EQ(s.text.count(QLatin1Char('?')), s.params.size());
    }
}

// The search that ignores variant spellings takes the same rows: the typed
// values as they are, wildcards and quotes included.
TEST(FoldConditions, OnePerFilledRowInOrder)
{
    const struct {
        const char *name;
        std::vector<SearchRow> rows;
        std::vector<std::pair<QString, QString>> conditions;
    } cases[] = {
        {"values as typed",
         {{text("FIELDB"), "ｽﾏｰﾄﾌｫﾝ"}, {text("FIELDC"), "100%_'"}},
         {{"FIELDB", "ｽﾏｰﾄﾌｫﾝ"}, {"FIELDC", "100%_'"}}},
        {"empty rows skipped", {{text("FIELDA"), ""}, {text(""), "x"}, {text("FIELDE"), "青"}}, {{"FIELDE", "青"}}},
        {"nothing filled", {{text("FIELDA"), ""}}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<QString, QString>> got;
        for (const platform::FoldCondition &f : BuildFoldConditions(c.rows))
            got.emplace_back(f.field, f.value);
        EXPECT_EQ(got, c.conditions);
    }
}

} // namespace
