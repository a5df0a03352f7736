/*
 * Runs the search screen. Choosing a database fills the table list, and choosing a table loads the
 * whole table read-only into ClientDataSetSea, which reads through the main form's SQL dataset,
 * and captions the grid. The record buttons move the current record, and a header click reloads
 * the table sorted by that column. Ticking ChbTermTwoSea opens the conditions screen and locks the
 * database and table choices. The detail button opens or closes the two viewers bound to the grid.
 * The conditions screen reads SeaDataBaseName, SeaTableName and SeaSQLText and enables or disables
 * the controls here, and closing the screen resets them all and refills the database list.
 */
#include "search/SeaSubForm.h"

#include "platform/data/DataChain.h"
#include "platform/text/AnsiCodec.h"
#include "platform/ui/Application.h"
#include "search/DetailExpSubForm.h"
#include "search/ImageTextSubForm.h"
#include "search/PrintSubForm.h"
#include "search/SeaParamSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QHeaderView>
#include <QVBoxLayout>

using platform::MakeButton;
using platform::MakeLabel;
using platform::MakePanel;
using platform::MakePickList;
using platform::On;

namespace {

const QString kNoTableText = QStringLiteral("ここには、現在表示しているテーブル名が表示されます");
const QString kDetailOpen = QStringLiteral("詳細表示");
const QString kDetailClose = QStringLiteral("詳細閉じる");
const QString kDbHint = QStringLiteral("データベース名を選択");
const QString kTableHint = QStringLiteral("テーブル名を選択");

// The platform's check box, on the design's fixed 300 x 22 rather than
// sized to its caption.
QCheckBox *makeCheck(QWidget *parent, const QString &name, const QString &caption, int left, int top)
{
    // The platform sizes the box first, and Place then sets it to the fixed size.
    QCheckBox *c = platform::MakeCheck(parent, name, caption, left, top);
    platform::Place(c, left, top, 300, 22);
    return c;
}

} // namespace

