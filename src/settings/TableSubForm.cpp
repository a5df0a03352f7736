/*
 * Runs the table settings screen: the user picks a database and a table, and the table opens
 * read-only in DBGridTable. Ticking ChbCaptionInputTable builds one editing row per field
 * (caption, width, caption alignment, cell alignment) in a scroll box, filled from the grid's
 * current columns. The register button checks every width, builds one GridColumn per dataset
 * field, applies the columns to the grid, saves them through AddMainForm and reopens the table.
 * Members carry the shared state: SettingTableName and SettingDataBaseName hold the choice, the
 * PanelCaptionEditTable tag is 1 only while filled rows exist, and several handlers untick
 * ChbCaptionInputTable so that its toggled handler removes the rows.
 */
#include "settings/TableSubForm.h"

#include "shell/Colours.h"
#include "platform/data/DataChain.h"
#include "platform/text/AnsiCodec.h"
#include "platform/ui/Application.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <exception>

using platform::On;

namespace {

// Text of LabelDBTNTable whenever no table is open; every reset path sets it back and adjusts the
// label's size.
const QString kNoTableText = QStringLiteral("ここには、現在表示しているテーブル名が表示されます");
const QString kDbHint = QStringLiteral("データベース名を選択");
const QString kTableHint = QStringLiteral("テーブル名を選択");
const QString kPointHint = QStringLiteral("表示位置を選択");
const QString kLeft = QStringLiteral("左側に揃える");
const QString kCenter = QStringLiteral("中央に表示する");
const QString kRight = QStringLiteral("右側に揃える");
const QString kKeep = QStringLiteral("変更しない");
const QString kNotice = QStringLiteral("確認事項");
// Last line of every width error message, so each one ends by saying the work is cut off.
const QString kAbort = QStringLiteral("テーブル設定作業を中断します。\n");


// Scroll box of the editing rows inside its panel; the column headings sit
// above the rows' columns.
constexpr int kScrollLeft = 4;
// The headings sit at 59 and are 18 high, so they end at 77; the scroll box starts one pixel below
// them.
constexpr int kScrollTop = 78;
// Width of the rows widget. The rightmost control of a row, the cell alignment list at 600 with
// width 135, ends at 735 inside it.
constexpr int kRowsWidth = 750;

// Matches the displayed text, so the choices added in PointCombMake must be these same constants.
std::optional<platform::Alignment> alignmentOf(const QString &choice)
{
    if (choice == kLeft)
        return platform::Alignment::Left;
    if (choice == kCenter)
        return platform::Alignment::Center;
    if (choice == kRight)
        return platform::Alignment::Right;
    return std::nullopt; // "変更しない" or nothing chosen: the saved alignment stays
}

// A width as typed: digits only, a whole number the grid can show.
std::optional<int> parseWidth(const QString &text)
{
    // More than nine characters is refused before toInt, so the conversion cannot overflow int;
    // nine digits reach at most 999999999.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    // Only ASCII digits pass, so a sign, a space or a full-width digit rejects the text; leading
    // zeros are accepted, "007" giving 7.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int value = text.toInt();
    // Zero is allowed; only the upper end is checked, against kMaxWidth.
    if (value > TTableSubForm::kMaxWidth)
        return std::nullopt;
    return value;
}

// Outer width of a message dialog that holds the text without cutting it.
int messageWidth(const QString &text, int least)
{
    // Estimates each line at 8 pixels per ASCII character and 14 per other character. A widest
    // line of 20 Japanese characters gives 20 × 14 = 280, and 52 + 280 + 32 = 364, which beats a
    // least of 320.
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        int w = 0;
        for (const QChar c : line)
            w += c.unicode() < 0x80 ? 8 : 14;
        widest = std::max(widest, w);
    }
    return std::max(least, 52 + widest + 32);
}

} // namespace

