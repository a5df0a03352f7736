/*
 * Runs the table search's conditions screen: a top panel with the match kind, the AND/OR choice
 * and three buttons, over a scroll area holding one caption and edit row per field of the search
 * screen's dataset, except the last two. AllComponentCreate has to run before a search, because it
 * frees and rebuilds the rows from SeaSubForm's grid and dataset, clears them and resets both
 * choices. A search goes from btnSeaStartSeaParamClick, which fills missing choices with defaults
 * and disables both screens, to runSearch. runSearch builds fold conditions or a statement with
 * bound values and reopens SeaSubForm->ClientDataSetSea through AddMainForm's SQL dataset. Any
 * failure ends in btnSeaStartSeaParamClick's handler, which reports it and re-enables both
 * screens.
 */
#include "search/SeaParamSubForm.h"

#include "platform/ui/Application.h"
#include "search/SeaSubForm.h"
#include "search/SearchQuery.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QScopeGuard>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

using platform::MakeBoldButton;
using platform::On;

namespace {

const QString kExact = QStringLiteral("文字列を通常形式で検索");
const QString kStartsWith = QStringLiteral("特定文字列で始まる形式");
const QString kContains = QStringLiteral("特定文字列で検索する");
// Found by the dataset, whatever the width, kana or case of either text.
const QString kFolded = QStringLiteral("表記ゆれを無視して検索する");
const QString kNotice = QStringLiteral("確認事項");
const QString kCaution = QStringLiteral("注意事項");

// A thin wrapper kept so the AND/OR box is made the same way as the platform's other pick lists.
platform::ComboBox *makeCombo(QWidget *parent, const QString &name, int left, int top, int width)
{
    return platform::MakePickList(parent, name, left, top, width);
}

// The match kinds' box: a chosen kind wider than the box (the fourth, which
// the box's width was not made for) is drawn in a smaller size, whole.
class KindBox : public platform::ComboBox {
public:
    using platform::ComboBox::ComboBox;

protected:
    // Paints the frame and arrow at the widget's own font, then the label at a font shrunk one
    // pixel at a time until the text fits the edit field's width or the size reaches 9. With a
    // point-sized font, pixelSize() is -1, so the loop never shrinks it.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        // With nothing chosen (index -1), the placeholder is drawn in the placeholder colour in
        // place of the empty current text, so the box shows its hint as the other pick lists do.
        if (currentIndex() < 0 && !placeholderText().isEmpty()) {
            option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
            option.currentText = placeholderText();
        }
        const int room =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
        QFont small = font();
        while (QFontMetrics(small).horizontalAdvance(option.currentText) > room && small.pixelSize() > 9)
            small.setPixelSize(small.pixelSize() - 1);
        painter.setFont(small);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

} // namespace

// The window has no maximize button and a fixed outer size made of the design's 794 x 572 plus the
// frame, so the row area's 760-pixel width always fits inside the scroll area.
TSeaParamSubForm::TSeaParamSubForm(QWidget *parent) : platform::Form(parent)
{
    setObjectName(QStringLiteral("SeaParamSubForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    SetCaption(QStringLiteral("ホタル録　検索条件入力画面"));
    setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16));
    SetFixedOuterSize(794 + platform::kFrameWidth, 572 + platform::kFrameHeight);

    PanelDBTNameSeaParam = new QFrame(this);
    PanelDBTNameSeaParam->setObjectName(QStringLiteral("PanelDBTNameSeaParam"));
    PanelDBTNameSeaParam->setFrameShape(QFrame::StyledPanel);
    PanelDBTNameSeaParam->setFixedHeight(73);
    LabelDBTNSeaParam = new QLabel(QStringLiteral("ここには、現在検索しているテーブル名が表示されます"), PanelDBTNameSeaParam);
    LabelDBTNSeaParam->setObjectName(QStringLiteral("LabelDBTNSeaParam"));
    LabelDBTNSeaParam->move(12, 6);
    LabelDBTNSeaParam->adjustSize();
    LabelTypeSetSeaParam = new QLabel(QStringLiteral("検索形式選択"), PanelDBTNameSeaParam);
    LabelTypeSetSeaParam->setObjectName(QStringLiteral("LabelTypeSetSeaParam"));
    LabelTypeSetSeaParam->move(12, 40);
    LabelTypeSetSeaParam->adjustSize();
    // The match kind box is a KindBox, so the longest kind can still be read at 210 pixels wide.
    CombTypeSetSeaParam = new KindBox(PanelDBTNameSeaParam);
    CombTypeSetSeaParam->setObjectName(QStringLiteral("CombTypeSetSeaParam"));
    CombTypeSetSeaParam->SetPickList(true);
    platform::Place(CombTypeSetSeaParam, 110, 36, 210, 24);
    CombTermsSeaParam = makeCombo(PanelDBTNameSeaParam, QStringLiteral("CombTermsSeaParam"), 328, 36, 80);
    btnNewTypeSeaParam = MakeBoldButton(PanelDBTNameSeaParam, QStringLiteral("btnNewTypeSeaParam"), QStringLiteral("入力欄初期化"), 420, 30);
    btnSeaStartSeaParam = MakeBoldButton(PanelDBTNameSeaParam, QStringLiteral("btnSeaStartSeaParam"), QStringLiteral("検索開始"), 540, 30);
    btnCloseSeaParam = MakeBoldButton(PanelDBTNameSeaParam, QStringLiteral("btnCloseSeaParam"), QStringLiteral("画面を閉じる"), 660, 30);

    ScrollBoxSeaParam = new QScrollArea(this);
    ScrollBoxSeaParam->setObjectName(QStringLiteral("ScrollBoxSeaParam"));
    // The rows' content widget starts at 16 pixels high with no rows; EditCaptionCreateSeaParam
    // resizes it to fit its rows, and the scroll area scrolls it.
    m_rows = new QWidget;
    m_rows->setFixedSize(760, 16);
    ScrollBoxSeaParam->setWidget(m_rows);
    // Design-time samples; the rows are built at run time instead.
    LabelControlNumParam = new QLabel(m_rows);
    LabelControlNumParam->setObjectName(QStringLiteral("LabelControlNumParam"));
    LabelControlNumParam->setVisible(false);
    EditZodoSeaParam = new platform::Edit(m_rows);
    EditZodoSeaParam->setObjectName(QStringLiteral("EditZodoSeaParam"));
    EditZodoSeaParam->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelDBTNameSeaParam);
    // The panel keeps its fixed 73-pixel height, and the scroll area takes all the remaining
    // height.
    layout->addWidget(ScrollBoxSeaParam, 1);

