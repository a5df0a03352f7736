#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tables {

// Every ledger table: fifteen text items, the picture, the free text.
constexpr int kLedgerColumns = 17;
constexpr int kItemCount = 15;
constexpr int kImagePosition = 15;
constexpr int kTextPosition = 16;

// One row of a table definition as the creation screen holds it.
struct FieldDefinition {
    QString fieldName;
    QString caption;
    QString dataType;  // "VARCHAR", "BLOB" or "BLOB SUB_TYPE 1"
    QString precision; // characters, for VARCHAR
};

// The seventeen rows of the fixed layout with their default names.
std::vector<FieldDefinition> DefaultDefinition();

// The CREATE TABLE statement for a definition; an empty caption cell takes
// the row's field name, as the screen shows afterwards.
QString CreateTableStatement(const QString &tableName, std::vector<FieldDefinition> &rows);

// What each of the fifteen items is for, as the detail viewer captions them.
QStringList ItemPurposeCaptions();

} // namespace tables