// Design size is 784 by 562. Widgets are built from top to bottom and stacked in one vertical
// layout, and the handlers are connected last, once every control they name exists.
TTableSubForm::TTableSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("TableSubForm"), QStringLiteral("ホタル録　テーブル設定登録画面"), 784, 562, true, parent)
{
    PanelDBTNameTable = platform::MakePanel(this, QStringLiteral("PanelDBTNameTable"));
    PanelDBTNameTable->setFixedHeight(65);
    LabelDBTable = platform::MakeLabel(PanelDBTNameTable, QStringLiteral("LabelDBTable"), QStringLiteral("データベース選択"), 16, 10);
    CombDBTable = platform::MakePickList(PanelDBTNameTable, QStringLiteral("CombDBTable"), 150, 6, 230, kDbHint);
    LabelTNTable = platform::MakeLabel(PanelDBTNameTable, QStringLiteral("LabelTNTable"), QStringLiteral("テーブル名選択"), 400, 10);
    CombTNTable = platform::MakePickList(PanelDBTNameTable, QStringLiteral("CombTNTable"), 520, 6, 250, kTableHint);
    LabelDBTNTable = platform::MakeLabel(PanelDBTNameTable, QStringLiteral("LabelDBTNTable"), kNoTableText, 16, 39);

    PageControlTable = new QTabWidget(this);
    PageControlTable->setObjectName(QStringLiteral("PageControlTable"));
    // Fixed height for the tab area; the grid panel below takes what is left.
    PageControlTable->setFixedHeight(266);
    // Five tab captions side by side across the design width.
    PageControlTable->tabBar()->setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 13));
    // Both builders must run before the connections below, which use the check boxes
    // buildDisplayTab creates.
    buildDisplayTab();
    buildStructureTabs();
    PageControlTable->setCurrentIndex(0);

    PanelTableTable = platform::MakePanel(this, QStringLiteral("PanelTableTable"));
    DBGridTable = new platform::DBGrid(PanelTableTable);
    DBGridTable->setObjectName(QStringLiteral("DBGridTable"));
    DBGridTable->horizontalHeader()->setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16));
    auto *tableLayout = new QVBoxLayout(PanelTableTable);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(DBGridTable);

    // Lefts as btnFormResize / btnFormResize3rd place them at the design width.
    PanelAFLNTable = platform::MakePanel(this, QStringLiteral("PanelAFLNTable"));
    PanelAFLNTable->setFixedHeight(96);
    // The four record navigation buttons, named from the suffix "Table"; setRowButtons enables and
    // disables them together.
    std::tie(btnFirstTable, btnAlongTable, btnNextTable, btnLastTable) =
        platform::MakeRowButtons(PanelAFLNTable, QStringLiteral("Table"), 127, 8);
    btnCaptionInputTable = platform::MakeButton(PanelAFLNTable, QStringLiteral("btnCaptionInputTable"),
                                                QStringLiteral("テーブル設定登録"), 470, 52, 112, 35);
    btnCaptionInputTable->setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 13, true));
    // Tag 0 is the register button's plain state; btnCaptionInputTableSaveSet skips its reload
    // when the tag is 99.
    platform::SetTag(btnCaptionInputTable, 0);
    btnCloseTable = platform::MakeButton(PanelAFLNTable, QStringLiteral("btnCloseTable"), QStringLiteral("画面を閉じる"), 654, 52);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelDBTNameTable);
    layout->addWidget(PageControlTable);
    // Stretch factor 1: the grid panel takes all height left over after the fixed 65, 266 and 96
    // pixel panels.
    layout->addWidget(PanelTableTable, 1);
    layout->addWidget(PanelAFLNTable);

    // Provider, client dataset and data source form one chain. The grid shows the data source
    // read-only, and FormCreate gives the provider its dataset.
    std::tie(DataSetProviderTable, ClientDataSetTable, DataSourceTable) =
        platform::MakeDataChain(this, QStringLiteral("Table"));
    DBGridTable->setDataSource(DataSourceTable);
    DBGridTable->SetReadOnly(true);

    On(CombDBTable, &platform::ComboBox::closeUp, this, &TTableSubForm::CombDBTableCloseUp);
    On(CombTNTable, &platform::ComboBox::closeUp, this, &TTableSubForm::CombTNTableCloseUp);
    // toggled, not clicked: a tick set by the program runs the handler too.
    On(ChbCaptionInputTable, &QCheckBox::toggled, this, &TTableSubForm::ChbCaptionInputTableClick);
    On(ChbWidthSetTable, &QCheckBox::toggled, this, &TTableSubForm::ChbWidthSetTableClick);
    On(ChbRefiectCaptionSetTable, &QCheckBox::toggled, this, &TTableSubForm::ChbRefiectCaptionSetTableClick);
    On(DBGridTable, &platform::DBGrid::mouseUp, this, &TTableSubForm::DBGridTableMouseUp);
    // The title click passes the column number, so it goes through a lambda that calls the handler
    // inside platform::Guarded instead of through On.
    connect(DBGridTable, &platform::DBGrid::titleClick, this,
            [this](int column) { platform::Guarded([&] { DBGridTableTitleClick(column); }); });
    On(btnFirstTable, &QPushButton::clicked, this, &TTableSubForm::btnFirstTableClick);
    On(btnAlongTable, &QPushButton::clicked, this, &TTableSubForm::btnAlongTableClick);
    On(btnNextTable, &QPushButton::clicked, this, &TTableSubForm::btnNextTableClick);
    On(btnLastTable, &QPushButton::clicked, this, &TTableSubForm::btnLastTableClick);
    On(btnCaptionInputTable, &QPushButton::clicked, this, &TTableSubForm::btnCaptionInputTableClick);
    On(btnCloseTable, &QPushButton::clicked, this, &TTableSubForm::btnCloseTableClick);

    CenterOnDesktop();
}

// Deletes the editing row widgets through FormDestroy.
TTableSubForm::~TTableSubForm() { FormDestroy(); }

// Builds the first tab: the two option check boxes and the common width edit on
// PanelCaptionEditTable, the column headings, and a scroll box whose rows widget EditCaptionMake
// fills.
void TTableSubForm::buildDisplayTab()
{
    TabSheetCaptionTable = new QWidget;
    TabSheetCaptionTable->setObjectName(QStringLiteral("TabSheetCaptionTable"));
    PageControlTable->addTab(TabSheetCaptionTable, QStringLiteral("テーブル表示設定"));
    PanelCaptionEditTable = platform::MakePanel(TabSheetCaptionTable, QStringLiteral("PanelCaptionEditTable"));
    platform::FillBackground(PanelCaptionEditTable, shell::kSkyBlue);
    platform::SetTag(PanelCaptionEditTable, 0);
    auto *sheetLayout = new QVBoxLayout(TabSheetCaptionTable);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->addWidget(PanelCaptionEditTable);

    QWidget *p = PanelCaptionEditTable;
    ChbCaptionInputTable = platform::MakeCheck(p, QStringLiteral("ChbCaptionInputTable"),
                                     QStringLiteral("Caption名とテーブル設定を変更する"), 10, 6, true);
    // Placed 24 pixels right of the first check box, so MakeCheck must already have given that box
    // its geometry; the width edit at 806 depends on ChbWidthSetTable in the same way.
    ChbRefiectCaptionSetTable = platform::MakeCheck(p, QStringLiteral("ChbRefiectCaptionSetTable"),
                                          QStringLiteral("１行目のセル内容をCaption名に反映させる。"),
                                          ChbCaptionInputTable->geometry().right() + 24, 6);
    ChbWidthSetTable = platform::MakeCheck(p, QStringLiteral("ChbWidthSetTable"),
                                 QStringLiteral("全てのフィールド幅を均等にする　フィールド幅の値"), 10, 32);
    EditWidthSetTable = new platform::Edit(p);
    EditWidthSetTable->setObjectName(QStringLiteral("EditWidthSetTable"));
    EditWidthSetTable->SetNumbersOnly(true);
    platform::Place(EditWidthSetTable, ChbWidthSetTable->geometry().right() + 6, 30, 60, 24);

    // Headings over the rows' columns (the rows start at the box's inner
    // edge), in a smaller face so that each fits over its column.
    const QFont headingFont = platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 14);
    // One pixel in for the scroll box's 1-pixel frame. Each heading is aligned with its row
    // control: the width heading at 322 with width 100 and the width edit at 332 with width 80
    // share a centre at 372. The right-aligned field name heading ends at 133, where the field
    // labels (11 + 122) end.
    const int x = kScrollLeft + 1;
    const int y = 59;
    auto heading = [&](const QString &name, const QString &caption, int left, int width, Qt::Alignment align) {
        auto *l = new QLabel(caption, p);
        l->setObjectName(name);
        l->setFont(headingFont);
        l->setAlignment(align | Qt::AlignVCenter);
        platform::Place(l, x + left, y, width, 18);
        return l;
    };
    LabelFieldNameTable = heading(QStringLiteral("LabelFieldNameTable"), QStringLiteral("フィールド名"), 0, 133, Qt::AlignRight);
    LabelCaptionNameTable = heading(QStringLiteral("LabelCaptionNameTable"), QStringLiteral("Caption名"), 139, 180, Qt::AlignLeft);
    LabelFieldWidthTable = heading(QStringLiteral("LabelFieldWidthTable"), QStringLiteral("フィールドの幅"), 322, 100, Qt::AlignHCenter);
    LabelCaptionPointTable = heading(QStringLiteral("LabelCaptionPointTable"), QStringLiteral("Caption名表示位置"), 430, 155, Qt::AlignHCenter);
    LabelCellPointTable = heading(QStringLiteral("LabelCellPointTable"), QStringLiteral("セル情報表示位置"), 590, 155, Qt::AlignHCenter);

    ScrollBoxCaptionTable = new QScrollArea(p);
    ScrollBoxCaptionTable->setObjectName(QStringLiteral("ScrollBoxCaptionTable"));
    ScrollBoxCaptionTable->setFrameShape(QFrame::Box);
    ScrollBoxCaptionTable->setLineWidth(1);
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("ScrollBoxCaptionTableRows"));
    // Empty height is 16; EditCaptionMake grows the widget to fit its rows, and
    // MemoryDeleteCaptionEditMake shrinks it back.
    m_rows->setFixedSize(kRowsWidth, 16);
    ScrollBoxCaptionTable->setWidget(m_rows);
    auto *panelLayout = new QVBoxLayout(p);
    panelLayout->setContentsMargins(kScrollLeft, kScrollTop, kScrollLeft, 4);
    panelLayout->addWidget(ScrollBoxCaptionTable);
}

