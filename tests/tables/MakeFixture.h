/*
 * Shared fixture for the table creation screen tests. It drives the screen from the main menu
 * through the user-input helpers and reads back the database's user tables and a list widget's
 * entries. It also snapshots the enabled and ticked flags of nine controls into a State, which
 * tests compare with four expected modes. The helpers act on the application's MakeSubForm and
 * AddMainForm. openWithDatabase must run before any helper that touches the definition rows,
 * because those rows exist only after a database is picked.
 */
#pragma once

#include "AppFixture.h"
#include "UserInput.h"

#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "tables/MakeSubForm.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>

namespace maketest {

// The one database entry the screen's picker lists; tests compare the picker's text and
// SelectedDBName with it.
const QString kDb = QStringLiteral("ZodoTsumugiConnection");

// Enabled and ticked states of the screen's controls in one mode.
struct State {
    // state() fills these fields by position, and the four constants below follow the same order,
    // so a reordering must change all three places together.
    bool dbSelector, nameBox, confirmEnabled, confirmTicked, rows, listButton, newButton, createButton, closeButton;
    bool operator==(const State &) const = default;
};

// gtest calls this to print a State in a failed comparison, so a mismatch shows every flag by name
// instead of raw bytes.
inline void PrintTo(const State &s, std::ostream *os)
{
    *os << "{db " << s.dbSelector << ", name " << s.nameBox << ", confirm " << s.confirmEnabled << "/"
        << s.confirmTicked << ", rows " << s.rows << ", list " << s.listButton << ", new " << s.newButton
        << ", create " << s.createButton << ", close " << s.closeButton << "}";
}

class MakeFixture : public testsupport::AppFixture {
protected:
    // From the main menu to the definition rows of the database.
    void openWithDatabase()
    {
        testsupport::Click(AddMainForm->btnMakeMain);
        ASSERT_TRUE(MakeSubForm->isVisible());
        testsupport::PickWithMouse(MakeSubForm->CombDBMake, 0);
        // Row 16 exists only once the rows are built, so a non-null last cell shows that the pick
        // took effect.
        ASSERT_NE(MakeSubForm->EditField[16], nullptr);
    }

    // Replaces the text of a field name cell as a user does.
    static void retype(QLineEdit *edit, const QString &text)
    {
        MakeSubForm->ScrollBoxMake->ensureWidgetVisible(edit);
        // Typing an empty string only focuses the cell and moves the caret to its end; Ctrl+A then
        // Backspace clear whatever it held.
        testsupport::TypeText(edit, QString());
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Unlike TypeText, which commits each run of non-ASCII text at once, this sends every
        // non-ASCII character as its own commit.
        typeChars(edit, text);
        testsupport::Settle();
    }
    // ASCII as key presses; anything else as an input method delivers it.
    static void typeChars(QWidget *target, const QString &text)
    {
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80) {
                QTest::keyClicks(target, QString(ch));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(ch));
                QApplication::sendEvent(target, &commit);
            }
        }
    }
    static void renameField(int row, const QString &name) { retype(MakeSubForm->EditField[row], name); }
    static void typeTableName(const QString &name) { retype(MakeSubForm->EditTNMake, name); }

    static void tick() { testsupport::Click(MakeSubForm->ChbTableSetMake); }
    static void create() { testsupport::Click(MakeSubForm->btnTableMake); }

    // Names, checks and creation in one go.
    void createTable(const QString &name)
    {
        typeTableName(name);
        tick();
        // Stops the test if the tick did not take, so create() is never judged on an unconfirmed
        // screen.
        ASSERT_TRUE(MakeSubForm->ChbTableSetMake->isChecked());
        create();
    }

    QStringList tables()
    {
        // Only user tables: system relations carry a non-zero flag, and COALESCE treats a null
        // flag as a user table.
        return column("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                      "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    }
    static QStringList listed(const QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    static State state()
    {
        const TMakeSubForm *m = MakeSubForm;
        return {m->CombDBMake->isEnabled(),     m->EditTNMake->isEnabled(),      m->ChbTableSetMake->isEnabled(),
                m->ChbTableSetMake->isChecked(), m->ScrollBoxMake->isEnabled(),  m->btnTableListMake->isEnabled(),
                m->btnNewTableMake->isEnabled(), m->btnTableMake->isEnabled(),   m->btnCloseMake->isEnabled()};
    }
    // No database yet: only the picker, the rows box and the close button are enabled.
    static constexpr State kNoDatabase{true, false, false, false, true, false, false, false, true};
    static constexpr State kEditing{true, true, true, false, true, true, true, false, true};
    // Ticked: the picker, the name box and the rows lock, and the create button turns on.
    static constexpr State kConfirmed{false, false, true, true, false, true, true, true, true};
    // Import mode: every control is off and the tick is already set.
    static constexpr State kImport{false, false, false, true, false, false, false, false, false};
};

} // namespace maketest