    On(btnSeaStartSeaParam, &QPushButton::clicked, this, &TSeaParamSubForm::btnSeaStartSeaParamClick);
    On(btnNewTypeSeaParam, &QPushButton::clicked, this, &TSeaParamSubForm::btnNewTypeSeaParamClick);
    On(btnCloseSeaParam, &QPushButton::clicked, this, &TSeaParamSubForm::btnCloseSeaParamClick);

    CenterOnDesktop();
}

// The rows are deleted here and their slots nulled, so nothing touches a deleted row later.
TSeaParamSubForm::~TSeaParamSubForm() { FormDestroy(); }

void TSeaParamSubForm::FormCreate()
{
    CombTypeSetCreate();
    TermSetCreate();
}

// Every close request gets CloseAction::None; the screen is only put away by
// btnCloseSeaParamClick's hide() after the user confirms.
void TSeaParamSubForm::FormClose(platform::CloseAction &action)
{
    action = platform::CloseAction::None;
}

void TSeaParamSubForm::FormDestroy() { freeRows(); }

// Walks all kMaxRows slots, not just m_rowCount, since deleting a null slot does nothing. Each
// slot is nulled so runSearch's null check and a later rebuild never see a deleted widget.
void TSeaParamSubForm::freeRows()
{
    for (int i = 0; i < kMaxRows; ++i) {
        delete ParamLabels[i];
        delete ParamEdits[i];
        ParamLabels[i] = nullptr;
        ParamEdits[i] = nullptr;
    }
    m_rowCount = 0;
}

