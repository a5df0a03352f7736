/*
 * Builds and drives a screen that edits the current row of the record screen's dataset on three
 * tabs: its picture, its text and its items. Each tab is switched on by its own mode check box.
 * Ticking a mode enables that mode's controls and disables the other modes. A change made in a
 * mode sets that box's tag to 1, and unticking, saving and closing read the tag to decide whether
 * to save, revert or ask. Saves go through RecordSubForm, which owns the dataset, and AddMainForm
 * shows the dialogs and applies the shared layouts.
 */
#include "records/EditingSubForm.h"

#include "shell/Colours.h"
#include "platform/text/StringList.h"
#include "platform/ui/Application.h"
#include "records/Notices.h"
#include "records/PictureFile.h"
#include "records/RecordSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QEvent>
#include <QFileInfo>
#include <QScrollBar>
#include <QTabBar>
#include <QVBoxLayout>

using platform::On;

namespace {

const QString kNotice = QStringLiteral("確認事項");
const QString kCaution = QStringLiteral("注意事項");
const QString kNoTableText = QStringLiteral("ここには、現在開いているテーブル名が表示されます");


struct ItemRow {
    // Object-name stem: a row's label becomes Label<stem>Editing and its edit DBEdit<stem>Editing.
    const char *stem;
    // The caption shown to the left of the row's edit.
    const char *caption;
};

// Binding order: the main grid's columns 0 to 14.
constexpr ItemRow kRows[tables::kItemCount] = {
    {"ControlNum", "項目名１"}, {"Typess", "項目名２"},    {"Statuss", "項目名３"}, {"MeritOne", "項目名４"},
    {"MeritTwo", "項目名５"},   {"MeritThi", "項目名６"},  {"MeritFor", "項目名７"}, {"MeritFiv", "項目名８"},
    {"MeritSix", "項目名９"},   {"Pref", "項目名10"},      {"Address", "項目名11"},  {"Tell", "項目名12"},
    {"Staffss", "項目名13"},    {"Dis", "項目名14"},       {"DataTime", "項目名15"},
};

// Buttons of the picture and text pages: bold Tahoma.
QPushButton *makePageButton(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                            int width = 130)
{
    // Page buttons are 35 high and 130 wide unless a width is given.
    auto *b = platform::MakeButton(parent, name, caption, left, top, width, 35);
    b->setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16, true));
    return b;
}

// A box layout with no margins and no spacing, so a panel added to it fills its parent edge to
// edge.
QVBoxLayout *fill(QWidget *parent)
{
    auto *l = new QVBoxLayout(parent);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    return l;
}

} // namespace

