/*
 * Runs the table-creation screen. The user picks a database, names a table and ticks the
 * confirmation box; the create button then checks the names, builds a CREATE TABLE statement from
 * the fixed seventeen-row definition and hands it to the main menu's helpers. The definition rows
 * are arrays of widgets indexed by row. FormStatussSet creates them, MemoryDeleteMake deletes
 * them, and RowCount bounds both. CallerMode chooses the path: 1 is the screen on its own, 2 is
 * set by InPortModeSet for a table an import needs, and 0 is left after closing. The tick locks
 * the inputs through its toggled handler, so every step that sets or clears it also locks or
 * unlocks the screen.
 */
#include "tables/MakeSubForm.h"

#include "platform/data/DataChain.h"
#include "platform/ui/Application.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "tables/DefinitionChecks.h"
#include "tables/LedgerLayout.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QVBoxLayout>

using platform::On;

namespace {

const QString kFont = QStringLiteral("ＭＳ Ｐゴシック");
const QString kDbHint = QStringLiteral("データベース名を選択");
const QString kChaCodeHint = QStringLiteral("文字コードを選択");
const QString kTypeHint = QStringLiteral("データ型選択");
const QString kListShow = QStringLiteral("一覧表示");
const QString kListClose = QStringLiteral("一覧閉じる");
const QString kNameCaption = QStringLiteral("テーブル名入力");

// This list goes into every row's type cell. The last entry is not a data type.
const QStringList kTypeList = {
    QStringLiteral("BLOB"),    QStringLiteral("BLOB SUB_TYPE 1"), QStringLiteral("INTEGER"),
    QStringLiteral("SMALLINT"), QStringLiteral("FLOAT"),          QStringLiteral("DOUBLE PRECISION"),
    QStringLiteral("DECIMAL"), QStringLiteral("NUMERIC"),         QStringLiteral("DATE"),
    QStringLiteral("TIME"),    QStringLiteral("TIMESTAMP"),       QStringLiteral("CHAR"),
    QStringLiteral("VARCHAR"), QStringLiteral("この行を削除したい")};

// This list only fills the character-set choice; CreateTableStatement receives no character set,
// so the choice never reaches the statement.
const QStringList kCharacterSets = {
    QStringLiteral("ASCII"),       QStringLiteral("BIG_5"),            QStringLiteral("CYRL"),
    QStringLiteral("EUCJ_0208"),   QStringLiteral("GB_2312"),          QStringLiteral("ISO8859_1"),
    QStringLiteral("ISO8859_2"),   QStringLiteral("ISO8859_15"),       QStringLiteral("KOI8R"),
    QStringLiteral("KSC_5601"),    QStringLiteral("NEXT"),             QStringLiteral("NONE"),
    QStringLiteral("OCTETS"),      QStringLiteral("SJIS_0208"),        QStringLiteral("UNICODE_FSS"),
    QStringLiteral("UNICODE_BEUCS2BE"), QStringLiteral("UNICODE_LEUCS2LE"), QStringLiteral("UTF_8"),
    QStringLiteral("WIN1250"),     QStringLiteral("WIN1251"),          QStringLiteral("WIN1252"),
    QStringLiteral("WIN1253"),     QStringLiteral("WIN1254"),          QStringLiteral("DOS437"),
    QStringLiteral("DOS850"),      QStringLiteral("DOS852"),           QStringLiteral("DOS857"),
    QStringLiteral("DOS860"),      QStringLiteral("DOS861"),           QStringLiteral("DOS863"),
    QStringLiteral("DOS865")};

// This text is appended to both success messages, after the first line that differs between them.
const QString kCreatedDetail = QStringLiteral("＜ 詳細 ＞\n"
                                              "1.文字コードは設定していません。\n"
                                              "2.「登録されているテーブル名一覧」に、作成した\n"
                                              "\u3000テーブル名を再登録しました。\n"
                                              "3.テーブル書式固定の為、各項目を強制設定しました。");

// Cell places of a definition row: left and width; edits and the type cell
// sit at 30·row + 12, the two boxes six pixels lower.
constexpr int kRowPitch = 30;
constexpr int kRowTop = 12;
constexpr int kBoxDrop = 6;
struct Cell {
    int left;
    int width;
};
// Row 2, for example, puts its edits at top 72 and its two boxes at 78.
constexpr Cell kFieldCell{15, 160};
constexpr Cell kCaptionCell{181, 135};
constexpr Cell kTypeCell{322, 200};
constexpr Cell kSizeCell{528, 40};
constexpr Cell kScaleCell{590, 40};
constexpr Cell kNullCell{660, 25};
constexpr Cell kKeyCell{719, 25};
constexpr int kCellHeight = 24;
// The area width below comes to 719 + 25 + 15 = 759 pixels, which both the headings strip and the
// row area use.
constexpr int kBoxHeight = 17;
// Right edge of the widest row, with a margin like the one on the left.
constexpr int kRowAreaWidth = kKeyCell.left + kKeyCell.width + 15;

QFrame *makePanel(QWidget *parent, const QString &name)
{
    QFrame *p = platform::MakePanel(parent, name);
    // Opaque, so that what lies behind a panel stays out of sight.
    p->setAutoFillBackground(true);
    return p;
}

// The size and scale edits use this to shrink to 12 points while keeping the screen's font family.
QFont pointFont(const QWidget *like, int points)
{
    QFont f = like->font();
    f.setPointSize(points);
    return f;
}

} // namespace