// runSearch tells the kinds apart by their text, not their index, so the order here only sets the
// list order. Index -1 leaves the box empty, and the start button then forces kContains.
void TSeaParamSubForm::CombTypeSetCreate()
{
    CombTypeSetSeaParam->clear();
    CombTypeSetSeaParam->setPlaceholderText(QStringLiteral("検索形式を選択"));
    CombTypeSetSeaParam->setToolTip(QStringLiteral("検索形式を選択"));
    CombTypeSetSeaParam->addItems({kExact, kStartsWith, kContains, kFolded});
    CombTypeSetSeaParam->setCurrentIndex(-1);
}

// Index -1 leaves the condition unchosen, and the start button then forces AND; runSearch treats
// any text other than "OR" as AND.
void TSeaParamSubForm::TermSetCreate()
{
    CombTermsSeaParam->clear();
    CombTermsSeaParam->setPlaceholderText(QStringLiteral("条件"));
    CombTermsSeaParam->setToolTip(QStringLiteral("条件"));
    CombTermsSeaParam->addItems({QStringLiteral("AND"), QStringLiteral("OR")});
    CombTermsSeaParam->setCurrentIndex(-1);
}

// The field name comes from the grid's column i when the grid has one, otherwise from the
// dataset's own field i, otherwise it is empty. For example, with 5 grid columns and 8 fields, i =
// 6 takes field 6's name. An empty or unknown name finds no field, so a default FieldInfo is
// returned.
platform::FieldInfo TSeaParamSubForm::rowField(int i) const
{
    const platform::ClientDataSet *ds = SeaSubForm->ClientDataSetSea;
    const platform::DBGrid *grid = SeaSubForm->DBGridSea;
    // A settings file may list fewer columns than the table has fields; the
    // row then stands for the dataset's own field of that position.
    const QString name = i < grid->ColumnCount() ? grid->Column(i).fieldName
                         : i < ds->FieldCount()  ? ds->FieldDefs()[i].name
                                                 : QString();
    const auto field = ds->FindField(name);
    return field ? ds->FieldDefs()[*field] : platform::FieldInfo{};
}

// Uses the column's title caption, or the field name when the caption is missing or empty. Past
// the grid's columns it uses the dataset's field name, and past both it returns an empty caption.
QString TSeaParamSubForm::rowCaption(int i) const
{
    const platform::ClientDataSet *ds = SeaSubForm->ClientDataSetSea;
    const platform::DBGrid *grid = SeaSubForm->DBGridSea;
    if (i < grid->ColumnCount()) {
        const platform::GridColumn column = grid->Column(i);
        const QString caption = column.titleCaption.value_or(QString());
        return caption.isEmpty() ? column.fieldName : caption;
    }
    return i < ds->FieldCount() ? ds->FieldDefs()[i].name : QString();
}

