// Table settings screen: editing captions, widths and positions, and saving
// them as the settings file every other screen applies.
#include "TableFixture.h"

#include "search/SeaSubForm.h"

#include <QDir>
#include <QHeaderView>

using platform::Alignment;
using platform::DialogRecord;
using settingstest::TableFixture;

namespace {

// Each test opens a fresh LEDGER created from settingstest::SampleRows(), whose first row begins
// with A001.
class TableSave : public TableFixture {
protected:
    void SetUp() override
    {
        TableFixture::SetUp();
        createLedger("LEDGER", settingstest::SampleRows());
    }

    // Checks a recorded notice: message kind, fixed title, exact text, Information type, outer
    // size, and a single OK button at the given top-left. Size and button place vary with the
    // text: 380 × 110 with OK at (150, 40) for the one-line success notice, 320 × 130 with OK at
    // (120, 60) for the two-line width notice.
    static void expectNotice(const DialogRecord &d, const QString &text, QSize size, QPoint ok)
    {
        EXPECT_EQ(d.kind, DialogRecord::Kind::Message);
        EXPECT_EQ(d.title, QStringLiteral("確認事項"));
        EXPECT_EQ(d.text, text);
        EXPECT_EQ(d.type, platform::MsgDlgType::Information);
        EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), size);
        ASSERT_EQ(d.buttons.size(), 1u);
        EXPECT_EQ(d.buttons[0].caption, QStringLiteral("OK"));
        EXPECT_EQ(d.buttons[0].geometry.topLeft(), ok);
    }

    // Drags the right border of a grid column by dx on the title row.
    static void dragBorder(int column, int dx)
    {
        QHeaderView *header = screen()->DBGridTable->horizontalHeader();
        QWidget *vp = header->viewport();
        // x is the last pixel of the column's header section in viewport coordinates (start + size
        // - 1), where the resize border is; y is halfway down the title row.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
        const int y = header->height() / 2;
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseMove(vp, QPoint(x + dx / 2, y));
        QTest::mouseMove(vp, QPoint(x + dx, y));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(x + dx, y));
        testsupport::Settle();
    }
};

