// The export of the rows a client dataset shows, while another user works on
// the same table: exactly the rows on show with their pictures and texts, or
// nothing at all.
#include "platform/data/DataSet.h"
#include "platform/text/AnsiCodec.h"
#include "support/TestDatabase.h"
#include "transfer/ExportJob.h"
#include "transfer/TableExportRows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QStringList filesIn(const QString &folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Told of every row; lets a test act between two of them.
class Between : public transfer::Progress {
public:
    explicit Between(std::function<void(int)> act) : m_act(std::move(act)) {}
    bool step(int done, int) override
    {
        m_act(done);
        return true;
    }

private:
    std::function<void(int)> m_act;
};

struct ExportRowsFixture : ::testing::Test {
    testsupport::TempDatabase db;
    Connection connection;
    SQLDataSet source{&connection};
    DataSetProvider provider;
    ClientDataSet cds;
    QTemporaryDir out;
    QString table;

    void SetUp() override
    {
        connection.params() = db.params();
        provider.setDataSet(&source);
        cds.setProvider(&provider);
        fill("T");
    }
    // Six rows R1..R6, each with its picture and its text.
    void fill(const QString &name)
    {
        table = name;
        db.exec({QStringLiteral("CREATE TABLE %1 (FIELDA VARCHAR(60), FIELDB VARCHAR(120), IMAGE BLOB, "
                                "TEXT BLOB SUB_TYPE 1 SEGMENT SIZE 1024)")
                     .arg(table)});
        for (int i = 1; i <= 6; ++i)
            other(QStringLiteral("INSERT INTO $T VALUES ('R%1', 'item-%1', ?, ?)").arg(i),
                  {QByteArray("BM-picture-R") + QByteArray::number(i), QByteArray("text of R") + QByteArray::number(i)});
    }
    void TearDown() override { cds.Close(); }

    // A statement of another user, committed at once; BLOB values bound.
    void other(const QString &sql, const QList<QByteArray> &blobs = {})
    {
        Connection c;
        c.params() = db.params();
        Transaction tr(c);
        Statement st(tr, QString(sql).replace("$T", table));
        for (int i = 0; i < blobs.size(); ++i)
            st.bindBlob(i, blobs[i]);
        st.execute();
        tr.commit();
    }
    QByteArray keyOf(const QString &item)
    {
        Connection c;
        c.params() = db.params();
        Transaction tr(c, true);
        Statement st(tr, "SELECT RDB$DB_KEY FROM " + table + " WHERE FIELDA = ?");
        st.bindText(0, item);
        st.execute();
        return st.fetch() ? st.value(0) : QByteArray();
    }
    void show()
    {
        source.setCommandText("SELECT * FROM " + table);
        cds.Open();
    }
    transfer::ExportRequest request(bool csv, bool xml, int from = 0, int to = 0)
    {
        transfer::ExportRequest r;
        r.root = out.filePath("R730ExPortFile");
        r.databaseName = "DB";
        r.tableName = "T";
        r.columns = {{"FIELDA", ""}, {"FIELDB", ""}};
        r.textCaption = "TEXT";
        r.csv = csv;
        r.xml = xml;
        r.rowCount = cds.RecordCount();
        r.rangeStart = from;
        r.rangeEnd = to;
        return r;
    }
    transfer::ExportOutcome run(const transfer::ExportRequest &r, transfer::Progress *progress = nullptr)
    {
        transfer::TableExportRows rows(cds, {0, 1}, 2, 3, r);
        return transfer::RunExport(r, rows, progress);
    }
    QString folder() const { return out.filePath("R730ExPortFile/DB/T"); }

    // What the export wrote: its CSV records or XML item values, then each
    // side file as "number: content".
    QStringList written(bool xml)
    {
        QStringList lines;
        const QString text = fromAnsi(readBytes(folder() + (xml ? "/T_SHIFTJIS.xml" : "/T_Character.csv")));
        if (xml) {
            for (const QString &line : text.split("\r\n"))
                if (line.contains("<FIELDA>") && !line.contains("<FIELDA>FIELDA<"))
                    lines << line.trimmed().remove("<FIELDA>").remove("</FIELDA>");
        } else {
            lines = text.split("\r\n", Qt::SkipEmptyParts).mid(1);
        }
        const QString image = xml ? "/XMLImage/" : "/Image/";
        const QString texts = xml ? "/XMLText/" : "/Text/";
        for (const QString &name : filesIn(folder() + image))
            lines << name + ": " + QString::fromLatin1(readBytes(folder() + image + name));
        for (const QString &name : filesIn(folder() + texts))
            lines << name + ": " + fromAnsi(readBytes(folder() + texts + name)).trimmed();
        return lines;
    }
};

