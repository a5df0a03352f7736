/*
 * Shared base for the record-screen tests: it drives the application from the main menu to an open
 * table, then sends clicks, keys and input-method commits to the grid, the detail screen's edits
 * and its tabs the way a user would. Helpers read back what the cache holds per row, what the
 * database holds in RDB$DB_KEY order, and which dialogs appeared since a given count. Other
 * helpers write images and raw bytes into a temporary folder owned by each fixture instance, and
 * column settings into the settings folder, so tests can answer file choices with real files.
 */
#pragma once

#include "AppFixture.h"
#include "UserInput.h"

#include "platform/Files.h"
#include "platform/GridColumn.h"
#include "records/EditingSubForm.h"
#include "records/RecordSubForm.h"
#include "settings/ColumnStream.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>

namespace recordtest {

// Five found items; the rest of each row keeps the default "(空白)".
inline std::vector<QStringList> SampleRows()
{
    // The fourth value of each row is what the tests read back as FIELDD; for example, the
    // expected FIELDD list starts with the first row's fourth value and ends with the fifth row's.
    return {
        {"A001", "財布", "保管中", "黒", "革"},
        {"A002", "傘", "保管中", "赤", "ビニール"},
        {"A003", "財布", "返却済", "茶", "布"},
        {"B004", "鍵", "保管中", "O'Neil", "金属"},
        {"B005", "帽子", "廃棄", "100%綿", "a_b"},
    };
}

class RecordFixture : public testsupport::AppFixture {
protected:
    // These are static accessors over the application's global forms, so the static helpers below
    // can use them without a fixture instance; cache() is the record screen's client data set that
    // cached() walks.
    static TRecordSubForm *screen() { return RecordSubForm; }
    static TEditingSubForm *detail() { return EditingSubForm; }
    static platform::ClientDataSet *cache() { return RecordSubForm->ClientDataSetRecord; }

    // From the main menu to the table open on the record editing screen.
    void openTable(const QString &table)
    {
        // The steps must run in this order: the record screen has to be visible, the database
        // combo's first entry is picked, and only then is the table looked up by its listed text.
        // An ASSERT here returns only from this helper, so the caller carries on after a failure.
        testsupport::Click(AddMainForm->btnRecordMain);
        ASSERT_TRUE(screen()->isVisible());
        testsupport::PickWithMouse(screen()->CombDBRecord, 0);
        const int index = screen()->CombTNRecord->findText(table);
        ASSERT_GE(index, 0) << "table not listed: " << table.toStdString();
        testsupport::PickWithMouse(screen()->CombTNRecord, index);
        ASSERT_TRUE(cache()->Active());
    }

    // One field's values over the cached rows, in cache order.
    static QStringList cached(int field = 0)
    {
        QStringList out;
        // An empty cache gives an empty list. The field argument is a column index; for example,
        // cached(3)[0] is the first row's fourth field.
        for (int r = 0; r < cache()->RecordCount(); ++r)
            out << cache()->displayText(r, field);
        return out;
    }
    QStringList stored(const QString &table = "LEDGER", const QString &field = "FIELDA")
    {
        // The query is built by concatenation, so table and field must be plain identifiers. Rows
        // come in RDB$DB_KEY order, the order the expected lists follow; stored() with no
        // arguments reads FIELDA of LEDGER.
        return column("SELECT " + field + " FROM " + table + " ORDER BY RDB$DB_KEY");
    }

    // The dialogs shown since `from`, as (title, text) pairs for messages.
    std::vector<platform::DialogRecord> since(size_t from) const
    {
        // from is clamped to the number of recorded dialogs, so a count at or past the end gives
        // an empty result instead of running past end().
        return std::vector<platform::DialogRecord>(dialogs.begin() + std::min(from, dialogs.size()), dialogs.end());
    }
    QStringList titlesSince(size_t from) const
    {
        QStringList out;
        for (const auto &d : since(from))
            out << d.title;
        return out;
    }