// The client area is 784 x 562; the minimum outer size below keeps the window from shrinking past
// 800 x 600.
TSeaSubForm::TSeaSubForm(QWidget *parent) : platform::Form(parent)
{
    setObjectName(QStringLiteral("SeaSubForm"));
    SetCaption(QStringLiteral("ホタル録　検索画面"));
    setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    SetClientSize(784, 562);
    // Told to the window manager, which keeps a dragged border from going
    // further; the resize handler alone comes too late for that.
    SetMinimumOuterSize(800, 600);

    PanelDBTNameSea = MakePanel(this, QStringLiteral("PanelDBTNameSea"));
    PanelDBTNameSea->setFixedHeight(73);
    LabelDBSea = MakeLabel(PanelDBTNameSea, QStringLiteral("LabelDBSea"), QStringLiteral("データベース選択"), 16, 12);
    CombDBSea = MakePickList(PanelDBTNameSea, QStringLiteral("CombDBSea"), 150, 8, 230, kDbHint);
    LabelTNSea = MakeLabel(PanelDBTNameSea, QStringLiteral("LabelTNSea"), QStringLiteral("テーブル名選択"), 400, 12);
    CombTNSea = MakePickList(PanelDBTNameSea, QStringLiteral("CombTNSea"), 520, 8, 250, kTableHint);
    LabelDBTNSea = MakeLabel(PanelDBTNameSea, QStringLiteral("LabelDBTNSea"), kNoTableText, 16, 44);

    PanelChbSea = MakePanel(this, QStringLiteral("PanelChbSea"));
    PanelChbSea->setFixedHeight(53);
    LabelCaptionSea = MakeLabel(PanelChbSea, QStringLiteral("LabelCaptionSea"), QStringLiteral("絞込み検索設定"), 16, 6);
    QFont bold = LabelCaptionSea->font();
    bold.setBold(true);
    LabelCaptionSea->setFont(bold);
    LabelCaptionSea->adjustSize();
    ChbTermOneSea = makeCheck(PanelChbSea, QStringLiteral("ChbTermOneSea"), QStringLiteral("検索範囲をデータベース全体とする"), 150, 4);
    ChbTermTwoSea = makeCheck(PanelChbSea, QStringLiteral("ChbTermTwoSea"), QStringLiteral("現在選択しているテーブル内で検索"), 460, 4);
    ChbTermThiSea = makeCheck(PanelChbSea, QStringLiteral("ChbTermThiSea"), QStringLiteral("SQL文を入力して検索する"), 150, 27);
    ChbResConSea = makeCheck(PanelChbSea, QStringLiteral("ChbResConSea"), QStringLiteral("検索結果内容を編集したい"), 460, 27);

    PanelTableSea = MakePanel(this, QStringLiteral("PanelTableSea"));
    DBGridSea = new platform::DBGrid(PanelTableSea);
    DBGridSea->setObjectName(QStringLiteral("DBGridSea"));
    // Only the grid's header gets Tahoma; the cells keep the form's font.
    DBGridSea->horizontalHeader()->setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16));
    auto *tableLayout = new QVBoxLayout(PanelTableSea);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->addWidget(DBGridSea);

    // Lefts as btnFormResize / btnFormResize9nd place them at the design width.
    PanelAFLNSea = MakePanel(this, QStringLiteral("PanelAFLNSea"));
    PanelAFLNSea->setFixedHeight(96);
    // The four record buttons come back as one tuple, all made with the "Sea" name part and placed
    // from left 127, top 8.
    std::tie(btnFirstSea, btnAlongSea, btnNextSea, btnLastSea) =
        platform::MakeRowButtons(PanelAFLNSea, QStringLiteral("Sea"), 127, 8);
    btnDetailSea = MakeButton(PanelAFLNSea, QStringLiteral("btnDetailSea"), kDetailOpen, 470, 52);
    btnCloseSea = MakeButton(PanelAFLNSea, QStringLiteral("btnCloseSea"), QStringLiteral("画面を閉じる"), 654, 52);
    btnPrintSea = MakeButton(PanelAFLNSea, QStringLiteral("btnPrintSea"), QStringLiteral("印刷"), 127, 52, 110, 35, true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelDBTNameSea);
    layout->addWidget(PanelChbSea);
    layout->addWidget(PanelTableSea, 1);
    layout->addWidget(PanelAFLNSea);

    // The provider, client dataset and data source come back as one chain. The grid shows the
    // client dataset through the source, and it stays read-only here and after every reset.
    std::tie(DataSetProviderSea, ClientDataSetSea, DataSourceSea) =
        platform::MakeDataChain(this, QStringLiteral("Sea"));
    DBGridSea->setDataSource(DataSourceSea);
    DBGridSea->SetReadOnly(true);

    On(CombDBSea, &platform::ComboBox::closeUp, this, &TSeaSubForm::CombDBSeaCloseUp);
    On(CombTNSea, &platform::ComboBox::closeUp, this, &TSeaSubForm::CombTNSeaCloseUp);
    // toggled, not clicked: a tick set by the program runs the handler too.
    On(ChbTermTwoSea, &QCheckBox::toggled, this, &TSeaSubForm::ChbTermTwoSeaClick);
    On(btnFirstSea, &QPushButton::clicked, this, &TSeaSubForm::btnFirstSeaClick);
    On(btnAlongSea, &QPushButton::clicked, this, &TSeaSubForm::btnAlongSeaClick);
    On(btnNextSea, &QPushButton::clicked, this, &TSeaSubForm::btnNextSeaClick);
    On(btnLastSea, &QPushButton::clicked, this, &TSeaSubForm::btnLastSeaClick);
    On(btnDetailSea, &QPushButton::clicked, this, &TSeaSubForm::btnDetailSeaClick);
    On(btnCloseSea, &QPushButton::clicked, this, &TSeaSubForm::btnCloseSeaClick);
    On(btnPrintSea, &QPushButton::clicked, this, &TSeaSubForm::btnPrintSeaClick);
    On(DBGridSea, &platform::DBGrid::dblClick, this, &TSeaSubForm::DBGridSeaDblClick);
    // The column index reaches DBGridSeaTitleClick through a lambda, and the handler runs inside
    // platform::Guarded.
    connect(DBGridSea, &platform::DBGrid::titleClick, this,
            [this](int column) { platform::Guarded([&] { DBGridSeaTitleClick(column); }); });

    CenterOnDesktop();
}