TMakeSubForm::TMakeSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("MakeSubForm"), QStringLiteral("ホタル録　テーブル作成画面"), 794, 572, false,
                       parent)
{
    // The window gets no maximize button, since SubScreen fixes this screen at 794 by 572.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);

    // Behind the top panel: the first record is written through it, the
    // user never sees it.
    DBEditMake = new platform::DBEdit(this);
    DBEditMake->setObjectName(QStringLiteral("DBEditMake"));
    DBEditMake->setFocusPolicy(Qt::ClickFocus);
    // The 8, 8 position lies inside the top panel's area, and the lower() call after the layouts
    // keeps the panel drawn over it.
    platform::Place(DBEditMake, 8, 8, 121, 24);

    // ---- top: database, name, character set, confirmation, table list
    PanelDBNameMake = makePanel(this, QStringLiteral("PanelDBNameMake"));
    PanelDBNameMake->setFixedHeight(76);
    LabelDBMake = platform::MakeLabel(PanelDBNameMake, QStringLiteral("LabelDBMake"), QStringLiteral("データベース選択"), 10, 12);
    CombDBMake = platform::MakePickList(PanelDBNameMake, QStringLiteral("CombDBMake"), 146, 8, 240, kDbHint);
    CombDBMake->setFocusPolicy(Qt::ClickFocus);
    LabelChaCodeMake =
        platform::MakeLabel(PanelDBNameMake, QStringLiteral("LabelChaCodeMake"), QStringLiteral("文字コード選択"), 398, 12);
    CombChaCodeMake =
        platform::MakePickList(PanelDBNameMake, QStringLiteral("CombChaCodeMake"), 514, 8, 170, kChaCodeHint);
    CombChaCodeMake->setFocusPolicy(Qt::ClickFocus);
    LabelInMake = platform::MakeLabel(PanelDBNameMake, QStringLiteral("LabelInMake"), kNameCaption, 10, 46);
    EditTNMake = new platform::Edit(PanelDBNameMake);
    EditTNMake->setObjectName(QStringLiteral("EditTNMake"));
    EditTNMake->setFocusPolicy(Qt::ClickFocus);
    platform::Place(EditTNMake, 146, 42, 240, 24);
    ChbTableSetMake = new QCheckBox(QStringLiteral("テーブル作成を確定する"), PanelDBNameMake);
    ChbTableSetMake->setObjectName(QStringLiteral("ChbTableSetMake"));
    ChbTableSetMake->setFocusPolicy(Qt::ClickFocus);
    platform::Place(ChbTableSetMake, 398, 43, 240, 22);
    // The button text and tag toggle between showing and hiding the list; see
    // btnTableListMakeClick.
    btnTableListMake = platform::MakeButton(PanelDBNameMake, QStringLiteral("btnTableListMake"), kListShow, 690, 20,
                                            98, 35, true);

    // ---- bottom: the three buttons
    PanelBtnMake = makePanel(this, QStringLiteral("PanelBtnMake"));
    PanelBtnMake->setFixedHeight(56);
    btnNewTableMake =
        platform::MakeBoldButton(PanelBtnMake, QStringLiteral("btnNewTableMake"), QStringLiteral("新規に作成"), 408, 10);
    btnTableMake =
        platform::MakeBoldButton(PanelBtnMake, QStringLiteral("btnTableMake"), QStringLiteral("テーブル作成"), 538, 10);
    btnCloseMake =
        platform::MakeBoldButton(PanelBtnMake, QStringLiteral("btnCloseMake"), QStringLiteral("画面を閉じる"), 668, 10);

    // ---- middle: the definition rows, the result grid, the table list
    PanelMainMake = makePanel(this, QStringLiteral("PanelMainMake"));
    PanelMainMake->setFrameShape(QFrame::NoFrame);

    PanelTableListMake = makePanel(PanelMainMake, QStringLiteral("PanelTableListMake"));
    // The list panel sits to the right of the definition rows and starts hidden through
    // hideTableList.
    PanelTableListMake->setFixedWidth(300);
    LabelTableListMake = new QLabel(QStringLiteral("登録されているテーブル名一覧"), PanelTableListMake);
    LabelTableListMake->setObjectName(QStringLiteral("LabelTableListMake"));
    LabelTableListMake->setAlignment(Qt::AlignCenter);
    ListBoxTableMake = new QListWidget(PanelTableListMake);
    ListBoxTableMake->setObjectName(QStringLiteral("ListBoxTableMake"));
    ListBoxTableMake->setFocusPolicy(Qt::ClickFocus);
    auto *listLayout = new QVBoxLayout(PanelTableListMake);
    listLayout->setContentsMargins(4, 4, 4, 4);
    listLayout->setSpacing(4);
    listLayout->addWidget(LabelTableListMake);
    listLayout->addWidget(ListBoxTableMake, 1);

    PanelTableMake = makePanel(PanelMainMake, QStringLiteral("PanelTableMake"));
    PanelTableMake->setFrameShape(QFrame::NoFrame);

    PanelMake = makePanel(PanelTableMake, QStringLiteral("PanelMake"));
    PanelMake->setFrameShape(QFrame::NoFrame);
    PanelLabelMake = makePanel(PanelMake, QStringLiteral("PanelLabelMake"));
    PanelLabelMake->setFixedHeight(25);
    m_headings = new QWidget(PanelLabelMake);
    // The headings strip is as wide as the row area rather than the panel, so it can be shifted
    // left in step with the rows.
    m_headings->setGeometry(0, 0, kRowAreaWidth, 25);
    // Headings centred over their cells.
    const struct {
        const char *name;
        const char *caption;
        int left;
        int width;
    } headings[] = {
        {"LabelFieldMake", "フィールド名入力", kFieldCell.left, kFieldCell.width},
        {"LabelCaptionMake", "Caption名入力", kCaptionCell.left, kCaptionCell.width},
        {"LabelDataSizeMake", "データ型を選択する", kTypeCell.left, kTypeCell.width},
        {"LabelSizeMake", "精度", 524, 48},
        {"LabelScaleMake", "スケール", 576, 68},
        {"LabelNullMake", "Null値", 646, 54},
        {"LabelKeyMake", "主キー", 704, 56},
    };
    for (const auto &h : headings) {
        auto *l = new QLabel(QString::fromUtf8(h.caption), m_headings);
        l->setObjectName(QString::fromLatin1(h.name));
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(h.left, 0, h.width, 25);
    }

    ScrollBoxMake = new QScrollArea(PanelMake);
    ScrollBoxMake->setObjectName(QStringLiteral("ScrollBoxMake"));
    ScrollBoxMake->setFocusPolicy(Qt::NoFocus);
    // The row area keeps the size updateScrollRange gives it, so scroll bars appear whenever the
    // rows exceed the view.
    ScrollBoxMake->setWidgetResizable(false);
    m_rowArea = new QWidget;
    // The area stays empty, with no scroll range, until rows are built.
    m_rowArea->resize(0, 0);
    ScrollBoxMake->setWidget(m_rowArea);
    // The headings follow the rows when the narrowed area scrolls sideways.
    connect(ScrollBoxMake->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int x) { m_headings->move(-x, 0); });

    auto *makeLayout = new QVBoxLayout(PanelMake);
    makeLayout->setContentsMargins(0, 0, 0, 0);
    makeLayout->setSpacing(0);
    makeLayout->addWidget(PanelLabelMake);
    makeLayout->addWidget(ScrollBoxMake, 1);

    PanelDBMake = makePanel(PanelTableMake, QStringLiteral("PanelDBMake"));
    PanelDBMake->setFixedHeight(95);
    LabelShowMake = new QLabel(QStringLiteral("作成したテーブルを下記に表示します"), PanelDBMake);
    LabelShowMake->setObjectName(QStringLiteral("LabelShowMake"));
    DBGridMake = new platform::DBGrid(PanelDBMake);
    DBGridMake->setObjectName(QStringLiteral("DBGridMake"));
    DBGridMake->setFocusPolicy(Qt::ClickFocus);
    DBGridMake->horizontalHeader()->setFont(platform::DesignFont(kFont, 16));
    auto *gridLayout = new QVBoxLayout(PanelDBMake);
    gridLayout->setContentsMargins(2, 2, 2, 2);
    gridLayout->setSpacing(2);
    gridLayout->addWidget(LabelShowMake);
    gridLayout->addWidget(DBGridMake, 1);

    auto *tableLayout = new QVBoxLayout(PanelTableMake);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    tableLayout->addWidget(PanelMake, 1);
    tableLayout->addWidget(PanelDBMake);

    auto *mainLayout = new QHBoxLayout(PanelMainMake);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(PanelTableMake, 1);
    mainLayout->addWidget(PanelTableListMake);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelDBNameMake);
    layout->addWidget(PanelMainMake, 1);
    layout->addWidget(PanelBtnMake);
    // Lowering the edit puts it beneath the panels that now cover it.
    DBEditMake->lower();

    // ---- data chain
    std::tie(DataSetProviderMake, ClientDataSetMake, DataSourceMake) =
        platform::MakeDataChain(this, QStringLiteral("Make"));
    // The grid and the hidden edit share one data source, so the record appended in
    // NewTableRecordCelDataSet is the one the edit writes into and the grid shows.
    DBGridMake->setDataSource(DataSourceMake);
    // The grid stays read-only except while NewTableRecordCelDataSet fills the first record.
    DBGridMake->SetReadOnly(true);
    DBEditMake->setDataSource(DataSourceMake);

    // The handler runs when the database list closes, and returns when no entry is selected.
    On(CombDBMake, &platform::ComboBox::closeUp, this, &TMakeSubForm::CombDBMakeCloseUp);
    // toggled: a tick set by a step runs the handler as a user's click does.
    On(ChbTableSetMake, &QCheckBox::toggled, this, &TMakeSubForm::ChbTableSetMakeClick);
    On(btnTableMake, &QPushButton::clicked, this, &TMakeSubForm::btnTableMakeClick);
    On(btnNewTableMake, &QPushButton::clicked, this, &TMakeSubForm::btnNewTableMakeClick);
    On(btnTableListMake, &QPushButton::clicked, this, &TMakeSubForm::btnTableListMakeClick);
    On(btnCloseMake, &QPushButton::clicked, this, &TMakeSubForm::btnCloseMakeClick);

    // Centering happens last, once the screen's layout is complete.
    CenterOnDesktop();
}