// The three tabs are built before the row buttons, and every widget exists before the connections
// at the end are made.
TEditingSubForm::TEditingSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("EditingSubForm"), QStringLiteral("ホタル録　レコード詳細編集画面"), 784, 562, true, parent)
{
    setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16));

    // A 30-high strip naming the open table, showing placeholder text until a table is set.
    PanelDBTNameEditing = platform::MakePanel(this, QStringLiteral("PanelDBTNameEditing"));
    PanelDBTNameEditing->setFixedHeight(30);
    LabelDBTNEditing = new QLabel(kNoTableText, PanelDBTNameEditing);
    LabelDBTNEditing->setObjectName(QStringLiteral("LabelDBTNEditing"));
    platform::Place(LabelDBTNEditing, 16, 3, 760, 24);

    PanelEditing = platform::MakePanel(this, QStringLiteral("PanelEditing"));
    PageControlMainEditing = new QTabWidget(PanelEditing);
    PageControlMainEditing->setObjectName(QStringLiteral("PageControlMainEditing"));
    PageControlMainEditing->setFocusPolicy(Qt::ClickFocus); // no control is a tab stop
    PageControlMainEditing->tabBar()->setFocusPolicy(Qt::ClickFocus);
    // The tabs fill the editing panel, which takes the height left between the name strip and the
    // button strip.
    fill(PanelEditing)->addWidget(PageControlMainEditing);
    buildImagePage();
    buildTextPage();
    buildItemsPage();
    // The screen opens on the picture tab.
    PageControlMainEditing->setCurrentIndex(0);

    // Lefts as btnFormResize8th places them at the form's first width.
    PanelAFLNEditing = platform::MakePanel(this, QStringLiteral("PanelAFLNEditing"));
    // A 56-high strip of row buttons, which FormResize places again whenever the screen is
    // resized.
    PanelAFLNEditing->setFixedHeight(56);
    const QFont rowFont = platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16, true);
    // All row buttons share one bold font and sit 10 from the top of the strip.
    auto rowButton = [&](const char *name, const QString &caption, int left) {
        auto *b = platform::MakeButton(PanelAFLNEditing, QString::fromLatin1(name), caption, left, 10);
        b->setFont(rowFont);
        return b;
    };
    btnFirstEditing = rowButton("btnFirstEditing", QStringLiteral("最初の行へ"), 72);
    btnAlongEditing = rowButton("btnAlongEditing", QStringLiteral("手前の行へ"), 204);
    btnNextEditing = rowButton("btnNextEditing", QStringLiteral("次の行へ"), 362);
    btnLastEditing = rowButton("btnLastEditing", QStringLiteral("最後の行へ"), 492);
    btnCloseEditing = rowButton("btnCloseEditing", QStringLiteral("画面を閉じる"), 642);

    auto *layout = fill(this);
    layout->addWidget(PanelDBTNameEditing);
    // Stretch 1: only the tab panel grows when the window does.
    layout->addWidget(PanelEditing, 1);
    layout->addWidget(PanelAFLNEditing);

    // toggled, not clicked: a tick set by the program runs the handler too.
    On(ChbImageEditing, &QCheckBox::toggled, this, &TEditingSubForm::ChbImageEditingClick);
    On(ChbExplEditing, &QCheckBox::toggled, this, &TEditingSubForm::ChbExplEditingClick);
    On(ChbEntryEditing, &QCheckBox::toggled, this, &TEditingSubForm::ChbEntryEditingClick);
    On(ChbExplMemoEditing, &QCheckBox::toggled, this, &TEditingSubForm::ChbExplMemoEditingClick);
    On(ChbExplLoadEditing, &QCheckBox::toggled, this, &TEditingSubForm::ChbExplLoadEditingClick);
    On(btnImageLoadEditing, &QPushButton::clicked, this, &TEditingSubForm::btnImageLoadEditingClick);
    On(btnImageSaveEditing, &QPushButton::clicked, this, &TEditingSubForm::btnImageSaveEditingClick);
    On(btnExplLoadEditing, &QPushButton::clicked, this, &TEditingSubForm::btnExplLoadEditingClick);
    On(btnExplSaveEditing, &QPushButton::clicked, this, &TEditingSubForm::btnExplSaveEditingClick);
    On(btnEntryEditing, &QPushButton::clicked, this, &TEditingSubForm::btnEntryEditingClick);
    // Memo changes mark the text as pending; see DBMemoEditingChange.
    On(DBMemoEditing, &platform::DBMemo::changed, this, &TEditingSubForm::DBMemoEditingChange);
    On(btnFirstEditing, &QPushButton::clicked, this, &TEditingSubForm::btnFirstEditingClick);
    On(btnAlongEditing, &QPushButton::clicked, this, &TEditingSubForm::btnAlongEditingClick);
    On(btnNextEditing, &QPushButton::clicked, this, &TEditingSubForm::btnNextEditingClick);
    On(btnLastEditing, &QPushButton::clicked, this, &TEditingSubForm::btnLastEditingClick);
    On(btnCloseEditing, &QPushButton::clicked, this, &TEditingSubForm::btnCloseEditingClick);

    using Handler = void (TEditingSubForm::*)();
    // In the same order as kRows and m_edits, so edit i reports to its own handler.
    const Handler changes[tables::kItemCount] = {
        &TEditingSubForm::DBEditControlNumEditingChange, &TEditingSubForm::DBEditTypessEditingChange,
        &TEditingSubForm::DBEditStatussEditingChange,    &TEditingSubForm::DBEditMeritOneEditingChange,
        &TEditingSubForm::DBEditMeritTwoEditingChange,   &TEditingSubForm::DBEditMeritThiEditingChange,
        &TEditingSubForm::DBEditMeritForEditingChange,   &TEditingSubForm::DBEditMeritFivEditingChange,
        &TEditingSubForm::DBEditMeritSixEditingChange,   &TEditingSubForm::DBEditPrefEditingChange,
        &TEditingSubForm::DBEditAddressEditingChange,    &TEditingSubForm::DBEditTellEditingChange,
        &TEditingSubForm::DBEditStaffssEditingChange,    &TEditingSubForm::DBEditDisEditingChange,
        &TEditingSubForm::DBEditDataTimeEditingChange,
    };
    for (int i = 0; i < tables::kItemCount; ++i) {
        On(m_edits[i], &QLineEdit::textChanged, this, changes[i]);
        // The filter receives each item edit's mouse releases; see eventFilter.
        m_edits[i]->installEventFilter(this);
    }

    CenterOnDesktop();
}

// Picture tab: the mode box and three buttons run down the left, and a boxed picture area sits on
// the right.
void TEditingSubForm::buildImagePage()
{
    TabSheetImageEditing = new QWidget;
    TabSheetImageEditing->setObjectName(QStringLiteral("TabSheetImageEditing"));
    PageControlMainEditing->addTab(TabSheetImageEditing, QStringLiteral("画像マップを編集"));
    PanelImageEditing = platform::MakePanel(TabSheetImageEditing, QStringLiteral("PanelImageEditing"));
    platform::FillBackground(PanelImageEditing, shell::kSkyBlue);
    fill(TabSheetImageEditing)->addWidget(PanelImageEditing);

    QWidget *p = PanelImageEditing;
    // Buttons start 52 from the top and are spaced 45 apart.
    ChbImageEditing = platform::MakeCheck(p, QStringLiteral("ChbImageEditing"), QStringLiteral("画像マップを編集"), 10, 14);
    btnImageLoadEditing = makePageButton(p, QStringLiteral("btnImageLoadEditing"), QStringLiteral("画像読み込み"), 14, 52, 150);
    btnImageOptimEditing = makePageButton(p, QStringLiteral("btnImageOptimEditing"), QStringLiteral("最適化表示"), 14, 97, 150);
    btnImageSaveEditing = makePageButton(p, QStringLiteral("btnImageSaveEditing"), QStringLiteral("画像の登録"), 14, 142, 150);

    PanelShowImageEditing = new QFrame(p);
    PanelShowImageEditing->setObjectName(QStringLiteral("PanelShowImageEditing"));
    PanelShowImageEditing->setFrameShape(QFrame::Box);
    PanelShowImageEditing->setLineWidth(1);
    platform::Place(PanelShowImageEditing, 178, 8, 592, 390);
    DBImageEditing = new platform::DBImage(PanelShowImageEditing);
    DBImageEditing->setObjectName(QStringLiteral("DBImageEditing"));
    DBImageEditing->setFocusPolicy(Qt::NoFocus);
    platform::Place(DBImageEditing, -2, -2, records::kPictureBoxWidth, records::kPictureBoxHeight);
}

