/*
 * Shared setup for the search-screen tests: a five-row sample ledger and a fixture, built on the
 * application fixture, that walks from the main menu to a chosen table, reads the search dataset's
 * cached rows back as text, writes a table's column settings file, and drives the search grid with
 * synthesized left-button mouse events. The row, title and cell helpers read the global
 * SeaSubForm, so they assume openSearch has already run.
 */
#pragma once

#include "AppFixture.h"
#include "UserInput.h"

#include "platform/Files.h"
#include "platform/GridColumn.h"
#include "search/DetailExpSubForm.h"
#include "search/ImageTextSubForm.h"
#include "search/SeaParamSubForm.h"
#include "search/SeaSubForm.h"
#include "settings/ColumnStream.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>

namespace searchtest {

// Five found items; the rest of each row keeps the default "(空白)".
inline std::vector<QStringList> SampleRows()
{
    // The last row carries a quote and a percent sign, which the match tests look for both
    // literally and as wildcards.
    return {
        {"A001", "財布", "保管中", "黒", "革"},
        {"A002", "傘", "保管中", "赤", "ビニール"},
        {"A003", "財布", "返却済", "茶", "布"},
        {"B004", "鍵", "保管中", "銀", "金属"},
        {"B005", "帽子", "廃棄", "O'Neil", "100%綿"},
    };
}

class SearchFixture : public testsupport::AppFixture {
protected:
    // From the main menu to the table shown on the search screen.
    void openSearch(const QString &table)
    {
        testsupport::Click(AddMainForm->btnSeaMain);
        testsupport::PickWithMouse(SeaSubForm->CombDBSea, 0);
        const int index = SeaSubForm->CombTNSea->findText(table);
        // A failed ASSERT here returns only from this helper; the calling test goes on unless it
        // checks for a fatal failure.
        ASSERT_GE(index, 0) << "table not listed: " << table.toStdString();
        testsupport::PickWithMouse(SeaSubForm->CombTNSea, index);
        ASSERT_TRUE(SeaSubForm->ClientDataSetSea->Active());
    }

    // One field's values over the cached rows, in cache order.
    static QStringList shown(int field = 0)
    {
        QStringList out;
        const platform::ClientDataSet *ds = SeaSubForm->ClientDataSetSea;
        // Returns an empty list when no records are cached.
        for (int r = 0; r < ds->RecordCount(); ++r)
            out << ds->displayText(r, field);
        return out;
    }
    // Taken by value, so the caller's list keeps its order; used where the dataset's order is not
    // part of what is checked.
    static QStringList sorted(QStringList l)
    {
        l.sort();
        return l;
    }

    void writeSettings(const QString &table, const platform::GridColumns &columns)
    {
        platform::WriteFileWhole(settingsFolder() + "/" + table + ".dat", settings::WriteColumns(columns));
    }

    // Mouse work on the grid, delivered as a user's clicks are.
    static void send(QWidget *target, QEvent::Type type, QPoint at)
    {
        // Press and double-click report the left button held and release reports none, as Qt does
        // for a real click.
        QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    static void clickTitle(int column)
    {
        QHeaderView *header = SeaSubForm->DBGridSea->horizontalHeader();
        // The section's middle in viewport coordinates, which sectionViewportPosition keeps right
        // when the header is scrolled.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        send(header->viewport(), QEvent::MouseButtonPress, at);
        send(header->viewport(), QEvent::MouseButtonRelease, at);
    }
    static QPoint cellPoint(int row, int column)
    {
        platform::DBGrid *grid = SeaSubForm->DBGridSea;
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    static void clickCell(int row, int column)
    {
        QWidget *vp = SeaSubForm->DBGridSea->viewport();
        send(vp, QEvent::MouseButtonPress, cellPoint(row, column));
        send(vp, QEvent::MouseButtonRelease, cellPoint(row, column));
    }
    static void doubleClickCell(int row, int column)
    {
        QWidget *vp = SeaSubForm->DBGridSea->viewport();
        // Qt's order for a double click: press, release, double-click, release.
        clickCell(row, column);
        send(vp, QEvent::MouseButtonDblClick, cellPoint(row, column));
        send(vp, QEvent::MouseButtonRelease, cellPoint(row, column));
    }
};

} // namespace searchtest