// Deleting the row widgets removes them from m_rowArea's children, so Qt's own deletion of the
// area afterwards does not reach them again.
TMakeSubForm::~TMakeSubForm() { FormDestroy(); }

// ------------------------------------------------------------------ life cycle

void TMakeSubForm::FormCreate()
{
    // The provider draws from the main menu's SQL data set, so this must run before the screen
    // queries anything.
    DataSetProviderMake->setDataSet(AddMainForm->SQLDataSetMainMenu);
    // Seventeen rows, one per ledger column. Every loop over the row arrays is also capped at
    // kMaxRows.
    RowCount = tables::kLedgerColumns;
    ComponentCreateMake();
    ComponentNameCreateMake();
    btnTableMake->setEnabled(false);
    btnNewTableMake->setEnabled(false);
    hideTableList();
    btnTableListMake->setEnabled(false);
    // The main menu fills the database list. Clearing the selection leaves the hint visible, and a
    // later close-up with nothing picked returns at once.
    AddMainForm->MainMenuSQLDataSearchSet(CombDBMake);
    CombDBMake->setCurrentIndex(-1);
}

void TMakeSubForm::FormDestroy() { MemoryDeleteMake(); }

void TMakeSubForm::hideTableList()
{
    PanelTableListMake->hide();
    // Tag 0 means the list is hidden and 1 means it is shown; btnTableListMakeClick toggles on
    // this value.
    platform::SetTag(btnTableListMake, 0);
    btnTableListMake->setText(kListShow);
}