// Text tab: a panel fixed at 218 high holds the mode row above the memo, and a second panel fills
// the rest of the tab.
void TEditingSubForm::buildTextPage()
{
    TabSheetTextEditing = new QWidget;
    TabSheetTextEditing->setObjectName(QStringLiteral("TabSheetTextEditing"));
    PageControlMainEditing->addTab(TabSheetTextEditing, QStringLiteral("テキストを編集"));
    PanelTextEditing = platform::MakePanel(TabSheetTextEditing, QStringLiteral("PanelTextEditing"));
    platform::FillBackground(PanelTextEditing, shell::kSkyBlue);
    PanelTextEditing->setFixedHeight(218);
    PanelTextMainEditing = platform::MakePanel(TabSheetTextEditing, QStringLiteral("PanelTextMainEditing"));
    auto *sheet = fill(TabSheetTextEditing);
    sheet->addWidget(PanelTextEditing);
    sheet->addWidget(PanelTextMainEditing, 1);

    // A 59-high row with the mode box, the two ways of entering text and their buttons.
    PanelParamSetEditing = platform::MakePanel(PanelTextEditing, QStringLiteral("PanelParamSetEditing"));
    platform::FillBackground(PanelParamSetEditing, shell::kSkyBlue);
    PanelParamSetEditing->setFixedHeight(59);
    QWidget *p = PanelParamSetEditing;
    ChbExplEditing = platform::MakeCheck(p, QStringLiteral("ChbExplEditing"), QStringLiteral("テキストを編集"), 10, 6);
    ChbExplMemoEditing = platform::MakeCheck(p, QStringLiteral("ChbExplMemoEditing"),
                                   QStringLiteral("メモ帳にテキストを書き込んで登録"), 200, 6);
    ChbExplLoadEditing = platform::MakeCheck(p, QStringLiteral("ChbExplLoadEditing"),
                                   QStringLiteral("外部ファイルを読み込んで登録"), 200, 31);
    btnExplLoadEditing = makePageButton(p, QStringLiteral("btnExplLoadEditing"), QStringLiteral("外部読み込み"), 500, 12);
    btnExplSaveEditing = makePageButton(p, QStringLiteral("btnExplSaveEditing"), QStringLiteral("テキスト登録"), 640, 12);

    PanelDbMemoEditing = platform::MakePanel(PanelTextEditing, QStringLiteral("PanelDbMemoEditing"));
    DBMemoEditing = new platform::DBMemo(PanelDbMemoEditing);
    DBMemoEditing->setObjectName(QStringLiteral("DBMemoEditing"));
    DBMemoEditing->setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16));
    DBMemoEditing->setFocusPolicy(Qt::ClickFocus);
    // No wrapping and both scroll bars always shown, so long lines scroll sideways; typing is
    // capped at kMemoMaxLength.
    DBMemoEditing->setLineWrapMode(QPlainTextEdit::NoWrap);
    DBMemoEditing->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemoEditing->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemoEditing->SetMaxLength(kMemoMaxLength);
    // Starts read-only; only memo mode makes it writable.
    DBMemoEditing->setReadOnly(true);
    fill(PanelDbMemoEditing)->addWidget(DBMemoEditing);

    auto *text = fill(PanelTextEditing);
    text->addWidget(PanelParamSetEditing);
    text->addWidget(PanelDbMemoEditing, 1);
}

// Items tab: one label and one edit per item inside a scroll area, plus two hidden drop-down
// lists. FormCreate gives the rows their final positions.
void TEditingSubForm::buildItemsPage()
{
    TabSheetParamEditing = new QWidget;
    TabSheetParamEditing->setObjectName(QStringLiteral("TabSheetParamEditing"));
    PageControlMainEditing->addTab(TabSheetParamEditing, QStringLiteral("各項目を編集"));
    PanelParamEditing = platform::MakePanel(TabSheetParamEditing, QStringLiteral("PanelParamEditing"));
    platform::FillBackground(PanelParamEditing, shell::kSkyBlue);
    PanelParamEditing->setFixedHeight(50);
    ChbEntryEditing = platform::MakeCheck(PanelParamEditing, QStringLiteral("ChbEntryEditing"), QStringLiteral("各項目を編集"), 10, 14);
    btnEntryEditing = makePageButton(PanelParamEditing, QStringLiteral("btnEntryEditing"), QStringLiteral("項目内容登録"), 200, 7);

    ScrollBoxEditing = new QScrollArea(TabSheetParamEditing);
    ScrollBoxEditing->setObjectName(QStringLiteral("ScrollBoxEditing"));
    ScrollBoxEditing->setFocusPolicy(Qt::ClickFocus);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("ScrollBoxEditingRows"));
    for (int i = 0; i < tables::kItemCount; ++i) {
        const QString stem = QString::fromLatin1(kRows[i].stem);
        auto *label = new QLabel(QString::fromUtf8(kRows[i].caption), rows);
        label->setObjectName(QStringLiteral("Label") + stem + QStringLiteral("Editing"));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Only the height is set here; FormCreate places each row and gives it its width.
        label->resize(label->width(), 24);
        auto *edit = new platform::DBEdit(rows);
        edit->setObjectName(QStringLiteral("DBEdit") + stem + QStringLiteral("Editing"));
        edit->setFocusPolicy(Qt::ClickFocus);
        edit->resize(edit->width(), 24);
        // Each item gets its own typing limit from ItemMaxLength.
        edit->SetMaxLength(ItemMaxLength(i));
        m_labels[i] = label;
        m_edits[i] = edit;
    }
    // Large enough for the widest row and for every row. With fifteen items it is 244 (left of the
    // edits) + 900 (edit) + 8 = 1152 wide and 8 + 30 × 15 + 8 = 466 high.
    rows->setFixedSize(244 + 900 + 8, 8 + 30 * tables::kItemCount + 8);
    ScrollBoxEditing->setWidget(rows);

    DBComboTypeEditing = new platform::DBComboBox(rows);
    DBComboTypeEditing->setObjectName(QStringLiteral("DBComboTypeEditing"));
    DBCombStatussEditing = new platform::DBComboBox(rows);
    DBCombStatussEditing->setObjectName(QStringLiteral("DBCombStatussEditing"));
    // Both lists are created hidden and cannot take focus.
    for (platform::DBComboBox *list : {DBComboTypeEditing, DBCombStatussEditing}) {
        list->SetStyle(platform::DBComboBox::Style::DropDownList);
        list->setFocusPolicy(Qt::NoFocus);
        list->hide();
    }
    // Rows 1 and 2 sit at 8 + 30 × row, the same tops FormCreate gives the edits of those items.
    platform::Place(DBComboTypeEditing, 244, 8 + 30 * 1, 300, 24);
    platform::Place(DBCombStatussEditing, 244, 8 + 30 * 2, 300, 24);

    auto *sheet = fill(TabSheetParamEditing);
    sheet->addWidget(PanelParamEditing);
    sheet->addWidget(ScrollBoxEditing, 1);

    // The named members alias the arrays, so reaching a row either way reaches the same widget.
    LabelControlNumEditing = m_labels[0];   DBEditControlNumEditing = m_edits[0];
    LabelTypessEditing = m_labels[1];       DBEditTypessEditing = m_edits[1];
    LabelStatussEditing = m_labels[2];      DBEditStatussEditing = m_edits[2];
    LabelMeritOneEditing = m_labels[3];     DBEditMeritOneEditing = m_edits[3];
    LabelMeritTwoEditing = m_labels[4];     DBEditMeritTwoEditing = m_edits[4];
    LabelMeritThiEditing = m_labels[5];     DBEditMeritThiEditing = m_edits[5];
    LabelMeritForEditing = m_labels[6];     DBEditMeritForEditing = m_edits[6];
    LabelMeritFivEditing = m_labels[7];     DBEditMeritFivEditing = m_edits[7];
    LabelMeritSixEditing = m_labels[8];     DBEditMeritSixEditing = m_edits[8];
    LabelPrefEditing = m_labels[9];         DBEditPrefEditing = m_edits[9];
    LabelAddressEditing = m_labels[10];     DBEditAddressEditing = m_edits[10];
    LabelTellEditing = m_labels[11];        DBEditTellEditing = m_edits[11];
    LabelStaffssEditing = m_labels[12];     DBEditStaffssEditing = m_edits[12];
    LabelDisEditing = m_labels[13];         DBEditDisEditing = m_edits[13];
    LabelDataTimeEditing = m_labels[14];    DBEditDataTimeEditing = m_edits[14];
}