// Builds the four other tabs. Every check box, edit, list, list widget and button passed through
// keep ends up in m_structureControls; group boxes and the input captions are not kept.
void TTableSubForm::buildStructureTabs()
{
    auto sheet = [this](const QString &name, const QString &caption) {
        auto *w = new QWidget;
        w->setObjectName(name);
        platform::FillBackground(w, shell::kSkyBlue);
        PageControlTable->addTab(w, caption);
        return w;
    };
    // Returns its argument so that it can wrap a creation call.
    auto keep = [this](QWidget *w) {
        m_structureControls.push_back(w);
        return w;
    };
    auto check = [&](QWidget *parent, const QString &name, const QString &caption, int left, int top, bool bold = false) {
        auto *c = platform::MakeCheck(parent, name, caption, left, top, bold);
        keep(c);
        return c;
    };
    auto group = [&](QWidget *parent, const QString &name, const QString &caption, int left, int top, int w, int h) {
        auto *g = new QGroupBox(caption, parent);
        g->setObjectName(name);
        platform::Place(g, left, top, w, h);
        return g;
    };
    // Captions of the inputs stay readable; only the inputs are disabled.
    auto edit = [&](QWidget *parent, const QString &name, const QString &caption, int left, int top, int w,
                    int labelWidth = 120) {
        platform::MakeLabel(parent, name + QStringLiteral("Label"), caption, left, top + 4);
        auto *e = new platform::Edit(parent);
        e->setObjectName(name);
        platform::Place(e, left + labelWidth, top, w, 24);
        keep(e);
        return e;
    };
    auto list = [&](QWidget *parent, const QString &name, const QString &caption, int left, int top, int w,
                    int labelWidth = 120) {
        platform::MakeLabel(parent, name + QStringLiteral("Label"), caption, left, top + 4);
        keep(platform::MakePickList(parent, name, left + labelWidth, top, w));
    };
    auto button = [&](QWidget *parent, const QString &name, const QString &caption, int left, int top) {
        keep(platform::MakeButton(parent, name, caption, left, top, 130, 30));
    };

    TabSheetFieldAddTable = sheet(QStringLiteral("TabSheetFieldAddTable"), QStringLiteral("フィールド追加と結合"));
    ChbFieldAddUnionTable = check(TabSheetFieldAddTable, QStringLiteral("ChbFieldAddUnionTable"),
                                  QStringLiteral("フィールドの追加と結合を行う"), 10, 6, true);
    GroupFieldAddTable = group(TabSheetFieldAddTable, QStringLiteral("GroupFieldAddTable"),
                               QStringLiteral("フィールドの追加"), 8, 30, 420, 196);
    ChbNewFieldAddTable = check(GroupFieldAddTable, QStringLiteral("ChbNewFieldAddTable"),
                                QStringLiteral("新規フィールドを追加する"), 10, 24);
    edit(GroupFieldAddTable, QStringLiteral("EditNewFieldNameTable"), QStringLiteral("フィールド名"), 10, 50, 170);
    edit(GroupFieldAddTable, QStringLiteral("EditNewCaptionTable"), QStringLiteral("Caption名"), 10, 78, 170);
    list(GroupFieldAddTable, QStringLiteral("CombNewDataTypeTable"), QStringLiteral("データ型"), 10, 106, 170);
    edit(GroupFieldAddTable, QStringLiteral("EditNewPrecisionTable"), QStringLiteral("精度"), 10, 134, 50);
    edit(GroupFieldAddTable, QStringLiteral("EditNewScaleTable"), QStringLiteral("スケール"), 190, 134, 50);
    list(GroupFieldAddTable, QStringLiteral("CombNewInsertPointTable"), QStringLiteral("挿入位置"), 10, 162, 170);
    GroupUnionTable = group(TabSheetFieldAddTable, QStringLiteral("GroupUnionTable"),
                            QStringLiteral("フィールドの結合計算"), 436, 30, 340, 196);
    ChbUnionTable = check(GroupUnionTable, QStringLiteral("ChbUnionTable"), QStringLiteral("フィールドを結合する"), 10, 24);
    list(GroupUnionTable, QStringLiteral("CombUnionFirstTable"), QStringLiteral("結合元１"), 10, 50, 190);
    list(GroupUnionTable, QStringLiteral("CombUnionKindTable"), QStringLiteral("結合方法"), 10, 78, 190);
    list(GroupUnionTable, QStringLiteral("CombUnionSecondTable"), QStringLiteral("結合元２"), 10, 106, 190);
    list(GroupUnionTable, QStringLiteral("CombUnionResultTable"), QStringLiteral("結合先"), 10, 134, 190);

    TabSheetDeleteOrderTable = sheet(QStringLiteral("TabSheetDeleteOrderTable"), QStringLiteral("削除と並び順変更"));
    ChbDeleteOrderTable = check(TabSheetDeleteOrderTable, QStringLiteral("ChbDeleteOrderTable"),
                                QStringLiteral("削除と並び順変更を行う"), 10, 6, true);
    QGroupBox *del = group(TabSheetDeleteOrderTable, QStringLiteral("GroupFieldDeleteTable"),
                           QStringLiteral("フィールドの削除"), 8, 30, 300, 110);
    list(del, QStringLiteral("CombFieldDeleteTable"), QStringLiteral("フィールド名"), 10, 28, 160);
    button(del, QStringLiteral("btnFieldDeleteTable"), QStringLiteral("フィールド削除"), 150, 64);
    QGroupBox *order = group(TabSheetDeleteOrderTable, QStringLiteral("GroupFieldOrderTable"),
                             QStringLiteral("フィールドの並び順序を変更"), 316, 30, 460, 196);
    auto *orderList = new QListWidget(order);
    orderList->setObjectName(QStringLiteral("ListBoxFieldOrderTable"));
    platform::Place(orderList, 10, 26, 290, 160);
    keep(orderList);
    button(order, QStringLiteral("btnOrderUpTable"), QStringLiteral("上へ移動"), 314, 26);
    button(order, QStringLiteral("btnOrderDownTable"), QStringLiteral("下へ移動"), 314, 64);
    button(order, QStringLiteral("btnOrderSaveTable"), QStringLiteral("並び順登録"), 314, 156);
    QGroupBox *drop = group(TabSheetDeleteOrderTable, QStringLiteral("GroupTableDeleteTable"),
                            QStringLiteral("登録されているテーブルを削除"), 8, 146, 300, 80);
    button(drop, QStringLiteral("btnTableDeleteTable"), QStringLiteral("テーブル削除"), 150, 34);

    TabSheetFieldCopyTable = sheet(QStringLiteral("TabSheetFieldCopyTable"), QStringLiteral("フィールド内容をコピー"));
    ChbFieldCopyTable = check(TabSheetFieldCopyTable, QStringLiteral("ChbFieldCopyTable"),
                              QStringLiteral("フィールド内容を別のフィールドにコピーする"), 10, 6, true);
    QGroupBox *copyNew = group(TabSheetFieldCopyTable, QStringLiteral("GroupNewFieldCopyTable"),
                               QStringLiteral("新規フィールドを作成しコピーする"), 8, 30, 380, 196);
    list(copyNew, QStringLiteral("CombNewCopySourceTable"), QStringLiteral("コピー元"), 10, 30, 210, 140);
    edit(copyNew, QStringLiteral("EditNewCopyFieldTable"), QStringLiteral("新規フィールド名"), 10, 62, 210, 140);
    edit(copyNew, QStringLiteral("EditNewCopyCaptionTable"), QStringLiteral("Caption名"), 10, 94, 210, 140);
    button(copyNew, QStringLiteral("btnNewFieldCopyTable"), QStringLiteral("コピー実行"), 230, 150);
    QGroupBox *copyOld = group(TabSheetFieldCopyTable, QStringLiteral("GroupFieldCopyTable"),
                               QStringLiteral("現存のフィールドにコピーする"), 396, 30, 380, 196);
    list(copyOld, QStringLiteral("CombCopySourceTable"), QStringLiteral("コピー元"), 10, 30, 220);
    list(copyOld, QStringLiteral("CombCopyDestTable"), QStringLiteral("コピー先"), 10, 62, 220);
    button(copyOld, QStringLiteral("btnFieldCopyTable"), QStringLiteral("コピー実行"), 230, 150);

    TabSheetEditMainTable = sheet(QStringLiteral("TabSheetEditMainTable"), QStringLiteral("フィールド設定変更"));
    ChbEditMainTable = check(TabSheetEditMainTable, QStringLiteral("ChbEditMainTable"),
                             QStringLiteral("フィールドのデータ型、Null値、主キーの変更"), 10, 6, true);
}

