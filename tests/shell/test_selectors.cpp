// The database and table selectors of every screen under the mouse wheel and
// the keys: a closed selector never changes with the wheel, which scrolls
// what the pointer is over instead; the keys pick, and the screen follows.
#include "AppFixture.h"
#include "UserInput.h"

#include "platform/ui/Controls.h"
#include "platform/ui/DBGrid.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "tables/MakeSubForm.h"
#include "transfer/PortSubForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace {

class Selectors : public testsupport::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        std::vector<QStringList> rows;
        for (int i = 1; i <= 60; ++i)
            rows.push_back({QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0'))});
        createLedger("LEDGER", rows);
        createLedger("OTHER", {{"X1"}, {"X2"}});
    }
};

TEST_F(Selectors, TheWheelOverAClosedSelectorChoosesNothingAndTheKeysPickForTheScreen)
{
    const struct {
        const char *menu, *form, *mode, *db, *table, *label, *grid, *close;
    } screens[] = {
        {"btnSeaMain", "SeaSubForm", nullptr, "CombDBSea", "CombTNSea", "LabelDBTNSea", "DBGridSea", "btnCloseSea"},
        {"btnDisTableMain", "TableSubForm", nullptr, "CombDBTable", "CombTNTable", "LabelDBTNTable", "DBGridTable",
         "btnCloseTable"},
        {"btnRecordMain", "RecordSubForm", nullptr, "CombDBRecord", "CombTNRecord", "LabelDBTNRecord", "DBGridRecord",
         "btnCloseRecord"},
        {"btnInEXportMain", "PortSubForm", "ChbExPort", "CombDBExPort", "CombTNExPort", "LabelDBTNExPort", "DBGridPort",
         "btnClosePort"},
    };
    for (const auto &s : screens) {
        SCOPED_TRACE(s.form);
        testsupport::Click(find<QPushButton>(AddMainForm, s.menu));
        QWidget *form = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(s.form))
                form = w;
        ASSERT_TRUE(form && form->isVisible());
        if (s.mode)
            testsupport::Click(find<QCheckBox>(form, s.mode));
        auto *db = find<platform::ComboBox>(form, s.db);
        auto *table = find<platform::ComboBox>(form, s.table);
        auto *label = find<QLabel>(form, s.label);
        auto *grid = find<platform::DBGrid>(form, s.grid);
        ASSERT_TRUE(db && table && label && grid);

        // Nothing chosen yet: the wheel chooses nothing either.
        testsupport::TurnWheel(db, 1);
        EXPECT_EQ(db->currentIndex(), -1);
        EXPECT_EQ(table->count(), 0);

        testsupport::PickWithMouse(db, 0);
        testsupport::PickWithMouse(table, "LEDGER");
        const QString shown = label->text();
        ASSERT_TRUE(shown.contains("LEDGER"));
        ASSERT_EQ(grid->model()->rowCount(), 60);
        for (platform::ComboBox *box : {table, db}) {
            for (int notches : {1, 2, -1}) {
                SCOPED_TRACE(box->objectName().toStdString() + " " + std::to_string(notches));
                testsupport::TurnWheel(box, notches);
                EXPECT_EQ(table->currentText(), QStringLiteral("LEDGER"));
                EXPECT_EQ(db->currentIndex(), 0);
                EXPECT_EQ(table->count(), 2);
                EXPECT_EQ(label->text(), shown);
                EXPECT_EQ(grid->model()->rowCount(), 60);
            }
        }
        // Over the grid the wheel scrolls the rows.
        QScrollBar *rows = grid->verticalScrollBar();
        ASSERT_GT(rows->maximum(), 0);
        const int top = rows->value();
        testsupport::TurnWheel(grid->viewport(), 2);
        EXPECT_GT(rows->value(), top);

        // The keys on the closed selector pick, and the screen shows the pick.
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Down);
        testsupport::Settle();
        EXPECT_EQ(table->currentText(), QStringLiteral("OTHER"));
        EXPECT_TRUE(label->text().contains("OTHER")) << label->text().toStdString();
        EXPECT_EQ(grid->model()->rowCount(), 2);

        answer(platform::mrYes); // a close that asks first
        testsupport::Click(find<QPushButton>(form, s.close));
        answers.clear();
        ASSERT_FALSE(form->isVisible());
    }

    // The creation screen's selector: a wheel leaves the screen waiting for
    // a database; the keys choose one, as a pick from the list does.
    testsupport::Click(AddMainForm->btnMakeMain);
    TMakeSubForm *make = MakeSubForm;
    testsupport::TurnWheel(make->CombDBMake, 1);
    EXPECT_EQ(make->CombDBMake->currentIndex(), -1);
    EXPECT_FALSE(make->btnNewTableMake->isEnabled());
    make->CombDBMake->setFocus();
    QTest::keyClick(make->CombDBMake, Qt::Key_Down);
    testsupport::Settle();
    EXPECT_EQ(make->CombDBMake->currentIndex(), 0);
    EXPECT_TRUE(make->btnNewTableMake->isEnabled());
}

} // namespace