// The screen's state with no table loaded: the record, detail and print buttons are disabled, and
// the detail button is back to its open caption with tag 0.
void TSeaSubForm::btnCreateSea()
{
    for (QPushButton *b : {btnFirstSea, btnAlongSea, btnNextSea, btnLastSea, btnDetailSea})
        b->setEnabled(false);
    btnPrintSea->setEnabled(false);
    btnDetailSea->setText(kDetailOpen);
    platform::SetTag(btnDetailSea, 0);
}

// Unticking ChbTermTwoSea while it is ticked emits toggled, so ChbTermTwoSeaClick runs and hides
// the conditions screen.
void TSeaSubForm::uncheckAllTerms()
{
    for (QCheckBox *c : {ChbTermOneSea, ChbTermTwoSea, ChbTermThiSea, ChbResConSea}) {
        c->setEnabled(false);
        c->setChecked(false);
    }
}

void TSeaSubForm::hideViewers()
{
    // Either viewer pointer may be null, and a null one is skipped.
    for (platform::Form *f : {static_cast<platform::Form *>(ImageTextSubForm),
                              static_cast<platform::Form *>(DetailExpSubForm)}) {
        if (!f)
            continue;
        AddMainForm->AllWinCreateSet(f);
        f->hide();
    }
}

void TSeaSubForm::FormCreate()
{
    // From here on, every Open of ClientDataSetSea reads whatever statement is set on
    // SQLDataSetMainMenu at that time.
    DataSetProviderSea->setDataSet(AddMainForm->SQLDataSetMainMenu);
    DBGridSea->SetReadOnly(true);
    platform::SetTag(ChbTermTwoSea, 0);
    uncheckAllTerms();
    btnCreateSea();
    AddMainForm->MainMenuSQLDataSearchSet(CombDBSea);
    CombDBSea->setCurrentIndex(-1);
}

// Every close request gets CloseAction::None; btnCloseSeaClick hides the screen through
// btnCloseClearCreateSea instead.
void TSeaSubForm::FormClose(platform::CloseAction &action)
{
    action = platform::CloseAction::None;
}

void TSeaSubForm::FormResize()
{
    // A resize can arrive before AddMainForm exists, and then nothing is moved.
    if (!AddMainForm)
        return;
    AddMainForm->hwFormResize(this);
    AddMainForm->btnFormResize(this, btnFirstSea, btnAlongSea, btnNextSea, btnLastSea);
    AddMainForm->btnFormResize9nd(this, btnDetailSea, btnCloseSea);
    // The print button keeps its own top and only follows the first record button's left, after
    // btnFormResize has moved that button.
    btnPrintSea->move(btnFirstSea->x(), btnPrintSea->y()); // the lower row's left end
}

void TSeaSubForm::CombDBSeaCloseUp()
{
    // A close-up with nothing chosen keeps the current database, table and grid.
    if (CombDBSea->currentIndex() < 0)
        return;
    // Everything tied to the previous table is dropped before the table list is refilled for the
    // newly chosen database, and the table choice is left empty.
    uncheckAllTerms();
    btnCreateSea();
    hideViewers();
    LabelDBTNSea->setText(kNoTableText);
    LabelDBTNSea->adjustSize();
    DBGridSea->SetReadOnly(true);
    DBGridSea->ClearColumns();
    ClientDataSetSea->Close();
    SeaTableName.clear();
    SeaDataBaseName = CombDBSea->currentText();
    AddMainForm->MainMenuSQLTableSearchSet(CombTNSea, SeaDataBaseName);
    CombTNSea->setCurrentIndex(-1);
}