// ------------------------------------------------------------------ building blocks

void TMakeSubForm::ComponentCreateMake()
{
    // This resets the top panel and the result grid, but not the definition rows, which
    // MemoryDeleteMake removes.
    DBGridMake->SetReadOnly(true);
    DBGridMake->ClearColumns();
    ClientDataSetMake->Close();
    EditTNMake->clear();
    EditTNMake->setEnabled(false);
    LabelInMake->setText(kNameCaption);
    ChbTableSetMake->setChecked(false);
    ChbTableSetMake->setEnabled(false);
}

void TMakeSubForm::ComponentNameCreateMake() { SelectedDBName.clear(); }

void TMakeSubForm::MemoryDeleteMake()
{
    // Each pointer is set to null after its delete, so FormStatussSet's deletes and
    // updateScrollRange's checks treat the row as absent. Deleting null does nothing.
    for (int i = 0; i < RowCount && i < kMaxRows; ++i) {
        delete EditField[i];
        delete EditCaption[i];
        delete CombDataSize[i];
        delete EditSize[i];
        delete EditScale[i];
        delete ChbNull[i];
        delete ChbKey[i];
        EditField[i] = nullptr;
        EditCaption[i] = nullptr;
        CombDataSize[i] = nullptr;
        EditSize[i] = nullptr;
        EditScale[i] = nullptr;
        ChbNull[i] = nullptr;
        ChbKey[i] = nullptr;
    }
    updateScrollRange();
}

void TMakeSubForm::updateScrollRange()
{
    // The scrolled area reaches just past the last row that exists.
    int bottom = 0;
    // With 17 rows placed as FormStatussSet places them, the last field edit spans 492 to 515, so
    // the area becomes 759 by 528. With no rows it becomes 0 by 0.
    for (int i = 0; i < kMaxRows; ++i)
        if (EditField[i])
            bottom = std::max(bottom, EditField[i]->geometry().bottom() + 1 + kRowTop);
    m_rowArea->resize(bottom > 0 ? kRowAreaWidth : 0, bottom);
}

