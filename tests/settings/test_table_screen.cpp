// Table settings screen: its look, its states, the editing rows and closing.
#include "TableFixture.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QListWidget>
#include <QScrollBar>

using platform::DialogRecord;
using settingstest::TableFixture;

namespace {

// Each test starts with the table screen's fixture plus a LEDGER table holding the sample rows.
// The helpers below read the screen's controls as one snapshot, so a test can name a whole mode in
// one call.
class TableScreen : public TableFixture {
protected:
    // Runs the base fixture's setup before creating LEDGER, so every test in this suite finds that
    // table already filled with the sample rows.
    void SetUp() override
    {
        TableFixture::SetUp();
        createLedger("LEDGER", settingstest::SampleRows());
    }

    // Enabled and ticked states of the screen's controls in one mode.
    struct State {
        // Each flag is one control group's enabled state, except editTicked, which is whether the
        // editing box is ticked, and rows, which is whether any editing rows exist.
        bool selectors, rowButtons, editBox, editTicked, save, widthOption, reflectOption, rows;
    };
    // Reads the screen and, along the way, checks pairings that must hold in every mode. The four
    // row buttons switch together, the two selectors switch together and the two options switch
    // together. The close button stays enabled. The caption panel's tag is 1 exactly when rows
    // exist. Only one member of each pair goes into the returned snapshot.
    static State state()
    {
        const TTableSubForm *s = screen();
        const bool rowButtons = s->btnFirstTable->isEnabled();
        EXPECT_EQ(s->btnAlongTable->isEnabled(), rowButtons);
        EXPECT_EQ(s->btnNextTable->isEnabled(), rowButtons);
        EXPECT_EQ(s->btnLastTable->isEnabled(), rowButtons);
        EXPECT_EQ(s->CombDBTable->isEnabled(), s->CombTNTable->isEnabled());
        const bool rows = s->RowCount() > 0;
        // With 17 rows the panel's tag reads 1; with none it reads 0.
        EXPECT_EQ(platform::Tag(s->PanelCaptionEditTable), rows ? 1 : 0);
        EXPECT_EQ(s->ChbRefiectCaptionSetTable->isEnabled(), s->ChbWidthSetTable->isEnabled());
        EXPECT_TRUE(s->btnCloseTable->isEnabled());
        return {s->CombDBTable->isEnabled(), rowButtons, s->ChbCaptionInputTable->isEnabled(),
                s->ChbCaptionInputTable->isChecked(), s->btnCaptionInputTable->isEnabled(),
                s->ChbWidthSetTable->isEnabled(), s->ChbRefiectCaptionSetTable->isEnabled(), rows};
    }
    // Compares field by field rather than in one struct comparison, so a failure names the flag
    // that differs, and the trace names the mode being checked.
    static void expectState(const State &want, const char *name)
    {
        SCOPED_TRACE(name);
        const State got = state();
        EXPECT_EQ(got.selectors, want.selectors);
        EXPECT_EQ(got.rowButtons, want.rowButtons);
        EXPECT_EQ(got.editBox, want.editBox);
        EXPECT_EQ(got.editTicked, want.editTicked);
        EXPECT_EQ(got.save, want.save);
        EXPECT_EQ(got.widthOption, want.widthOption);
        EXPECT_EQ(got.reflectOption, want.reflectOption);
        EXPECT_EQ(got.rows, want.rows);
    }
    // No table open: only the two selectors are usable.
    static constexpr State kNoTable{true, false, false, false, false, false, false, false};
    // A table is open but not being edited: the selectors, row buttons and editing box are
    // enabled, the box is unticked and there are no rows.
    static constexpr State kTableShown{true, true, true, false, false, false, false, false};
    // Editing: the selectors are locked, every other group is enabled, the box is ticked and rows
    // exist.
    static constexpr State kEditing{false, true, true, true, true, true, true, true};
};

// Checks the screen as first opened from the main menu: captions, sizes, list contents, tab names
// and the disabled structure tabs. It then checks that those tabs stay disabled once editing
// starts.
TEST_F(TableScreen, OpensFromTheMenuAsDesigned)
{
    testsupport::Click(AddMainForm->btnDisTableMain);
    TTableSubForm *s = screen();
    EXPECT_TRUE(s->isVisible());
    // Opening the screen hides the main menu.
    EXPECT_FALSE(AddMainForm->isVisible());
    EXPECT_EQ(s->Caption(), QStringLiteral("ホタル録　テーブル設定登録画面"));
    EXPECT_GE(s->Width(), 800);
    EXPECT_GE(s->Height(), 600);

    ASSERT_EQ(s->CombDBTable->count(), 1);
    EXPECT_EQ(s->CombDBTable->itemText(0), QStringLiteral("ZodoTsumugiConnection"));
    // Index -1 means nothing is chosen yet, so the placeholder shows instead of the only item.
    EXPECT_EQ(s->CombDBTable->currentIndex(), -1);
    EXPECT_EQ(s->CombDBTable->placeholderText(), QStringLiteral("データベース名を選択"));
    EXPECT_EQ(s->CombTNTable->count(), 0);
    EXPECT_EQ(s->CombTNTable->placeholderText(), QStringLiteral("テーブル名を選択"));
    EXPECT_EQ(s->LabelDBTNTable->text(), QStringLiteral("ここには、現在表示しているテーブル名が表示されます"));
    EXPECT_EQ(s->PanelDBTNameTable->height(), 65);
    EXPECT_EQ(s->PageControlTable->height(), 266);
    EXPECT_EQ(s->PanelAFLNTable->height(), 96);
    EXPECT_TRUE(s->DBGridTable->ReadOnly());

    // Each button's expected caption and width; all of them share a height of 35.
    const struct { QAbstractButton *b; const char *caption; int w; } buttons[] = {
        {s->btnFirstTable, "最初の行へ", 110}, {s->btnAlongTable, "手前の行へ", 110},
        {s->btnNextTable, "次の行へ", 110},    {s->btnLastTable, "最後の行へ", 110},
        {s->btnCaptionInputTable, "テーブル設定登録", 112}, {s->btnCloseTable, "画面を閉じる", 110},
    };
    for (const auto &b : buttons) {
        EXPECT_EQ(b.b->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(b.b->size(), QSize(b.w, 35)) << b.caption;
    }
    EXPECT_TRUE(s->btnCaptionInputTable->font().bold());
    EXPECT_EQ(s->btnCaptionInputTable->font().pixelSize(), 13);
    // The save button's tag starts at 0 and must be 0 again after a save.
    EXPECT_EQ(platform::Tag(s->btnCaptionInputTable), 0);

    const QStringList tabs = {"テーブル表示設定", "フィールド追加と結合", "削除と並び順変更",
                              "フィールド内容をコピー", "フィールド設定変更"};
    ASSERT_EQ(s->PageControlTable->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        EXPECT_EQ(s->PageControlTable->tabText(i), tabs[i]);
    EXPECT_EQ(s->PageControlTable->currentIndex(), 0);
    EXPECT_EQ(s->ChbCaptionInputTable->text(), QStringLiteral("Caption名とテーブル設定を変更する"));
    EXPECT_TRUE(s->ChbCaptionInputTable->font().bold());
    EXPECT_EQ(s->ChbWidthSetTable->text(), QStringLiteral("全てのフィールド幅を均等にする　フィールド幅の値"));
    EXPECT_EQ(s->ChbRefiectCaptionSetTable->text(), QStringLiteral("１行目のセル内容をCaption名に反映させる。"));
    EXPECT_EQ(s->EditWidthSetTable->width(), 60);
    EXPECT_FALSE(s->EditWidthSetTable->isEnabled());
    // Each heading is found by its text among all the caption panel's labels, not by name, so it
    // counts wherever it sits in the panel.
    for (const char *heading : {"フィールド名", "Caption名", "フィールドの幅", "Caption名表示位置", "セル情報表示位置"}) {
        const auto labels = s->PanelCaptionEditTable->findChildren<QLabel *>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [&](QLabel *l) { return l->text() == QString::fromUtf8(heading); }))
            << heading;
    }

    // The structure tabs: every control disabled, unticked and empty, even
    // once a table is shown and edited.
    const struct { QCheckBox *box; const char *caption; } structure[] = {
        {s->ChbFieldAddUnionTable, "フィールドの追加と結合を行う"},
        {s->ChbDeleteOrderTable, "削除と並び順変更を行う"},
        {s->ChbFieldCopyTable, "フィールド内容を別のフィールドにコピーする"},
        {s->ChbEditMainTable, "フィールドのデータ型、Null値、主キーの変更"},
    };
    for (const auto &c : structure)
        EXPECT_EQ(c.box->text(), QString::fromUtf8(c.caption));
    EXPECT_EQ(s->GroupFieldAddTable->title(), QStringLiteral("フィールドの追加"));
    EXPECT_EQ(s->GroupUnionTable->title(), QStringLiteral("フィールドの結合計算"));
    // Walks every tab after the first one, which is the display settings tab that editing uses,
    // and checks each input control inside them.
    auto expectStructureDisabled = [&](const char *when) {
        SCOPED_TRACE(when);
        int controls = 0;
        for (int t = 1; t < s->PageControlTable->count(); ++t) {
            for (QWidget *w : s->PageControlTable->widget(t)->findChildren<QWidget *>()) {
                const bool input = qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w)
                                   || qobject_cast<QComboBox *>(w) || qobject_cast<QListWidget *>(w);
                // Widgets whose parent is a line edit belong to that edit, so they are skipped and
                // each input is counted once.
                if (!input || qobject_cast<QLineEdit *>(w->parentWidget()))
                    continue;
                ++controls;
                EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
                if (auto *c = qobject_cast<QCheckBox *>(w)) {
                    EXPECT_FALSE(c->isChecked()) << w->objectName().toStdString();
                }
                if (auto *e = qobject_cast<QLineEdit *>(w)) {
                    EXPECT_TRUE(e->text().isEmpty()) << w->objectName().toStdString();
                }
            }
        }
        // The floor of 20 keeps the check from passing with nothing inspected, for example if the
        // tabs were found empty.
        EXPECT_GE(controls, 20);
    };
    expectStructureDisabled("no table");
    expectState(kNoTable, "no table");
    EXPECT_FALSE(s->ClientDataSetTable->Active());

