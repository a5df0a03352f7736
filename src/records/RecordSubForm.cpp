/*
 * Runs the record editing screen. The user picks a database, then a table, whose rows load into
 * ClientDataSetRecord and show in DBGridRecord. A second chain and grid hold what a LIKE search on
 * one field finds, and clicking a found cell moves the main cursor to the matching row. Adding,
 * deleting and direct grid editing change the cached rows, and saveRecords writes them through the
 * main form, reporting a refusal row by row. An empty RecordTableName stands for no open table,
 * and most handlers then do nothing. Tags carry modes: btnAddRecord 1 while adding, DBGridRecord 1
 * while that row is unwritten, btnSeaRecord 1 once a search ran.
 */
#include "records/RecordSubForm.h"

#include "platform/data/DataChain.h"
#include "platform/data/TextMatch.h"
#include "platform/text/Characters.h"
#include "platform/ui/Application.h"
#include "records/EditingSubForm.h"
#include "records/Notices.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "tables/LedgerLayout.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHeaderView>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <functional>
#include <optional>

using platform::MakeBoldButton;
using platform::On;

namespace {

const QString kNoTableText = QStringLiteral("ここには、現在開いているテーブル名が表示されます");
const QString kDbHint = QStringLiteral("データベース名を選択");
const QString kTableHint = QStringLiteral("テーブル名を選択");
const QString kFieldHint = QStringLiteral("フィールド名を選択");
const QString kAdd = QStringLiteral("レコード追加");
const QString kAddStop = QStringLiteral("追加編集中止");
const QString kNotice = QStringLiteral("確認事項");
const QString kCaution = QStringLiteral("注意事項");

platform::ComboBox *makeCombo(QWidget *parent, const QString &name, const QString &hint, int left, int top, int width)
{
    auto *c = platform::MakePickList(parent, name, left, top, width, hint);
    c->setFocusPolicy(Qt::ClickFocus);
    return c;
}

// Lays the blank panel over the grid's right edge whenever the grid moves.
class HidePanelFollower : public QObject {
public:
    // m_place runs on every resize or move of the watched grid; the form passes placeHidePanel.
    HidePanelFollower(QObject *parent, std::function<void()> place) : QObject(parent), m_place(std::move(place)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            m_place();
        // Hands the event on and never filters it out, so the grid still handles it.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_place;
};

} // namespace

// Builds four panels stacked top to bottom with no margins or spacing: the choice panel, the main
// grid's panel (the only one that stretches), the buttons, and the search panel with its result
// grid. It then wires the two data chains and the signals.
TRecordSubForm::TRecordSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("RecordSubForm"), QStringLiteral("ホタル録　レコード編集画面"), 784, 562, true, parent)
{
    PanelDBTNameRecord = platform::MakePanel(this, QStringLiteral("PanelDBTNameRecord"));
    PanelDBTNameRecord->setFixedHeight(86);
    LabelDBRecord = platform::MakeLabel(PanelDBTNameRecord, QStringLiteral("LabelDBRecord"), QStringLiteral("データベース選択"), 16, 12);
    CombDBRecord = makeCombo(PanelDBTNameRecord, QStringLiteral("CombDBRecord"), kDbHint, 150, 8, 230);
    LabelTNRecord = platform::MakeLabel(PanelDBTNameRecord, QStringLiteral("LabelTNRecord"), QStringLiteral("テーブル名選択"), 400, 12);
    CombTNRecord = makeCombo(PanelDBTNameRecord, QStringLiteral("CombTNRecord"), kTableHint, 520, 8, 250);
    LabelDBTNRecord = platform::MakeLabel(PanelDBTNameRecord, QStringLiteral("LabelDBTNRecord"), kNoTableText, 16, 38);
    ChbEntryRecord = platform::MakeCheck(PanelDBTNameRecord, QStringLiteral("ChbEntryRecord"),
                               QStringLiteral("テーブルを直接編集する(画像とテキスト情報は詳細編集画面で登録)"), 16, 60);

    PanelMasterRecord = platform::MakePanel(this, QStringLiteral("PanelMasterRecord"));
    DBGridRecord = new platform::DBGrid(PanelMasterRecord);
    DBGridRecord->setObjectName(QStringLiteral("DBGridRecord"));
    DBGridRecord->setFocusPolicy(Qt::ClickFocus);
    DBGridRecord->horizontalHeader()->setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16));
    // The grid fills its panel without margins, so its geometry is what placeHidePanel reads.
    auto *masterLayout = new QVBoxLayout(PanelMasterRecord);
    masterLayout->setContentsMargins(0, 0, 0, 0);
    masterLayout->addWidget(DBGridRecord);
    // Over the grid's vertical scroll bar while a row is being added.
    PanelHideRecord = new QFrame(PanelMasterRecord);
    PanelHideRecord->setObjectName(QStringLiteral("PanelHideRecord"));
    PanelHideRecord->setAutoFillBackground(true);
    PanelHideRecord->hide();
    // The follower is owned by the form and keeps the blank panel on the grid's right edge as the
    // layout resizes the grid.
    DBGridRecord->installEventFilter(new HidePanelFollower(this, [this] { placeHidePanel(); }));

    // Lefts as btnFormResize / btnFormResize7th place them at the form's first width.
    PanelAFLNRecord = platform::MakePanel(this, QStringLiteral("PanelAFLNRecord"));
    PanelAFLNRecord->setFixedHeight(96);
    // The four row buttons come back as first, previous, next and last, in the order they are
    // tied.
    std::tie(btnFirstRecord, btnAlongRecord, btnNextRecord, btnLastRecord) =
        platform::MakeRowButtons(PanelAFLNRecord, QStringLiteral("Record"), 127, 8, true);
    btnAddRecord = MakeBoldButton(PanelAFLNRecord, QStringLiteral("btnAddRecord"), kAdd, 50, 52);
    btnDelRecord = MakeBoldButton(PanelAFLNRecord, QStringLiteral("btnDelRecord"), QStringLiteral("レコード削除"), 170, 52);
    btnEntryRecord = MakeBoldButton(PanelAFLNRecord, QStringLiteral("btnEntryRecord"), QStringLiteral("編集内容登録"), 350, 52);
    btnDetailRecord = MakeBoldButton(PanelAFLNRecord, QStringLiteral("btnDetailRecord"), QStringLiteral("詳細編集画面"), 470, 52);
    btnCloseRecord = MakeBoldButton(PanelAFLNRecord, QStringLiteral("btnCloseRecord"), QStringLiteral("画面を閉じる"), 654, 52);

    PanelSeaRecord = platform::MakePanel(this, QStringLiteral("PanelSeaRecord"));
    PanelSeaRecord->setFixedHeight(160);
    PanelTableSubEditing = platform::MakePanel(PanelSeaRecord, QStringLiteral("PanelTableSubEditing"));
    PanelTableSubEditing->setFixedHeight(45);
    ChbSeaRecord = platform::MakeCheck(PanelTableSubEditing, QStringLiteral("ChbSeaRecord"), QStringLiteral("検索する条件を入力"), 16, 12);
    CombSeaRecord = makeCombo(PanelTableSubEditing, QStringLiteral("CombSeaRecord"), kFieldHint, 200, 10, 210);
    EditSeaRecord = new platform::Edit(PanelTableSubEditing);
    EditSeaRecord->setObjectName(QStringLiteral("EditSeaRecord"));
    EditSeaRecord->setFocusPolicy(Qt::ClickFocus);
    platform::Place(EditSeaRecord, 420, 10, 220, 24);
    btnSeaRecord = MakeBoldButton(PanelTableSubEditing, QStringLiteral("btnSeaRecord"), QStringLiteral("絞込み検索"), 654, 5);
    DBGridSubRecord = new platform::DBGrid(PanelSeaRecord);
    DBGridSubRecord->setObjectName(QStringLiteral("DBGridSubRecord"));
    DBGridSubRecord->setFocusPolicy(Qt::ClickFocus);
    DBGridSubRecord->horizontalHeader()->setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16));
    auto *seaLayout = new QVBoxLayout(PanelSeaRecord);
    seaLayout->setContentsMargins(0, 0, 0, 0);
    seaLayout->setSpacing(0);
    seaLayout->addWidget(PanelTableSubEditing);
    seaLayout->addWidget(DBGridSubRecord, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelDBTNameRecord);
    layout->addWidget(PanelMasterRecord, 1);
    layout->addWidget(PanelAFLNRecord);
    layout->addWidget(PanelSeaRecord);

    // Each chain is a provider, a client dataset holding the rows and a data source the grid
    // reads; the providers get their SQL datasets only in FormCreate.
    std::tie(DataSetProviderRecord, ClientDataSetRecord, DataSourceRecord) =
        platform::MakeDataChain(this, QStringLiteral("Record"));
    DBGridRecord->setDataSource(DataSourceRecord);
    // Only add mode and the direct-entry tick make the main grid editable.
    DBGridRecord->SetReadOnly(true);

    std::tie(DataSetProviderSubRecord, ClientDataSetSubRecord, DataSourceSubRecord) =
        platform::MakeDataChain(this, QStringLiteral("SubRecord"));
    DBGridSubRecord->setDataSource(DataSourceSubRecord);
    DBGridSubRecord->SetReadOnly(true);

    // The combo box also closes its list when it is disabled or hidden; only
    // a visible, enabled list can have been picked from.
    connect(CombDBRecord, &platform::ComboBox::closeUp, this, [this] {
        if (CombDBRecord->isVisible() && CombDBRecord->isEnabled())
            platform::Guarded([this] { CombDBRecordCloseUp(); });
    });
    connect(CombTNRecord, &platform::ComboBox::closeUp, this, [this] {
        if (CombTNRecord->isVisible() && CombTNRecord->isEnabled())
            platform::Guarded([this] { CombTNRecordCloseUp(); });
    });
    On(btnFirstRecord, &QPushButton::clicked, this, &TRecordSubForm::btnFirstRecordClick);
    On(btnAlongRecord, &QPushButton::clicked, this, &TRecordSubForm::btnAlongRecordClick);
    On(btnNextRecord, &QPushButton::clicked, this, &TRecordSubForm::btnNextRecordClick);
    On(btnLastRecord, &QPushButton::clicked, this, &TRecordSubForm::btnLastRecordClick);
    // toggled, not clicked: a tick set by the program runs the handler too.
    On(ChbSeaRecord, &QCheckBox::toggled, this, &TRecordSubForm::ChbSeaRecordClick);
    // activated comes only from a pick by the user, so refilling the list in ResetCombSeaRecord
    // leaves RecordSeaIndex as it was.
    On(CombSeaRecord, &QComboBox::activated, this, &TRecordSubForm::CombSeaRecordChange);
    On(btnSeaRecord, &QPushButton::clicked, this, &TRecordSubForm::btnSeaRecordClick);
    // The clicked column is not used; the handler reads the result grid's selection instead.
    connect(DBGridSubRecord, &platform::DBGrid::cellClick, this,
            [this](int column) { platform::Guarded([&] { DBGridSubRecordCellClick(column); }); });
    On(btnAddRecord, &QPushButton::clicked, this, &TRecordSubForm::btnAddRecordClick);
    On(btnDelRecord, &QPushButton::clicked, this, &TRecordSubForm::btnDelRecordClick);
    On(ChbEntryRecord, &QCheckBox::toggled, this, &TRecordSubForm::ChbEntryRecordClick);
    On(btnEntryRecord, &QPushButton::clicked, this, &TRecordSubForm::btnEntryRecordClick);
    On(btnDetailRecord, &QPushButton::clicked, this, &TRecordSubForm::btnDetailRecordClick);
    On(DBGridRecord, &platform::DBGrid::dblClick, this, &TRecordSubForm::DBGridRecordDblClick);
    On(btnCloseRecord, &QPushButton::clicked, this, &TRecordSubForm::btnCloseRecordClick);

    CenterOnDesktop();
}