TEST_F(TableSave, SavedSettingsAreReadBackAndShownOnTheSearchScreen)
{
    // A saved look to start from: "変更しない" must keep these alignments.
    platform::GridColumns start;
    // Seventeen columns, FIELDA to FIELDO then IMAGE and TEXT, matching the seventeen rows of the
    // settings screen.
    for (int i = 0; i < 17; ++i)
        start.push_back({i < 15 ? QStringLiteral("FIELD") + QChar('A' + i) : i == 15 ? "IMAGE" : "TEXT"});
    // Non-default alignments on rows 1 and 2 that the save must carry over where the user makes no
    // new choice.
    start[1].titleAlignment = Alignment::Right;
    start[1].alignment = Alignment::Center;
    start[2].titleAlignment = Alignment::Center;
    writeSettings("LEDGER", start);

    openTable("LEDGER");
    TTableSubForm *s = screen();
    EXPECT_EQ(s->DBGridTable->Column(1).alignment, Alignment::Center); // the grid shows the saved look
    startEditing();
    retype(s->CaptionEdits[0], QStringLiteral("管理番号"));
    retype(s->WidthEdits[0], "150");
    pick(s->CaptionPointCombs[0], QStringLiteral("中央に表示する"));
    s->ScrollBoxCaptionTable->ensureWidgetVisible(s->CellPointCombs[0]);
    testsupport::PickWithKeys(s->CellPointCombs[0], 2); // 右側に揃える
    EXPECT_EQ(s->CellPointCombs[0]->currentText(), QStringLiteral("右側に揃える"));
    retype(s->CaptionEdits[1], QStringLiteral("種類"));
    pick(s->CaptionPointCombs[1], QStringLiteral("変更しない"));
    pick(s->CellPointCombs[1], QStringLiteral("変更しない"));
    // Widths 0 and 2000 are the two ends of the accepted range and must both save.
    retype(s->WidthEdits[2], "0"); // the smallest width
    retype(s->WidthEdits[3], "2000"); // the largest
    retype(s->CaptionEdits[15], QStringLiteral("画像マップ"));
    pick(s->CaptionPointCombs[15], QStringLiteral("右側に揃える"));
    retype(s->CaptionEdits[16], "Memo");

    save();
    ASSERT_EQ(dialogs.size(), 1u);
    expectNotice(dialogs[0], QStringLiteral("Caption名及びテーブル設定を全て登録しました。\n"), QSize(380, 110),
                 QPoint(150, 40));
    // A successful save ends editing: the rows are cleared, the table list is usable again and the
    // data set stays open with the new look.
    EXPECT_FALSE(s->ChbCaptionInputTable->isChecked());
    EXPECT_EQ(s->RowCount(), 0);
    EXPECT_TRUE(s->CombTNTable->isEnabled());
    EXPECT_TRUE(s->ClientDataSetTable->Active());
    EXPECT_EQ(s->DBGridTable->TitleCaption(0), QStringLiteral("管理番号"));
    EXPECT_EQ(s->DBGridTable->columnWidth(0), 150);

    const platform::GridColumns saved = savedColumns("LEDGER");
    ASSERT_EQ(saved.size(), 17u);
    EXPECT_EQ(saved[0].titleCaption, QStringLiteral("管理番号"));
    EXPECT_EQ(saved[0].width, 150);
    EXPECT_EQ(saved[0].titleAlignment, Alignment::Center);
    EXPECT_EQ(saved[0].alignment, Alignment::Right);
    EXPECT_EQ(saved[1].titleCaption, QStringLiteral("種類"));
    EXPECT_EQ(saved[1].titleAlignment, Alignment::Right);
    EXPECT_EQ(saved[1].alignment, Alignment::Center);
    // Row 2 got no choice at all: the saved title alignment survives and the cell alignment stays
    // an empty optional.
    EXPECT_EQ(saved[2].titleAlignment, Alignment::Center); // no choice: kept
    EXPECT_FALSE(saved[2].alignment.has_value());
    EXPECT_EQ(saved[2].width, 0);
    EXPECT_EQ(saved[3].width, 2000);
    EXPECT_EQ(saved[4].titleCaption, QStringLiteral("FIELDE"));
    EXPECT_EQ(saved[15].titleCaption, QStringLiteral("画像マップ"));
    EXPECT_EQ(saved[15].titleAlignment, Alignment::Right);
    EXPECT_EQ(saved[16].titleCaption, QStringLiteral("Memo"));
    for (int i : {15, 16})
        EXPECT_FALSE(saved[i].alignment.has_value()) << "picture and text never get a cell position";
    EXPECT_EQ(s->DBGridTable->Columns(), saved);

    // Every other screen shows the table that way.
    testsupport::Click(s->btnCloseTable);
    testsupport::Click(AddMainForm->btnSeaMain);
    testsupport::PickWithMouse(SeaSubForm->CombDBSea, 0);
    testsupport::PickWithMouse(SeaSubForm->CombTNSea, "LEDGER");
    platform::DBGrid *grid = SeaSubForm->DBGridSea;
    EXPECT_EQ(grid->TitleCaption(0), QStringLiteral("管理番号"));
    EXPECT_EQ(grid->columnWidth(0), 150);
    QAbstractItemModel *m = grid->model();
    // Only the horizontal bits are compared, since the alignment flags can also carry vertical
    // ones. Header 0 is centred, cell 0 right-aligned, and cell 1 keeps the saved Center because
    // 変更しない was chosen.
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(m->data(m->index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(m->data(m->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(grid->TitleCaption(15), QStringLiteral("画像マップ"));
}

TEST_F(TableSave, EqualWidthsNeedAValue)
{
    openTable("LEDGER");
    startEditing();
    TTableSubForm *s = screen();
    // Ticking equal widths enables the shared edit, empty, and disables all seventeen row width
    // edits.
    testsupport::Click(s->ChbWidthSetTable);
    EXPECT_TRUE(s->EditWidthSetTable->isEnabled());
    EXPECT_TRUE(s->EditWidthSetTable->text().isEmpty());
    for (int i = 0; i < 17; ++i)
        EXPECT_FALSE(s->WidthEdits[i]->isEnabled()) << i;
    const platform::GridColumns before = s->DBGridTable->Columns();

    retype(s->CaptionEdits[0], QStringLiteral("管理番号"));
    // Saving with the shared width empty stops everything: a notice, no file, an unchanged grid,
    // editing still on and the save button's Tag at 0.
    save();
    ASSERT_EQ(dialogs.size(), 1u);
    expectNotice(dialogs[0], QStringLiteral("フィールド幅の値が入力されていません。\nテーブル設定作業を中断します。\n"),
                 QSize(320, 130), QPoint(120, 60));
    EXPECT_FALSE(QFile::exists(settingsPath("LEDGER")));
    EXPECT_EQ(s->DBGridTable->Columns(), before);
    EXPECT_TRUE(s->ChbCaptionInputTable->isChecked());
    EXPECT_EQ(platform::Tag(s->btnCaptionInputTable), 0);

    // With 90 typed, the same save goes through and every column, picture and text included, gets
    // width 90; the caption typed before the refused save is kept.
    testsupport::TypeText(s->EditWidthSetTable, "90");
    save();
    ASSERT_EQ(dialogs.size(), 2u);
    const platform::GridColumns saved = savedColumns("LEDGER");
    ASSERT_EQ(saved.size(), 17u);
    for (const platform::GridColumn &c : saved)
        EXPECT_EQ(c.width, 90) << c.fieldName.toStdString();
    EXPECT_EQ(saved[0].titleCaption, QStringLiteral("管理番号"));

    // Un-ticking gives the rows their own widths back.
    startEditing();
    testsupport::Click(s->ChbWidthSetTable);
    testsupport::TypeText(s->EditWidthSetTable, "70");
    // Unticking clears and disables the shared edit; the row edits show the last saved widths, 90,
    // not the 70 typed into the shared edit.
    testsupport::Click(s->ChbWidthSetTable);
    EXPECT_FALSE(s->EditWidthSetTable->isEnabled());
    EXPECT_TRUE(s->EditWidthSetTable->text().isEmpty());
    for (int i = 0; i < 17; ++i) {
        EXPECT_TRUE(s->WidthEdits[i]->isEnabled()) << i;
        EXPECT_EQ(s->WidthEdits[i]->text(), "90") << i;
    }
}

TEST_F(TableSave, FirstRowCaptionsAndBack)
{
    // The first row's second item is empty.
    exec("UPDATE LEDGER SET FIELDB = '' WHERE FIELDA = 'A001'");
    openTable("LEDGER");
    startEditing();
    TTableSubForm *s = screen();
    // Moves to the last record first; ticking the option below still takes record 1.
    testsupport::Click(s->btnLastTable);
    retype(s->WidthEdits[3], "123");
    retype(s->CaptionEdits[16], QStringLiteral("メモ"));

    testsupport::Click(s->ChbRefiectCaptionSetTable);
    EXPECT_EQ(s->ClientDataSetTable->RecNo(), 1);
    const QStringList first = {"A001", "", "保管中", "黒", "革"};
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        // The first row fills the first five captions; rows 5 to 14 show that row's "(空白)" text.
        // Every one is locked while the option is on.
        EXPECT_EQ(s->CaptionEdits[i]->text(), i < first.size() ? first[i] : QStringLiteral("(空白)"));
        EXPECT_FALSE(s->CaptionEdits[i]->isEnabled());
    }
    // The picture and the text keep their captions and stay editable.
    EXPECT_EQ(s->CaptionEdits[15]->text(), "IMAGE");
    EXPECT_EQ(s->CaptionEdits[16]->text(), QStringLiteral("メモ"));
    EXPECT_TRUE(s->CaptionEdits[15]->isEnabled());
    EXPECT_TRUE(s->CaptionEdits[16]->isEnabled());

    // Un-ticking fills the rows from the grid again; typed widths are lost.
    testsupport::Click(s->ChbRefiectCaptionSetTable);
    // Captions and widths both come back from the grid, so the 123 typed into row 3 is gone.
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s->CaptionEdits[i]->text(), s->DBGridTable->TitleCaption(i));
        EXPECT_TRUE(s->CaptionEdits[i]->isEnabled());
        EXPECT_EQ(s->WidthEdits[i]->text(), QString::number(s->DBGridTable->ColumnWidth(i)));
    }

    // Saved with the option on, the first row's items are the captions.
    testsupport::Click(s->ChbRefiectCaptionSetTable);
    save();
    const platform::GridColumns saved = savedColumns("LEDGER");
    ASSERT_EQ(saved.size(), 17u);
    // Saved captions are the first row's values, the empty FIELDB included; the picture row keeps
    // IMAGE.
    EXPECT_EQ(saved[0].titleCaption, "A001");
    EXPECT_EQ(saved[1].titleCaption, QString());
    EXPECT_EQ(saved[2].titleCaption, QStringLiteral("保管中"));
    EXPECT_EQ(saved[15].titleCaption, "IMAGE");
}

TEST_F(TableSave, BorderDragUpdatesThatRowsWidth)
{
    openTable("LEDGER");
    startEditing();
    TTableSubForm *s = screen();
    // A width typed into row 0 before the drag, to show that a drag changes only its own row.
    retype(s->WidthEdits[0], "111");
    const int before = s->DBGridTable->ColumnWidth(2);
    ASSERT_EQ(s->WidthEdits[2]->text(), QString::number(before));

    // Widening column 2 by 40 pixels updates both the grid and row 2's width edit to the same new
    // number.
    dragBorder(2, 40);
    EXPECT_EQ(s->DBGridTable->ColumnWidth(2), before + 40);
    EXPECT_EQ(s->WidthEdits[2]->text(), QString::number(before + 40));
    EXPECT_EQ(s->WidthEdits[0]->text(), "111"); // a width typed meanwhile stays

    // Not while the widths are all equal.
    testsupport::Click(s->ChbWidthSetTable);
    testsupport::TypeText(s->EditWidthSetTable, "80");
    const int third = s->DBGridTable->ColumnWidth(3);
    // With equal widths on, the drag still widens the grid column, but neither row 3's edit nor
    // the shared value changes.
    dragBorder(3, 30);
    EXPECT_EQ(s->DBGridTable->ColumnWidth(3), third + 30);
    EXPECT_EQ(s->WidthEdits[3]->text(), QString::number(third));
    EXPECT_EQ(s->EditWidthSetTable->text(), "80");

    // Nor when not editing.
    testsupport::Click(s->ChbCaptionInputTable);
    dragBorder(4, 20);
    EXPECT_EQ(s->RowCount(), 0);
}

TEST_F(TableSave, UnusableWidthsAreRefusedBeforeAnythingChanges)
{
    // A one-column file whose bytes are kept, to prove a refused save leaves it untouched.
    writeSettings("LEDGER", {{"FIELDA", QStringLiteral("番号"), {}, {}, 100}});
    const QByteArray file = fileBytes("LEDGER");
    const QString abort = QStringLiteral("テーブル設定作業を中断します。\n");
    const QString rule = QStringLiteral("フィールド幅は0から2000までの整数で入力してください。\n");
    // row is zero-based while the message counts from 1: row 4 is 5行目 FIELDE, row 2 is 3行目 FIELDC,
    // row 16 is 17行目 TEXT. An empty width only says no value was entered; any other bad width adds
    // the 0-to-2000 rule. The 14-digit width is far beyond int and is still reported as incorrect.
    // The equal-width case names no row, so its row is -1 and unused.
    const struct { const char *what; int row; QString width; bool equal; QString text; } cases[] = {
        {"empty", 4, "", false,
         QStringLiteral("5行目「FIELDE」のフィールド幅の値が入力されていません。\n") + abort},
        {"too wide", 2, "2001", false,
         QStringLiteral("3行目「FIELDC」のフィールド幅の値が正しくありません。\n") + rule + abort},
        {"absurd", 16, "99999999999999", false,
         QStringLiteral("17行目「TEXT」のフィールド幅の値が正しくありません。\n") + rule + abort},
        {"equal too wide", -1, "5000", true, QStringLiteral("フィールド幅の値が正しくありません。\n") + rule + abort},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.clear();
        openTable("LEDGER");
        TTableSubForm *s = screen();
        const platform::GridColumns before = s->DBGridTable->Columns();
        startEditing();
        // A valid change on a row before the bad one; the grid must still be unchanged after the
        // refusal.
        retype(s->CaptionEdits[0], QStringLiteral("管理番号")); // a row before the bad one
        pick(s->CaptionPointCombs[0], QStringLiteral("右側に揃える"));
        if (c.equal) {
            testsupport::Click(s->ChbWidthSetTable);
            testsupport::TypeText(s->EditWidthSetTable, c.width);
        } else {
            retype(s->WidthEdits[c.row], c.width);
        }
        save();

        ASSERT_EQ(dialogs.size(), 1u);
        const DialogRecord &d = dialogs[0];
        EXPECT_EQ(d.title, QStringLiteral("確認事項"));
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.type, platform::MsgDlgType::Information);
        ASSERT_EQ(d.buttons.size(), 1u);
        // The whole text fits the dialog.
        EXPECT_GE(d.outerWidth, 320);
        EXPECT_LT(d.buttons[0].geometry.bottom(), d.outerHeight - platform::kFrameHeight);

        EXPECT_EQ(s->DBGridTable->Columns(), before);
        EXPECT_EQ(fileBytes("LEDGER"), file);
        EXPECT_TRUE(s->ChbCaptionInputTable->isChecked());
        EXPECT_EQ(s->CaptionEdits[0]->text(), QStringLiteral("管理番号"));
        if (!c.equal) {
            // The refused row's width edit receives focus; the equal-width case has no row to
            // focus.
            EXPECT_TRUE(s->WidthEdits[c.row]->hasFocus());
        }
        testsupport::Click(s->ChbCaptionInputTable);
        testsupport::Click(s->btnCloseTable);
    }
}