    // Closing the table list without a choice changes nothing.
    testsupport::PickWithMouse(s->CombDBTable, 0);
    testsupport::DismissWithEscape(s->CombTNTable);
    EXPECT_TRUE(s->SettingTableName.isEmpty());
    EXPECT_FALSE(s->ClientDataSetTable->Active());
    expectState(kNoTable, "no table, list closed");

    // Choosing LEDGER opens the table so editing can start, and the structure tabs are checked
    // again in editing mode.
    testsupport::PickWithMouse(s->CombTNTable, "LEDGER");
    startEditing();
    expectStructureDisabled("editing");
}

// Follows one table through its modes: opened, navigated, edited, editing ended, saved, and reset
// by choosing the database again.
TEST_F(TableScreen, WalksThroughTheStates)
{
    openTable("LEDGER");
    TTableSubForm *s = screen();
    EXPECT_EQ(s->SettingDataBaseName, QStringLiteral("ZodoTsumugiConnection"));
    EXPECT_EQ(s->SettingTableName, QStringLiteral("LEDGER"));
    EXPECT_EQ(s->LabelDBTNTable->text(),
              QStringLiteral("選択したデータベース名： ZodoTsumugiConnection　　　選択したテーブル名： LEDGER"));
    // No settings file: the grid shows the field names as titles.
    EXPECT_EQ(s->DBGridTable->ColumnCount(), 17);
    EXPECT_EQ(s->DBGridTable->TitleCaption(0), QStringLiteral("FIELDA"));
    expectState(kTableShown, "table shown");

    // The sample ledger has three records. Last goes to record 3, Along steps back to 2, First
    // goes to 1 and Next moves forward to 2.
    testsupport::Click(s->btnLastTable);
    EXPECT_EQ(s->ClientDataSetTable->RecNo(), 3);
    testsupport::Click(s->btnAlongTable);
    EXPECT_EQ(s->ClientDataSetTable->RecNo(), 2);
    testsupport::Click(s->btnFirstTable);
    EXPECT_EQ(s->ClientDataSetTable->RecNo(), 1);
    testsupport::Click(s->btnNextTable);
    EXPECT_EQ(s->ClientDataSetTable->RecNo(), 2);

    startEditing();
    expectState(kEditing, "editing");
    EXPECT_FALSE(s->ChbWidthSetTable->isChecked());
    EXPECT_FALSE(s->ChbRefiectCaptionSetTable->isChecked());
    EXPECT_FALSE(s->EditWidthSetTable->isEnabled());
    // There is one editing row per table field, and LEDGER has 17 fields.
    EXPECT_EQ(s->RowCount(), 17);

    // Un-ticking ends editing without saving.
    testsupport::Click(s->ChbCaptionInputTable);
    expectState(kTableShown, "editing ended");
    // Ending editing must clear every row slot up to kMaxRows, not only the first 17. The check
    // after this loop shows the row widgets are gone from the screen, not just hidden.
    for (int i = 0; i < TTableSubForm::kMaxRows; ++i)
        EXPECT_FALSE(s->CaptionEdits[i] || s->WidthEdits[i] || s->FieldLabels[i] || s->CaptionPointCombs[i]
                     || s->CellPointCombs[i]);
    EXPECT_TRUE(s->findChildren<platform::Edit *>(QRegularExpression("^EditCaptionIn")).isEmpty());

    startEditing();
    // Saving raises exactly one dialog and returns the screen to the table-shown mode.
    save();
    ASSERT_EQ(dialogs.size(), 1u);
    expectState(kTableShown, "saved");
    EXPECT_EQ(platform::Tag(s->btnCaptionInputTable), 0);

    // Choosing the database again goes back to no table.
    testsupport::PickWithMouse(s->CombDBTable, 0);
    // This is the kNoTable snapshot written out. The table list is refilled with its one table
    // while the grid and the data set are emptied.
    expectState({true, false, false, false, false, false, false, false}, "database chosen again");
    EXPECT_FALSE(s->ClientDataSetTable->Active());
    EXPECT_TRUE(s->SettingTableName.isEmpty());
    EXPECT_EQ(s->DBGridTable->ColumnCount(), 0);
    EXPECT_EQ(s->CombTNTable->count(), 1);
}

