#pragma once

#include <QString>
#include <QStringList>

namespace tables {

// Result codes of the checks on a table definition.
constexpr int kCheckPassed = 0;
constexpr int kNoDatabaseOrTableName = 1;
constexpr int kTableNameUsed = 2;
constexpr int kFieldNameEmpty = 3;
constexpr int kFieldNameTwice = 4;
constexpr int kTableNameNotCapitals = 10;
constexpr int kFieldNameNotCapitals = 11;

// What the checks found: the code of the last failing check and the
// definition rows (from 0) its message names.
struct CheckResult {
    int code = kCheckPassed;
    int row = 0;
    int row2 = 0;
};

// True when every Windows-31J byte of the name is a capital letter A to Z,
// so that nothing else ever reaches a statement. An empty name has no bytes.
bool OnlyCapitalLetters(const QString &name);

// The table-name check. A failing step overwrites the code. Returns true when
// the name equals one of the listed tables (exactly, case-sensitively).
bool CheckTableName(CheckResult &result, const QString &databaseName, const QString &tableName,
                    const QStringList &listedTables);

// The field-name checks in their order: empty names, letters, duplicates.
void CheckFieldNames(CheckResult &result, const QStringList &fieldNames);

// One OK dialog as the main menu's message helper shows it.
struct CheckMessage {
    QString text;
    QString title;
    int height = 0;
    int width = 0;
    int okTop = 0;
    int okLeft = 0;
    int type = 0; // 0 warning, 2 information
};

// The message of a failed check; the field names fill in the rows it names.
CheckMessage MessageForCheck(const CheckResult &result, const QStringList &fieldNames);

} // namespace tables