// ------------------------------------------------------------------ resets

void TRecordSubForm::setRowButtons(bool enabled)
{
    for (QPushButton *b : {btnFirstRecord, btnAlongRecord, btnNextRecord, btnLastRecord})
        b->setEnabled(enabled);
}

// The text and title are kept in RecordMessText and RecordMessTitle, and those members go to the
// main form's OK dialog.
void TRecordSubForm::okMessage(const QString &text, const QString &title, int height, int width, int top, int left)
{
    RecordMessText = text;
    RecordMessTitle = title;
    AddMainForm->MessOKButtonSet(RecordMessText, RecordMessTitle, height, width, top, left,
                                 platform::MsgDlgType::Information);
}

// Puts the buttons in the state with no table open: entry, search, add, delete, detail and row
// buttons off, add mode ended with tag 0, the blank panel hidden. Unticking the two boxes runs
// their toggled handlers. These do nothing once RecordTableName is empty and otherwise re-enable
// add, delete and detail. The lines after each untick turn those off again.
void TRecordSubForm::ComponentCreateRecord()
{
    ChbEntryRecord->setChecked(false);
    ChbEntryRecord->setEnabled(false);
    btnEntryRecord->setEnabled(false);
    ComponentSeabtnCreateRecord();
    btnDelRecord->setEnabled(false);
    setRowButtons(false);
    platform::SetTag(btnAddRecord, 0);
    btnAddRecord->setText(kAdd);
    btnAddRecord->setEnabled(false);
    PanelHideRecord->hide();
    btnDetailRecord->setEnabled(false);
}