// Checks each of LEDGER's 17 editing rows: widget names, geometry, tags, texts, list items, and
// which rows have a cell position list.
TEST_F(TableScreen, RowsStandWhereDesignedForEveryField)
{
    openTable("LEDGER");
    startEditing();
    TTableSubForm *s = screen();
    const QStringList items = {"左側に揃える", "中央に表示する", "右側に揃える", "変更しない"};
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        // Rows are 30 pixels apart starting at 13, so row 0 is at y 13, row 2 at 73 and row 16 at
        // 493. Each label sits 3 pixels lower than its row.
        const int y = 13 + 30 * i;
        const QString n = QString::number(i);
        // Widgets are found by a name with the row number appended. They must be the same objects
        // the screen keeps in its row arrays.
        auto *label = find<QLabel>(s, "LabelFieldIn" + n);
        auto *caption = find<platform::Edit>(s, "EditCaptionIn" + n);
        auto *width = find<platform::Edit>(s, "EditWidthIn" + n);
        auto *captionPoint = find<platform::ComboBox>(s, "CaptionPointIn" + n);
        ASSERT_TRUE(label && caption && width && captionPoint);
        EXPECT_EQ(label, s->FieldLabels[i]);
        EXPECT_EQ(caption, s->CaptionEdits[i]);
        EXPECT_EQ(width, s->WidthEdits[i]);
        EXPECT_EQ(captionPoint, s->CaptionPointCombs[i]);
        EXPECT_EQ(label->geometry(), QRect(11, y + 3, 122, 16));
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
        EXPECT_EQ(caption->geometry(), QRect(139, y, 180, 24));
        EXPECT_EQ(width->geometry(), QRect(332, y, 80, 24));
        EXPECT_EQ(captionPoint->geometry(), QRect(440, y, 135, 24));
        // Every widget in a row carries the row number as its tag.
        for (QObject *o : {(QObject *)label, (QObject *)caption, (QObject *)width, (QObject *)captionPoint})
            EXPECT_EQ(platform::Tag(o), i);
        // Rows 0 to 14 are FIELDA to FIELDO, row 15 is IMAGE and row 16 is TEXT.
        const QString field = i < 15 ? QStringLiteral("FIELD") + QChar('A' + i) : i == 15 ? "IMAGE" : "TEXT";
        EXPECT_EQ(label->text(), field);
        EXPECT_EQ(caption->text(), field);
        // With no settings file, the caption is the field name and the width is the grid column's
        // current width.
        EXPECT_EQ(width->text(), QString::number(s->DBGridTable->ColumnWidth(i)));
        EXPECT_TRUE(caption->isEnabled());
        EXPECT_TRUE(width->isEnabled());
        EXPECT_EQ(captionPoint->currentIndex(), -1);
        EXPECT_EQ(captionPoint->placeholderText(), QStringLiteral("表示位置を選択"));
        QStringList got;
        for (int k = 0; k < captionPoint->count(); ++k)
            got << captionPoint->itemText(k);
        EXPECT_EQ(got, items);
        auto *cellPoint = s->findChild<platform::ComboBox *>("CombPointIn" + n);
        EXPECT_EQ(cellPoint, s->CellPointCombs[i]);
        // Only the 15 plain fields get a cell position list; the IMAGE and TEXT rows leave their
        // slot null.
        if (i < 15) {
            ASSERT_TRUE(cellPoint);
            EXPECT_EQ(cellPoint->geometry(), QRect(600, y, 135, 24));
            EXPECT_EQ(cellPoint->count(), 4);
            EXPECT_EQ(cellPoint->currentIndex(), -1);
        } else {
            EXPECT_FALSE(cellPoint) << "picture and text have no cell position";
        }
    }
    // Slots past the table's field count stay null.
    for (int i = 17; i < TTableSubForm::kMaxRows; ++i)
        EXPECT_FALSE(s->CaptionEdits[i]);

    // The width edits take digits only.
    retype(s->WidthEdits[2], "-1a2b0");
    // Typing "-1a2b0" keeps only the digits 1, 2 and 0, which gives "120".
    EXPECT_EQ(s->WidthEdits[2]->text(), QStringLiteral("120"));
}