void TMakeSubForm::FormStatussSet()
{
    const std::vector<tables::FieldDefinition> layout = tables::DefaultDefinition();
    // Every row after the seventeenth would reuse the last preset, the TEXT row.
    const int rows = std::min(RowCount, kMaxRows);
    for (int i = 0; i < rows; ++i) {
        // The view is scrolled to the top before the rows are rebuilt at fixed positions from y
        // 12.
        ScrollBoxMake->verticalScrollBar()->setValue(0);
        // A row already built is replaced, never left behind the new one.
        delete EditField[i];
        delete EditCaption[i];
        delete CombDataSize[i];
        delete EditSize[i];
        delete EditScale[i];
        delete ChbNull[i];
        delete ChbKey[i];

        auto *field = new QLineEdit(m_rowArea);
        auto *caption = new QLineEdit(m_rowArea);
        auto *type = new platform::ComboBox(m_rowArea);
        type->SetPickList(false);
        auto *size = new QLineEdit(m_rowArea);
        auto *scale = new QLineEdit(m_rowArea);
        auto *null = new QCheckBox(m_rowArea);
        auto *key = new QCheckBox(m_rowArea);
        EditField[i] = field;
        EditCaption[i] = caption;
        CombDataSize[i] = type;
        EditSize[i] = size;
        EditScale[i] = scale;
        ChbNull[i] = null;
        ChbKey[i] = key;
        // The new cells start empty. Only the field name stays editable; the other cells are
        // filled from the preset and locked, because the layout is fixed.
        field->clear();
        caption->clear();
        type->setEditText(QString());
        size->clear();
        scale->clear();
        size->setEnabled(false);
        scale->setEnabled(false);

        const int top = kRowPitch * i + kRowTop;
        const int boxTop = top + kBoxDrop;
        // The preset is copied, so it stays valid for the rest of the iteration.
        const tables::FieldDefinition preset = i < int(layout.size()) ? layout[i] : layout.back();

        field->setObjectName(QStringLiteral("EditField") + QString::number(i));
        platform::Place(field, kFieldCell.left, top, kFieldCell.width, kCellHeight);
        field->setEnabled(true);

        platform::Place(caption, kCaptionCell.left, top, kCaptionCell.width, kCellHeight);
        caption->setEnabled(false);

        platform::Place(type, kTypeCell.left, top, kTypeCell.width, kCellHeight);
        type->setPlaceholderText(kTypeHint);
        type->setToolTip(kTypeHint);
        FieldTitleCombMake(type);
        // For example, "BLOB SUB_TYPE 1" selects index 1 of kTypeList.
        type->setCurrentIndex(type->findText(preset.dataType));
        type->setEditText(preset.dataType);
        type->setEnabled(false);

        platform::Place(size, kSizeCell.left, top, kSizeCell.width, kCellHeight);
        size->setFont(pointFont(this, 12));
        size->setText(preset.precision);
        size->setEnabled(false);

        platform::Place(scale, kScaleCell.left, top, kScaleCell.width, kCellHeight);
        scale->setFont(pointFont(this, 12));
        scale->setEnabled(false);

        platform::Place(null, kNullCell.left, boxTop, kNullCell.width, kBoxHeight);
        // Every column starts allowing null and none is a key. These boxes are never read when the
        // statement is built.
        null->setChecked(true);
        null->setEnabled(false);

        platform::Place(key, kKeyCell.left, boxTop, kKeyCell.width, kBoxHeight);
        key->setChecked(false);
        key->setEnabled(false);

        // Widgets created under an area that is already visible stay hidden until show() is
        // called. The tag records the row index.
        for (QWidget *cell : std::initializer_list<QWidget *>{field, caption, type, size, scale, null, key}) {
            platform::SetTag(cell, i);
            cell->show();
        }
    }
    updateScrollRange();
}

// This must follow FormStatussSet, which leaves the names empty. A row not yet built is skipped.
void TMakeSubForm::FormFieldNameSet()
{
    const std::vector<tables::FieldDefinition> layout = tables::DefaultDefinition();
    for (int i = 0; i < int(layout.size()) && i < kMaxRows; ++i)
        if (EditField[i])
            EditField[i]->setText(layout[i].fieldName);
}

// Items are appended without clearing, so this is called once for each newly created combo.
void TMakeSubForm::FieldTitleCombMake(QComboBox *combo) { combo->addItems(kTypeList); }

void TMakeSubForm::ChaCodeSetCombMake(QComboBox *combo)
{
    // The list is cleared first, so repeated database selections do not duplicate the entries.
    combo->clear();
    combo->addItems(kCharacterSets);
    combo->setCurrentIndex(-1); // nothing chosen: the hint shows
}

void TMakeSubForm::CombClearCreateMake()
{
    // This empties the database list too; btnCloseClearCreateMake refills it right after calling
    // this.
    CombDBMake->setEnabled(true);
    CombDBMake->clear();
    CombDBMake->setPlaceholderText(kDbHint);
    CombDBMake->setToolTip(kDbHint);
    CombChaCodeMake->setEnabled(true);
    CombChaCodeMake->clear();
    CombChaCodeMake->setPlaceholderText(kChaCodeHint);
    CombChaCodeMake->setToolTip(kChaCodeHint);
    SelectedDBName.clear();
}

// There is one entry per row. A row not built gives an empty name, which CheckFieldNames reports
// as kFieldNameEmpty.
QStringList TMakeSubForm::FieldNames() const
{
    QStringList names;
    for (int i = 0; i < RowCount && i < kMaxRows; ++i)
        names << (EditField[i] ? EditField[i]->text() : QString());
    return names;
}

