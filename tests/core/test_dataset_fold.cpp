// The client dataset's search of folded texts: the rows the definition
// selects, from the table as it is now, in its order, written back exactly.
#include "platform/data/DataSet.h"
#include "platform/text/Fold.h"
#include "support/DataSetFixture.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace platform;

namespace {

const QString kTable =
    QStringLiteral("CREATE TABLE %1 (FIELDA VARCHAR(60) DEFAULT '(空白)', FIELDB VARCHAR(120) DEFAULT '(空白)', "
                   "FIELDC VARCHAR(120) DEFAULT '(空白)', IMAGE BLOB, TEXT BLOB SUB_TYPE 1 SEGMENT SIZE 1024)");

struct FoldFixture : testsupport::DataSetFixture {
    // The rows as (FIELDA, FIELDB, FIELDC); a null pointer is NULL.
    void makeTable(const QString &table, const std::vector<std::array<const char *, 3>> &rows)
    {
        QStringList sql{kTable.arg(table)};
        auto literal = [](const char *v) {
            return v ? QStringLiteral("'%1'").arg(QString::fromUtf8(v).replace('\'', "''")) : QStringLiteral("NULL");
        };
        for (const auto &r : rows)
            sql << QStringLiteral("INSERT INTO %1 (FIELDA, FIELDB, FIELDC) VALUES (%2, %3, %4)")
                       .arg(table, literal(r[0]), literal(r[1]), literal(r[2]));
        db.exec(sql);
    }
    void openWhole(const QString &table)
    {
        cds.Close();
        source.setCommandText("SELECT * FROM " + table);
        cds.Open();
    }
    void search(const std::vector<FoldCondition> &conditions, bool any = false) { cds.OpenFolded(conditions, any); }
    QStringList found(int field = 0)
    {
        QStringList out;
        for (int r = 0; r < cds.RecordCount(); ++r)
            out << (cds.valueIsNull(r, field) ? QStringLiteral("<null>") : cds.displayText(r, field));
        return out;
    }
    // What the definition selects from the table as it is now, in the
    // order the table gives its rows.
    QStringList expected(const QString &table, const QString &field, const QString &value)
    {
        const QStringList names = db.column(QStringLiteral("SELECT FIELDA FROM %1").arg(table));
        const QStringList values = db.column(QStringLiteral("SELECT %2 FROM %1").arg(table, field));
        QStringList out;
        for (int i = 0; i < names.size(); ++i)
            if (values[i] != "<null>" && Folded(values[i]).contains(Folded(value)))
                out << names[i];
        return out;
    }
    static void runEvents()
    {
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
    }
};

// One owner's words as many hands typed them, and rows that match none.
const std::vector<std::array<const char *, 3>> kSpellings = {
    {"R01", "ｽﾏｰﾄﾌｫﾝ", "黒"}, {"R02", "スマートフォン", "白"}, {"R03", "すまーとふぉん", nullptr},
    {"R04", "ＳＯＮＹ", "黒い"},  {"R05", "Sony", "ｸﾛ"},          {"R06", "sony", "100%"},
    {"R07", "財布", nullptr},     {"R08", nullptr, "くろ"},
};

TEST_F(FoldFixture, FindsEverySpellingWithBothConjunctions)
{
    makeTable("T", kSpellings);
    const struct {
        const char *name;
        std::vector<FoldCondition> conditions;
        bool any;
        QStringList found;
    } cases[] = {
        {"katakana", {{"FIELDB", "スマートフォン"}}, false, {"R01", "R02", "R03"}},
        {"half-width", {{"FIELDB", "ｽﾏｰﾄ"}}, false, {"R01", "R02", "R03"}},
        {"hiragana", {{"FIELDB", "すまーと"}}, false, {"R01", "R02", "R03"}},
        {"the long vowel mark is not a dash", {{"FIELDB", "ー"}}, false, {"R01", "R02", "R03"}},
        {"a dash is not the long vowel mark", {{"FIELDB", "-"}}, false, {}},
        {"width and case", {{"FIELDB", "SONY"}}, false, {"R04", "R05", "R06"}},
        {"AND", {{"FIELDB", "sony"}, {"FIELDC", "黒"}}, false, {"R04"}},
        {"AND, a NULL holds nothing", {{"FIELDB", "スマ"}, {"FIELDC", "黒"}}, false, {"R01"}},
        {"OR", {{"FIELDB", "ｿﾆｰ"}, {"FIELDC", "クロ"}}, true, {"R05", "R08"}},
        {"OR across NULLs", {{"FIELDC", "白"}, {"FIELDB", "財"}}, true, {"R02", "R07"}},
        {"percent is a plain character", {{"FIELDC", "％"}}, false, {"R06"}},
        {"underscore is a plain character", {{"FIELDC", "_"}}, false, {}},
        {"nothing", {{"FIELDA", "R1"}}, false, {}},
    };
    openWhole("T");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        search(c.conditions, c.any);
        EXPECT_EQ(found(), c.found);
        EXPECT_EQ(cds.RecNo(), c.found.isEmpty() ? 0 : 1);
    }
}