void TTableSubForm::setRowButtons(bool enabled)
{
    for (QPushButton *b : {btnFirstTable, btnAlongTable, btnNextTable, btnLastTable})
        b->setEnabled(enabled);
}

// Stores the text and the notice title in SettingMessText and SettingMessTitle before handing both
// to AddMainForm's OK dialog.
void TTableSubForm::okMessage(const QString &text, const platform::MessageGeometry &geometry)
{
    SettingMessText = text;
    SettingMessTitle = kNotice;
    AddMainForm->MessOKButtonSet(SettingMessText, SettingMessTitle, geometry, platform::MsgDlgType::Information);
}

// Puts the screen into its no-table state. The provider is tied to the main form's SQL dataset,
// the editing check boxes are unticked and disabled, every structure control is disabled and
// reset, and the database list is refilled with nothing selected.
void TTableSubForm::FormCreate()
{
    DataSetProviderTable->setDataSet(AddMainForm->SQLDataSetMainMenu);
    ChbCaptionInputTable->setChecked(false);
    ChbCaptionInputTable->setEnabled(false);
    setRowButtons(false);
    btnCaptionInputTable->setEnabled(false);
    platform::SetTag(PanelCaptionEditTable, 0);
    ChbWidthSetTable->setEnabled(false);
    ChbWidthSetTable->setChecked(false);
    ChbRefiectCaptionSetTable->setEnabled(false);
    ChbRefiectCaptionSetTable->setChecked(false);
    EditWidthSetTable->setEnabled(false);
    // Each kept control is disabled, then unticked, cleared or left with no selection according to
    // its type; the list widget is only disabled.
    for (QWidget *w : m_structureControls) {
        w->setEnabled(false);
        if (auto *c = qobject_cast<QCheckBox *>(w))
            c->setChecked(false);
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            e->clear();
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            combo->setCurrentIndex(-1);
    }
    AddMainForm->MainMenuSQLDataSearchSet(CombDBTable);
    CombDBTable->setCurrentIndex(-1);
}

// Sets the action to None whatever the caller passed; the screen is left through
// btnCloseTableClick, which hides it.
void TTableSubForm::FormClose(platform::CloseAction &action) { action = platform::CloseAction::None; }

void TTableSubForm::FormDestroy() { MemoryDeleteCaptionEditMake(); }