// ------------------------------------------------------------------ handlers

void TMakeSubForm::CombDBMakeCloseUp()
{
    if (CombDBMake->currentIndex() < 0)
        return;
    // Any new database choice first discards the whole definition. Only in mode 1 is it rebuilt
    // for the chosen database.
    RowCount = tables::kLedgerColumns;
    ComponentCreateMake();
    ComponentNameCreateMake();
    btnTableMake->setEnabled(false);
    btnNewTableMake->setEnabled(false);
    hideTableList();
    btnTableListMake->setEnabled(false);
    MemoryDeleteMake();
    // The name is read after ComponentNameCreateMake has cleared it, so the name shown in the list
    // is the one kept.
    SelectedDBName = CombDBMake->currentText();
    if (CallerMode == 1)
        CombDBMakeCloseUpCommon();
}

void TMakeSubForm::CombDBMakeCloseUpCommon()
{
    // This fills the table list for SelectedDBName, then builds the rows with their default names.
    // InPortModeSet calls it without going through the list.
    AddMainForm->MainMenuMakeSQLTableSearchSet(ListBoxTableMake, SelectedDBName);
    ChaCodeSetCombMake(CombChaCodeMake);
    FormStatussSet();
    FormFieldNameSet();
    btnTableListMake->setEnabled(true);
    btnNewTableMake->setEnabled(true);
    EditTNMake->setEnabled(true);
    // setChecked(false) on a box that is already clear emits no toggled signal, so the locks set
    // earlier stay as they are.
    ChbTableSetMake->setChecked(false);
    ChbTableSetMake->setEnabled(true);
}

void TMakeSubForm::ChbTableSetMakeClick()
{
    // Ticking locks the database, name and rows and enables creation. Clearing the tick reverses
    // this.
    const bool confirmed = ChbTableSetMake->isChecked();
    btnTableMake->setEnabled(confirmed);
    CombDBMake->setEnabled(!confirmed);
    EditTNMake->setEnabled(!confirmed);
    ScrollBoxMake->setEnabled(!confirmed);
    // Closing the data set empties the grid of a table created earlier.
    if (confirmed)
        ClientDataSetMake->Close();
}

void TMakeSubForm::btnTableMakeClick() { btnTableMakeCreateSet(); }

void TMakeSubForm::btnNewTableMakeClick()
{
    // The button does nothing until a database has been picked in the list or by InPortModeSet.
    if (SelectedDBName.isEmpty())
        return;
    // The helper writes the user's choice into MakeAnswer through the pointer passed to it.
    AddMainForm->MessYesNoButtonSet(QStringLiteral("新規にテーブルを作成します。\n"
                                                   "＜ 詳細 ＞\n"
                                                   "1.テーブル編集中の場合、全ての編集内容は破棄されます。\n"
                                                   "2.破棄された内容は元に戻りません。\n"
                                                   "本当によろしいですか？"),
                                    QStringLiteral("注意事項"), 190, 400, 115, &MakeAnswer);
    if (MakeAnswer != platform::mrYes)
        return;
    // ComponentCreateMake disables the name and the tick, so both are enabled again after the rows
    // are rebuilt. RowCount is left as it is.
    ComponentCreateMake();
    MemoryDeleteMake();
    FormStatussSet();
    FormFieldNameSet();
    hideTableList();
    EditTNMake->setEnabled(true);
    ChbTableSetMake->setChecked(false);
    ChbTableSetMake->setEnabled(true);
}

void TMakeSubForm::btnTableListMakeClick()
{
    if (SelectedDBName.isEmpty())
        return;
    // Tag 1 means the list is currently shown.
    if (platform::Tag(btnTableListMake) == 1) {
        hideTableList();
        return;
    }
    btnTableListMake->setText(kListClose);
    PanelTableListMake->show();
    platform::SetTag(btnTableListMake, 1);
}

void TMakeSubForm::btnCloseMakeClick()
{
    // Only mode 1 leaves through this button; InPortModeSet disables it.
    if (CallerMode != 1)
        return;
    // While the tick is set the user is asked first, and a "no" keeps the screen open with its
    // inputs unchanged.
    if (ChbTableSetMake->isChecked()) {
        AddMainForm->MessYesNoButtonSet(QStringLiteral("テーブルを作成中です。\n"
                                                       "作成を中止して画面を閉じますか？\n"),
                                        QStringLiteral("注意事項"), 130, 300, 60, &MakeAnswer);
        if (MakeAnswer != platform::mrYes)
            return;
    }
    btnCloseClearCreateMake();
}

