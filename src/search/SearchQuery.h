#pragma once

#include "platform/data/DataSet.h"

#include <QString>
#include <QVariantList>

#include <vector>

namespace search {

// How a condition compares a field with the typed value.
enum class MatchKind { Equals, StartsWith, Contains };

// How the conditions are joined.
enum class Conjunction { And, Or };

// One input row: the field it stands for (no name when the table has no such
// field) and what was typed into it.
struct SearchRow {
    platform::FieldInfo field;
    QString value;
};

// A statement with one bound value per '?', in order.
struct SearchStatement {
    QString text;
    QVariantList params;
};

// "SELECT * FROM <table> WHERE" and one condition per row that names a field
// and has a value, joined by the conjunction. The table name is the listed
// (quoted) form; typed values only ever travel as parameters. Without any
// condition the text ends at WHERE and there is no parameter: nothing to run.
SearchStatement BuildSearchStatement(const QString &tableName, const std::vector<SearchRow> &rows, MatchKind kind,
                                     Conjunction conjunction);

// The conditions of a search that ignores variant spellings, one per row
// as BuildSearchStatement takes them; the rows are then found by the client
// dataset itself (ClientDataSet::OpenFolded), and '%' and '_' are plain
// characters there.
std::vector<platform::FoldCondition> BuildFoldConditions(const std::vector<SearchRow> &rows);

// Appends one condition on the field to the statement.
void SeachSetParamSea(SearchStatement &statement, MatchKind kind, const platform::FieldInfo &field,
                      const QString &value);

} // namespace search