// Does nothing while AddMainForm is null; otherwise the main form resizes the screen and places
// the two button rows.
void TTableSubForm::FormResize()
{
    if (!AddMainForm)
        return;
    AddMainForm->hwFormResize(this);
    AddMainForm->btnFormResize(this, btnFirstTable, btnAlongTable, btnNextTable, btnLastTable);
    AddMainForm->btnFormResize3rd(this, btnCaptionInputTable, btnCloseTable);
}

// Runs when the database list closes. With no choice it changes nothing; otherwise the open table,
// its grid columns and the table name are dropped, and the table list is filled for the new
// database with nothing selected.
void TTableSubForm::CombDBTableCloseUp()
{
    if (CombDBTable->currentIndex() < 0)
        return;
    // Cleared before the untick below, so a toggled handler fired by the untick returns at once on
    // the empty table name.
    SettingTableName.clear();
    LabelDBTNTable->setText(kNoTableText);
    LabelDBTNTable->adjustSize();
    ClientDataSetTable->Close();
    DBGridTable->ClearColumns();
    DBGridTable->viewport()->update();
    ChbCaptionInputTable->setChecked(false);
    ChbCaptionInputTable->setEnabled(false);
    setRowButtons(false);
    platform::SetTag(PanelCaptionEditTable, 0);
    SettingDataBaseName = CombDBTable->currentText();
    AddMainForm->MainMenuSQLTableSearchSet(CombTNTable, SettingDataBaseName);
    CombTNTable->setCurrentIndex(-1);
}

// Opens the chosen table in two steps, each with its own recovery: loading the rows, then the
// saved column settings.
void TTableSubForm::CombTNTableCloseUp()
{
    // A list closed without a choice gives an empty name, and the method stops there.
    SettingTableName = CombTNTable->currentIndex() < 0 ? QString() : CombTNTable->currentText();
    if (SettingTableName.isEmpty())
        return;
    // If opening fails, the catch leaves the screen in the no-table state and the exception goes
    // on to the caller.
    try {
        AddMainForm->MainMenuSQLTableSet(ClientDataSetTable, QStringLiteral("SELECT * FROM ") + SettingTableName);
    } catch (...) {
        // Nothing is shown: back to the state without a table.
        SettingTableName.clear();
        DBGridTable->ClearColumns();
        ChbCaptionInputTable->setChecked(false);
        ChbCaptionInputTable->setEnabled(false);
        setRowButtons(false);
        LabelDBTNTable->setText(kNoTableText);
        LabelDBTNTable->adjustSize();
        throw;
    }
    // A damaged settings file still lets the table be shown, with its
    // default columns, so that a new file can be saved over it here.
    std::exception_ptr damaged;
    try {
        AddMainForm->ToFieldAfterCaptionMain(DBGridTable, SettingTableName, SettingDataBaseName);
    } catch (...) {
        // The error is kept and rethrown only at the end, after the label, the row buttons and the
        // check box are set for the open table.
        damaged = std::current_exception();
        DBGridTable->ClearColumns();
    }
    LabelDBTNTable->setText(QStringLiteral("選択したデータベース名： ") + SettingDataBaseName
                            + QStringLiteral("　　　選択したテーブル名： ") + SettingTableName);
    LabelDBTNTable->adjustSize();
    // Rows built earlier while the panel tag was 1 are removed, so rows of another table never
    // stay on screen.
    if (platform::Tag(PanelCaptionEditTable) == 1)
        MemoryDeleteCaptionEditMake();
    setRowButtons(true);
    // Starts unticked; ticking it builds the editing rows for this table.
    ChbCaptionInputTable->setChecked(false);
    ChbCaptionInputTable->setEnabled(true);
    platform::SetTag(btnCaptionInputTable, 0);
    if (damaged)
        std::rethrow_exception(damaged);
}

// Reacts to every tick change, whether the user or the program made it. Ticked: locks both lists,
// builds and fills one row per field and enables the row edits and the two options. Unticked:
// disables the options, unlocks the lists and removes the rows. Does nothing while no table is
// open.
void TTableSubForm::ChbCaptionInputTableClick()
{
    if (SettingTableName.isEmpty())
        return;
    if (ChbCaptionInputTable->isChecked()) {
        CombDBTable->setEnabled(false);
        CombTNTable->setEnabled(false);
        btnCaptionInputTable->setEnabled(false);
        // The tag stays 0 while the rows are built and filled, so DBGridTableMouseUp and the
        // caption reflect handler ignore the rows until the tag becomes 1.
        platform::SetTag(PanelCaptionEditTable, 0);
        EditCaptionMake();
        EditCaptionReflectMake();
        platform::SetTag(PanelCaptionEditTable, 1);
        btnCaptionInputTable->setEnabled(true);
        for (int i = 0; i < m_rowCount; ++i) {
            CaptionEdits[i]->setEnabled(true);
            WidthEdits[i]->setEnabled(true);
        }
        ChbWidthSetTable->setEnabled(true);
        // Unticking runs ChbWidthSetTableClick only if the box was ticked; that handler then
        // disables the common edit and enables the row width edits.
        ChbWidthSetTable->setChecked(false);
        ChbRefiectCaptionSetTable->setEnabled(true);
        ChbRefiectCaptionSetTable->setChecked(false);
    } else {
        ChbWidthSetTable->setEnabled(false);
        ChbWidthSetTable->setChecked(false);
        EditWidthSetTable->setEnabled(false);
        ChbRefiectCaptionSetTable->setEnabled(false);
        ChbRefiectCaptionSetTable->setChecked(false);
        CombDBTable->setEnabled(true);
        CombTNTable->setEnabled(true);
        btnCaptionInputTable->setEnabled(false);
        for (int i = 0; i < m_rowCount; ++i) {
            CaptionEdits[i]->setEnabled(false);
            WidthEdits[i]->setEnabled(false);
        }
        platform::SetTag(PanelCaptionEditTable, 0);
        MemoryDeleteCaptionEditMake();
    }
}

// Fills a position list with the three alignments and kKeep and selects none, so an untouched list
// reads as no change in alignmentOf.
void TTableSubForm::PointCombMake(platform::ComboBox *combo)
{
    combo->clear();
    combo->setPlaceholderText(kPointHint);
    combo->setToolTip(kPointHint);
    combo->addItems({kLeft, kCenter, kRight, kKeep});
    combo->setCurrentIndex(-1);
}