// Turns the search row off and empties the typed condition; the field list is cleared only by
// resetGrids or rebuilt by ResetCombSeaRecord.
void TRecordSubForm::ComponentSeabtnCreateRecord()
{
    ChbSeaRecord->setEnabled(false);
    ChbSeaRecord->setChecked(false);
    CombSeaRecord->setEnabled(false);
    EditSeaRecord->setEnabled(false);
    btnSeaRecord->setEnabled(false);
    EditSeaRecord->clear();
}

// Closes both datasets and drops their grid columns, leaving both grids enabled but read-only.
// DBGridRecord's tag 0 means no added row is pending. btnSeaRecord's tag 0 stops
// DBGridSubRecordCellClick from jumping to a result that is gone.
void TRecordSubForm::resetGrids()
{
    platform::SetTag(DBGridRecord, 0);
    platform::SetTag(btnSeaRecord, 0);
    for (platform::DBGrid *grid : {DBGridRecord, DBGridSubRecord}) {
        grid->setEnabled(true);
        grid->SetReadOnly(true);
    }
    CombSeaRecord->clear();
    ClientDataSetRecord->Close();
    DBGridRecord->ClearColumns();
    DBGridRecord->viewport()->update();
    ClientDataSetSubRecord->Close();
    DBGridSubRecord->ClearColumns();
    DBGridSubRecord->viewport()->update();
}

// The database list is filled again by MainMenuSQLDataSearchSet in FormCreate and
// btnCloseClearCreateRecord.
void TRecordSubForm::CombClearCreateRecord()
{
    CombDBRecord->setEnabled(true);
    CombDBRecord->clear();
    CombDBRecord->SetHint(kDbHint);
    CombTNRecord->setEnabled(true);
    CombTNRecord->clear();
    CombTNRecord->SetHint(kTableHint);
    RecordDataBaseName.clear();
    RecordTableName.clear();
    LabelDBTNRecord->setText(kNoTableText);
    LabelDBTNRecord->adjustSize();
}

// Closes the detail screen by unticking each of its three modes in turn, then hides it. Returns
// true when there was nothing to close or it closed. Returns false when a save the database
// refused leaves that mode's changes pending, and the detail screen then stays open.
bool TRecordSubForm::SubFormClearCreateRecord()
{
    if (!EditingSubForm || !EditingSubForm->isVisible())
        return true;
    // Each untick leaves that mode, asking first when changes are pending.
    for (QCheckBox *mode : {EditingSubForm->ChbImageEditing, EditingSubForm->ChbEntryEditing,
                            EditingSubForm->ChbExplEditing}) {
        if (!mode->isChecked())
            continue;
        // Cleared so that an answer left from an earlier question is not taken for the one this
        // untick may ask.
        EditingSubForm->EditingAnswer = 0;
        mode->setChecked(false);
        // "はい" and still pending: the database refused the save, which has
        // been reported; what was typed must not be dropped behind it.
        if (EditingSubForm->EditingAnswer == platform::mrYes && platform::Tag(mode) == 1)
            return false;
    }
    AddMainForm->AllWinCreateSet(EditingSubForm);
    EditingSubForm->hide();
    return true;
}

// ------------------------------------------------------------------ form

void TRecordSubForm::FormCreate()
{
    // The main chain reads the main form's SQLDataSetMainMenu and the search chain its
    // SQLDataSetSubMainMenu, whose query and parameters BtnSeaRecordManage sets for each search.
    DataSetProviderRecord->setDataSet(AddMainForm->SQLDataSetMainMenu);
    DataSetProviderSubRecord->setDataSet(AddMainForm->SQLDataSetSubMainMenu);
    ComponentCreateRecord();
    resetGrids();
    CombClearCreateRecord();
    AddMainForm->MainMenuSQLDataSearchSet(CombDBRecord);
    // No current item, so nothing looks chosen; CombDBRecordCloseUp ignores index -1.
    CombDBRecord->setCurrentIndex(-1);
}

void TRecordSubForm::FormResize()
{
    if (!AddMainForm)
        return;
    AddMainForm->hwFormResize(this);
    AddMainForm->btnFormResize(this, btnFirstRecord, btnAlongRecord, btnNextRecord, btnLastRecord);
    AddMainForm->btnFormResize7th(this, btnDetailRecord, btnCloseRecord, btnAddRecord, btnDelRecord, btnEntryRecord);
    // Placed after the buttons, from the grid's new geometry.
    placeHidePanel();
}

void TRecordSubForm::placeHidePanel()
{
    // Covers the grid's last 18 pixels and one beyond, starting one pixel below its top: a grid at
    // (0, 0) of 700 × 300 puts the panel at (682, 1), 19 × 300.
    const QRect grid = DBGridRecord->geometry();
    PanelHideRecord->setGeometry(grid.x() + grid.width() - 18, grid.y() + 1, 19, grid.height());
    PanelHideRecord->raise();
}

// ------------------------------------------------------------------ choices

