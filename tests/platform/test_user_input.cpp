// Data-aware controls as a user drives them: keys and clicks, not setters.
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "support/TestDatabase.h"
#include "support/UserInput.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace platform;

namespace {

const QString kLong45 = QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん").left(45);

struct UserInput : ::testing::Test {
    testsupport::TempDatabase db;
    Connection connection;
    SQLDataSet sql{&connection};
    DataSetProvider provider;
    ClientDataSet cds;
    DataSource source;
    QWidget window;

    void SetUp() override
    {
        db.exec({"CREATE TABLE T (FIELDA VARCHAR(60), FIELDB VARCHAR(120), TEXT BLOB SUB_TYPE 1)",
                 "INSERT INTO T (FIELDA, FIELDB, TEXT) VALUES ('abc', '" + kLong45 + "', 'one' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'two')",
                 "INSERT INTO T (FIELDA) VALUES (NULL)"});
        connection.params() = db.params();
        provider.setDataSet(&sql);
        cds.setProvider(&provider);
        source.setDataSet(&cds);
        sql.setCommandText("SELECT * FROM T");
        cds.Open();
        new QVBoxLayout(&window);
        window.resize(640, 400);
    }
    template <typename T>
    T *add(T *control)
    {
        window.layout()->addWidget(control);
        return control;
    }
    void show()
    {
        window.show();
        testsupport::Settle();
    }
    QString stored(int field) { return cds.Fields(field).AsString(); }
    QStringList database(const QString &sqlText) { return db.column(sqlText); }
};

TEST_F(UserInput, EveryTypedKeyReachesTheFieldAndTheScreen)
{
    auto *edit = add(new DBEdit);
    auto *memo = add(new DBMemo);
    edit->setDataSource(&source);
    edit->setDataField("FIELDA");
    memo->setDataSource(&source);
    memo->setDataField("TEXT");
    show();

    testsupport::TypeText(edit, "XY");
    EXPECT_EQ(edit->text(), "abcXY");
    EXPECT_EQ(stored(0), "abcXY");

    cds.Post();
    testsupport::TypeText(memo, "XY");
    EXPECT_EQ(memo->toPlainText(), "one\ntwoXY");
    EXPECT_EQ(memo->textCursor().position(), memo->toPlainText().size()); // the caret stays where typing goes
    EXPECT_EQ(stored(2), "one\r\ntwoXY"); // the stored CR LF comes back unchanged
    testsupport::PressKey(memo, Qt::Key_Return);
    testsupport::TypeText(memo, "3");
    EXPECT_EQ(stored(2), "one\r\ntwoXY\r\n3");

    // Text set by the program from browse state shows what the field holds.
    cds.Post();
    edit->SetText("new");
    EXPECT_EQ(edit->text(), "new");
    EXPECT_EQ(stored(0), "new");

    cds.ApplyUpdates(-1);
    EXPECT_EQ(database("SELECT FIELDA FROM T WHERE TEXT IS NOT NULL"), QStringList{"new"});
    EXPECT_EQ(database("SELECT TEXT FROM T WHERE TEXT IS NOT NULL"), QStringList{"one\r\ntwoXY\r\n3"});
}

TEST_F(UserInput, TypingLimitsStopGrowthButNeverCutAValue)
{
    auto *edit = add(new DBEdit);
    edit->SetMaxLength(30);
    edit->setDataSource(&source);
    edit->setDataField("FIELDB");
    auto *memo = add(new DBMemo);
    memo->SetMaxLength(10);
    memo->setDataSource(&source);
    memo->setDataField("TEXT");
    show();

    // A stored value longer than the limit is shown whole; one Backspace loses one character.
    EXPECT_EQ(edit->text(), kLong45);
    testsupport::TypeText(edit, "");
    testsupport::PressKey(edit, Qt::Key_Backspace);
    EXPECT_EQ(stored(1), kLong45.left(44));
    testsupport::TypeText(edit, "Z"); // no further growth past the limit
    EXPECT_EQ(edit->text(), kLong45.left(44));
    cds.Post();
    cds.Next();
    testsupport::TypeText(edit, QString(40, QChar('x')));
    EXPECT_EQ(stored(1), QString(30, QChar('x')));
    cds.Cancel();
    cds.First();

    // A pasted text takes what fits; lines loaded by the program are kept whole.
    const QString big = QString(20, QChar('m'));
    memo->SetLines(big);
    EXPECT_EQ(stored(2), big);
    testsupport::TypeText(memo, "q");
    EXPECT_EQ(stored(2), big);
    testsupport::PressKey(memo, Qt::Key_Backspace);
    EXPECT_EQ(stored(2), big.left(19));
    memo->SetLines("abc");
    QApplication::clipboard()->setText("0123456789");
    testsupport::TypeText(memo, "");
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(stored(2), "abc0123456");
}

TEST_F(UserInput, MemoTakesLoadedLinesButNotAnOnScreenEmptying)
{
    auto *memo = add(new DBMemo);
    memo->setReadOnly(true);
    memo->setDataSource(&source);
    memo->setDataField("TEXT");
    show();
    int changes = 0;
    QObject::connect(memo, &DBMemo::changed, [&] { ++changes; });

    memo->ClearOnScreen();
    EXPECT_EQ(memo->toPlainText(), "");
    EXPECT_EQ(cds.State(), DataSetState::Browse);
    EXPECT_EQ(stored(2), "one\r\ntwo");
    EXPECT_EQ(changes, 0);

    // Loading a file while the memo is read-only for typing reaches the field.
    memo->SetLines("loaded\nfrom\r\na file");
    EXPECT_EQ(stored(2), "loaded\r\nfrom\r\na file");
    EXPECT_EQ(changes, 1);
    testsupport::TypeText(memo, "typed"); // read-only: typing changes nothing
    EXPECT_EQ(stored(2), "loaded\r\nfrom\r\na file");
}

TEST_F(UserInput, FillingADropDownNeverWritesItsField)
{
    auto *kind = add(new DBComboBox);
    kind->SetStyle(DBComboBox::Style::DropDownList);
    kind->setDataSource(&source);
    kind->setDataField("FIELDA");
    show();
    kind->clear();
    kind->addItems({"abc", "def", "ghi"});
    EXPECT_EQ(cds.State(), DataSetState::Browse);
    EXPECT_EQ(stored(0), "abc");
    EXPECT_EQ(kind->currentText(), "abc"); // the field's value is shown
    EXPECT_FALSE(kind->isEditable());
    // Nor does the wheel over the closed list.
    testsupport::TurnWheel(kind, 1);
    EXPECT_EQ(kind->currentText(), "abc");
    EXPECT_EQ(cds.State(), DataSetState::Browse);

    testsupport::PickWithMouse(kind, 2);
    EXPECT_EQ(stored(0), "ghi");
    cds.Post();
    kind->clear();
    EXPECT_EQ(stored(0), "ghi");
    EXPECT_EQ(cds.ChangeCount(), 1);

    // A value the list does not hold shows no entry and stays as it is.
    cds.Next();
    kind->addItems({"abc", "def"});
    EXPECT_EQ(kind->currentIndex(), -1);
    EXPECT_EQ(cds.State(), DataSetState::Browse);
    EXPECT_TRUE(cds.Fields(0).IsNull());
}

TEST_F(UserInput, GridEditorLeftUntouchedKeepsNull)
{
    auto *grid = add(new DBGrid);
    grid->setDataSource(&source);
    grid->SetReadOnly(false);
    show();
    const QModelIndex nullCell = grid->model()->index(1, 0);
    grid->setCurrentIndex(nullCell);
    testsupport::PressKey(grid, Qt::Key_F2); // open the editor
    QWidget *editor = grid->indexWidget(nullCell) ? grid->indexWidget(nullCell) : QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    testsupport::PressKey(editor, Qt::Key_Return); // and leave it
    cds.Post();
    EXPECT_TRUE(cds.Fields(0).IsNull());
    EXPECT_EQ(cds.ChangeCount(), 0);

    // Typing into it does write.
    testsupport::PressKey(grid, Qt::Key_F2);
    editor = QApplication::focusWidget();
    QTest::keyClicks(editor, "n1");
    testsupport::PressKey(editor, Qt::Key_Return);
    cds.Post();
    EXPECT_EQ(stored(0), "n1");
    EXPECT_EQ(cds.ChangeCount(), 1);
}

// What an input method sends while a word is typed: the reading as it
// grows (preedit), then the converted word (commit), each to whatever has
// the focus at that moment.
void typeThroughInputMethod(const QStringList &readings, const QString &word)
{
    for (const QString &reading : readings) {
        QInputMethodEvent preedit(reading,
                                  {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, reading.size(), 1)});
        QApplication::sendEvent(QApplication::focusObject(), &preedit);
    }
    QInputMethodEvent commit;
    commit.setCommitString(word);
    QApplication::sendEvent(QApplication::focusObject(), &commit);
    testsupport::Settle();
}