// Rebuilds the rows from scratch, one per dataset field and at most kMaxRows. Row i sits at y = 13
// + 30 × i, so row 2 is at 73, and for 3 rows the rows widget becomes 13 + 90 + 8 = 111 high.
void TTableSubForm::EditCaptionMake()
{
    MemoryDeleteCaptionEditMake();
    ScrollBoxCaptionTable->verticalScrollBar()->setValue(0);
    ScrollBoxCaptionTable->horizontalScrollBar()->setValue(0);
    // A closed dataset gives no rows.
    const int fieldCount = ClientDataSetTable->Active() ? ClientDataSetTable->FieldCount() : 0;
    m_rowCount = std::min(fieldCount, static_cast<int>(kMaxRows));
    for (int i = 0; i < m_rowCount; ++i) {
        const int y = 13 + 30 * i;
        const QString n = QString::number(i);
        auto *label = new QLabel(m_rows);
        label->setObjectName(QStringLiteral("LabelFieldIn") + n);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        platform::Place(label, 11, y + 3, 122, 16);
        // Each row widget's tag is its row index.
        platform::SetTag(label, i);
        FieldLabels[i] = label;

        auto *caption = new platform::Edit(m_rows);
        caption->setObjectName(QStringLiteral("EditCaptionIn") + n);
        platform::Place(caption, 139, y, 180, 24);
        platform::SetTag(caption, i);
        CaptionEdits[i] = caption;

        auto *width = new platform::Edit(m_rows);
        width->setObjectName(QStringLiteral("EditWidthIn") + n);
        width->SetNumbersOnly(true);
        platform::Place(width, 332, y, 80, 24);
        platform::SetTag(width, i);
        WidthEdits[i] = width;

        auto *captionPoint = platform::MakePickList(m_rows, QStringLiteral("CaptionPointIn") + n, 440, y, 135, kPointHint);
        captionPoint->setFont(m_pointFont);
        platform::SetTag(captionPoint, i);
        PointCombMake(captionPoint);
        CaptionPointCombs[i] = captionPoint;

        // The picture and the text, always the last two fields, have no cell text to align.
        if (i < fieldCount - 2) {
            // With 5 fields only rows 0 to 2 get a cell list; rows 3 and 4 keep a null
            // CellPointCombs entry, which FieldPointSet and the show loop check.
            auto *cellPoint = platform::MakePickList(m_rows, QStringLiteral("CombPointIn") + n, 600, y, 135, kPointHint);
            cellPoint->setFont(m_pointFont);
            platform::SetTag(cellPoint, i);
            PointCombMake(cellPoint);
            CellPointCombs[i] = cellPoint;
        }
        // Children created after the rows widget is visible stay hidden until shown; the null cell
        // list of the last two rows is skipped.
        for (QWidget *w : std::initializer_list<QWidget *>{label, caption, width, captionPoint, CellPointCombs[i]})
            if (w)
                w->show();
    }
    m_rows->setFixedSize(kRowsWidth, 13 + 30 * m_rowCount + 8);
    // -1 marks a width not yet remembered; EditCaptionReflectMake replaces these with the grid's
    // widths.
    m_gridWidths.assign(m_rowCount, -1);
}

// Finds the grid column that shows dataset field number field. Returns -1 when the dataset is
// closed, the index is out of range or no column matches.
int TTableSubForm::columnOfField(int field) const
{
    const platform::ClientDataSet *ds = ClientDataSetTable;
    if (!ds->Active() || field < 0 || field >= ds->FieldCount())
        return -1;
    const QString name = ds->FieldDefs()[field].name;
    const int count = DBGridTable->ColumnCount();
    // A settings file may list other columns than the table has fields, or
    // in another order: the row follows the field, wherever its column is.
    if (field < count && DBGridTable->Column(field).fieldName == name)
        return field;
    // Second try: any column with the same field name.
    for (int j = 0; j < count; ++j)
        if (DBGridTable->Column(j).fieldName == name)
            return j;
    // Last try: any column whose field name FindField maps to this field even though it is not
    // equal to the definition's name.
    for (int j = 0; j < count; ++j)
        if (ds->FindField(DBGridTable->Column(j).fieldName) == field)
            return j;
    return -1;
}

// Gives the grid's column for the field when there is one. Otherwise it gives a column holding
// only the field name, with its optional items unset so WriteColumns leaves them out.
platform::GridColumn TTableSubForm::gridColumnFor(int field) const
{
    const int col = columnOfField(field);
    if (col >= 0)
        return DBGridTable->Column(col);
    platform::GridColumn c;
    c.fieldName = ClientDataSetTable->FieldDefs()[field].name;
    return c;
}

// Snapshot of each row's grid column width, -1 for a row without a column; DBGridTableMouseUp
// compares against it to find the columns the user resized.
void TTableSubForm::rememberGridWidths()
{
    m_gridWidths.assign(m_rowCount, -1);
    for (int i = 0; i < m_rowCount; ++i) {
        const int col = columnOfField(i);
        m_gridWidths[i] = col >= 0 ? DBGridTable->ColumnWidth(col) : -1;
    }
}

// Fills each row's label, caption and width from its grid column, or from the field definition and
// DBGrid's default width when the field has no column, then takes a new width snapshot.
void TTableSubForm::EditCaptionReflectMake()
{
    const platform::ClientDataSet *ds = ClientDataSetTable;
    for (int i = 0; i < m_rowCount; ++i) {
        const int col = columnOfField(i);
        const platform::FieldInfo &field = ds->FieldDefs()[i];
        FieldLabels[i]->setText(col >= 0 ? DBGridTable->Column(col).fieldName : field.name);
        CaptionEdits[i]->setText(col >= 0 ? DBGridTable->TitleCaption(col) : field.name);
        const int width = col >= 0 ? DBGridTable->ColumnWidth(col) : platform::DBGrid::DefaultColumnWidth(field);
        WidthEdits[i]->setText(QString::number(width));
    }
    rememberGridWidths();
}

// Deletes every row slot up to kMaxRows, not only m_rowCount, and nulls it; deleting a null slot
// does nothing, so a second call in a row deletes nothing.
void TTableSubForm::MemoryDeleteCaptionEditMake()
{
    for (int i = 0; i < kMaxRows; ++i) {
        delete FieldLabels[i];
        delete CaptionEdits[i];
        delete WidthEdits[i];
        delete CaptionPointCombs[i];
        delete CellPointCombs[i];
        FieldLabels[i] = nullptr;
        CaptionEdits[i] = nullptr;
        WidthEdits[i] = nullptr;
        CaptionPointCombs[i] = nullptr;
        CellPointCombs[i] = nullptr;
    }
    m_rowCount = 0;
    m_gridWidths.clear();
    // Back to the empty height of 16.
    m_rows->setFixedSize(kRowsWidth, 16);
}