void TSeaSubForm::CombTNSeaCloseUp()
{
    // A close-up with nothing chosen clears SeaTableName and then changes nothing else.
    SeaTableName = CombTNSea->currentIndex() < 0 ? QString() : CombTNSea->currentText();
    if (SeaTableName.isEmpty())
        return;
    hideViewers();
    btnDetailSea->setText(kDetailOpen);
    platform::SetTag(btnDetailSea, 0);
    // Stored so that runSearch can restore the whole, unsorted table after a failed condition
    // search.
    SeaSQLText = QStringLiteral("SELECT * FROM ") + SeaTableName;
    AddMainForm->MainMenuSQLTableSet(ClientDataSetSea, SeaSQLText);
    AddMainForm->ToFieldAfterCaptionMain(DBGridSea, SeaTableName, SeaDataBaseName);
    // The tick is enabled before it is unticked; unticking runs ChbTermTwoSeaClick only if it was
    // ticked.
    ChbTermTwoSea->setEnabled(true);
    ChbTermTwoSea->setChecked(false);
    for (QPushButton *b : {btnFirstSea, btnAlongSea, btnNextSea, btnLastSea, btnDetailSea})
        b->setEnabled(true);
    btnPrintSea->setEnabled(true);
    LabelDBTNSea->setText(QStringLiteral("選択したデータベース名： ") + SeaDataBaseName
                          + QStringLiteral("　　選択したテーブル名： ") + SeaTableName);
    LabelDBTNSea->adjustSize();
}

void TSeaSubForm::ChbTermTwoSeaClick()
{
    // While ticked, the database and table can't be changed, so the conditions screen's rows stay
    // matched to the loaded table. In both directions the rows are rebuilt, so any values typed in
    // are discarded.
    if (ChbTermTwoSea->isChecked()) {
        platform::SetTag(ChbTermTwoSea, 1);
        CombDBSea->setEnabled(false);
        CombTNSea->setEnabled(false);
        SeaParamSubForm->show();
        SeaParamSubForm->AllComponentCreate();
        AddMainForm->AllWinCreateSet(SeaParamSubForm);
    } else {
        platform::SetTag(ChbTermTwoSea, 0);
        CombDBSea->setEnabled(true);
        CombTNSea->setEnabled(true);
        SeaParamSubForm->AllComponentCreate();
        SeaParamSubForm->hide();
    }
}

// Each record button moves the dataset's current record, and the grid follows it through
// DataSourceSea.
void TSeaSubForm::btnFirstSeaClick() { ClientDataSetSea->First(); }
void TSeaSubForm::btnAlongSeaClick() { ClientDataSetSea->Prior(); }
void TSeaSubForm::btnNextSeaClick() { ClientDataSetSea->Next(); }
void TSeaSubForm::btnLastSeaClick() { ClientDataSetSea->Last(); }

void TSeaSubForm::DBGridSeaTitleClick(int column)
{
    if (SeaTableName.isEmpty())
        return;
    // The field name is converted to the ANSI codec and back, and the result has to be found by
    // FindField before any sort happens.
    const QString name = platform::fromAnsi(platform::toAnsi(DBGridSea->Column(column).fieldName));
    // Only a field of the open dataset may follow ORDER BY.
    const auto field = ClientDataSetSea->FindField(name);
    if (!field)
        return;
    // The sorted statement isn't kept in SeaSQLText, so restoring after a failed condition search
    // brings back the unsorted order.
    const QString sql = QStringLiteral("SELECT * FROM ") + SeaTableName + QStringLiteral(" ORDER BY ")
        + platform::Connection::quoteIfNeeded(ClientDataSetSea->FieldDefs()[*field].name);
    AddMainForm->MainMenuSQLTableSet(ClientDataSetSea, sql);
}