// ------------------------------------------------------------------ form

void TEditingSubForm::FormCreate()
{
    // Every control of the three modes starts disabled. The mode boxes are enabled, unticked and
    // tagged 0, so the screen opens with nothing pending.
    for (QWidget *w : std::initializer_list<QWidget *>{DBMemoEditing, btnExplSaveEditing, btnExplLoadEditing,
                                                       ChbExplMemoEditing, ChbExplLoadEditing, btnImageLoadEditing,
                                                       btnImageOptimEditing, btnImageSaveEditing, btnEntryEditing})
        w->setEnabled(false);
    DBEditComponentCreateEditing();
    // Rows as the shared layout helpers place them: labels end at 238.
    for (int i = 0; i < tables::kItemCount; ++i) {
        // Row i sits 30 below the one before, starting at 8; the first edit is 450 wide and the
        // rest are 900.
        AddMainForm->LabelStatussSet(m_labels[i], 8 + 30 * i, 8, 230);
        AddMainForm->DBEditStatussSet(m_edits[i], 8 + 30 * i, 244, i == 0 ? 450 : 900);
    }
    DbCombTypeCreateEditing();
    DbCombStatussTypeCreateEditing();
    for (QCheckBox *mode : {ChbImageEditing, ChbExplEditing, ChbEntryEditing}) {
        mode->setEnabled(true);
        mode->setChecked(false);
        platform::SetTag(mode, 0);
    }
    AddMainForm->AllWinCreateSet(this);
}

// Applies the shared resize and places the five row buttons again; does nothing while AddMainForm
// is null.
void TEditingSubForm::FormResize()
{
    if (!AddMainForm)
        return;
    AddMainForm->hwFormResize(this);
    AddMainForm->btnFormResize8th(this, btnFirstEditing, btnAlongEditing, btnNextEditing, btnLastEditing,
                                  btnCloseEditing);
}

void TEditingSubForm::DBEditComponentCreateEditing() { setItemEditsEnabled(false); }

// The edits and both lists switch together, so item mode turns on or off in one call.
void TEditingSubForm::setItemEditsEnabled(bool on)
{
    for (platform::DBEdit *edit : m_edits)
        edit->setEnabled(on);
    DBComboTypeEditing->setEnabled(on);
    DBCombStatussEditing->setEnabled(on);
}

// The list is cleared before it is filled, so calling this again does not repeat entries.
void TEditingSubForm::DbCombTypeCreateEditing()
{
    DBComboTypeEditing->clear();
    DBComboTypeEditing->setPlaceholderText(QStringLiteral("種類・分類を選択"));
    DBComboTypeEditing->addItems({QStringLiteral("生活用品"), QStringLiteral("観葉植物"), QStringLiteral("ペット"),
                                  QStringLiteral("家畜"), QStringLiteral("その他の動植物"), QStringLiteral("貴金属類"),
                                  QStringLiteral("家具・家財道具"), QStringLiteral("遺骨・位牌関連"),
                                  QStringLiteral("農業関連備品類"), QStringLiteral("工業関連備品類"),
                                  QStringLiteral("商業関連備品類"), QStringLiteral("自動車バイク類"),
                                  QStringLiteral("大型車両関連"), QStringLiteral("分類不明・その他")});
}