// Equal widths: only the common edit is enabled; otherwise only the row width edits are. The
// common edit is cleared on every change.
void TTableSubForm::ChbWidthSetTableClick()
{
    const bool equal = ChbWidthSetTable->isChecked();
    EditWidthSetTable->setEnabled(equal);
    EditWidthSetTable->clear();
    for (int i = 0; i < m_rowCount; ++i)
        WidthEdits[i]->setEnabled(!equal);
}

// After a mouse-up on the grid, copies the width of each column the user resized into its row. If
// the snapshot says 64 and the column is now 90, the row shows 90 and the snapshot becomes 90.
void TTableSubForm::DBGridTableMouseUp()
{
    if (platform::Tag(PanelCaptionEditTable) != 1)
        return;
    const bool equal = ChbWidthSetTable->isChecked();
    for (int i = 0; i < m_rowCount && i < int(m_gridWidths.size()); ++i) {
        const int col = columnOfField(i);
        if (col < 0)
            continue;
        const int width = DBGridTable->ColumnWidth(col);
        if (width == m_gridWidths[i])
            continue;
        // Only a column the user has resized: widths typed meanwhile stay.
        m_gridWidths[i] = width;
        // In equal-width mode the snapshot is still updated, but the disabled row edit is left
        // alone.
        if (!equal)
            WidthEdits[i]->setText(QString::number(width));
    }
}

// Ticked: every row except the last two fields takes its caption from the first record's display
// text and is locked; an empty first value leaves the caption blank. Unticked:
// EditCaptionReflectMake refills every row from the grid, widths included, so widths typed since
// the rows were built are replaced; then all captions are unlocked.
void TTableSubForm::ChbRefiectCaptionSetTableClick()
{
    if (platform::Tag(PanelCaptionEditTable) != 1 || m_rowCount == 0)
        return;
    platform::ClientDataSet *ds = ClientDataSetTable;
    if (ChbRefiectCaptionSetTable->isChecked()) {
        const int fieldCount = ds->FieldCount();
        // fieldCount - 2 matches the rows that have a cell list: with 5 fields, rows 0 to 2.
        for (int i = 0; i < m_rowCount && i < fieldCount - 2; ++i) {
            const int col = columnOfField(i);
            if (col >= 0)
                DBGridTable->SetSelectedIndex(col);
            // An empty dataset has no record 1, so the position is left as it is and every caption
            // stays blank.
            if (!ds->IsEmpty())
                ds->SetRecNo(1);
            DBGridTable->setFocus();
            CaptionEdits[i]->clear();
            const QString first = ds->IsEmpty() ? QString() : ds->displayText(0, i);
            if (!first.isEmpty())
                CaptionEdits[i]->setText(first);
            CaptionEdits[i]->setEnabled(false);
        }
    } else {
        EditCaptionReflectMake();
        for (int i = 0; i < m_rowCount; ++i)
            CaptionEdits[i]->setEnabled(true);
    }
}

// Reorders the open table by the clicked column's field by reopening it with ORDER BY.
void TTableSubForm::DBGridTableTitleClick(int column)
{
    if (SettingTableName.isEmpty())
        return;
    // The column's field name goes through the ANSI codec and back before the lookup.
    const QString name = platform::fromAnsi(platform::toAnsi(DBGridTable->Column(column).fieldName));
    // Only a field of the open dataset may follow ORDER BY.
    const auto field = ClientDataSetTable->FindField(name);
    if (!field)
        return;
    // ORDER BY uses the dataset's own field name, quoted where needed, rather than the grid's
    // text.
    const QString sql = QStringLiteral("SELECT * FROM ") + SettingTableName + QStringLiteral(" ORDER BY ")
        + platform::Connection::quoteIfNeeded(ClientDataSetTable->FieldDefs()[*field].name);
    AddMainForm->MainMenuSQLTableSet(ClientDataSetTable, sql);
}

void TTableSubForm::btnFirstTableClick() { ClientDataSetTable->First(); }
void TTableSubForm::btnAlongTableClick() { ClientDataSetTable->Prior(); }
void TTableSubForm::btnNextTableClick() { ClientDataSetTable->Next(); }
void TTableSubForm::btnLastTableClick() { ClientDataSetTable->Last(); }

// Returns the width to store for each field, or nullopt after showing a message about the first
// bad value.
std::optional<std::vector<int>> TTableSubForm::checkedWidths()
{
    // Added to every message about a width that is present but is not a whole number from 0 to
    // kMaxWidth.
    const QString rule = QStringLiteral("フィールド幅は0から%1までの整数で入力してください。\n").arg(kMaxWidth);
    if (ChbWidthSetTable->isChecked()) {
        const auto width = parseWidth(EditWidthSetTable->text());
        if (!width) {
            const QString text = QStringLiteral("フィールド幅の値が正しくありません。\n") + rule + kAbort;
            okMessage(text, platform::LinesMessageGeometry(3, 16, messageWidth(text, 320)));
            EditWidthSetTable->setFocus();
            return std::nullopt;
        }
        // Equal mode gives one width for every dataset field, SettingFieldCount of them, including
        // fields beyond the rows shown.
        return std::vector<int>(SettingFieldCount, *width);
    }
    std::vector<int> widths;
    for (int i = 0; i < m_rowCount; ++i) {
        const QString typed = WidthEdits[i]->text();
        if (const auto width = parseWidth(typed)) {
            widths.push_back(*width);
            continue;
        }
        const QString row = QStringLiteral("%1行目「%2」").arg(i + 1).arg(FieldLabels[i]->text());
        QString text;
        int lines;
        // An empty edit gives a two-line message and a bad value a three-line one, the extra line
        // being the rule; the line count sizes the dialog.
        if (typed.isEmpty()) {
            text = row + QStringLiteral("のフィールド幅の値が入力されていません。\n") + kAbort;
            lines = 2;
        } else {
            text = row + QStringLiteral("のフィールド幅の値が正しくありません。\n") + rule + kAbort;
            lines = 3;
        }
        okMessage(text, platform::LinesMessageGeometry(lines, 16, messageWidth(text, 320)));
        // Scrolls the row into view and selects its text, so the user can retype it straight away.
        ScrollBoxCaptionTable->ensureWidgetVisible(WidthEdits[i]);
        WidthEdits[i]->setFocus();
        WidthEdits[i]->selectAll();
        return std::nullopt;
    }
    return widths;
}