    // Mouse work on a grid, delivered as a user's clicks are.
    static void send(QWidget *target, QEvent::Type type, QPoint at)
    {
        // The press and double-click events carry the left button as held, but the release carries
        // none, which matches a real click. The global position is mapped from the local point.
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    static QPoint cellPoint(platform::DBGrid *grid, int row, int column)
    {
        // The grid is scrolled first so the cell's rectangle lies inside the viewport; otherwise
        // the centre point could fall outside the visible area and the click would miss the cell.
        grid->scrollTo(grid->model()->index(row, column));
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    static void clickCell(platform::DBGrid *grid, int row, int column)
    {
        const QPoint at = cellPoint(grid, row, column);
        // The events go to the viewport, where a view takes its mouse input. Settle lets queued
        // work run before the caller checks any state.
        send(grid->viewport(), QEvent::MouseButtonPress, at);
        send(grid->viewport(), QEvent::MouseButtonRelease, at);
        testsupport::Settle();
    }
    static void doubleClickCell(platform::DBGrid *grid, int row, int column)
    {
        // The sequence is press, release, double-click, release, on the same cell. The point is
        // worked out again in case the first click scrolled the grid.
        clickCell(grid, row, column);
        const QPoint at = cellPoint(grid, row, column);
        send(grid->viewport(), QEvent::MouseButtonDblClick, at);
        send(grid->viewport(), QEvent::MouseButtonRelease, at);
        testsupport::Settle();
    }
    // Types over a grid cell as a user does: a click on it, F2, the keys, Return.
    static void typeIntoCell(int row, int column, const QString &text)
    {
        platform::DBGrid *grid = screen()->DBGridRecord;
        clickCell(grid, row, column);
        // Focus goes to the grid before F2 so the key reaches the grid's edit trigger. Ctrl+A
        // selects the editor's old text, so the typed text replaces it instead of being appended.
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F2);
        QWidget *editor = grid->indexWidget(grid->currentIndex());
        ASSERT_NE(editor, nullptr) << "no cell editor opened";
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        typeKeys(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        testsupport::Settle();
    }
    // ASCII as key presses, the rest as an input method's commit; no caret
    // keys, which a cell editor would pass on to its grid.
    static void typeKeys(QWidget *target, const QString &text)
    {
        // The text is split into runs of ASCII and non-ASCII characters, and each run is sent as
        // one unit. For example, "ab財布c" gives keyClicks("ab"), then one commit of "財布", then
        // keyClicks("c"). An empty text sends nothing.
        qsizetype i = 0;
        while (i < text.size()) {
            const bool ascii = text[i].unicode() < 0x80;
            qsizetype j = i;
            while (j < text.size() && (text[j].unicode() < 0x80) == ascii)
                ++j;
            if (ascii) {
                QTest::keyClicks(target, text.mid(i, j - i));
            } else {
                // A commit with no preedit inserts the run as finished text, the way a converted
                // word arrives.
                QInputMethodEvent commit;
                commit.setCommitString(text.mid(i, j - i));
                QApplication::sendEvent(target, &commit);
            }
            i = j;
        }
    }
    // Replaces an item edit's text: select all, then type over it.
    static void retype(QWidget *edit, const QString &text)
    {
        // The scroll box brings the edit on screen before it takes focus. An empty text is done
        // with Delete after Select All, because typing nothing would leave the old selection in
        // place.
        detail()->ScrollBoxEditing->ensureWidgetVisible(edit);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Delete);
        else
            testsupport::TypeText(edit, text);
        testsupport::Settle();
    }
    static void showPage(int index)
    {
        // The tab's centre is clicked on the tab bar, so the page changes through the same path a
        // user's click takes, not by setting the index.
        QTabBar *bar = detail()->PageControlMainEditing->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        testsupport::Settle();
    }

    // Files are created in the fixture's temporary folder and are removed together with it.
    QString tempPath(const QString &name) const { return m_files.filePath(name); }
    QString writeImage(const QString &name, QSize size, const char *format, QColor colour = Qt::red) const
    {
        // Each file is a single-colour image of the given size in the named format. A failed save
        // is recorded as a non-fatal failure, and the path is still returned.
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = tempPath(name);
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }
    QString writeBytes(const QString &name, const QByteArray &bytes) const
    {
        const QString path = tempPath(name);
        QFile f(path);
        // The file is closed when f leaves scope, so its bytes are on disk by the time the caller
        // uses the returned path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QByteArray encoded(QSize size, const char *format)
    {
        // A blue image of the given size is encoded in memory and its bytes are returned; no file
        // is written.
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    }
    QByteArray storedBlob(const QString &sql)
    {
        // This reads through its own connection and transaction, separate from the cache, so it
        // sees what the database holds. Only the first row's first column is read. An empty result
        // can mean no row, a null value or an empty blob.
        platform::Connection c;
        c.params() = params();
        c.open();
        platform::Transaction tr(c, true);
        platform::Statement st(tr, sql);
        st.execute();
        QByteArray out;
        if (st.fetch() && !st.isNull(0))
            out = st.blob(0);
        tr.commit();
        return out;
    }

    void writeSettings(const QString &table, const platform::GridColumns &columns)
    {
        // The serialized columns are written as one file per table, named <table>.dat, in the
        // settings folder.
        platform::WriteFileWhole(settingsFolder() + "/" + table + ".dat", settings::WriteColumns(columns));
    }

private:
    QTemporaryDir m_files;
};

} // namespace recordtest