void TEditingSubForm::DbCombStatussTypeCreateEditing()
{
    DBCombStatussEditing->clear();
    DBCombStatussEditing->setPlaceholderText(QStringLiteral("保管状態を選択"));
    DBCombStatussEditing->addItems({QStringLiteral("保管期間内"), QStringLiteral("安置保存"),
                                    QStringLiteral("警察署で保管管理"), QStringLiteral("市役所で保管管理"),
                                    QStringLiteral("区役所で保管管理"), QStringLiteral("お寺で保管管理"),
                                    QStringLiteral("神社で保管管理"), QStringLiteral("持ち主が見つかる"),
                                    QStringLiteral("劣化・腐敗・破損"), QStringLiteral("破棄・保管不可"),
                                    QStringLiteral("不明・紛失・盗難"), QStringLiteral("保管期間終了"),
                                    QStringLiteral("分類不明・その他")});
}

// ------------------------------------------------------------------ dialogs

void TEditingSubForm::okMessage(const QString &text, int height, int width, int top, int left)
{
    // The text and title are stored in members before the dialog is shown, and the dialog is given
    // those members.
    EditingMessText = text;
    EditingMessTitle = kNotice;
    AddMainForm->MessOKButtonSet(EditingMessText, EditingMessTitle, height, width, top, left,
                                 platform::MsgDlgType::Information);
}

// The answer comes back through EditingAnswer. askPending and btnCloseEditingClick act only on
// mrYes and mrNo and treat anything else as no answer.
int TEditingSubForm::ask(const QString &text, int height, int width, int top)
{
    EditingYesNoText = text;
    EditingYesNoTitle = kCaution;
    AddMainForm->MessYesNoButtonSet(EditingYesNoText, EditingYesNoTitle, height, width, top, &EditingAnswer);
    return EditingAnswer;
}

// Yes runs the mode's save, which clears the flag only if the database accepts the change; No
// reverts the mode's fields.
void TEditingSubForm::askPending(QCheckBox *mode, const QString &question, bool (TEditingSubForm::*save)())
{
    const int answer = ask(question, 200, 400, 130);
    if (answer == platform::mrYes)
        (this->*save)();
    else if (answer == platform::mrNo)
        cancelPending(mode);
    // Closed without an answer: the flag stays, and the close asks again.
}

// The flag is cleared first, so it is cleared even when the dataset is not active and nothing gets
// reverted.
void TEditingSubForm::cancelPending(QCheckBox *mode)
{
    platform::SetTag(mode, 0);
    platform::ClientDataSet *rows = RecordSubForm->ClientDataSetRecord;
    if (!rows->Active())
        return;
    // Only this mode's fields: another mode's pending change on the same row
    // stays for its own question. The screen then shows what is stored.
    std::vector<int> fields;
    const auto add = [&](const QString &name) {
        // A field name the dataset does not have is skipped rather than reverted.
        if (const auto field = rows->FindField(name))
            fields.push_back(*field);
    };
    // Picture mode and text mode each revert the single field bound to their control.
    if (mode == ChbImageEditing) {
        add(DBImageEditing->dataField());
    } else if (mode == ChbExplEditing) {
        add(DBMemoEditing->dataField());
    } else {
        // Item mode reverts only the fields typed into since the last save or cancel, then forgets
        // them.
        for (const QString &name : m_typedItemFields)
            add(name);
        m_typedItemFields.clear();
    }
    rows->RevertFields(fields);
    // The reverted picture may have a different size, so stretching is worked out again.
    updateStretch();
}

// ------------------------------------------------------------------ modes

void TEditingSubForm::ChbImageEditingClick()
{
    // Ticking enables loading and saving and locks the other two modes. Unticking asks about an
    // unsaved picture, then restores the idle state whatever the answer.
    if (ChbImageEditing->isChecked()) {
        btnImageLoadEditing->setEnabled(true);
        btnImageSaveEditing->setEnabled(true);
        ChbEntryEditing->setEnabled(false);
        ChbExplEditing->setEnabled(false);
        return;
    }
    if (platform::Tag(ChbImageEditing) == 1)
        askPending(ChbImageEditing,
                   QStringLiteral("読み込んだ画像が保存されていません。\n＜ 詳細 ＞\n"
                                  "1.保存してから次の動作に移る＝「はい」を選択\n"
                                  "2.保存しない(編集内容をキャンセル)＝「いいえ」を選択\n"
                                  "※「いいえ」を選択しても読み込んだ画像は画面\n"
                                  "　に残りますが、データベースには登録されていません。"),
                   &TEditingSubForm::btnImageSaveEditingClickCase);
    ChbImageEditingClickCase();
}

void TEditingSubForm::ChbImageEditingClickCase()
{
    btnImageLoadEditing->setEnabled(false);
    btnImageSaveEditing->setEnabled(false);
    ChbExplEditing->setEnabled(true);
    ChbImageEditing->setEnabled(true);
    // Item mode is offered again only if there is no record screen or it is not editing its grid
    // directly.
    ChbEntryEditing->setEnabled(!RecordSubForm || !RecordSubForm->ChbEntryRecord->isChecked());
}