TEST_F(TableSave, MissingSettingsFolderKeepsEditingAndTheOldFile)
{
    writeSettings("LEDGER", {{"FIELDA", QStringLiteral("番号"), {}, {}, 100}});
    const QByteArray file = fileBytes("LEDGER");
    openTable("LEDGER");
    startEditing();
    TTableSubForm *s = screen();
    retype(s->CaptionEdits[0], QStringLiteral("管理番号"));
    // Renaming the settings folder away makes it missing at save time without deleting the old
    // file.
    const QString moved = root() + "/R730TableNames/moved";
    ASSERT_TRUE(QDir().rename(settingsFolder(), moved));

    save();
    ASSERT_EQ(dialogs.size(), 1u);
    expectNotice(dialogs[0],
                 QStringLiteral("テーブル設定情報を保存するディレクトリが見つかりません。\nテーブル設定作業を中断します。\n"),
                 QSize(410, 130), QPoint(150, 60));
    EXPECT_FALSE(QDir(settingsFolder()).exists());
    EXPECT_TRUE(s->ChbCaptionInputTable->isChecked());
    EXPECT_EQ(s->RowCount(), 17);
    EXPECT_EQ(s->CaptionEdits[0]->text(), QStringLiteral("管理番号"));
    EXPECT_EQ(s->DBGridTable->TitleCaption(0), QStringLiteral("管理番号")); // the grid keeps the new values
    EXPECT_EQ(platform::Tag(s->btnCaptionInputTable), 0);

    ASSERT_TRUE(QDir().rename(moved, settingsFolder()));
    EXPECT_EQ(fileBytes("LEDGER"), file);

    // With the folder back, the same edit saves.
    save();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(savedColumns("LEDGER")[0].titleCaption, QStringLiteral("管理番号"));
    EXPECT_FALSE(s->ChbCaptionInputTable->isChecked());
}

} // namespace
