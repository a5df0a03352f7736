// The checks on a table definition and their messages, without a screen.
#include "QtPrinters.h"

#include "tables/DefinitionChecks.h"
#include "tables/LedgerLayout.h"

#include <gtest/gtest.h>

using tables::CheckResult;

namespace {

// Stands for a selected database; the "no database" cases pass an empty name instead.
const QString kDb = QStringLiteral("ZodoTsumugiConnection");

// The default definition's field names, indexed by row from 0.
QStringList defaultNames()
{
    QStringList names;
    for (const tables::FieldDefinition &row : tables::DefaultDefinition())
        names << row.fieldName;
    return names;
}

// Changes only the listed rows, e.g. {{3, ""}} empties row 3 and keeps the rest of the defaults.
QStringList namesWith(std::initializer_list<std::pair<int, QString>> changes)
{
    QStringList names = defaultNames();
    for (const auto &[row, name] : changes)
        names[row] = name;
    return names;
}

// The create operation's order: table name, then the field names.
CheckResult runChecks(const QString &table, const QStringList &fields, const QStringList &listed = {},
                      const QString &db = kDb)
{
    // Starts clear, because a passing check keeps an earlier code, and the field checks run after
    // the table check so their code takes over.
    CheckResult r;
    tables::CheckTableName(r, db, table, listed);
    tables::CheckFieldNames(r, fields);
    return r;
}

TEST(NameRules, OnlyCapitalLettersOfTheCodePagePass)
{
    const struct {
        const char *name;
        bool ok;
    } cases[] = {
        {"ABC", true},
        {"A", true},
        {"Z", true},
        {"", true}, // no bytes
        {"abc", false},
        {"ITEM2", false},
        {"LOST_ITEMS", false},
        {"LOST ITEMS", false},
        {" ABC", false},
        {"ＡＢＣ", false},   // full-width capitals: two bytes each
        {"遺失物", false},
        {"ABCÄ", false},     // not in the code page: becomes '?'
        {"AB\"C", false},
        {"A@", false},       // 0x40, just below A
        {"Z[", false},       // 0x5B, just above Z
    };
    // Each name goes in as UTF-8, so the full-width and accented cases reach the check as
    // non-ASCII characters.
    for (const auto &c : cases)
        EXPECT_EQ(tables::OnlyCapitalLetters(QString::fromUtf8(c.name)), c.ok) << c.name;
}

TEST(NameRules, TableAndFieldChecksGiveTheLastFailingCode)
{
    const QStringList listed = {"LEDGER", "ABC", "\"Mixed\""};
    // Codes seen here: 1 for no database or table name, 2 for a listed name, 10 for a table name
    // with other than capitals, 3 for an empty field, 4 for duplicates, 11 for a field with other
    // than capitals. Duplicates report the first and last rows with that name, e.g. R at 2, 6 and
    // 10 gives rows 2 and 10. Two empty names count as duplicates, and a name equal to a default
    // row's pairs with that row, e.g. TEXT at row 0 pairs with row 16.
    const struct {
        const char *what;
        QString table;
        QStringList fields;
        QString db;
        CheckResult want;
    } cases[] = {
        {"default definition", "NEWT", defaultNames(), kDb, {0, 0, 0}},
        {"single capital", "X", defaultNames(), kDb, {0, 0, 0}},
        {"no database", "NEWT", defaultNames(), "", {1, 0, 0}},
        {"empty table name", "", defaultNames(), kDb, {1, 0, 0}},
        {"lower case", "abc", defaultNames(), kDb, {10, 0, 0}},
        {"digit", "ITEM2", defaultNames(), kDb, {10, 0, 0}},
        {"underscore", "LOST_ITEMS", defaultNames(), kDb, {10, 0, 0}},
        {"blank", "LOST ITEMS", defaultNames(), kDb, {10, 0, 0}},
        {"full-width capitals", "ＡＢＣ", defaultNames(), kDb, {10, 0, 0}},
        {"bad name without database", "abc", defaultNames(), "", {10, 0, 0}},
        {"listed", "ABC", defaultNames(), kDb, {2, 0, 0}},
        {"listed compares case", "Abc", defaultNames(), kDb, {10, 0, 0}},
        {"listed in quoted form", "\"Mixed\"", defaultNames(), kDb, {2, 0, 0}},
        {"empty field row 3", "NEWT", namesWith({{3, ""}}), kDb, {3, 3, 0}},
        {"first empty row reported", "NEWT", namesWith({{16, ""}, {3, ""}, {8, "Q"}}), kDb, {4, 3, 16}},
        {"letters: last bad row", "NEWT", namesWith({{4, "FIELD1"}, {9, "X2"}}), kDb, {11, 9, 0}},
        {"lower-case field", "NEWT", namesWith({{0, "fielda"}}), kDb, {11, 0, 0}},
        {"duplicates rows 2 and 5", "NEWT", namesWith({{2, "SAME"}, {5, "SAME"}}), kDb, {4, 2, 5}},
        {"several pairs: last row with a partner", "NEWT",
         namesWith({{1, "P"}, {7, "P"}, {3, "Q"}, {12, "Q"}}), kDb, {4, 3, 12}},
        {"three equal names", "NEWT", namesWith({{2, "R"}, {6, "R"}, {10, "R"}}), kDb, {4, 2, 10}},
        {"empty table name and a duplicate", "", namesWith({{2, "SAME"}, {5, "SAME"}}), kDb, {4, 2, 5}},
        {"empty field and a digit", "NEWT", namesWith({{3, ""}, {6, "F6"}}), kDb, {11, 6, 0}},
        {"digit before empty field", "NEWT", namesWith({{6, ""}, {3, "F3"}}), kDb, {11, 3, 0}},
        {"two empty names are equal", "NEWT", namesWith({{3, ""}, {6, ""}}), kDb, {4, 3, 6}},
        {"bad table name, bad field", "abc", namesWith({{5, "x"}}), kDb, {11, 5, 0}},
        {"listed table, empty field", "ABC", namesWith({{1, ""}}), kDb, {3, 1, 0}},
        {"field equal to a default name", "NEWT", namesWith({{0, "TEXT"}}), kDb, {4, 0, 16}},
    };
    // Each case also compares row and row2, so the row numbers are part of each expected result,
    // not only the code.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CheckResult got = runChecks(c.table, c.fields, listed, c.db);
        EXPECT_EQ(got.code, c.want.code);
        EXPECT_EQ(got.row, c.want.row);
        EXPECT_EQ(got.row2, c.want.row2);
    }
}