void TEditingSubForm::ChbExplEditingClick()
{
    // Ticking text mode resets both ways of entering text to unticked but enabled, so the user
    // picks one of them.
    if (ChbExplEditing->isChecked()) {
        ChbExplMemoEditing->setChecked(false);
        ChbExplLoadEditing->setChecked(false);
        ChbExplMemoEditing->setEnabled(true);
        ChbExplLoadEditing->setEnabled(true);
        ChbImageEditing->setEnabled(false);
        ChbEntryEditing->setEnabled(false);
        return;
    }
    if (platform::Tag(ChbExplEditing) == 1)
        askPending(ChbExplEditing,
                   QStringLiteral("テキスト内容が保存されていません。\n＜ 詳細 ＞\n"
                                  "1.保存してから次の動作に移る＝「はい」を選択\n"
                                  "2.保存しない(編集内容をキャンセル)＝「いいえ」を選択\n"
                                  "※「いいえ」を選択しても編集した内容は画面\n"
                                  "　に残りますが、データベースには登録されていません。"),
                   &TEditingSubForm::btnExplSaveEditingClickCase);
    ChbExplEditingClickCase();
}

void TEditingSubForm::ChbExplEditingClickCase()
{
    // Unticked first, then disabled: each untick's handler would enable the
    // other box again, and the memo must end disabled and read-only.
    ChbExplLoadEditing->setChecked(false);
    ChbExplMemoEditing->setChecked(false);
    ChbExplLoadEditing->setEnabled(false);
    ChbExplMemoEditing->setEnabled(false);
    ChbImageEditing->setEnabled(true);
    ChbEntryEditing->setEnabled(!RecordSubForm || !RecordSubForm->ChbEntryRecord->isChecked());
}

void TEditingSubForm::ChbEntryEditingClick()
{
    // While the record editing screen edits its grid directly, the grid is
    // the editor.
    if (RecordSubForm && RecordSubForm->ChbEntryRecord->isChecked())
        return;
    // Ticking enables the item edits, the lists and the save button, and locks the other two
    // modes.
    if (ChbEntryEditing->isChecked()) {
        btnEntryEditing->setEnabled(true);
        setItemEditsEnabled(true);
        ChbImageEditing->setEnabled(false);
        ChbExplEditing->setEnabled(false);
        return;
    }
    if (platform::Tag(ChbEntryEditing) == 1)
        askPending(ChbEntryEditing,
                   QStringLiteral("編集された項目が保存されていません。\n＜ 詳細 ＞\n"
                                  "1.保存してから次の動作に移る＝「はい」を選択\n"
                                  "2.保存しない(編集内容をキャンセル)＝「いいえ」を選択\n"
                                  "※「いいえ」を選択しても編集した内容は画面\n"
                                  "　に残りますが、データベースには登録されていません。"),
                   &TEditingSubForm::btnEntryEditingClickCase);
    // The edits and the save button turn off whatever the answer to the question was.
    btnEntryEditing->setEnabled(false);
    setItemEditsEnabled(false);
    ChbImageEditing->setEnabled(true);
    ChbExplEditing->setEnabled(true);
}

// ------------------------------------------------------------------ items

void TEditingSubForm::itemChange(int n)
{
    // Typing counts as pending only in item mode. The field's name is recorded so that a cancel
    // reverts just the fields that were typed into.
    if (ChbEntryEditing->isChecked()) {
        platform::SetTag(ChbEntryEditing, 1);
        m_typedItemFields.insert(m_edits[n]->dataField());
    }
    m_edits[n]->SetMaxLength(ItemMaxLength(n));
}

// Scrolls back to the left edge, where the labels are.
void TEditingSubForm::itemClick() { ScrollBoxEditing->horizontalScrollBar()->setValue(0); }

bool TEditingSubForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only mouse releases on the item edits are acted on. Every event still goes on to the base
    // filter, so none is swallowed here.
    if (event->type() == QEvent::MouseButtonRelease) {
        for (int i = 0; i < tables::kItemCount; ++i) {
            if (watched == m_edits[i]) {
                platform::Guarded([this] { itemClick(); });
                break;
            }
        }
    }
    return shell::SubScreen::eventFilter(watched, event);
}

// ------------------------------------------------------------------ saving

bool TEditingSubForm::ImTableSaveEditing()
{
    // Never called saved when the database refused it: the save reports the
    // refusal and the change stays in the cache.
    if (!RecordSubForm->saveRecords())
        return false;
    platform::SetTag(RecordSubForm->DBGridRecord, 0);
    return true;
}

bool TEditingSubForm::btnImageSaveEditingClickCase()
{
    if (!ImTableSaveEditing())
        return false;
    okMessage(QStringLiteral("画像を保存しました。\n"));
    // The flag is cleared before the box is unticked. Unticking runs ChbImageEditingClick, which
    // would otherwise find the flag set and ask again. A refused save returns false above and
    // changes nothing.
    platform::SetTag(ChbImageEditing, 0);
    ChbImageEditing->setChecked(false);
    return true;
}

bool TEditingSubForm::btnExplSaveEditingClickCase()
{
    if (!ImTableSaveEditing())
        return false;
    okMessage(QStringLiteral("テキスト編集内容を保存しました。\n"));
    // The flag is cleared first, as for the picture, and then the box and both ways of entering
    // text are unticked and disabled.
    platform::SetTag(ChbExplEditing, 0);
    ChbExplEditing->setChecked(false);
    ChbExplMemoEditing->setChecked(false);
    ChbExplLoadEditing->setChecked(false);
    ChbExplMemoEditing->setEnabled(false);
    ChbExplLoadEditing->setEnabled(false);
    return true;
}

bool TEditingSubForm::btnEntryEditingClickCase()
{
    if (!ImTableSaveEditing())
        return false;
    okMessage(QStringLiteral("各項目の編集内容を保存しました。"));
    // The flag and the typed-field set are cleared before the untick, because its handler reads
    // the flag.
    platform::SetTag(ChbEntryEditing, 0);
    m_typedItemFields.clear();
    ChbEntryEditing->setChecked(false);
    return true;
}

void TEditingSubForm::btnImageSaveEditingClick()
{
    // The grid's tag is cleared only when the save went through.
    if (btnImageSaveEditingClickCase() && platform::Tag(RecordSubForm->DBGridRecord) == 1)
        platform::SetTag(RecordSubForm->DBGridRecord, 0);
}