// Runs the same edit and save against a four-field table. The settings file is missing, shorter,
// longer or in another order than the table. In each case the rows and the saved file must follow
// the table's own fields.
TEST_F(TableScreen, RowsFollowTheTablesFieldsWhateverTheFileLists)
{
    createSmallTable();
    // A settings entry for CODE with a caption, right alignment and width 70, shared by three of
    // the cases.
    platform::GridColumn code{"CODE", QStringLiteral("コード"), {}, platform::Alignment::Right, 70};
    const struct { const char *what; platform::GridColumns file; } cases[] = {
        {"no file", {}},
        {"fewer columns", {code}},
        {"more columns", {code, {"NAME"}, {"IMAGE"}, {"TEXT"}, {"NOSUCH", QStringLiteral("無い")}}},
        {"other order", {{"NAME", QStringLiteral("名前")}, code}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no file and then writes its own list, if it has one.
        QFile::remove(settingsPath("SMALL"));
        if (!c.file.empty())
            writeSettings("SMALL", c.file);
        // Cleared so that the single dialog expected after saving belongs to this case.
        dialogs.clear();
        openTable("SMALL");
        startEditing();
        TTableSubForm *s = screen();
        ASSERT_EQ(s->RowCount(), 4);
        EXPECT_EQ(s->FieldLabels[0]->text(), "CODE");
        EXPECT_EQ(s->FieldLabels[1]->text(), "NAME");
        EXPECT_EQ(s->FieldLabels[3]->text(), "TEXT");
        // A listed field takes its caption from the file, even when the file lists it second. An
        // unlisted field shows its field name.
        EXPECT_EQ(s->CaptionEdits[0]->text(), c.file.empty() ? QStringLiteral("CODE") : QStringLiteral("コード"));
        if (!c.file.empty()) {
            EXPECT_EQ(s->WidthEdits[0]->text(), "70");
        }
        // Only row 1, NAME, has a cell position list; rows 2 and 3 do not.
        EXPECT_TRUE(s->CellPointCombs[1]);
        EXPECT_FALSE(s->CellPointCombs[2]);
        EXPECT_FALSE(s->CellPointCombs[3]);

        retype(s->CaptionEdits[1], QStringLiteral("品名"));
        save();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs.back().text, QStringLiteral("Caption名及びテーブル設定を全て登録しました。\n"));
        // The saved file holds exactly the table's four fields in table order. The extra NOSUCH
        // entry is dropped, and CODE keeps the right alignment it was read with.
        const platform::GridColumns saved = savedColumns("SMALL");
        ASSERT_EQ(saved.size(), 4u);
        EXPECT_EQ(saved[0].fieldName, "CODE");
        EXPECT_EQ(saved[1].fieldName, "NAME");
        EXPECT_EQ(saved[1].titleCaption, QStringLiteral("品名"));
        EXPECT_EQ(saved[3].fieldName, "TEXT");
        if (!c.file.empty()) {
            EXPECT_EQ(saved[0].alignment, platform::Alignment::Right);
        }
        EXPECT_EQ(s->DBGridTable->ColumnCount(), 4);
        // Closing resets the screen, so the next case opens the table afresh.
        testsupport::Click(s->btnCloseTable);
    }
}