TEST_F(FoldFixture, FindsInTheTableAsItIsNow)
{
    const struct {
        const char *name;
        QStringList changes; // by another user, after the rows were read
    } cases[] = {
        {"nothing changed", {}},
        {"a value changed to match", {"UPDATE $T SET FIELDB = 'ｽﾏﾎ' WHERE FIELDA = 'R07'"}},
        {"a value changed to no longer match", {"UPDATE $T SET FIELDB = '鍵' WHERE FIELDA = 'R02'"}},
        {"a row added", {"INSERT INTO $T (FIELDA, FIELDB) VALUES ('R09', 'スマホ')"}},
        {"a row deleted", {"DELETE FROM $T WHERE FIELDA = 'R03'"}},
        {"a column added",
         {"ALTER TABLE $T ADD FIELDX VARCHAR(10)", "UPDATE $T SET FIELDB = 'すまほ' WHERE FIELDA = 'R08'"}},
    };
    int n = 0;
    // Both ways: searching the rows on show, and the rows a search kept.
    for (const bool kept : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (kept ? ", kept rows" : ", rows on show"));
            const QString table = QStringLiteral("T%1").arg(++n);
            makeTable(table, kSpellings);
            openWhole(table);
            cds.FetchAll();
            if (kept)
                search({{"FIELDB", "財布"}});
            for (const QString &change : c.changes)
                db.exec({QString(change).replace("$T", table)});
            search({{"FIELDB", "すま"}});
            EXPECT_EQ(found(), expected(table, "FIELDB", "すま"));
            EXPECT_EQ(cds.FieldCount(),
                      db.column("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = '" + table + "'")
                          .value(0)
                          .toInt());
            cds.Close();
        }
    }
}

// When the rows read can be proved the table's only by a pass over it, the
// search shows what it finds in them at once and the pass runs after; a
// table found changed is read and searched again, and its result takes the
// place of the one on show. Moving meanwhile does not wait; an edit does,
// and is made on the same record, or refused when another user deleted it.
TEST_F(FoldFixture, ResultOnShowAtOnceThenTheTableAsItIsNow)
{
    const struct {
        const char *name;
        QStringList changes; // by another user, after the rows were read
        const char *fieldB;  // R03's FIELDB once the check is done; null: R03 is gone
    } cases[] = {
        {"another user only read", {}, "すまーとふぉん"},
        {"rows changed, the record among them",
         {"UPDATE $T SET FIELDB = '鍵' WHERE FIELDA = 'R02'",
          "UPDATE $T SET FIELDB = 'スマホ（黒）' WHERE FIELDA = 'R03'",
          "UPDATE $T SET FIELDB = 'ｽﾏﾎ' WHERE FIELDA = 'R07'"},
         "スマホ（黒）"},
        {"the record deleted",
         {"DELETE FROM $T WHERE FIELDA = 'R03'", "UPDATE $T SET FIELDB = '鍵' WHERE FIELDA = 'R02'"},
         nullptr},
    };
    exactSlices();
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QStringLiteral("C%1").arg(++n);
        makeTable(table, kSpellings);
        openWhole(table);
        cds.FetchAll();
        db.column("SELECT COUNT(*) FROM " + table); // another attachment's transaction
        for (const QString &change : c.changes)
            db.exec({QString(change).replace("$T", table)});
        search({{"FIELDB", "すま"}});
        // The rows read, searched; R03 made current without waiting.
        cds.SetRecNo(3);
        ASSERT_TRUE(cds.Loading()) << "the check ended before the case was set up";
        EXPECT_FALSE(cds.Reordering());
        EXPECT_EQ(QStringList({cds.displayText(0, 0), cds.displayText(1, 0), cds.displayText(2, 0)}),
                  QStringList({"R01", "R02", "R03"}));
        if (c.fieldB) {
            cds.Edit();
            EXPECT_EQ(cds.Fields(0).AsString(), "R03");
            EXPECT_EQ(cds.Fields(1).AsString(), QString::fromUtf8(c.fieldB));
            cds.Fields(2).SetAsString("白い");
            cds.Post();
            cds.ApplyUpdates(-1);
            EXPECT_EQ(db.column("SELECT FIELDA FROM " + table + " WHERE FIELDC = '白い'"), QStringList{"R03"});
        } else {
            try {
                cds.Edit();
                ADD_FAILURE() << "an edit of a record another user deleted was let through";
            } catch (const DatabaseError &e) {
                EXPECT_TRUE(e.isConflict());
                EXPECT_EQ(e.message(),
                          QStringLiteral("他のユーザーがこのレコードを変更または削除しました。\n"
                                         "編集または削除は出来ません。"));
            }
            EXPECT_EQ(cds.State(), DataSetState::Browse);
        }
        EXPECT_FALSE(cds.Loading());
        EXPECT_EQ(found(), expected(table, "FIELDB", "すま"));
        cds.Close();
    }
}