void TEditingSubForm::btnExplSaveEditingClick()
{
    if (btnExplSaveEditingClickCase() && platform::Tag(RecordSubForm->DBGridRecord) == 1)
        platform::SetTag(RecordSubForm->DBGridRecord, 0);
}

void TEditingSubForm::btnEntryEditingClick()
{
    if (!btnEntryEditingClickCase())
        return;
    // Only the items save, or closing, ends adding a row.
    if (platform::Tag(RecordSubForm->btnAddRecord) == 1)
        RecordSubForm->btnAddRecordTagOne();
}

// ------------------------------------------------------------------ rows

void TEditingSubForm::moveRow(const std::function<void(platform::ClientDataSet &)> &move)
{
    // A move is refused while any mode is ticked or the add button's tag is not 0, so the current
    // row does not change under an open mode or an add.
    if (ChbImageEditing->isChecked() || ChbExplEditing->isChecked() || ChbEntryEditing->isChecked()
        || platform::Tag(RecordSubForm->btnAddRecord) != 0) {
        okMessage(QStringLiteral("編集中の為、行を移動出来ません。"));
        return;
    }
    move(*RecordSubForm->ClientDataSetRecord);
    // Each row's picture has its own size, so stretching is recomputed after the move.
    updateStretch();
}

void TEditingSubForm::updateStretch()
{
    const QImage &picture = DBImageEditing->Picture();
    // Stretches only a picture larger than the control in either direction. Example: with a 600 ×
    // 400 control, an 800 × 300 picture stretches because of its width, while a 500 × 300 one is
    // shown unstretched.
    DBImageEditing->setStretch(!picture.isNull() && (DBImageEditing->width() < picture.width()
                                                     || DBImageEditing->height() < picture.height()));
}

// Each row button passes only its move; moveRow makes the checks and updates the picture.
void TEditingSubForm::btnFirstEditingClick() { moveRow([](platform::ClientDataSet &rows) { rows.First(); }); }
void TEditingSubForm::btnAlongEditingClick() { moveRow([](platform::ClientDataSet &rows) { rows.Prior(); }); }
void TEditingSubForm::btnNextEditingClick() { moveRow([](platform::ClientDataSet &rows) { rows.Next(); }); }
void TEditingSubForm::btnLastEditingClick() { moveRow([](platform::ClientDataSet &rows) { rows.Last(); }); }

// ------------------------------------------------------------------ closing

void TEditingSubForm::btnCloseEditingClick()
{
    // Closing is refused while any mode is ticked. Unticking a mode first runs that mode's own
    // question.
    if (ChbImageEditing->isChecked()) {
        okMessage(QStringLiteral("画像マップを編集中です。\n"));
        return;
    }
    if (ChbExplEditing->isChecked()) {
        okMessage(QStringLiteral("テキスト文を編集中です。\n"));
        return;
    }
    if (ChbEntryEditing->isChecked()) {
        okMessage(QStringLiteral("各項目を編集中です。\n"));
        return;
    }
    // Only the first pending area, in the order picture, items, text, is asked about.
    struct Pending {
        QCheckBox *mode;
        const char *question;
        bool (TEditingSubForm::*save)();
    };
    const Pending areas[] = {
        {ChbImageEditing,
         "画像が保存されずに画面を閉じ様としています。\n＜ 詳細 ＞\n1.このまま画面を閉じると画像データは失われます。\n"
         "保存してから画面を閉じる＝「はい」を選択\n保存せずに画面を閉じる＝「いいえ」を選択\n",
         &TEditingSubForm::btnImageSaveEditingClickCase},
        {ChbEntryEditing,
         "各項目が保存されずに画面を閉じ様としています。\n＜ 詳細 ＞\n1.このまま画面を閉じると各項目編集は失われます。\n"
         "保存してから画面を閉じる＝「はい」を選択\n保存せずに画面を閉じる＝「いいえ」を選択\n",
         &TEditingSubForm::btnEntryEditingClickCase},
        {ChbExplEditing,
         "テキスト文が保存されずに画面を閉じ様としています。\n＜ 詳細 ＞\n1.このまま画面を閉じるとテキストは失われます。\n"
         "保存してから画面を閉じる＝「はい」を選択\n保存せずに画面を閉じる＝「いいえ」を選択\n",
         &TEditingSubForm::btnExplSaveEditingClickCase},
    };
    // Tag 1 marks an area as pending. The loop stops after the first pending area whatever the
    // answer, so later pending areas are closed without a question.
    for (const Pending &area : areas) {
        if (platform::Tag(area.mode) != 1)
            continue;
        // A slightly smaller dialog than the untick questions: 190 high and 380 wide.
        const int answer = ask(QString::fromUtf8(area.question), 190, 380, 120);
        if (answer == platform::mrYes) {
            // A refused save keeps the screen open on the unsaved change.
            if (!(this->*area.save)())
                return;
        } else if (answer == platform::mrNo) {
            // No reverts the area's fields, and the screen then closes.
            cancelPending(area.mode);
        } else {
            // No answer: the screen stays open and the flag stays set.
            return;
        }
        break;
    }
    // Reached when nothing was pending, after an accepted save, or after a revert.
    btnCloseEditingCreate();
    hide();
}

// Hands control back to the record screen. Both screens get the shared setup again, the record
// screen's search box is unticked, and any pending add is ended.
void TEditingSubForm::btnCloseEditingCreate()
{
    AddMainForm->AllWinCreateSet(this);
    AddMainForm->AllWinCreateSet(RecordSubForm);
    QCheckBox *search = RecordSubForm->ChbSeaRecord;
    // The search box is enabled only while the record screen is not editing its grid directly.
    search->setEnabled(!RecordSubForm->ChbEntryRecord->isChecked());
    search->setChecked(false);
    if (platform::Tag(RecordSubForm->btnAddRecord) == 1)
        RecordSubForm->btnAddRecordTagOne();
}

