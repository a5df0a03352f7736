#pragma once

#include "AppFixture.h"
#include "UserInput.h"

#include "platform/Files.h"
#include "platform/GridColumn.h"
#include "settings/ColumnStream.h"
#include "settings/TableSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QTest>

#include <algorithm>

namespace settingstest {

// Five found items; the rest of each row keeps the default "(空白)".
inline std::vector<QStringList> SampleRows()
{
    return {
        {"A001", "財布", "保管中", "黒", "革"},
        {"A002", "傘", "保管中", "赤", "ビニール"},
        {"B003", "鍵", "返却済", "銀", "金属"},
    };
}

class TableFixture : public testsupport::AppFixture {
protected:
    static TTableSubForm *screen() { return TableSubForm; }

    // From the main menu to the table shown on the settings screen.
    void openTable(const QString &table)
    {
        testsupport::Click(AddMainForm->btnDisTableMain);
        ASSERT_TRUE(screen()->isVisible());
        testsupport::PickWithMouse(screen()->CombDBTable, 0);
        const int index = screen()->CombTNTable->findText(table);
        ASSERT_GE(index, 0) << "table not listed: " << table.toStdString();
        testsupport::PickWithMouse(screen()->CombTNTable, index);
        ASSERT_TRUE(screen()->ClientDataSetTable->Active());
    }
    void startEditing()
    {
        testsupport::Click(screen()->ChbCaptionInputTable);
        ASSERT_TRUE(screen()->ChbCaptionInputTable->isChecked());
    }
    static void save() { testsupport::Click(screen()->btnCaptionInputTable); }

    // Replaces an edit's text as a user does: select all, then type over it;
    // Japanese arrives as an input method's commit, the rest as key presses.
    static void retype(QWidget *edit, const QString &text)
    {
        screen()->ScrollBoxCaptionTable->ensureWidgetVisible(edit);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else if (ascii) {
            QTest::keyClicks(edit, text);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QApplication::sendEvent(edit, &commit);
        }
        testsupport::Settle();
    }
    static void pick(QComboBox *box, const QString &text)
    {
        screen()->ScrollBoxCaptionTable->ensureWidgetVisible(box);
        testsupport::PickWithMouse(box, text);
    }

    QString settingsPath(const QString &table) const { return settingsFolder() + "/" + table + ".dat"; }
    void writeSettings(const QString &table, const platform::GridColumns &columns)
    {
        platform::WriteFileWhole(settingsPath(table), settings::WriteColumns(columns));
    }
    QByteArray fileBytes(const QString &table) const
    {
        QFile f(settingsPath(table));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    platform::GridColumns savedColumns(const QString &table) const
    {
        return settings::ReadColumns(fileBytes(table));
    }

    // A small table with two text items, the picture and the text.
    void createSmallTable()
    {
        exec("CREATE TABLE SMALL (CODE VARCHAR(10), NAME VARCHAR(20), IMAGE BLOB SUB_TYPE 0, TEXT BLOB SUB_TYPE 1)");
        exec("INSERT INTO SMALL (CODE, NAME) VALUES ('S1', '小')");
    }
};

} // namespace settingstest
