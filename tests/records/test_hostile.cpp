// Hostile input on the record editing screen: the filter finds exactly the
// rows holding the typed text, and tables and items whose names are no plain
// identifiers open, filter and save like any other.
#include "Hostile.h"
#include "RecordFixture.h"

using platform::DialogRecord;
using recordtest::RecordFixture;
using testsupport::Click;

namespace {

// Fixture for tables whose rows and item names are awkward text. The dialogs list it inherits
// records every box the screen raises, so each check can see exactly which messages a step
// produced.
class HostileRecords : public RecordFixture {
protected:
    // A filter run as a user makes it, the text entered as in the search.
    void filterOn(int column, const QString &text)
    {
        // Search mode has to be ticked first, because only then do the column choice, the text box
        // and the run button respond.
        Click(screen()->ChbSeaRecord);
        testsupport::PickWithMouse(screen()->CombSeaRecord, column);
        // EnterText puts in the whole text as the search box would receive it, so that a NUL, a
        // lone surrogate or 10,000 characters reach the filter unchanged.
        testsupport::EnterText(screen()->EditSeaRecord, text);
        Click(screen()->btnSeaRecord);
    }
    static QStringList found()
    {
        QStringList out;
        // Reads item 0 of each row in the result dataset, in the order the dataset holds them. The
        // row names in the expectations are those values.
        const platform::ClientDataSet *ds = screen()->ClientDataSetSubRecord;
        for (int r = 0; r < ds->RecordCount(); ++r)
            out << ds->displayText(r, 0);
        return out;
    }
    void expectNoError()
    {
        // Any dialog of another kind than a plain message counts as an error, and its text is
        // streamed into the failure report.
        for (const DialogRecord &d : dialogs)
            EXPECT_EQ(d.kind, DialogRecord::Kind::Message) << d.text.toStdString();
    }
};

TEST_F(HostileRecords, FilterFindsExactlyTheRowsHoldingTheText)
{
    createLedger("HOSTILE", testsupport::HostileRows());
    openTable("HOSTILE");
    const QStringList all = testsupport::AllHostileRows();
    const struct {
        const char *what;
        QString text;
        QStringList rows;
    } cases[] = {
        {"quote", "'", {"Q1", "Q2", "Q3"}},
        {"injection", "' OR 1=1--", {"Q3"}},
        // The pattern keeps '%' and '_' as wildcards.
        {"percent", "%", all},
        {"underscore", "_", all},
        {"exclamation mark", "!", {"X1", "X2"}},
        {"kanji", "表", {"K1", "K2"}},
        {"NUL", testsupport::Nul(), {"N1"}},
        {"lone surrogate", testsupport::LoneSurrogate(), {}},
        {"10,000 characters", QString(10000, u'x'), {}},
        {"10,000 percent signs", QString(10000, u'%'), all},
    };
    // Dialogs are cleared per case, so the final check proves that this one run raised nothing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        filterOn(1, c.text);
        QStringList rows = found();
        // Sorted because the statement has no ORDER BY, while each expectation lists its rows in
        // name order.
        rows.sort();
        EXPECT_EQ(rows, c.rows);
        // The statement is the same for every case, even the 10,000-character ones. The typed text
        // travels only through the ? placeholder, so quotes and "--" can change which rows match
        // but never the SQL.
        EXPECT_EQ(AddMainForm->SQLDataSetSubMainMenu->commandText(),
                  QStringLiteral("SELECT * FROM HOSTILE WHERE FIELDB LIKE CAST(? AS VARCHAR(8191))"));
        // The dataset's parameter list is empty once the run is over.
        EXPECT_TRUE(AddMainForm->SQLDataSetSubMainMenu->params().isEmpty());
        // A tag of 1 on the run button marks that a filter has run.
        EXPECT_EQ(platform::Tag(screen()->btnSeaRecord), 1);
        EXPECT_TRUE(dialogs.empty());
    }
}

TEST_F(HostileRecords, TablesOfAnyNameOpenFilterAndSave)
{
    testsupport::CreateHostileTables(params(), testsupport::HostileItemsTable(), testsupport::HostileItemsRows());
    Click(AddMainForm->btnRecordMain);
    testsupport::PickWithMouse(screen()->CombDBRecord, 0);
    for (const auto &n : testsupport::HostileTableNames()) {
        SCOPED_TRACE(n.what);
        dialogs.clear();
        // findText gives -1 for a name missing from the table list; the assert stops that name
        // before index -1 could be picked.
        const int index = screen()->CombTNRecord->findText(n.listed);
        ASSERT_GE(index, 0) << "not listed: " << n.listed.toStdString();
        testsupport::PickWithMouse(screen()->CombTNRecord, index);
        // Both rows open in the order the expectation fixes, whatever the table's name.
        EXPECT_EQ(cached(), QStringList({"2", "1"}));
        // Item names are listed just as they are, leading spaces included.
        EXPECT_EQ(screen()->CombSeaRecord->itemText(2), QStringLiteral("  lead"));

        filterOn(2, "y");
        EXPECT_EQ(found(), QStringList{"1"});

        Click(screen()->ChbEntryRecord);
        typeIntoCell(0, 1, "がま口");
        Click(screen()->btnEntryRecord);
        EXPECT_EQ(lastDialog().text, QStringLiteral("各項目の編集内容を保存しました。"));
        // n.listed goes into the statement as listed. The quoted "ORDER" and "a/b" show a reserved
        // word and a slash used as column names. In "a/b" order, the cell typed in the grid comes
        // back as the second value.
        EXPECT_EQ(column("SELECT \"ORDER\" FROM " + n.listed + " ORDER BY \"a/b\""), QStringList({"a", "がま口"}));
        expectNoError();
    }
}

} // namespace
