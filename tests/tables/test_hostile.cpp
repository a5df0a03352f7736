// Hostile names on the table creation screen: typed table and field names
// that could leave a folder or break a statement are refused with the
// screen's own messages, a name too long for the engine with the engine's;
// nothing is created or written; tables of any name are listed.
#include "Hostile.h"
#include "MakeFixture.h"

#include "tables/DefinitionChecks.h"

using maketest::MakeFixture;
using platform::DialogRecord;
using testsupport::Click;

namespace {

class HostileMake : public MakeFixture {};

TEST_F(HostileMake, TypedNamesAreRefusedAndNothingIsMadeOrWritten)
{
    testsupport::CreateHostileTables(params(), "CREATE TABLE %1 (A INT)");
    openWithDatabase();
    TMakeSubForm *m = MakeSubForm;
    // The list shows every table as the other screens list it.
    for (const auto &n : testsupport::HostileTableNames())
        EXPECT_TRUE(listed(m->ListBoxTableMake).contains(n.listed)) << n.listed.toStdString();

    const QString fine = QStringLiteral("NEWTABLE");
    const struct {
        const char *what;
        QString table;
        QString field0;
        int code;
    } cases[] = {
        {"parent folder", "../x", "FIELDA", 10},
        {"path separator", "a/b", "FIELDA", 10},
        {"absolute path", "/abs", "FIELDA", 10},
        {"dot", ".", "FIELDA", 10},
        {"empty", "", "FIELDA", 1},
        {"leading blanks", "  LEAD", "FIELDA", 10},
        {"300 bytes of kanji", QString(100, u'表'), "FIELDA", 10},
        {"injection", "' OR 1=1--", "FIELDA", 10},
        {"NUL", "A" + testsupport::Nul(), "FIELDA", 10},
        {"lone surrogate", "A" + testsupport::LoneSurrogate(), "FIELDA", 10},
        {"a listed table as listed", "\"ORDER\"", "FIELDA", 2},
        {"field: parent folder", fine, "../x", 11},
        {"field: leading blanks", fine, "  LEAD", 11},
        {"field: NUL", fine, testsupport::Nul(), 11},
        {"field: 300 bytes", fine, QString(100, u'表'), 11},
    };
    const QStringList files = testsupport::FilesUnder(root());
    const QStringList tablesBefore = tables();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::EnterText(m->EditField[0], c.field0);
        testsupport::EnterText(m->EditTNMake, c.table);
        dialogs.clear();
        tick();
        create();
        EXPECT_EQ(m->CheckCode, c.code);
        ASSERT_EQ(dialogs.size(), 1u);
        const tables::CheckMessage want = tables::MessageForCheck({c.code, 0, 0}, m->FieldNames());
        EXPECT_EQ(dialogs[0].text, want.text);
        EXPECT_EQ(dialogs[0].title, want.title);
        EXPECT_EQ(state(), kEditing);
        EXPECT_EQ(m->EditTNMake->text(), c.table);
    }
    EXPECT_EQ(tables(), tablesBefore);
    EXPECT_EQ(testsupport::FilesUnder(root()), files);

    // Capital letters only, but 300 of them: the engine's own refusal is shown,
    // the screen stays confirmed and nothing is made.
    testsupport::EnterText(m->EditField[0], "FIELDA");
    testsupport::EnterText(m->EditTNMake, QString(300, u'A'));
    dialogs.clear();
    tick();
    create();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, DialogRecord::Kind::Exception);
    EXPECT_EQ(state(), kConfirmed);
    EXPECT_EQ(tables(), tablesBefore);
    EXPECT_EQ(testsupport::FilesUnder(root()), files);
}

} // namespace