// Expects freeRows to have run, since every slot below m_rowCount is overwritten without being
// deleted. The edits are created disabled, and AllComponentCreate enables them once their captions
// are set.
void TSeaParamSubForm::EditCaptionCreateSeaParam()
{
    const platform::ClientDataSet *ds = SeaSubForm->ClientDataSetSea;
    // An inactive dataset counts as 0 fields, so it gives 0 rows.
    const int fieldCount = ds->Active() ? ds->FieldCount() : 0;
    // Every field but the picture and the text, which are always the last two.
    m_rowCount = std::clamp(fieldCount - 2, 0, static_cast<int>(kMaxRows));
    for (int i = 0; i < m_rowCount; ++i) {
        auto *label = new QLabel(m_rows);
        label->setObjectName(QStringLiteral("LabelSeaParam") + QString::number(i));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Row i's edit sits at top 8 + 30i and is 24 high. The 16-high label sits 3 pixels lower
        // to line up with it; for example, row 2's edit is at 68 and its label at 71.
        platform::Place(label, 17, 8 + 30 * i + 3, 305, 16);
        platform::SetTag(label, i);
        auto *edit = new platform::Edit(m_rows);
        edit->setObjectName(QStringLiteral("EditSeaParam") + QString::number(i));
        platform::Place(edit, 328, 8 + 30 * i, 420, 24);
        platform::SetTag(edit, i);
        edit->setFocusPolicy(Qt::StrongFocus);
        edit->setEnabled(false);
        // Chains each edit after the one before, so Tab walks the rows top to bottom.
        if (i > 0)
            setTabOrder(ParamEdits[i - 1], edit);
        // The parent is already shown when rows are added at run time, so each new widget has to
        // be shown itself.
        label->show();
        edit->show();
        ParamLabels[i] = label;
        ParamEdits[i] = edit;
    }
    // For example, 10 rows make the content 8 + 300 + 8 = 316 pixels high; with 0 rows it is 16,
    // the constructor's size.
    m_rows->setFixedSize(760, 8 + 30 * m_rowCount + 8);
}

// Only the first m_rowCount slots are touched, so this must follow EditCaptionCreateSeaParam; it
// also empties every value typed in.
void TSeaParamSubForm::EditCaptionReflectSeaParam()
{
    for (int i = 0; i < m_rowCount; ++i) {
        ParamLabels[i]->setText(rowCaption(i));
        ParamEdits[i]->clear();
    }
}

// Rebuilds the rows from the search screen's current dataset, so a change of table gives a new set
// of rows. The order matters: the rows are freed, created, captioned and cleared, and only then
// enabled, and both choices go back to unchosen.
void TSeaParamSubForm::AllComponentCreate()
{
    freeRows();
    EditCaptionCreateSeaParam();
    EditCaptionReflectSeaParam();
    for (int i = 0; i < m_rowCount; ++i)
        ParamEdits[i]->setEnabled(true);
    CombTypeSetCreate();
    TermSetCreate();
}

// Undoes the busy state set by btnSeaStartSeaParamClick: tag 0 and the caption mark the start
// button as idle again. The same search-screen controls that were disabled there are enabled
// again.
void TSeaParamSubForm::AllComponentTrueSet()
{
    platform::SetTag(btnSeaStartSeaParam, 0);
    btnSeaStartSeaParam->setText(QStringLiteral("検索開始"));
    for (QWidget *w : std::initializer_list<QWidget *>{CombTypeSetSeaParam, CombTermsSeaParam, btnNewTypeSeaParam,
                                                       btnSeaStartSeaParam, btnCloseSeaParam})
        w->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *>{SeaSubForm->ChbTermTwoSea, SeaSubForm->DBGridSea,
                                                       SeaSubForm->btnFirstSea, SeaSubForm->btnAlongSea,
                                                       SeaSubForm->btnNextSea, SeaSubForm->btnLastSea,
                                                       SeaSubForm->btnDetailSea})
        w->setEnabled(true);
}