void TRecordSubForm::CombDBRecordCloseUp()
{
    // -1 when the list closed with nothing picked, as FormCreate and closing leave it.
    if (CombDBRecord->currentIndex() < 0)
        return;
    // The detail screen goes first: its questions may still save into the
    // table that is open now.
    if (!SubFormClearCreateRecord())
        return;
    // Cleared before ComponentCreateRecord so that the toggled handlers its unticks set off find
    // no table and do nothing.
    RecordTableName.clear();
    LabelDBTNRecord->setText(kNoTableText);
    LabelDBTNRecord->adjustSize();
    ComponentCreateRecord();
    resetGrids();
    // The new database is taken only after the detail screen has closed and the grids are reset;
    // its table list then has no current item.
    RecordDataBaseName = CombDBRecord->currentText();
    AddMainForm->MainMenuSQLTableSearchSet(CombTNRecord, RecordDataBaseName);
    CombTNRecord->setCurrentIndex(-1);
}

void TRecordSubForm::CombTNRecordCloseUp()
{
    // A list closed without a pick clears the name only: the open rows stay in the grid, but
    // handlers that check RecordTableName do nothing.
    const QString chosen = CombTNRecord->currentIndex() < 0 ? QString() : CombTNRecord->currentText();
    if (chosen.isEmpty()) {
        RecordTableName.clear();
        return;
    }
    // Before the cache is read afresh, so that saving from a question on the
    // detail screen still reaches the rows it was asked about.
    if (!SubFormClearCreateRecord()) {
        // The list shows the still-open table again; findText gives -1 for a name not in it,
        // leaving no current item.
        CombTNRecord->setCurrentIndex(CombTNRecord->findText(RecordTableName));
        return;
    }
    RecordTableName = chosen;
    CombTNRecordSet();
}

void TRecordSubForm::CombTNRecordSet()
{
    try {
        // The table name goes into the query as it stands in the list that
        // MainMenuSQLTableSearchSet filled.
        AddMainForm->MainMenuSQLTableSet(ClientDataSetRecord, QStringLiteral("SELECT * FROM ") + RecordTableName);
    } catch (...) {
        // Nothing is open: back to the state without a table.
        RecordTableName.clear();
        LabelDBTNRecord->setText(kNoTableText);
        LabelDBTNRecord->adjustSize();
        ComponentCreateRecord();
        resetGrids();
        // The name was cleared first, so the unticks in ComponentCreateRecord ran no handler
        // against a table that did not open; the error then goes on to the caller.
        throw;
    }
    // Captions are set before ResetCombSeaRecord, which builds its items from them.
    AddMainForm->ToFieldAfterCaptionMain(DBGridRecord, RecordTableName, RecordDataBaseName);
    LabelDBTNRecord->setText(QStringLiteral("選択したデータベース名： ") + RecordDataBaseName
                             + QStringLiteral("　　　選択したテーブル名： ") + RecordTableName);
    LabelDBTNRecord->adjustSize();
    ComponentTrueRecord();
    EditSeaRecord->clear();
    ResetCombSeaRecord();
    EditSeaRecord->clear();
    ClientDataSetSubRecord->Close();
    DBGridSubRecord->ClearColumns();
    ChbSeaRecord->setEnabled(true);
    ChbEntryRecord->setEnabled(true);
    // A table just loaded has no added row pending.
    platform::SetTag(DBGridRecord, 0);
    PanelHideRecord->hide();
}

// The state with a table open: navigation, detail, add and delete on, grid read-only, add mode
// off.
void TRecordSubForm::ComponentTrueRecord()
{
    setRowButtons(true);
    btnDetailRecord->setEnabled(true);
    btnAddRecord->setEnabled(true);
    btnDelRecord->setEnabled(true);
    DBGridRecord->SetReadOnly(true);
    btnAddRecord->setText(kAdd);
    platform::SetTag(btnAddRecord, 0);
}

// ------------------------------------------------------------------ rows

void TRecordSubForm::btnFirstRecordClick() { ClientDataSetRecord->First(); }
// The row buttons move the main dataset's cursor; the grid follows through DataSourceRecord.
void TRecordSubForm::btnAlongRecordClick() { ClientDataSetRecord->Prior(); }
void TRecordSubForm::btnNextRecordClick() { ClientDataSetRecord->Next(); }
void TRecordSubForm::btnLastRecordClick() { ClientDataSetRecord->Last(); }

// Returns the grid's column at index when the grid has one. Beyond the grid's columns it returns a
// column holding only the name of the dataset's field at that index, and with neither, one with no
// field name. With 5 grid columns and 10 fields, index 7 gives field 7's name.
platform::GridColumn TRecordSubForm::columnAt(int index) const
{
    if (index < DBGridRecord->ColumnCount())
        return DBGridRecord->Column(index);
    platform::GridColumn column;
    if (ClientDataSetRecord->Active() && index >= 0 && index < ClientDataSetRecord->FieldCount())
        column.fieldName = ClientDataSetRecord->FieldDefs()[index].name;
    return column;
}

// ------------------------------------------------------------------ filter

void TRecordSubForm::ResetCombSeaRecord()
{
    // RecordFieldCount keeps the field count the list was built for.
    RecordFieldCount = ClientDataSetRecord->FieldCount();
    CombSeaRecord->clear();
    // Every column but the picture and the text; item i is grid column i.
    const int columns = DBGridRecord->ColumnCount();
    // With 10 fields and at least 8 grid columns the items are columns 0 to 7; a table of fewer
    // than 3 fields gets none. An empty or unset caption falls back to the field name.
    for (int i = 0; i <= RecordFieldCount - 3 && i < columns; ++i) {
        const platform::GridColumn column = DBGridRecord->Column(i);
        const QString caption = column.titleCaption.value_or(QString());
        CombSeaRecord->addItem(caption.isEmpty() ? column.fieldName : caption);
    }
}

// Does nothing without a table or while the detail screen shows. Ticking opens the search row and
// locks out adding, deleting, direct entry, the detail screen and both choice lists; unticking
// reverses that. Either way the grid goes back to read-only and the field list is rebuilt with the
// text cleared.
void TRecordSubForm::ChbSeaRecordClick()
{
    if (RecordTableName.isEmpty() || (EditingSubForm && EditingSubForm->isVisible()))
        return;
    if (ChbSeaRecord->isChecked()) {
        CombSeaRecord->setEnabled(true);
        EditSeaRecord->setEnabled(true);
        btnSeaRecord->setEnabled(true);
        btnAddRecord->setEnabled(false);
        btnDelRecord->setEnabled(false);
        ChbEntryRecord->setChecked(false);
        ChbEntryRecord->setEnabled(false);
        btnDetailRecord->setEnabled(false);
        CombDBRecord->setEnabled(false);
        CombTNRecord->setEnabled(false);
    } else {
        CombSeaRecord->setEnabled(false);
        EditSeaRecord->setEnabled(false);
        btnSeaRecord->setEnabled(false);
        btnAddRecord->setEnabled(true);
        btnDelRecord->setEnabled(true);
        btnDetailRecord->setEnabled(true);
        CombDBRecord->setEnabled(true);
        CombTNRecord->setEnabled(true);
        ChbEntryRecord->setEnabled(true);
        ChbEntryRecord->setChecked(false);
    }
    DBGridRecord->SetReadOnly(true);
    ChbSeaRecordCreate();
}