TEST_F(FoldFixture, FoundRowsAreWrittenBackExactly)
{
    // Twins: only the identity read tells them apart.
    makeTable("T",
              {{"X", "同じ", nullptr}, {"ﾂｲﾝ", "同じ", nullptr}, {"X", "同じ", nullptr}, {"ﾂｲﾝ", "同じ", nullptr}});
    openWhole("T");
    search({{"FIELDA", "ツイン"}});
    ASSERT_EQ(found(), QStringList({"ﾂｲﾝ", "ﾂｲﾝ"}));
    cds.Last();
    cds.Edit();
    cds.Fields(1).SetAsString("違う");
    cds.Post();
    cds.ApplyUpdates(-1);
    EXPECT_EQ(db.column("SELECT FIELDB FROM T"), QStringList({"同じ", "同じ", "同じ", "違う"}));
    cds.First();
    cds.Delete();
    cds.ApplyUpdates(-1);
    EXPECT_EQ(db.column("SELECT FIELDA || FIELDB FROM T"), QStringList({"X同じ", "X同じ", "ﾂｲﾝ違う"}));
    // The kept rows are older than these writes: the next search reads again.
    search({{"FIELDA", "ﾂｲﾝ"}});
    EXPECT_EQ(found(1), QStringList{"違う"});
}

TEST_F(FoldFixture, SearchesBetweenEventsEvenDuringTheLoad)
{
    exactSlices();
    std::vector<std::array<const char *, 3>> rows;
    static const char *const names[] = {"R01", "R02", "R03", "R04", "R05", "R06", "R07", "R08", "R09", "R10",
                                        "R11", "R12", "R13", "R14", "R15", "R16", "R17", "R18", "R19", "R20"};
    for (int i = 0; i < 20; ++i)
        rows.push_back({names[i], i % 2 ? "ｶﾞﾗｽ" : "がらす", nullptr});
    makeTable("T", rows);
    openWhole("T");
    ASSERT_TRUE(cds.Loading());
    // The load finishes first; the rows on show stay until a row is found.
    search({{"FIELDB", "ガラス"}});
    EXPECT_TRUE(cds.Reordering());
    EXPECT_LT(cds.LoadedCount(), 20);
    // What needs the result waits for its first row, and no longer.
    EXPECT_EQ(cds.Fields(0).AsString(), "R01");
    EXPECT_FALSE(cds.Reordering());
    EXPECT_TRUE(cds.Loading());
    EXPECT_LT(cds.LoadedCount(), 20);
    runEvents();
    EXPECT_FALSE(cds.Loading());
    EXPECT_EQ(found(), expected("T", "FIELDB", "ガラス"));
    EXPECT_EQ(found().size(), 20);

    // Closing stops a search under way.
    search({{"FIELDB", "ガラス"}});
    ASSERT_TRUE(cds.Loading());
    cds.Close();
    runEvents();
    EXPECT_FALSE(cds.Active());
}

TEST_F(FoldFixture, KeptFoldedTextsTakeAtMostHalfOfTheValues)
{
    // Every value folds to something else, so each column searched would
    // keep about as much as its values take: one of the three columns fits
    // in half of the values, three would not.
    db.exec(
        {kTable.arg("T"),
         "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE K VARCHAR(20) = 'ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄ'; BEGIN "
         "WHILE (I < 3000) DO BEGIN "
         "INSERT INTO T (FIELDA, FIELDB, FIELDC) VALUES (:K || :I, :K || MOD(:I * 7, 3000), :K || MOD(:I * 13, 3000)); "
         "I = I + 1; END END"});
    const qint64 values =
        db.column("SELECT SUM(OCTET_LENGTH(FIELDA) + OCTET_LENGTH(FIELDB) + OCTET_LENGTH(FIELDC)) FROM T")
            .value(0)
            .toLongLong();
    openWhole("T");
    cds.FetchAll();
    search({{"FIELDA", "と12"}, {"FIELDB", "ト13"}, {"FIELDC", "ﾄ14"}}, true);
    const QStringList a = db.column("SELECT FIELDA FROM T");
    const QStringList b = db.column("SELECT FIELDB FROM T");
    const QStringList c = db.column("SELECT FIELDC FROM T");
    QStringList want;
    for (int i = 0; i < a.size(); ++i)
        if (Folded(a[i]).contains(u"と12") || Folded(b[i]).contains(u"と13") || Folded(c[i]).contains(u"と14"))
            want << a[i];
    EXPECT_EQ(found(), want);
    EXPECT_GT(cds.FoldIndexBytes(), 0);
    EXPECT_LE(cds.FoldIndexBytes(), values / 2);
}

TEST_F(FoldFixture, AFieldTheTableLacksIsRefusedAndTheRowsStay)
{
    makeTable("T", {{"R01", "ｽﾏｰﾄﾌｫﾝ", "黒"}, {"R02", "スマートフォン", "白"}});
    openWhole("T");
    for (const char *field : {"FIELDX", "IMAGE"}) {
        SCOPED_TRACE(field);
        EXPECT_THROW(search({{QString::fromLatin1(field), "x"}}), DatabaseError);
        EXPECT_TRUE(cds.Active());
        EXPECT_EQ(found(), QStringList({"R01", "R02"}));
    }
}

} // namespace