// Only a choice of left, centre or right changes a column's title alignment; kKeep or no choice
// leaves the value gridColumnFor gave.
void TTableSubForm::CaptionPointSet(platform::GridColumns &columns)
{
    for (int i = 0; i < m_rowCount && i < int(columns.size()); ++i)
        if (const auto a = alignmentOf(CaptionPointCombs[i]->currentText()))
            columns[i].titleAlignment = a;
}

void TTableSubForm::FieldPointSet(platform::GridColumns &columns)
{
    // The last two columns get no cell alignment, matching the rows without a cell list; the null
    // check covers the same rows.
    for (int i = 0; i < m_rowCount && i < int(columns.size()) - 2; ++i)
        if (CellPointCombs[i])
            if (const auto a = alignmentOf(CellPointCombs[i]->currentText()))
                columns[i].alignment = a;
}

// Builds one column per dataset field, in field order, starting from the grid's current column.
// The caption comes from the row edit for fields that have a row, and the width from widths where
// one is given, so in per-row mode fields past kMaxRows keep the grid's width. Alignments are
// applied last.
platform::GridColumns TTableSubForm::editedColumns(const std::vector<int> &widths)
{
    platform::GridColumns columns;
    for (int i = 0; i < SettingFieldCount; ++i) {
        platform::GridColumn c = gridColumnFor(i);
        if (i < m_rowCount)
            c.titleCaption = CaptionEdits[i]->text();
        if (i < int(widths.size()))
            c.width = widths[i];
        columns.push_back(c);
    }
    CaptionPointSet(columns);
    FieldPointSet(columns);
    return columns;
}

// Checks every width, then applies the columns to the grid, saves them through AddMainForm and
// reopens the table. Nothing changes when the panel tag is not 1 or a width fails.
void TTableSubForm::btnCaptionInputTableClick()
{
    platform::SetTag(btnCaptionInputTable, 0);
    // The tag goes back to 0 on every way out, an exception included, so a 99 only counts within
    // this click.
    const auto done = qScopeGuard([this] { platform::SetTag(btnCaptionInputTable, 0); });
    // Set from the open dataset on every click; a closed dataset gives 0.
    SettingFieldCount = ClientDataSetTable->Active() ? ClientDataSetTable->FieldCount() : 0;
    if (platform::Tag(PanelCaptionEditTable) != 1)
        return;
    // An empty common width gets its own message without the rule line, before checkedWidths would
    // report it as an invalid value.
    if (ChbWidthSetTable->isChecked() && EditWidthSetTable->text().isEmpty()) {
        okMessage(QStringLiteral("フィールド幅の値が入力されていません。\n") + kAbort, {130, 320, 60, 120});
        return;
    }
    // Every width is checked before anything changes.
    const auto widths = checkedWidths();
    if (!widths)
        return;
    const platform::GridColumns columns = editedColumns(*widths);
    DBGridTable->SetColumns(columns);
    // The snapshot follows the new widths, so the next mouse-up does not take them for resizes.
    rememberGridWidths();
    AddMainForm->TableEmptyFileSaveMain(DBGridTable, SettingTableName, SettingFieldCount, SettingDataBaseName);
    btnCaptionInputTableSaveSet(columns);
}

// Reopens the whole table under the current name.
void TTableSubForm::TableReSetUpCaption()
{
    AddMainForm->MainMenuSQLTableSet(ClientDataSetTable, QStringLiteral("SELECT * FROM ") + SettingTableName);
}

// Skipped when the register button's tag is 99. Otherwise the table is reopened, the saved columns
// are set on the grid again and a success message is shown; unticking ChbCaptionInputTable then
// lets its handler remove the rows and unlock the lists.
void TTableSubForm::btnCaptionInputTableSaveSet(const platform::GridColumns &columns)
{
    if (platform::Tag(btnCaptionInputTable) == 99)
        return;
    TableReSetUpCaption();
    DBGridTable->SetColumns(columns);
    okMessage(QStringLiteral("Caption名及びテーブル設定を全て登録しました。\n"), {110, 380, 40, 150});
    ChbCaptionInputTable->setChecked(false);
}

// While editing, asks first, and any answer other than yes keeps the screen open;
// MessYesNoButtonSet writes the answer through the pointer.
void TTableSubForm::btnCloseTableClick()
{
    if (ChbCaptionInputTable->isChecked()) {
        SettingMessText = QStringLiteral("テーブル設定編集中です。\n設定編集を中止して画面を閉じますか？\n");
        SettingMessTitle = QStringLiteral("注意事項");
        AddMainForm->MessYesNoButtonSet(SettingMessText, SettingMessTitle, 130, 300, 60, &SettingAnswer);
        if (SettingAnswer != platform::mrYes)
            return;
    }
    btnCloseClearCreateTable();
}

// Unlocks and empties both lists, restores their hints and the no-table label, and forgets the
// chosen database and table.
void TTableSubForm::CombClearCreateTable()
{
    CombDBTable->setEnabled(true);
    CombTNTable->setEnabled(true);
    CombDBTable->clear();
    CombTNTable->clear();
    CombDBTable->SetHint(kDbHint);
    CombDBTable->setToolTip(kDbHint);
    CombTNTable->SetHint(kTableHint);
    CombTNTable->setToolTip(kTableHint);
    LabelDBTNTable->setText(kNoTableText);
    LabelDBTNTable->adjustSize();
    SettingDataBaseName.clear();
    SettingTableName.clear();
}

// Returns to the main form: shows it, resets this screen to the no-table state, refills the
// database list and hides this screen.
void TTableSubForm::btnCloseClearCreateTable()
{
    AddMainForm->show();
    platform::SetTag(PanelCaptionEditTable, 0);
    setRowButtons(false);
    // Unticking comes before CombClearCreateTable clears SettingTableName, so the toggled handler
    // still sees a table name and removes the editing rows.
    ChbCaptionInputTable->setChecked(false);
    ChbCaptionInputTable->setEnabled(false);
    ClientDataSetTable->Close();
    DBGridTable->ClearColumns();
    DBGridTable->viewport()->update();
    CombClearCreateTable();
    AddMainForm->MainMenuSQLDataSearchSet(CombDBTable);
    CombDBTable->setCurrentIndex(-1);
    hide();
}