void TMakeSubForm::btnCloseClearCreateMake()
{
    // The menu is shown again only when the screen was opened on its own.
    if (CallerMode == 1)
        AddMainForm->show();
    RowCount = tables::kLedgerColumns;
    ComponentCreateMake();
    ComponentNameCreateMake();
    btnTableMake->setEnabled(false);
    btnNewTableMake->setEnabled(false);
    hideTableList();
    btnTableListMake->setEnabled(false);
    EditTNMake->clear();
    EditTNMake->setEnabled(false);
    MemoryDeleteMake();
    // The lists are cleared before the database list is refilled, so no entry from the previous
    // session stays.
    CombClearCreateMake();
    AddMainForm->MainMenuSQLDataSearchSet(CombDBMake);
    CombDBMake->setCurrentIndex(-1);
    // Mode 0 makes the close button and the list close-up do nothing more until a mode is set
    // again.
    CallerMode = 0;
    InPortTableList = nullptr;
    // The close button is enabled again because InPortModeSet had disabled it.
    btnCloseMake->setEnabled(true);
    hide();
}

// ------------------------------------------------------------------ import-driven mode

void TMakeSubForm::InPortModeSet(const QString &databaseName, const QString &tableNameText,
                                 QListWidget *importTableList)
{
    show();
    // The mode must be 2 before any check runs, so that btnTableMakeCreateSet takes the import
    // path.
    CallerMode = 2;
    // The database comes from the caller rather than the list, whose selection is cleared while
    // the placeholder shows the name.
    SelectedDBName = databaseName;
    // The text is shown only. In mode 2 the statement uses NewTableName, which
    // InPortNewTableNameChecked stores.
    EditTNMake->setText(tableNameText);
    InPortTableList = importTableList;
    AddMainForm->MainMenuSQLDataSearchSet(CombDBMake);
    CombDBMake->setCurrentIndex(-1);
    CombDBMakeCloseUpCommon();
    // The tick emits toggled and locks the inputs through ChbTableSetMakeClick, which also enables
    // the create button. The loop below then disables that button along with every other one on
    // the screen.
    ChbTableSetMake->setChecked(true);
    ChbTableSetMake->setEnabled(false);
    CombDBMake->setEnabled(false);
    CombDBMake->setPlaceholderText(databaseName);
    CombDBMake->setToolTip(databaseName);
    for (QWidget *w : std::initializer_list<QWidget *>{EditTNMake, CombChaCodeMake, btnTableListMake, btnNewTableMake,
                                                        btnTableMake, btnCloseMake})
        w->setEnabled(false);
}

// ------------------------------------------------------------------ creation

void TMakeSubForm::InPortNewTableNameChecked(QLineEdit *nameBox, QListWidget *tableList)
{
    // The name is stored for btnTableMakeCreateSet, and the list's texts are copied so they can be
    // compared exactly.
    NewTableName = nameBox->text();
    QStringList listed;
    for (int i = 0; i < tableList->count(); ++i)
        listed << tableList->item(i)->text();
    // The check starts from the current Check values and writes back only the code, so rows found
    // by an earlier field check are kept.
    tables::CheckResult result{CheckCode, CheckRow, CheckRow2};
    const bool used = tables::CheckTableName(result, SelectedDBName, NewTableName, listed);
    // A name that is already used clears the tick, which unlocks the screen for a new name through
    // the toggled handler.
    if (used)
        ChbTableSetMake->setChecked(false);
    CheckCode = result.code;
}

void TMakeSubForm::InPortNewFieldNameChecked()
{
    // A failing field check overwrites any table-name code. For example, a name already in use
    // plus an empty row 3 ends as kFieldNameEmpty with row 3.
    tables::CheckResult result{CheckCode, CheckRow, CheckRow2};
    tables::CheckFieldNames(result, FieldNames());
    CheckCode = result.code;
    CheckRow = result.row;
    CheckRow2 = result.row2;
}