TEST(NameRules, TableCheckTellsWhenTheNameIsListedAndKeepsAnEarlierCode)
{
    CheckResult r;
    // A listed name returns true and sets code 2.
    EXPECT_TRUE(tables::CheckTableName(r, kDb, "LEDGER", {"LEDGER"}));
    EXPECT_EQ(r.code, 2);
    // A passing check leaves what an earlier one found.
    r = {11, 4, 0};
    EXPECT_FALSE(tables::CheckTableName(r, kDb, "NEWT", {"LEDGER"}));
    EXPECT_EQ(r.code, 11);
    EXPECT_EQ(r.row, 4);
}

TEST(CheckMessages, EachCodeHasItsLinesTitleAndGeometry)
{
    // Gives codes 4 and 11 names to quote: SAME at rows 2 and 5, X2 at row 9. The rows themselves
    // come from each case's result.
    const QStringList names = namesWith({{2, "SAME"}, {5, "SAME"}, {9, "X2"}});
    const struct {
        CheckResult result;
        const char *text;
        const char *title;
        int height, width, top, left, type;
    } cases[] = {
        {{1, 0, 0},
         "データベース名が選択されていません。\n"
         "または、テーブル名が入力されていません。\n",
         "注意事項", 130, 380, 60, 150, 0},
        {{2, 0, 0},
         "入力したテーブル名は既に使われています。\n"
         "違うテーブル名を入力して下さい。\n"
         "＜ 詳細 ＞\n"
         "1.登録されているテーブル名一覧を見ながら違う\n"
         "\u3000テーブル名を入力して下さい。",
         "注意事項", 180, 380, 110, 150, 0},
        {{3, 3, 0},
         "フィールド名が入力されていない箇所があります。\n"
         "＜ 詳細 ＞\n"
         "1.フィールドの行数は0行目から始まります。\n"
         "2. 3行目のフィールドが入力されていません。",
         "注意事項", 165, 380, 95, 150, 0},
        {{4, 2, 5},
         "同じフィールド名が入力されています。\n"
         "＜ 詳細 ＞\n"
         "1.同じフィールド名を複数入力する事は出来ません。\n"
         "2.フィールドの行数は0行目から始まります。\n"
         "3. 2行目のフィールド名：SAMEと\n"
         "\u3000 5行目のフィールド名：SAME です。",
         "注意事項", 200, 380, 130, 150, 0},
        {{10, 0, 0},
         "入力したテーブル名に半角英大文字以外\n"
         "の文字が使われています。\n"
         "＜ 詳細 ＞\n"
         "1.テーブル名は、半角英大文字で入力して下さい。\n"
         "2.半角英大文字以外を入力すると予期せぬエラーが\n"
         "\u3000発生する場合があります。\n",
         "注意事項", 200, 380, 130, 150, 0},
        {{11, 9, 0},
         "入力したフィールド名に英大文字以外\n"
         "の文字が使われています。\n"
         "＜ 詳細 ＞\n"
         "1.フィールド名は、半角英大文字で入力して下さい。\n"
         "2.半角英大文字以外を入力すると予期せぬエラーが\n"
         "\u3000発生する場合があります。\n"
         "3. 9行目のフィールド名：X2  です。",
         "確認事項", 220, 380, 150, 150, 2},
    };
    // In every case okTop is the height less 70, e.g. 130 gives 60 and 220 gives 150. Width and
    // okLeft stay at 380 and 150, and only code 11 has its own title and type 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.result.code);
        const tables::CheckMessage m = tables::MessageForCheck(c.result, names);
        EXPECT_EQ(m.text, QString::fromUtf8(c.text));
        EXPECT_EQ(m.title, QString::fromUtf8(c.title));
        EXPECT_EQ(m.height, c.height);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.okTop, c.top);
        EXPECT_EQ(m.okLeft, c.left);
        EXPECT_EQ(m.type, c.type);
    }
}

TEST(CheckMessages, AnEmptyFieldNameIsShownEmpty)
{
    // The two empty names are equal, so the checks return code 4 for rows 3 and 6, and the message
    // quotes each empty name as nothing after the colon.
    const QStringList names = namesWith({{3, ""}, {6, ""}});
    const CheckResult r = runChecks("NEWT", names);
    EXPECT_TRUE(tables::MessageForCheck(r, names).text.endsWith(
        QStringLiteral("3. 3行目のフィールド名：と\n\u3000 6行目のフィールド名： です。")));
}

} // namespace
