/*
 * Describes the fixed ledger table. It gives the default seventeen-row definition, turns a
 * definition into a CREATE TABLE statement, and provides the captions of the fifteen text items.
 * The statement builder also fills empty captions in the rows it is given, which is why it takes
 * them by reference.
 */
#include "tables/LedgerLayout.h"

namespace tables {

std::vector<FieldDefinition> DefaultDefinition()
{
    std::vector<FieldDefinition> rows;
    // Rows 0 to 14 are named FIELDA to FIELDO, since 'A' + 14 is 'O'. FIELDA gets 60 characters
    // and the others 120.
    for (int i = 0; i < kItemCount; ++i)
        rows.push_back({QStringLiteral("FIELD") + QChar(u'A' + i), QString(), QStringLiteral("VARCHAR"),
                        i == 0 ? QStringLiteral("60") : QStringLiteral("120")});
    // These two rows come after the fifteen items, at kImagePosition and kTextPosition.
    rows.push_back({QStringLiteral("IMAGE"), QString(), QStringLiteral("BLOB"), QString()});
    rows.push_back({QStringLiteral("TEXT"), QString(), QStringLiteral("BLOB SUB_TYPE 1"), QString()});
    return rows;
}

QString CreateTableStatement(const QString &tableName, std::vector<FieldDefinition> &rows)
{
    // For a table T whose first row is FIELDA VARCHAR 60, the result starts "CREATE TABLE T
    // (FIELDA VARCHAR(60) DEFAULT '(空白)' ,…" and ends with ")".
    const QString head = QStringLiteral("CREATE TABLE ") + tableName + QStringLiteral(" (");
    QString columns;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        FieldDefinition &row = rows[i];
        // The caption is written back into the caller's row, and the screen then shows it in its
        // caption cell.
        if (row.caption.isEmpty())
            row.caption = row.fieldName;
        if (i > 0)
            columns += QLatin1Char(',');
        columns += row.fieldName + QLatin1Char(' ');
        // Only these three type names produce a column type here. The precision string is inserted
        // exactly as typed.
        if (row.dataType == QLatin1String("VARCHAR"))
            columns += QStringLiteral("VARCHAR") + QLatin1Char('(') + row.precision + QLatin1Char(')')
                     + QStringLiteral(" DEFAULT '(空白)' ");
        else if (row.dataType == QLatin1String("BLOB"))
            columns += QStringLiteral("BLOB");
        else if (row.dataType == QLatin1String("BLOB SUB_TYPE 1"))
            columns += QStringLiteral("BLOB SUB_TYPE 1") + QStringLiteral(" SEGMENT SIZE 1024 ");
    }
    return head + columns + QLatin1Char(')');
}

// The fifteen captions are listed in item order, from FIELDA to FIELDO.
QStringList ItemPurposeCaptions()
{
    return {QStringLiteral("管理番号"), QStringLiteral("種類"), QStringLiteral("保管状態"),
            QStringLiteral("特長その１"), QStringLiteral("特長その２"), QStringLiteral("特長その３"),
            QStringLiteral("特長その４"), QStringLiteral("特長その５"), QStringLiteral("特長その６"),
            QStringLiteral("保管管理場所その１"), QStringLiteral("保管管理場所その２"), QStringLiteral("連絡先"),
            QStringLiteral("担当者"), QStringLiteral("発見場所"), QStringLiteral("発見日時")};
}

} // namespace tables
