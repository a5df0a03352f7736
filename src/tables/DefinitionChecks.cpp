/*
 * Checks a new table definition and turns the result into a dialog description. The checks share
 * one CheckResult, and a failing step overwrites its code and rows, so only the last failure is
 * reported. CheckTableName runs first and CheckFieldNames after it. MessageForCheck then maps the
 * final code to the message text, title, dialog geometry and icon type that the main menu's OK
 * dialog takes.
 */
#include "tables/DefinitionChecks.h"

#include "platform/text/AnsiCodec.h"

namespace tables {

namespace {

// The caller casts these values to platform::MsgDlgType, so they must keep that enum's numbering.
constexpr int kWarning = 0;
constexpr int kInformation = 2;

const QString kDetail = QStringLiteral("＜ 詳細 ＞");

QString lines(const QStringList &l) { return l.join(QLatin1Char('\n')); }

// A row outside the list yields an empty name instead of failing, so a message can still be built
// from stale row numbers.
QString fieldName(const QStringList &names, int row)
{
    return row >= 0 && row < names.size() ? names[row] : QString();
}

} // namespace

bool OnlyCapitalLetters(const QString &name)
{
    // Looked at as the bytes the system's code page gives: a character the
    // code page cannot hold becomes '?', and a double-byte character has a
    // lead byte above 0x80, so both fail.
    const QByteArray bytes = platform::toAnsi(name);
    // An empty name has no bytes, so it passes here; empty field names are caught separately by
    // kFieldNameEmpty.
    for (const char c : bytes)
        if (c < 'A' || c > 'Z')
            return false;
    return true;
}

bool CheckTableName(CheckResult &result, const QString &databaseName, const QString &tableName,
                    const QStringList &listedTables)
{
    // The codes are set in order of severity without returning, so the later checks overwrite
    // them. For example, a listed name "ABC" with no database selected still ends as
    // kTableNameUsed.
    if (databaseName.isEmpty() || tableName.isEmpty())
        result.code = kNoDatabaseOrTableName;
    // With no table name, the code stays kNoDatabaseOrTableName and the list is not searched.
    if (tableName.isEmpty())
        return false;
    if (!OnlyCapitalLetters(tableName))
        result.code = kTableNameNotCapitals;
    if (listedTables.contains(tableName, Qt::CaseSensitive)) {
        result.code = kTableNameUsed;
        return true;
    }
    return false;
}

// Each loop only writes on failure, so a code already in result survives when all field names
// pass.
void CheckFieldNames(CheckResult &result, const QStringList &fieldNames)
{
    const int rows = static_cast<int>(fieldNames.size());
    for (int i = 0; i < rows; ++i) {
        // Only the first empty row is recorded; the later loops may still replace it.
        if (fieldNames[i].isEmpty()) {
            result.code = kFieldNameEmpty;
            result.row = i;
            break;
        }
    }
    // The last row with a bad character is the one reported.
    for (int i = 0; i < rows; ++i) {
        if (!OnlyCapitalLetters(fieldNames[i])) {
            result.code = kFieldNameNotCapitals;
            result.row = i;
        }
    }
    // For each row its first equal partner; the last row that has one decides,
    // so one pair in rows a < b is reported as a, then b.
    for (int j = 0; j < rows; ++j) {
        for (int k = 0; k < rows; ++k) {
            if (k != j && fieldNames[k] == fieldNames[j]) {
                result.code = kFieldNameTwice;
                result.row = k;
                result.row2 = j;
                break;
            }
        }
    }
}

// The numbers after the title are the dialog height, width, OK-button top and left, then the icon
// type, in CheckMessage's field order.
CheckMessage MessageForCheck(const CheckResult &result, const QStringList &fieldNames)
{
    // Rows are printed counted from 0, matching the "0行目" note inside the messages.
    const QString row = QString::number(result.row);
    const QString row2 = QString::number(result.row2);
    switch (result.code) {
    case kNoDatabaseOrTableName:
        return {lines({QStringLiteral("データベース名が選択されていません。"),
                       QStringLiteral("または、テーブル名が入力されていません。")})
                    + QLatin1Char('\n'),
                QStringLiteral("注意事項"), 130, 380, 60, 150, kWarning};
    case kTableNameUsed:
        return {lines({QStringLiteral("入力したテーブル名は既に使われています。"),
                       QStringLiteral("違うテーブル名を入力して下さい。"), kDetail,
                       QStringLiteral("1.登録されているテーブル名一覧を見ながら違う"),
                       QStringLiteral("\u3000テーブル名を入力して下さい。")}),
                QStringLiteral("注意事項"), 180, 380, 110, 150, kWarning};
    case kFieldNameEmpty:
        return {lines({QStringLiteral("フィールド名が入力されていない箇所があります。"), kDetail,
                       QStringLiteral("1.フィールドの行数は0行目から始まります。"),
                       QStringLiteral("2. ") + row + QStringLiteral("行目のフィールドが入力されていません。")}),
                QStringLiteral("注意事項"), 165, 380, 95, 150, kWarning};
    case kFieldNameTwice:
        return {lines({QStringLiteral("同じフィールド名が入力されています。"), kDetail,
                       QStringLiteral("1.同じフィールド名を複数入力する事は出来ません。"),
                       QStringLiteral("2.フィールドの行数は0行目から始まります。"),
                       QStringLiteral("3. ") + row + QStringLiteral("行目のフィールド名：")
                           + fieldName(fieldNames, result.row) + QStringLiteral("と"),
                       QStringLiteral("\u3000 ") + row2 + QStringLiteral("行目のフィールド名：")
                           + fieldName(fieldNames, result.row2) + QStringLiteral(" です。")}),
                QStringLiteral("注意事項"), 200, 380, 130, 150, kWarning};
    // The capital-letters failures reuse the duplicate message's dialog size so that their five
    // detail lines fit.
    case kTableNameNotCapitals:
        return {lines({QStringLiteral("入力したテーブル名に半角英大文字以外"),
                       QStringLiteral("の文字が使われています。"), kDetail,
                       QStringLiteral("1.テーブル名は、半角英大文字で入力して下さい。"),
                       QStringLiteral("2.半角英大文字以外を入力すると予期せぬエラーが"),
                       QStringLiteral("\u3000発生する場合があります。")})
                    + QLatin1Char('\n'),
                QStringLiteral("注意事項"), 200, 380, 130, 150, kWarning};
    // This is the only failure shown as information rather than a warning, with its own title.
    case kFieldNameNotCapitals:
        return {lines({QStringLiteral("入力したフィールド名に英大文字以外"),
                       QStringLiteral("の文字が使われています。"), kDetail,
                       QStringLiteral("1.フィールド名は、半角英大文字で入力して下さい。"),
                       QStringLiteral("2.半角英大文字以外を入力すると予期せぬエラーが"),
                       QStringLiteral("\u3000発生する場合があります。"),
                       QStringLiteral("3. ") + row + QStringLiteral("行目のフィールド") + QStringLiteral("名：")
                           + fieldName(fieldNames, result.row) + QStringLiteral("  です。")}),
                QStringLiteral("確認事項"), 220, 380, 150, 150, kInformation};
    // kCheckPassed and any unknown code give an empty message with all sizes zero.
    default:
        return {};
    }
}

} // namespace tables
