#include "search/SearchQuery.h"

#include "platform/data/TextMatch.h"

namespace search {

namespace {

// A row stands for a condition when it names a field and has a value.
bool makesCondition(const SearchRow &row) { return !row.value.isEmpty() && !row.field.name.isEmpty(); }

} // namespace

void SeachSetParamSea(SearchStatement &statement, MatchKind kind, const platform::FieldInfo &field,
                      const QString &value)
{
    statement.text += QStringLiteral(" ") + platform::Connection::quoteIfNeeded(field.name);
    // Widened, so that a value longer than the item (or the wildcards added
    // to one) finds nothing instead of overflowing the parameter; a value no
    // item can hold goes as null, which no row satisfies.
    switch (kind) {
    case MatchKind::Equals:
        statement.text += QStringLiteral(" = CAST(? AS VARCHAR(8191))");
        statement.params << platform::EqualsParameter(value, field);
        break;
    case MatchKind::StartsWith:
        statement.text += QStringLiteral(" LIKE CAST(? AS VARCHAR(8191))");
        statement.params << platform::LikeParameter(value + QStringLiteral("%"), field);
        break;
    case MatchKind::Contains:
        statement.text += QStringLiteral(" LIKE CAST(? AS VARCHAR(8191))");
        statement.params << platform::LikeParameter(QStringLiteral("%") + value + QStringLiteral("%"), field);
        break;
    }
}

SearchStatement BuildSearchStatement(const QString &tableName, const std::vector<SearchRow> &rows, MatchKind kind,
                                     Conjunction conjunction)
{
    SearchStatement statement{QStringLiteral("SELECT * FROM ") + tableName + QStringLiteral(" WHERE"), {}};
    const QString joiner = conjunction == Conjunction::Or ? QStringLiteral(" OR") : QStringLiteral(" AND");
    bool first = true;
    for (const SearchRow &row : rows) {
        if (!makesCondition(row))
            continue;
        if (!first)
            statement.text += joiner;
        SeachSetParamSea(statement, kind, row.field, row.value);
        first = false;
    }
    return statement;
}

std::vector<platform::FoldCondition> BuildFoldConditions(const std::vector<SearchRow> &rows)
{
    std::vector<platform::FoldCondition> conditions;
    for (const SearchRow &row : rows)
        if (makesCondition(row))
            conditions.push_back({row.field.name, row.value});
    return conditions;
}

} // namespace search