TEST_F(UserInput, InputMethodTextGoesIntoTheCurrentCellAndNeverMovesTheRow)
{
    // Rows 3 to 6 share their first characters with what is typed below.
    db.exec({"INSERT INTO T (FIELDA) VALUES ('財布')", "INSERT INTO T (FIELDA) VALUES ('さいふ')",
             "INSERT INTO T (FIELDA) VALUES ('鍵')", "INSERT INTO T (FIELDA) VALUES ('財布入れ')"});
    cds.Close();
    cds.Open();
    auto *grid = add(new DBGrid);
    grid->setDataSource(&source);
    show();
    const QStringList before{"abc", "", "財布", "さいふ", "鍵", "財布入れ"};
    auto column = [&] {
        QStringList out;
        for (int r = 0; r < cds.RecordCount(); ++r)
            out << cds.displayText(r, 0);
        return out;
    };
    ASSERT_EQ(column(), before);

    // Read-only: neither a word nor a letter goes anywhere, nor moves the row.
    cds.SetRecNo(5);
    grid->setFocus();
    typeThroughInputMethod({"さ", "さい", "さいふ"}, "財布");
    QTest::keyClick(grid, Qt::Key_A);
    EXPECT_EQ(cds.RecNo(), 5);
    EXPECT_EQ(grid->currentIndex().row(), 4);
    EXPECT_EQ(column(), before);

    // Editable: the word starts editing the current cell as a typed letter
    // does, and replaces its value; the row stays.
    grid->SetReadOnly(false);
    grid->setFocus();
    typeThroughInputMethod({"さ", "さいふ"}, "財布");
    QWidget *editor = grid->indexWidget(grid->currentIndex());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(cds.RecNo(), 5);
    // The next word goes on in the same cell.
    typeThroughInputMethod({"い", "いれ"}, "入れ");
    QTest::keyClick(editor, Qt::Key_Return);
    testsupport::Settle();
    EXPECT_EQ(cds.RecNo(), 5);
    EXPECT_EQ(grid->currentIndex().row(), 4);
    cds.Post();
    QStringList after = before;
    after[4] = "財布入れ";
    EXPECT_EQ(column(), after);
    cds.ApplyUpdates(-1);
    EXPECT_EQ(database("SELECT FIELDA FROM T WHERE FIELDA STARTING WITH '財布' ORDER BY RDB$DB_KEY"),
              QStringList({"財布", "財布入れ", "財布入れ"}));
}

} // namespace