void TSeaParamSubForm::btnSeaStartSeaParamClick()
{
    // The names and field count are copied from the search screen at the moment of the click, so
    // runSearch uses this snapshot.
    ParamDataBaseName = SeaSubForm->SeaDataBaseName;
    ParamTableName = SeaSubForm->SeaTableName;
    ParamFieldCount = SeaSubForm->ClientDataSetSea->FieldCount();

    QString text = QStringLiteral("検索を開始します。\n");
    ParamTypeSet = CombTypeSetSeaParam->currentIndex() < 0 ? QString() : CombTypeSetSeaParam->currentText();
    const bool typeForced = ParamTypeSet.isEmpty();
    // An unchosen kind becomes kContains, and a note is added to the notice text shown below.
    if (typeForced) {
        ParamTypeSet = kContains;
        text += QStringLiteral("\n検索形式が選択されていません。\n検索形式を 特定文字列で検索する に強制設定しました。\n");
    }
    ParamTerms = CombTermsSeaParam->currentIndex() < 0 ? QString() : CombTermsSeaParam->currentText();
    const bool termsForced = ParamTerms.isEmpty();
    if (termsForced) {
        ParamTerms = QStringLiteral("AND");
        text += QStringLiteral("\n条件が選択されていません。\n条件を AND に強制設定しました。\n");
    }
    // Without a chosen database and table nothing is disabled or run; only the Param members above
    // have changed.
    if (ParamDataBaseName.isEmpty() || ParamTableName.isEmpty())
        return;

    // Tag 1 marks a search in progress, until AllComponentTrueSet sets it back to 0.
    platform::SetTag(btnSeaStartSeaParam, 1);
    for (QWidget *w : std::initializer_list<QWidget *>{CombTypeSetSeaParam, CombTermsSeaParam, btnNewTypeSeaParam,
                                                       btnSeaStartSeaParam, btnCloseSeaParam})
        w->setEnabled(false);
    btnSeaStartSeaParam->setText(QStringLiteral("検索中"));
    for (QWidget *w : std::initializer_list<QWidget *>{SeaSubForm->ChbTermTwoSea, SeaSubForm->DBGridSea,
                                                       SeaSubForm->btnFirstSea, SeaSubForm->btnAlongSea,
                                                       SeaSubForm->btnNextSea, SeaSubForm->btnLastSea,
                                                       SeaSubForm->btnDetailSea})
        w->setEnabled(false);

    // Whatever fails from here on, the screen must not stay busy.
    try {
        using Geometry = platform::MessageGeometry;
        // Picks one of four message geometries, depending on which notes were added to the text,
        // so both notes together get the largest box.
        const Geometry g = typeForced && termsForced ? Geometry{220, 410, 150, 170}
                         : typeForced                ? Geometry{170, 410, 100, 170}
                         : termsForced               ? Geometry{170, 320, 100, 120}
                                                     : Geometry{120, 320, 50, 120};
        AddMainForm->MessOKButtonSet(text, kNotice, g, platform::MsgDlgType::Information);
        runSearch();
    } catch (...) {
        // runSearch rethrows after it restores the table, so every failure is reported and both
        // screens are enabled again here.
        platform::ReportCurrentException();
        AllComponentTrueSet();
    }
}