// Closing with the editing box ticked asks a question first. Only Yes closes the screen; No, and
// Cancel from the title bar, keep the screen and the edit.
TEST_F(TableScreen, ClosingWhileEditingAsksFirst)
{
    const struct { int answer; bool closes; } cases[] = {
        {platform::mrYes, true},
        {platform::mrNo, false},
        {platform::mrCancel, false}, // closed from the title bar
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        dialogs.clear();
        openTable("LEDGER");
        startEditing();
        TTableSubForm *s = screen();
        retype(s->CaptionEdits[0], QStringLiteral("管理番号"));
        // Sets the reply the recorded dialog will give, before the close click raises it.
        answer(c.answer);
        testsupport::Click(s->btnCloseTable);

        ASSERT_EQ(dialogs.size(), 1u);
        const DialogRecord &q = dialogs.back();
        EXPECT_EQ(q.title, QStringLiteral("注意事項"));
        EXPECT_EQ(q.text, QStringLiteral("テーブル設定編集中です。\n設定編集を中止して画面を閉じますか？\n"));
        EXPECT_EQ(q.type, platform::MsgDlgType::Warning);
        EXPECT_EQ(QSize(q.outerWidth, q.outerHeight), QSize(300, 130));
        ASSERT_EQ(q.buttons.size(), 2u);
        for (const auto &b : q.buttons)
            EXPECT_EQ(b.geometry.top(), 60);
        // The screen keeps the reply it got.
        EXPECT_EQ(s->SettingAnswer, c.answer);

        EXPECT_EQ(s->isVisible(), !c.closes);
        EXPECT_EQ(AddMainForm->isVisible(), c.closes);
        // A Yes reply discards the edit. The screen resets to its first state and no settings file
        // is written for LEDGER.
        if (c.closes) {
            expectState({true, false, false, false, false, false, false, false}, "closed");
            EXPECT_FALSE(s->ClientDataSetTable->Active());
            EXPECT_EQ(s->DBGridTable->ColumnCount(), 0);
            EXPECT_EQ(s->CombDBTable->count(), 1);
            EXPECT_EQ(s->CombDBTable->currentIndex(), -1);
            EXPECT_EQ(s->CombTNTable->count(), 0);
            EXPECT_TRUE(s->SettingDataBaseName.isEmpty());
            EXPECT_TRUE(s->SettingTableName.isEmpty());
            EXPECT_FALSE(QFile::exists(settingsPath("LEDGER")));
        } else {
            // A refusal keeps editing mode and the retyped caption. Once editing is ended, the
            // close button closes without a second question, so the dialog count stays at 1.
            expectState(kEditing, "still editing");
            EXPECT_EQ(s->CaptionEdits[0]->text(), QStringLiteral("管理番号"));
            testsupport::Click(s->ChbCaptionInputTable);
            testsupport::Click(s->btnCloseTable); // not editing: no question
            EXPECT_EQ(dialogs.size(), 1u);
            EXPECT_FALSE(s->isVisible());
        }
    }
}