void TRecordSubForm::ChbSeaRecordCreate()
{
    EditSeaRecord->clear();
    ResetCombSeaRecord();
    CombSeaRecord->SetHint(kFieldHint);
}

// The item index is a grid column index, since item i is built from column i; BtnSeaRecordManage
// turns it into a field through columnAt.
void TRecordSubForm::CombSeaRecordChange() { RecordSeaIndex = CombSeaRecord->currentIndex(); }

void TRecordSubForm::btnSeaRecordClick()
{
    if (RecordTableName.isEmpty())
        return;
    // The result grid gets the table's captions before the query runs.
    AddMainForm->ToFieldAfterCaptionMain(DBGridSubRecord, RecordTableName, RecordDataBaseName);
    // Search mode ends whatever the run found, or if it failed.
    const auto leave = qScopeGuard([this] { ChbSeaRecord->setChecked(false); });
    BtnSeaRecordManage();
}

void TRecordSubForm::BtnSeaRecordManage()
{
    // Nothing runs with no typed text or no field picked.
    const QString text = EditSeaRecord->text();
    const QString fieldName = RecordSeaIndex >= 0 ? columnAt(RecordSeaIndex).fieldName : QString();
    if (text.isEmpty() || fieldName.isEmpty())
        return;
    // Only a field of the open table may name the column; the typed text is
    // a parameter, widened so that the wildcards never overflow the item.
    const auto field = ClientDataSetRecord->FindField(fieldName);
    if (!field)
        return;
    // The column is the dataset's own spelling of the field, quoted when needed; the table name
    // stands as picked. Typing abc searches for %abc% anywhere in the field.
    const QString sql = QStringLiteral("SELECT * FROM ") + RecordTableName + QStringLiteral(" WHERE ")
        + platform::Connection::quoteIfNeeded(ClientDataSetRecord->FieldDefs()[*field].name)
        + QStringLiteral(" LIKE CAST(? AS VARCHAR(8191))");
    platform::SQLDataSet *source = AddMainForm->SQLDataSetSubMainMenu;
    AddMainForm->RecordConnectionSQLDataSet(sql);
    // Null when no item can hold the text: the result is then empty.
    source->setParams({platform::LikeParameter(QStringLiteral("%") + text + QStringLiteral("%"),
                                               ClientDataSetRecord->FieldDefs()[*field])});
    {
        // The shared dataset is left without parameters for the next user.
        const auto clear = qScopeGuard([source] { source->setParams({}); });
        // Closed first so that Open fills the cache from the new query.
        if (ClientDataSetSubRecord->Active())
            ClientDataSetSubRecord->Close();
        ClientDataSetSubRecord->Open();
    }
    DBGridSubRecord->setEnabled(true);
    DBGridSubRecord->SetReadOnly(true);
    // Set only once the query opened, since an exception from Open skips it; with 1, clicks in the
    // result grid move the main grid.
    platform::SetTag(btnSeaRecord, 1);
}

void TRecordSubForm::DBGridSubRecordCellClick(int column)
{
    Q_UNUSED(column);
    // Only after a search; with either dataset closed or empty there is nothing to match.
    if (platform::Tag(btnSeaRecord) != 1)
        return;
    platform::ClientDataSet *found = ClientDataSetSubRecord;
    platform::ClientDataSet *rows = ClientDataSetRecord;
    if (!found->Active() || found->IsEmpty() || !rows->Active() || rows->IsEmpty())
        return;
    // The result grid's column index serves the main grid too: both show SELECT * of the same
    // table with the same captions.
    const int index = DBGridSubRecord->SelectedIndex();
    const int foundField = DBGridSubRecord->SelectedFieldIndex();
    if (foundField < 0)
        return;
    // RecNo counts from 1, the cache rows from 0.
    const QString wanted = found->displayText(found->RecNo() - 1, foundField);
    // The first row from the top holding the same text in the same column;
    // the last row when none does. Compared in the cache, moved once.
    const auto field = rows->FindField(columnAt(index).fieldName);
    // With 20 rows and no match, or no such field in the main rows, the target is row 19, RecNo
    // 20; a match at row 4 gives RecNo 5.
    int target = rows->RecordCount() - 1;
    if (field) {
        for (int r = 0; r < rows->RecordCount(); ++r) {
            if (rows->displayText(r, *field) == wanted) {
                target = r;
                break;
            }
        }
    }
    rows->SetRecNo(target + 1);
    DBGridRecord->SetSelectedIndex(index);
    DBGridRecord->setFocus();
}

// ------------------------------------------------------------------ add, delete, save

void TRecordSubForm::btnAddRecordClick()
{
    if (RecordTableName.isEmpty())
        return;
    // Tag 1 means add mode is on: this click ends it through btnAddRecordTagOne instead of
    // appending again.
    if (platform::Tag(btnAddRecord) == 1) {
        btnAddRecordTagOne();
        return;
    }
    btnAddRecord->setText(kAddStop);
    // DBGridRecord's tag 1 marks the appended row unwritten for hasUnwrittenChanges.
    ClientDataSetRecord->Append();
    platform::SetTag(DBGridRecord, 1);
    platform::SetTag(btnAddRecord, 1);
    setRowButtons(false);
    ChbSeaRecord->setEnabled(false);
    // Unticked before the detail screen opens at the end, since btnDetailRecordClick refuses while
    // it is ticked; the disables after each untick override what the untick handlers re-enable.
    ChbSeaRecord->setChecked(false);
    ChbEntryRecord->setEnabled(false);
    ChbEntryRecord->setChecked(false);
    btnDelRecord->setEnabled(false);
    CombDBRecord->setEnabled(false);
    CombTNRecord->setEnabled(false);
    placeHidePanel();
    PanelHideRecord->show();
    DBGridRecord->SetReadOnly(false);
    btnDetailRecordClick();
}