// ------------------------------------------------------------------ picture page

void TEditingSubForm::showPictureRefusal(const QString &fileName, const QString &reason)
{
    // Only the file's own name, wrapped by WrapLines, and the refusal reason go into a warning
    // whose size fits its text.
    EditingMessText = QStringLiteral("画像ファイルを読み込めませんでした。\n＜ 詳細 ＞\nファイル：")
        + records::WrapLines(QFileInfo(fileName).fileName()) + QStringLiteral("\n理由：") + reason
        + QStringLiteral("\n画像は変更されていません。");
    EditingMessTitle = kCaution;
    AddMainForm->MessOKButtonSet(EditingMessText, EditingMessTitle, platform::FittedMessageGeometry(EditingMessText),
                                 platform::MsgDlgType::Warning);
}

void TEditingSubForm::btnImageLoadEditingClick()
{
    // The row is put into edit state before anything else, even when the dialog is then cancelled.
    RecordSubForm->ClientDataSetRecord->Edit();
    OpenDialogEditing.Filter = QStringLiteral("BMP画像ファイル (*.bmp)|*.bmp|JPEG画像ファイル (*.jpg;*.jpeg)|*.jpg;*.jpeg|"
                                              "Png画像ファイル (*.png)|*.png");
    OpenDialogEditing.FileName.clear();
    // A cancelled dialog and an empty name get the same message; the picture and its flag are
    // unchanged.
    if (!OpenDialogEditing.Execute(this) || OpenDialogEditing.FileName.isEmpty()) {
        okMessage(QStringLiteral("読み込むファイル名が指定されていません。\n"));
        return;
    }
    EditingFileName = OpenDialogEditing.FileName;
    // Known by its content, whatever its name says; a file that is no
    // picture, or does not decode, leaves the picture and the flag alone.
    const records::LoadedPicture loaded = records::LoadPictureFile(EditingFileName);
    if (loaded.image.isNull()) {
        showPictureRefusal(EditingFileName, loaded.refusal);
        return;
    }
    // Only a decoded image reaches the control and sets the flag.
    DBImageEditing->SetPicture(loaded.image);
    updateStretch();
    platform::SetTag(ChbImageEditing, 1);
}

// ------------------------------------------------------------------ text page

void TEditingSubForm::ChbExplMemoEditingClick()
{
    // Memo mode makes the memo writable and offers save. It disables the load box so that only one
    // way is ticked, and the load button stays off.
    const bool on = ChbExplMemoEditing->isChecked();
    ChbExplLoadEditing->setEnabled(!on);
    btnExplLoadEditing->setEnabled(false);
    btnExplSaveEditing->setEnabled(on);
    DBMemoEditing->setEnabled(on);
    DBMemoEditing->setReadOnly(!on);
}

void TEditingSubForm::ChbExplLoadEditingClick()
{
    // Load mode keeps the memo read-only, so text enters only from a file; save becomes available
    // together with the load button.
    const bool on = ChbExplLoadEditing->isChecked();
    ChbExplMemoEditing->setEnabled(!on);
    btnExplLoadEditing->setEnabled(on);
    btnExplSaveEditing->setEnabled(on);
    DBMemoEditing->setEnabled(on);
    DBMemoEditing->setReadOnly(true);
}

void TEditingSubForm::DBMemoEditingChange()
{
    // Changes made while text mode is off leave the flag alone.
    if (ChbExplEditing->isChecked())
        platform::SetTag(ChbExplEditing, 1);
}

void TEditingSubForm::btnExplLoadEditingClick()
{
    // Emptied on the screen only: the stored text stays until a file is
    // loaded. Edit state first, or the memo would show the field again.
    RecordSubForm->ClientDataSetRecord->Edit();
    DBMemoEditing->ClearOnScreen();
    OpenDialogEditing.Filter = QStringLiteral("テキストファイル (*.txt)|*.txt");
    OpenDialogEditing.FileName.clear();
    // A cancelled dialog returns with the flag unchanged.
    if (!OpenDialogEditing.Execute(this) || OpenDialogEditing.FileName.isEmpty()) {
        okMessage(QStringLiteral("読み込むファイル名が指定されていません。\n"));
        return;
    }
    EditingFileName = OpenDialogEditing.FileName;
    platform::StringList lines;
    try {
        // A file that decodes as neither encoding is reported with the line number the exception
        // carries.
        lines.LoadFromFile(EditingFileName);
    } catch (const platform::UndecodableText &e) {
        // Nothing is guessed at: the stored text stays as it was.
        EditingMessText = QStringLiteral("テキストファイルを読み込めませんでした。\n＜ 詳細 ＞\nファイル：")
            + records::WrapLines(QFileInfo(EditingFileName).fileName())
            + QStringLiteral("\n理由：%1行目に、文字として読めないデータがあります。\n"
                             "（シフトJIS・UTF-8のどちらとしても読めません）\nテキストは変更されていません。")
                  .arg(e.line());
        // A warning sized to its text, as for a refused picture.
        EditingMessTitle = kCaution;
        AddMainForm->MessOKButtonSet(EditingMessText, EditingMessTitle, platform::FittedMessageGeometry(EditingMessText),
                                     platform::MsgDlgType::Warning);
        return;
    }
    // Loaded whole: the typing limit never shortens a file.
    DBMemoEditing->SetLines(lines.Lines().join(QLatin1Char('\n')));
    // A loaded file marks the text as pending until it is saved or reverted.
    platform::SetTag(ChbExplEditing, 1);
}