// A settings file that cannot be read as a column list is reported as an exception. The table
// still opens with default columns, and saving replaces the file with all 17 columns.
TEST_F(TableScreen, ADamagedSettingsFileIsReportedAndCanBeSavedOver)
{
    QFile f(settingsPath("LEDGER"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("TPF0 not a column list");
    f.close();
    openTable("LEDGER");
    ASSERT_EQ(dialogs.size(), 1u);
    // The one dialog is an exception report rather than a message.
    EXPECT_EQ(dialogs.back().kind, DialogRecord::Kind::Exception);
    expectState(kTableShown, "table shown with default columns");
    EXPECT_EQ(screen()->DBGridTable->TitleCaption(0), QStringLiteral("FIELDA"));

    startEditing();
    save();
    EXPECT_EQ(savedColumns("LEDGER").size(), 17u);
}

// close() from the title bar is ignored. Sizes below 800 by 600 are raised back to that minimum.
// Widening the screen moves the buttons so they stay centred.
TEST_F(TableScreen, TitleBarCloseDoesNothingAndResizingRecentres)
{
    openTable("LEDGER");
    TTableSubForm *s = screen();
    s->close();
    EXPECT_TRUE(s->isVisible());
    s->SetWidth(500);
    s->SetHeight(300);
    EXPECT_EQ(s->Width(), 800);
    EXPECT_EQ(s->Height(), 600);
    s->SetWidth(1006);
    // With width 1006, the first button sits at (1000 - 530) / 2 = 235, so the others are expected
    // at 365, 525, 655, 578 and 762.
    const int base = (1000 - 530) / 2;
    EXPECT_EQ(s->btnFirstTable->x(), base);
    EXPECT_EQ(s->btnAlongTable->x(), base + 130);
    EXPECT_EQ(s->btnNextTable->x(), base + 290);
    EXPECT_EQ(s->btnLastTable->x(), base + 420);
    EXPECT_EQ(s->btnCaptionInputTable->x(), base + 343);
    EXPECT_EQ(s->btnCloseTable->x(), base + 527);
}

// Turning the wheel over a closed position list scrolls the rows instead of changing the list. The
// keys still pick, and only the picked value is saved.
TEST_F(TableScreen, TheWheelOverClosedPositionListsScrollsTheRowsAndChoosesNothing)
{
    openTable("LEDGER");
    startEditing();
    TTableSubForm *s = screen();
    QScrollBar *bar = s->ScrollBoxCaptionTable->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "more rows than the box shows";
    // Over each kind of list, one notch and two, down and back up again,
    // from rows in the middle of the box.
    for (int row = 6; row < 8; ++row) {
        for (platform::ComboBox *list : {s->CaptionPointCombs[row], s->CellPointCombs[row]}) {
            SCOPED_TRACE(list->objectName().toStdString());
            for (int notches : {1, 2, -3}) {
                // The 40-pixel margin leaves the box scrolled part way. The next check requires a
                // value strictly between 0 and the maximum, so turns both up and down have room to
                // move the bar.
                s->ScrollBoxCaptionTable->ensureWidgetVisible(list, 0, 40);
                const int before = bar->value();
                ASSERT_TRUE(before > 0 && before < bar->maximum());
                testsupport::TurnWheel(list, notches);
                // The list must stay unchosen after every turn.
                EXPECT_EQ(list->currentIndex(), -1) << notches;
                EXPECT_NE(bar->value(), before) << "the rows scroll instead";
            }
        }
    }
    // The keys still pick.
    s->ScrollBoxCaptionTable->ensureWidgetVisible(s->CaptionPointCombs[3]);
    // Key pick 1 selects the second item, "中央に表示する", which is saved as centre alignment.
    testsupport::PickWithKeys(s->CaptionPointCombs[3], 1);
    EXPECT_EQ(s->CaptionPointCombs[3]->currentText(), QStringLiteral("中央に表示する"));

    save();
    const platform::GridColumns saved = savedColumns("LEDGER");
    ASSERT_EQ(saved.size(), 17u);
    // Only row 3 has a title alignment and no row has a cell alignment, since nothing else was
    // chosen.
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(saved[i].titleAlignment.has_value(), i == 3) << i;
        EXPECT_FALSE(saved[i].alignment.has_value()) << i;
    }
    EXPECT_EQ(saved[3].titleAlignment, platform::Alignment::Center);
}

} // namespace