void TMakeSubForm::btnTableMakeCreateSet()
{
    MessText.clear();
    MessTitle.clear();
    hideTableList();
    // Nothing is checked or created until the confirmation is ticked.
    if (!ChbTableSetMake->isChecked()) {
        MessText = QStringLiteral("テーブル作成を確定していません。\n"
                                  "＜ 詳細 ＞\n"
                                  "1.チェックボックス「テーブル作成を確定する」\n"
                                  "\u3000にチェックを入れてください。");
        MessTitle = QStringLiteral("確認事項");
        AddMainForm->MessOKButtonSet(MessText, MessTitle, 200, 380, 130, 150, platform::MsgDlgType::Information);
        return;
    }
    // The checks only write on failure, so they need these zeros to report a pass.
    CheckCode = 0;
    CheckRow = 0;
    CheckRow2 = 0;
    if (CallerMode == 1) {
        InPortNewTableNameChecked(EditTNMake, ListBoxTableMake);
    } else {
        // The import compared the name with its own list; whatever name its
        // check left here, only capital letters ever reach the statement.
        tables::CheckResult result{CheckCode, CheckRow, CheckRow2};
        // The empty list here means this call can never yield kTableNameUsed. It still flags a
        // missing name or one that is not all capitals.
        tables::CheckTableName(result, SelectedDBName, NewTableName, {});
        CheckCode = result.code;
    }
    InPortNewFieldNameChecked();
    // Any failure shows its message, and clearing the tick unlocks the inputs so the names can be
    // corrected.
    if (CheckCode != 0) {
        const tables::CheckMessage message =
            tables::MessageForCheck({CheckCode, CheckRow, CheckRow2}, FieldNames());
        MessText = message.text;
        MessTitle = message.title;
        AddMainForm->MessOKButtonSet(MessText, MessTitle, message.height, message.width, message.okTop,
                                     message.okLeft, static_cast<platform::MsgDlgType>(message.type));
        ChbTableSetMake->setChecked(false);
        return;
    }

    // This reads every cell of the RowCount rows that FormStatussSet built; all the types and
    // sizes come from its presets.
    std::vector<tables::FieldDefinition> rows;
    for (int i = 0; i < RowCount && i < kMaxRows; ++i)
        rows.push_back({EditField[i]->text(), EditCaption[i]->text(), CombDataSize[i]->currentText(),
                        EditSize[i]->text()});
    const QString statement = tables::CreateTableStatement(NewTableName, rows);
    // Captions filled in by the statement builder are shown back in their cells. An empty caption
    // on row 0, for example, becomes "FIELDA".
    for (int i = 0; i < int(rows.size()); ++i)
        EditCaption[i]->setText(rows[i].caption);
    // A refusal of the database ends the operation here with the screen
    // still confirmed; the user clears the tick to correct the names.
    AddMainForm->MainMenuMakeFormTableMakeSet(ClientDataSetMake, statement, NewTableName);

    // On the import path the import's own list is refreshed, the empty-table file is saved, and
    // the screen is fully reset and hidden.
    if (CallerMode == 2) {
        if (InPortTableList)
            AddMainForm->MainMenuMakeSQLTableSearchSet(InPortTableList, SelectedDBName);
        AddMainForm->TableEmptyFileSaveMain(DBGridMake, NewTableName, tables::kLedgerColumns, SelectedDBName);
        AddMainForm->MessOKButtonSet(QStringLiteral("インポート用新規テーブルを作成しました。\n") + kCreatedDetail,
                                     QStringLiteral("確認事項"), 200, 380, 130, 150, platform::MsgDlgType::Information);
        btnCloseClearCreateMake();
        return;
    }
    // Mode 0 stops once the table has been created, with no record and no refresh.
    if (CallerMode != 1)
        return;
    // Clearing the tick unlocks the inputs through the toggled handler before the first record is
    // written.
    ChbTableSetMake->setChecked(false);
    EditTNMake->clear();
    NewTableRecordCelDataSet(NewTableName);
    AddMainForm->MainMenuMakeSQLTableSearchSet(ListBoxTableMake, SelectedDBName);
    AddMainForm->TableEmptyFileSaveMain(DBGridMake, NewTableName, tables::kLedgerColumns, SelectedDBName);
    // The first record and first column are selected only after the helpers have refreshed the
    // grid.
    if (ClientDataSetMake->Active())
        ClientDataSetMake->SetRecNo(1);
    DBGridMake->SetSelectedIndex(0);
    DBGridMake->setFocus();
    AddMainForm->MessOKButtonSet(QStringLiteral("テーブルを作成しました。\n") + kCreatedDetail,
                                 QStringLiteral("確認事項"), 200, 380, 130, 150, platform::MsgDlgType::Information);
}

// This appends one record to the new table and puts "(空白)" into its text columns through the
// hidden edit. The main menu's helper then saves it.
void TMakeSubForm::NewTableRecordCelDataSet(const QString &tableName)
{
    DBGridMake->SetReadOnly(false);
    // Read-only again however this ends.
    const auto readOnly = qScopeGuard([this] { DBGridMake->SetReadOnly(true); });
    AddMainForm->MainMenuSQLTableSet(ClientDataSetMake, QStringLiteral("SELECT * FROM ") + tableName);
    // The set is closed first, so Open below starts from a closed data set after the new statement
    // is set.
    if (ClientDataSetMake->Active())
        ClientDataSetMake->Close();
    ClientDataSetMake->Open();
    ClientDataSetMake->Append();
    // The last two fields, the picture and the free text, are skipped. With 17 fields, c runs from
    // 0 to 14, covering the fifteen items.
    for (int c = 0; c <= ClientDataSetMake->FieldCount() - 3; ++c) {
        DBGridMake->SetSelectedIndex(c);
        DBGridMake->setFocus();
        DBEditMake->setDataSource(DataSourceMake);
        // The edit is bound to one field at a time, taking the field name from the grid column
        // selected just above.
        DBEditMake->setDataField(DBGridMake->Column(c).fieldName);
        DBEditMake->setFocus();
        ClientDataSetMake->Edit();
        DBEditMake->SetText(QString());
        DBEditMake->SetText(QStringLiteral("(空白)"));
    }
    // The saving helper receives the appended record together with the table name.
    AddMainForm->MainMenuRecordFormImTableSaveEditSet(ClientDataSetMake, tableName);
}