void TRecordSubForm::btnAddRecordTagOne()
{
    // The cell editor's value goes into the row before the cursor leaves it.
    commitGridEditor();
    btnAddRecord->setText(kAdd);
    // Leaving the added row drops it when nothing was entered into it, and
    // otherwise keeps it in the cache for the next save.
    if (ClientDataSetRecord->Active())
        ClientDataSetRecord->Last();
    // The added row no longer counts by tag, though unsaved rows in the cache still count as
    // changes.
    platform::SetTag(DBGridRecord, 0);
    platform::SetTag(btnAddRecord, 0);
    setRowButtons(true);
    ChbSeaRecord->setEnabled(true);
    ChbSeaRecord->setChecked(false);
    ChbEntryRecord->setEnabled(true);
    ChbEntryRecord->setChecked(false);
    btnDelRecord->setEnabled(true);
    PanelHideRecord->hide();
    DBGridRecord->SetReadOnly(true);
    CombDBRecord->setEnabled(true);
    CombTNRecord->setEnabled(true);
    // The detail screen closes unless a refused save keeps it open; the result is not used.
    SubFormClearCreateRecord();
}

void TRecordSubForm::btnDelRecordClick()
{
    if (RecordTableName.isEmpty())
        return;
    // With one row, or none, the delete is refused with a notice.
    if (ClientDataSetRecord->RecordCount() < 2) {
        okMessage(QStringLiteral("レコード(行)総数が１行です。\nこれ以上、レコード(行)削除は出来ません。"),
                  QStringLiteral("確認事項 007-101"), 130, 380, 60, 150);
        return;
    }
    RecordMessText = QStringLiteral("指定したレコードを削除します。\n＜ 詳細 ＞\n"
                                    "1.削除したレコード内容は元に戻りません。　　　　　　\n本当によろしいですか？");
    RecordMessTitle = kCaution;
    // The dialog writes its result to RecordAnswer; anything but Yes keeps the row.
    AddMainForm->MessYesNoButtonSet(RecordMessText, RecordMessTitle, 165, 380, 95, &RecordAnswer);
    if (RecordAnswer != platform::mrYes)
        return;
    commitGridEditor();
    ClientDataSetRecord->Delete();
    // Deleted and saved at once; a refused save leaves the delete in the cache, where closing asks
    // about it.
    saveRecords();
}

void TRecordSubForm::ChbEntryRecordClick()
{
    if (RecordTableName.isEmpty())
        return;
    // Ticking makes the grid editable and the save button live, and locks out search, add, delete,
    // both choice lists and the detail screen's entry mode. Unticking puts the cell editor's value
    // into the cache, unsaved, and reverses that.
    if (ChbEntryRecord->isChecked()) {
        btnEntryRecord->setEnabled(true);
        DBGridRecord->SetReadOnly(false);
        ChbSeaRecord->setEnabled(false);
        ChbSeaRecord->setChecked(false);
        if (EditingSubForm) {
            EditingSubForm->ChbEntryEditing->setEnabled(false);
            EditingSubForm->ChbEntryEditing->setChecked(false);
        }
        btnAddRecord->setEnabled(false);
        btnDelRecord->setEnabled(false);
        CombDBRecord->setEnabled(false);
        CombTNRecord->setEnabled(false);
    } else {
        commitGridEditor();
        btnEntryRecord->setEnabled(false);
        DBGridRecord->SetReadOnly(true);
        if (EditingSubForm) {
            EditingSubForm->ChbEntryEditing->setEnabled(true);
            EditingSubForm->ChbEntryEditing->setChecked(false);
        }
        btnAddRecord->setEnabled(true);
        btnDelRecord->setEnabled(true);
        // The search box returns only while the detail screen is hidden, as ChbSeaRecordClick does
        // nothing while it shows.
        ChbSeaRecord->setEnabled(!EditingSubForm || !EditingSubForm->isVisible());
        ChbSeaRecord->setChecked(false);
        CombDBRecord->setEnabled(true);
        CombTNRecord->setEnabled(true);
    }
}

void TRecordSubForm::btnEntryRecordClick()
{
    if (RecordTableName.isEmpty())
        return;
    // A refused write is reported by the save and is never called saved.
    if (!saveRecords())
        return;
    // Saved: the tag is cleared, the direct-entry tick comes off through its handler, and add mode
    // ends if it was on.
    platform::SetTag(DBGridRecord, 0);
    okMessage(QStringLiteral("各項目の編集内容を保存しました。"), kNotice, 120, 380, 50, 150);
    if (ChbEntryRecord->isChecked())
        ChbEntryRecord->setChecked(false);
    if (platform::Tag(btnAddRecord) == 1)
        btnAddRecordTagOne();
}