// The issue's first case: the screen shows R1, R3..R6 after R2 was deleted;
// another user then adds an item, which the engine puts in R2's freed place.
// The export writes the rows on show, with their own pictures and texts.
TEST_F(ExportRowsFixture, WritesTheRowsOnShowThoughAnotherUserAddedOneInAFreedPlace)
{
    const QByteArray keyOfR2 = keyOf("R2");
    other("DELETE FROM $T WHERE FIELDA = 'R2'");
    db.column("SELECT COUNT(*) FROM " + table); // lets the engine collect it
    show();
    ASSERT_EQ(cds.RecordCount(), 5);
    other("INSERT INTO $T VALUES ('NEW', 'the other user''s', ?, ?)", {"BM-picture-NEW", "text of NEW"});
    ASSERT_EQ(keyOf("NEW").toHex(), keyOfR2.toHex());

    const struct {
        const char *name;
        bool xml;
        int from, to;
        QStringList expected;
    } cases[] = {
        {"CSV, every row", false, 0, 0,
         {"R1,item-1", "R3,item-3", "R4,item-4", "R5,item-5", "R6,item-6", "T_Image1.jpg: BM-picture-R1",
          "T_Image2.jpg: BM-picture-R3", "T_Image3.jpg: BM-picture-R4", "T_Image4.jpg: BM-picture-R5",
          "T_Image5.jpg: BM-picture-R6", "T_Text1.txt: text of R1", "T_Text2.txt: text of R3",
          "T_Text3.txt: text of R4", "T_Text4.txt: text of R5", "T_Text5.txt: text of R6"}},
        {"CSV, rows 2 to 4", false, 2, 4,
         {"R3,item-3", "R4,item-4", "R5,item-5", "T_Image2.jpg: BM-picture-R3", "T_Image3.jpg: BM-picture-R4",
          "T_Image4.jpg: BM-picture-R5", "T_Text2.txt: text of R3", "T_Text3.txt: text of R4",
          "T_Text4.txt: text of R5"}},
        {"XML, rows 2 to 4", true, 2, 4,
         {"R1", "R3", "R4", "R5", "R6", "T_Image2.jpg: BM-picture-R3", "T_Image3.jpg: BM-picture-R4",
          "T_Image4.jpg: BM-picture-R5", "T_Text2.txt: text of R3", "T_Text3.txt: text of R4",
          "T_Text4.txt: text of R5"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out.filePath("R730ExPortFile")).removeRecursively();
        run(request(!c.xml, c.xml, c.from, c.to));
        EXPECT_EQ(written(c.xml), c.expected);
    }
}

// A row whose picture or text would be written was changed or deleted by
// another user after it was shown: its own picture and text are gone, so
// nothing is written and the refusal says the table changed. A change to a
// row whose side files are not written leaves the export as it was.
TEST_F(ExportRowsFixture, RefusesWhenARowWhoseSideFilesItWritesChangedSinceItWasShown)
{
    const struct {
        const char *name;
        const char *change;
        bool xml;
        int from, to;
        bool refused;
    } cases[] = {
        {"picture changed", "UPDATE $T SET IMAGE = 'BM-new' WHERE FIELDA = 'R4'", false, 0, 0, true},
        {"row deleted", "DELETE FROM $T WHERE FIELDA = 'R6'", false, 0, 0, true},
        {"item changed, XML rows 2 to 4", "UPDATE $T SET FIELDB = 'x' WHERE FIELDA = 'R3'", true, 2, 4, true},
        {"text changed outside rows 1 to 3", "UPDATE $T SET TEXT = 'new text' WHERE FIELDA = 'R5'", false, 1, 3,
         false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        cds.Close();
        fill(QStringLiteral("T%1").arg(++n));
        // An earlier export's files, which a refused one must leave as they are.
        QDir(out.filePath("R730ExPortFile")).removeRecursively();
        show();
        run(request(!c.xml, c.xml));
        const QStringList before = written(c.xml);
        other(QString::fromLatin1(c.change));
        bool refused = false;
        try {
            run(request(!c.xml, c.xml, c.from, c.to));
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.isConflict()) << e.message().toStdString();
            refused = true;
        }
        EXPECT_EQ(refused, c.refused);
        if (refused)
            EXPECT_EQ(written(c.xml), before);
        else
            EXPECT_EQ(written(c.xml).first(), "R1,item-1");
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left
    }
}

// Another user's save commits while the export writes: it is not in the
// files, not even in the rows still to come.
TEST_F(ExportRowsFixture, ASaveCommittedDuringTheExportIsNotInItsFiles)
{
    show();
    Between midway([&](int done) {
        if (done != 3)
            return;
        other("UPDATE $T SET TEXT = 'changed' WHERE FIELDA = 'R1'");
        other("UPDATE $T SET IMAGE = 'BM-changed', FIELDB = 'changed' WHERE FIELDA = 'R5'");
        other("DELETE FROM $T WHERE FIELDA = 'R6'");
        db.column("SELECT COUNT(*) FROM " + table); // lets the engine collect what it can
    });
    const transfer::ExportOutcome outcome = run(request(true, false), &midway);
    EXPECT_EQ(outcome.rows, 6);
    QStringList expected;
    for (int i = 1; i <= 6; ++i)
        expected << QStringLiteral("R%1,item-%1").arg(i);
    for (int i = 1; i <= 6; ++i)
        expected << QStringLiteral("T_Image%1.jpg: BM-picture-R%1").arg(i);
    for (int i = 1; i <= 6; ++i)
        expected << QStringLiteral("T_Text%1.txt: text of R%1").arg(i);
    EXPECT_EQ(written(false), expected);
}

} // namespace