void TSeaSubForm::btnDetailSeaClick()
{
    if (SeaDataBaseName.isEmpty() || SeaTableName.isEmpty())
        return;
    // Tag 1 means the viewers are open: this click closes them, sets the tag to 0 and re-enables
    // the table-search tick.
    if (platform::Tag(btnDetailSea) == 1) {
        btnDetailSea->setText(kDetailOpen);
        ImageTextSubForm->hide();
        DetailExpSubForm->hide();
        platform::SetTag(btnDetailSea, 0);
        ChbTermTwoSea->setEnabled(true);
        ChbTermTwoSea->setChecked(false);
        return;
    }
    // The viewers won't open while the conditions screen is open, and the user is told why.
    if (ChbTermTwoSea->isChecked()) {
        AddMainForm->MessOKButtonSet(QStringLiteral("「テーブル内検索」が選択されています。\n"
                                                    "テーブル検索内容が失われる恐れがある為、\n"
                                                    "詳細画面を表示出来ません。"),
                                     QStringLiteral("注意事項"), 160, 320, 85, 120, platform::MsgDlgType::Warning);
        return;
    }
    btnDetailSea->setText(kDetailClose);
    platform::SetTag(btnDetailSea, 1);
    ImageTextSubForm->show();
    DetailExpSubForm->show();
    // While the viewers are open, the table-search tick is disabled and unticked, so the two
    // screens are never open together.
    ChbTermTwoSea->setEnabled(false);
    ChbTermTwoSea->setChecked(false);

    AddMainForm->bindLedgerViewer(DBGridSea, DataSourceSea, DetailExpSubForm->Viewer(ImageTextSubForm));
    AddMainForm->AllWinCreateSet(ImageTextSubForm);
    AddMainForm->AllWinCreateSet(DetailExpSubForm);
}

void TSeaSubForm::DBGridSeaDblClick()
{
    if (SeaTableName.isEmpty())
        return;
    // The record number is saved before the viewers are toggled and set back afterwards, but only
    // when the dataset is active and the number is positive. A double click closes the viewers
    // when they are open.
    const int recNo = ClientDataSetSea->RecNo();
    btnDetailSeaClick();
    if (ClientDataSetSea->Active() && recNo > 0)
        ClientDataSetSea->SetRecNo(recNo);
}

void TSeaSubForm::btnCloseSeaClick()
{
    // The user is asked to confirm only when the conditions screen is open; any answer other than
    // Yes keeps the screen open.
    if (ChbTermTwoSea->isChecked()) {
        AddMainForm->MessYesNoButtonSet(QStringLiteral("検索途中で画面を閉じようとしています。\n"
                                                       "検索を中止して画面を閉じますか？"),
                                        QStringLiteral("注意事項"), 130, 320, 60, &SeaAnswer);
        if (SeaAnswer != platform::mrYes)
            return;
    }
    btnCloseClearCreateSea();
}

void TSeaSubForm::btnPrintSeaClick()
{
    if (SeaDataBaseName.isEmpty() || SeaTableName.isEmpty())
        return;
    // Prints the dataset as it currently stands, so a search result or sort is printed as shown.
    TPrintSubForm::Of(this)->OpenPrint(ClientDataSetSea, SeaDataBaseName, SeaTableName);
}

// Empties both lists and the stored names; the caller refills the database list afterwards.
void TSeaSubForm::CombClearCreateSea()
{
    CombDBSea->setEnabled(true);
    CombTNSea->setEnabled(true);
    CombDBSea->clear();
    CombTNSea->clear();
    CombDBSea->setPlaceholderText(kDbHint);
    CombDBSea->setToolTip(kDbHint);
    CombTNSea->setPlaceholderText(kTableHint);
    CombTNSea->setToolTip(kTableHint);
    LabelDBTNSea->setText(kNoTableText);
    LabelDBTNSea->adjustSize();
    SeaDataBaseName.clear();
    SeaTableName.clear();
}

void TSeaSubForm::btnCloseClearCreateSea()
{
    // The main form is shown first, then the screen is put back to its no-table state and hidden.
    // A reopen starts with an empty database choice and an empty grid.
    AddMainForm->show();
    uncheckAllTerms();
    btnCreateSea();
    platform::SetTag(ChbTermTwoSea, 0);
    DBGridSea->SetReadOnly(true);
    DBGridSea->ClearColumns();
    ClientDataSetSea->Close();
    CombClearCreateSea();
    AddMainForm->MainMenuSQLDataSearchSet(CombDBSea);
    CombDBSea->setCurrentIndex(-1);
    hideViewers();
    ChbTermTwoSea->setEnabled(false);
    ChbTermTwoSea->setChecked(false);
    hide();
}