void TRecordSubForm::commitGridEditor()
{
    // A value still in the cell editor belongs to the change being saved.
    QWidget *editor = DBGridRecord->indexWidget(DBGridRecord->currentIndex());
    if (!editor)
        return;
    // commitData and closeEditor are slots of the grid's item view, called by name and run at once
    // on this thread, so the value is in the dataset before the caller reads it; NoHint moves to
    // no other cell.
    QMetaObject::invokeMethod(DBGridRecord, "commitData", Qt::DirectConnection, Q_ARG(QWidget *, editor));
    QMetaObject::invokeMethod(DBGridRecord, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget *, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
}

bool TRecordSubForm::saveRecords()
{
    commitGridEditor();
    try {
        AddMainForm->MainMenuRecordFormImTableSaveEditSet(ClientDataSetRecord, RecordTableName);
    } catch (const platform::RowWriteError &refusal) {
        reportRefusal(refusal);
        offerTakingBack(refusal);
        return false;
    } catch (const platform::DatabaseError &error) {
        reportRefusal(error);
        return false;
    }
    return true;
}

QString TRecordSubForm::itemCaption(int field) const
{
    // With a grid column of the same name, case aside, whose caption differs, field KIND captioned
    // 種類 gives 種類（KIND）; otherwise the bare name.
    const QString name = ClientDataSetRecord->FieldDefs()[field].name;
    for (int i = 0; i < DBGridRecord->ColumnCount(); ++i) {
        const platform::GridColumn column = DBGridRecord->Column(i);
        if (column.fieldName.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString caption = column.titleCaption.value_or(QString());
        if (!caption.isEmpty() && caption != name)
            return caption + QStringLiteral("（") + name + QStringLiteral("）");
        break;
    }
    return name;
}

namespace {

// "行：1、3行目", at most ten rows named.
QString rowsLine(const std::vector<int> &rows)
{
    QStringList numbers;
    // Rows come 0-based and are shown from 1; twelve rows show the first ten, then …
    for (int row : rows)
        numbers << QString::number(row + 1);
    if (numbers.size() > 10)
        numbers = numbers.mid(0, 10) << QStringLiteral("…");
    return QStringLiteral("行：") + numbers.join(QStringLiteral("、")) + QStringLiteral("行目");
}

std::vector<int> conflictRows(const platform::RowWriteError &refusal)
{
    std::vector<int> rows;
    // Only conflicts tied to a row are kept, in the order the refusals give them.
    for (const platform::RowWriteError &r : refusal.refusals())
        if (r.isConflict() && r.row() >= 0)
            rows.push_back(r.row());
    return rows;
}

} // namespace

// Builds one warning from a failed save: a heading, the details, and a closing line that the edits
// are still on screen, in a dialog sized to the text. A row refusal names each refused row with
// its reason, and an over-long value by item and lengths. Any other error names the changed rows
// and, unless the connection was lost, the first over-long value found.
void TRecordSubForm::reportRefusal(const platform::DatabaseError &error)
{
    const platform::ClientDataSet *ds = ClientDataSetRecord;
    QStringList lines{QStringLiteral("編集内容をデータベースに登録出来ませんでした。"), QStringLiteral("＜ 詳細 ＞")};

    // A value longer than its item is what the database refuses most: the
    // first such value of a row.
    struct Overlong {
        int field, length;
    };
    // The first text field of a row whose value has more characters than its declared size. A
    // 25-character value in an item of size 20 gives {field, 25}. Fields of size 0 or less and
    // rows out of range give nothing.
    auto overlongIn = [&](int row) -> std::optional<Overlong> {
        if (row < 0 || row >= ds->RecordCount())
            return std::nullopt;
        for (int f = 0; f < ds->FieldCount(); ++f) {
            const platform::FieldInfo &info = ds->FieldDefs()[f];
            if (info.type != platform::FieldType::Text || info.size <= 0)
                continue;
            const int length = static_cast<int>(platform::CharacterCount(ds->displayText(row, f)));
            if (length > info.size)
                return Overlong{f, length};
        }
        return std::nullopt;
    };
    auto overlongLines = [&](int row, const Overlong &o) {
        lines << QStringLiteral("行：%1行目").arg(row + 1) << QStringLiteral("項目：") + itemCaption(o.field)
              << QStringLiteral("理由：最大%1文字の項目に%2文字が入力されています。")
                     .arg(ds->FieldDefs()[o.field].size)
                     .arg(o.length);
    };
    // Conflicts come after the other refusals under one reason; with no rows only the reason
    // shows.
    auto conflictLines = [&](const std::vector<int> &rows) {
        if (!rows.empty())
            lines << rowsLine(rows);
        lines << QStringLiteral("理由：他のユーザーが、この間に行を変更または削除しました。")
              << QStringLiteral("　　　他のユーザーの変更は上書きしていません。");
    };

    // A RowWriteError carries each row's refusal; any other DatabaseError only says whether the
    // connection was lost or a conflict occurred.
    if (const auto *refusal = dynamic_cast<const platform::RowWriteError *>(&error)) {
        // Each refused row with its own reason; the conflicts together.
        for (const platform::RowWriteError &r : refusal->refusals()) {
            if (r.isConflict())
                continue;
            // Only a truncation sends the row to the over-long scan; other refusals show the
            // database's message, wrapped for the dialog.
            const std::optional<Overlong> overlong = r.isTruncation() ? overlongIn(r.row()) : std::nullopt;
            if (overlong) {
                overlongLines(r.row(), *overlong);
            } else {
                if (r.row() >= 0)
                    lines << QStringLiteral("行：%1行目").arg(r.row() + 1);
                lines << QStringLiteral("理由：") + records::WrapLines(r.message());
            }
        }
        const std::vector<int> conflicts = conflictRows(*refusal);
        if (!conflicts.empty())
            conflictLines(conflicts);
    } else {
        // No row's own refusal: the rows that hold changes are named.
        std::vector<int> changed;
        for (int row = 0; row < ds->RecordCount(); ++row)
            if (ds->RowUpdateStatus(row) != platform::UpdateStatus::Unmodified)
                changed.push_back(row);
        std::optional<std::pair<int, Overlong>> overlong;
        // With the connection lost nothing is scanned and the reconnect reason shows. Otherwise
        // changed rows are scanned first, so a changed row holding an over-long value is the one
        // named.
        if (!error.isLost()) {
            for (int row : changed)
                if (!overlong)
                    if (const auto o = overlongIn(row))
                        overlong = std::make_pair(row, *o);
            // The whole cache only here, on the failure path.
            for (int row = 0; row < ds->RecordCount() && !overlong; ++row)
                if (const auto o = overlongIn(row))
                    overlong = std::make_pair(row, *o);
        }
        if (overlong) {
            overlongLines(overlong->first, overlong->second);
        } else {
            if (!changed.empty())
                lines << rowsLine(changed);
            if (error.isConflict())
                conflictLines({});
            else if (error.isLost())
                lines << QStringLiteral("理由：データベースとの接続が切れていました。")
                      << QStringLiteral("　　　もう一度登録すると、接続し直して登録します。");
            else
                lines << QStringLiteral("理由：") + records::WrapLines(error.message());
        }
    }
    lines << QStringLiteral("編集内容は登録されずに画面に残っています。");
    RecordMessText = lines.join(QLatin1Char('\n'));
    RecordMessTitle = kCaution;
    AddMainForm->MessOKButtonSet(RecordMessText, RecordMessTitle, platform::FittedMessageGeometry(RecordMessText),
                                 platform::MsgDlgType::Warning);
}

void TRecordSubForm::offerTakingBack(const platform::RowWriteError &refusal)
{
    // Only when the refusal held conflicts: Yes reloads the conflicting rows, as the question
    // offers, and any other answer leaves the edits for the next save. A failed reload is shown,
    // not thrown.
    const std::vector<int> rows = conflictRows(refusal);
    if (rows.empty())
        return;
    RecordMessText =
        QStringList{QStringLiteral("他のユーザーが変更または削除した行の編集内容は登録出来ません。"),
                    QStringLiteral("＜ 詳細 ＞"),
                    rowsLine(rows),
                    QStringLiteral("1.編集内容を取り消してデータベースの今の内容を表示する＝「はい」を選択"),
                    QStringLiteral("2.編集内容を画面に残して次の登録で再び試す＝「いいえ」を選択"),
                    QStringLiteral("編集内容を取り消しますか?")}
            .join(QLatin1Char('\n'));
    RecordMessTitle = kCaution;
    RecordAnswer = records::AskSizedQuestion(RecordMessText, RecordMessTitle);
    // "いいえ", or no answer: the changes stay for the next save.
    if (RecordAnswer != platform::mrYes)
        return;
    try {
        ClientDataSetRecord->RefreshRecords(rows);
    } catch (const platform::DatabaseError &error) {
        platform::ShowException(error);
    }
}

// ------------------------------------------------------------------ detail screen

void TRecordSubForm::btnDetailRecordClick()
{
    // Needs a database and a table, and refuses while the search box is ticked.
    if (RecordDataBaseName.isEmpty() || RecordTableName.isEmpty())
        return;
    if (ChbSeaRecord->isChecked()) {
        okMessage(QStringLiteral("「検索する条件を入力」が選択されています。\n"
                                 "検索する内容が失われる恐れがある為、\n詳細画面を表示出来ません。"),
                  kNotice, 150, 380, 80, 150);
        return;
    }
    TEditingSubForm *detail = EditingSubForm;
    detail->LabelDBTNEditing->setText(LabelDBTNRecord->text());
    AddMainForm->bindLedgerViewer(DBGridRecord, DataSourceRecord, detail->Viewer());
    // The kind and the state are also picked from lists, on the same fields.
    const int fieldCount = ClientDataSetRecord->FieldCount();
    // Fields 1 and 2 also get list pickers, bound to the same data source and field as items 1 and
    // 2, only when the table has that field.
    for (const auto &[i, combo] : {std::pair{1, detail->DBComboTypeEditing}, std::pair{2, detail->DBCombStatussEditing}}) {
        if (i < fieldCount) {
            combo->setDataSource(DataSourceRecord);
            combo->setDataField(detail->ItemEdit(i)->dataField());
        }
    }
    // A table with fewer fields leaves no item on another table's field.
    for (int i = fieldCount; i < tables::kItemCount; ++i)
        detail->ItemEdit(i)->setDataField(QString());
    // Items from the field count up lose their field: with 6 fields, items 6 onward are cleared,
    // and the picture and text boxes too when their positions are not below 6.
    if (fieldCount <= tables::kImagePosition)
        detail->DBImageEditing->setDataField(QString());
    if (fieldCount <= tables::kTextPosition)
        detail->DBMemoEditing->setDataField(QString());

    detail->show();
    AddMainForm->AllWinCreateSet(detail);
    // The search row stays off while the detail screen shows, matching ChbSeaRecordClick.
    ChbSeaRecord->setEnabled(false);
    ChbSeaRecord->setChecked(false);
    CombSeaRecord->setEnabled(false);
    EditSeaRecord->setEnabled(false);
    btnSeaRecord->setEnabled(false);
    EditSeaRecord->clear();
}

void TRecordSubForm::DBGridRecordDblClick()
{
    if (ChbSeaRecord->isChecked() || platform::Tag(btnAddRecord) != 0 || RecordTableName.isEmpty())
        return;
    // Kept and set back so the row double-clicked stays current once the detail screen is bound.
    const int recNo = ClientDataSetRecord->RecNo();
    btnDetailRecordClick();
    if (ClientDataSetRecord->Active() && recNo > 0)
        ClientDataSetRecord->SetRecNo(recNo);
}

// ------------------------------------------------------------------ closing

bool TRecordSubForm::hasUnwrittenChanges()
{
    // A value still in the cell editor is a change too.
    commitGridEditor();
    const platform::ClientDataSet *rows = ClientDataSetRecord;
    // Unwritten means an added row by tag, the dataset's Modified flag, or changes held in the
    // cache; an open cell editor is committed first.
    return platform::Tag(DBGridRecord) == 1 || (rows->Active() && (rows->Modified() || rows->ChangeCount() > 0));
}

// Asks before closing when anything is unwritten; only Yes goes on, dropping the edits.
void TRecordSubForm::btnCloseRecordClick()
{
    // An added row, an edited cell or item, a picture or text, a delete the
    // database refused: closing drops them all, so it asks first.
    if (hasUnwrittenChanges()) {
        RecordMessText = QStringLiteral("編集内容がデータベースに登録されていません。\n＜ 詳細 ＞\n"
                                        "1.このまま画面を閉じると全ての編集内容は失われます。\n"
                                        "登録せずに終了する場合は＝「はい」を選択\n登録する場合は＝「いいえ」を選択\n"
                                        "このまま編集内容を登録せずに終了しますか?");
        RecordMessTitle = kCaution;
        AddMainForm->MessYesNoButtonSet(RecordMessText, RecordMessTitle, 200, 380, 130, &RecordAnswer);
        if (RecordAnswer != platform::mrYes)
            return;
    }
    btnCloseClearCreateRecord();
}

// If the detail screen will not close, this screen stays open too. Otherwise the main form shows,
// grids and lists reset, the database list refills with nothing chosen, and this screen hides.
// RecordTableName is still set when ComponentCreateRecord unticks the boxes, so their handlers run
// before CombClearCreateRecord clears it.
void TRecordSubForm::btnCloseClearCreateRecord()
{
    // The detail screen first, while the table its questions save to is open.
    if (!SubFormClearCreateRecord())
        return;
    AddMainForm->show();
    ComponentCreateRecord();
    resetGrids();
    CombClearCreateRecord();
    AddMainForm->MainMenuSQLDataSearchSet(CombDBRecord);
    CombDBRecord->setCurrentIndex(-1);
    hide();
}