void TSeaParamSubForm::runSearch()
{
    std::vector<search::SearchRow> rows;
    // Bounded by both the snapshot's field count minus the two last fields and the rows actually
    // built. For example, rows built for 10 fields against a dataset that now has 8 fields give 6
    // rows.
    for (int i = 0; i < std::min(ParamFieldCount - 2, m_rowCount); ++i) {
        ParamValue = ParamEdits[i] ? ParamEdits[i]->text() : QString();
        const platform::FieldInfo field = rowField(i);
        // ParamFieldName and ParamValue keep the last row's field and value once the loop ends.
        ParamFieldName = field.name;
        rows.push_back({field, ParamValue});
    }
    const search::Conjunction conjunction =
        ParamTerms == QStringLiteral("OR") ? search::Conjunction::Or : search::Conjunction::And;
    const bool folded = ParamTypeSet == kFolded;
    std::vector<platform::FoldCondition> conditions;
    if (folded) {
        // The whole table is what is searched; no statement carries the values.
        conditions = search::BuildFoldConditions(rows);
        ParamSQLText = QStringLiteral("SELECT * FROM ") + ParamTableName;
        ParamValues.clear();
    } else {
        // Any text other than kExact or kStartsWith searches by Contains; kFolded never reaches
        // here.
        const search::MatchKind kind = ParamTypeSet == kExact        ? search::MatchKind::Equals
                                       : ParamTypeSet == kStartsWith ? search::MatchKind::StartsWith
                                                                     : search::MatchKind::Contains;
        const search::SearchStatement statement =
            search::BuildSearchStatement(ParamTableName, rows, kind, conjunction);
        ParamSQLText = statement.text;
        ParamValues = statement.params;
    }

    // When there is nothing to search by (no fold conditions, or no values to bind), the search
    // stops with a notice and the screens are enabled again. Nothing is reopened, so the grid
    // keeps its current rows.
    if (folded ? conditions.empty() : ParamValues.isEmpty()) {
        AddMainForm->MessOKButtonSet(QStringLiteral("検索内容が入力されていませんでした。\nテーブル検索を中止しました。"),
                                     kNotice, 130, 320, 60, 120, platform::MsgDlgType::Information);
        AllComponentTrueSet();
        return;
    }

    // As MainMenuSQLTableSet does, with the values bound to the markers; the
    // shared dataset is left without parameters for the next screen.
    platform::SQLDataSet *source = AddMainForm->SQLDataSetMainMenu;
    platform::ClientDataSet *target = SeaSubForm->ClientDataSetSea;
    // ClientDataSetSea reads through DataSetProviderSea, whose dataset TSeaSubForm::FormCreate
    // sets to SQLDataSetMainMenu. Setting the text and then binding the values there decides what
    // the reopen below fetches.
    AddMainForm->ConnectionSQLDataSet(ParamSQLText);
    source->setParams(ParamValues);
    try {
        // The guard clears the bound values when the try block is left, whether normally or by an
        // exception.
        const auto clear = qScopeGuard([source] { source->setParams({}); });
        if (folded) {
            // The rows already read are searched when the table still holds them.
            target->OpenFolded(conditions, conjunction == search::Conjunction::Or);
        } else {
            // Closing first makes Open read again through the provider with the new statement,
            // instead of doing nothing on an already open dataset.
            if (target->Active())
                target->Close();
            target->Open();
        }
    } catch (...) {
        // Show the whole table again, so that the screen stays usable after
        // the error is reported; a second failure adds nothing to report.
        try {
            // SeaSQLText is the unsorted whole-table statement from CombTNSeaCloseUp, so a sort
            // chosen from the header is not restored.
            AddMainForm->MainMenuSQLTableSet(target, SeaSubForm->SeaSQLText);
        } catch (...) {
        }
        throw;
    }

    // On success the screens are enabled again and the search screen is brought to the front over
    // this screen, which stays open for another search.
    AddMainForm->MessOKButtonSet(QStringLiteral("検索が終了しました。\n検索結果を検索画面に表示します。"), kNotice, 130, 320,
                                 60, 120, platform::MsgDlgType::Information);
    AllComponentTrueSet();
    AddMainForm->AllWinCreateSet(SeaSubForm);
    SeaSubForm->BringToFront();
}

// Only a Yes answer rebuilds the rows and resets both choices; any other answer leaves the input
// as it is.
void TSeaParamSubForm::btnNewTypeSeaParamClick()
{
    AddMainForm->MessYesNoButtonSet(QStringLiteral("入力した検索内容を初期化します。\n検索途中の場合、入力内容が全て消えます。"),
                                    kCaution, 130, 320, 60, &ParamAnswer);
    if (ParamAnswer == platform::mrYes)
        AllComponentCreate();
}

void TSeaParamSubForm::btnCloseSeaParamClick()
{
    AddMainForm->MessYesNoButtonSet(QStringLiteral("画面を閉じます。\n検索途中の場合、入力内容が全て消えます。"), kCaution, 130,
                                    320, 60, &ParamAnswer);
    if (ParamAnswer != platform::mrYes)
        return;
    // Unticking ChbTermTwoSea emits toggled only if it was ticked. ChbTermTwoSeaClick then
    // re-enables the search screen's database and table choices, rebuilds the rows again and hides
    // this screen once more.
    AllComponentCreate();
    hide();
    SeaSubForm->ChbTermTwoSea->setChecked(false);
    AddMainForm->AllWinCreateSet(SeaSubForm);
}
