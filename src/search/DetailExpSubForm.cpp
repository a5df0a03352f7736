/*
 * Builds a window of fifteen caption and data-edit pairs in a scroll area, with a bottom panel of
 * four buttons that step through rows. The pairs are made in one loop from kRows, then copied into
 * the named members, so array index and named field point to the same widgets. Viewer hands the
 * edit and label arrays, plus the picture and memo controls of an image-and-text screen, to
 * whatever binds them to a dataset. The buttons then move whichever dataset item 0's edit is bound
 * to, while FormCreate and FormResize hold the window at no less than 800 by 580.
 */
#include "search/DetailExpSubForm.h"

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "search/ImageTextSubForm.h"
#include "search/SeaSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QVBoxLayout>

using platform::On;

namespace {

// stem builds each pair's object names, as "Label" + stem + "DetailExp" and "DBEdit" + stem +
// "DetailExp"; caption is UTF-8 text for the label.
struct ItemRow {
    const char *stem;
    const char *caption;
};

// Binding order: the ledger's item positions 0 to 14.
constexpr ItemRow kRows[tables::kItemCount] = {
    {"ControlNum", "管理番号"},
    {"Typess", "種類"},
    {"Statuss", "保管状態"},
    {"MeritOne", "特長その１"},
    {"MeritTwo", "特長その２"},
    {"MeritThi", "特長その３"},
    {"MeritFor", "特長その４"},
    {"MeritFiv", "特長その５"},
    {"MeritSix", "特長その６"},
    {"Pref", "保管管理場所その１"},
    {"Address", "保管管理場所その２"},
    {"Tell", "連絡先"},
    {"Staffss", "担当者"},
    {"Dis", "発見場所"},
    {"DataTime", "発見日時"},
};

} // namespace

TDetailExpSubForm::TDetailExpSubForm(QWidget *parent) : platform::Form(parent)
{
    setObjectName(QStringLiteral("DetailExpSubForm"));
    SetCaption(QStringLiteral("項目内容表示画面"));
    // A companion of the screen that shows it: it opens without taking the
    // focus from that screen (set before the window is first made).
    setAttribute(Qt::WA_ShowWithoutActivating);
    SetClientSize(784, 542);
    // Told to the window manager, which keeps a dragged border from going
    // further; the resize handler alone comes too late for that.
    SetMinimumOuterSize(800, 580);

    ScrollBoxDetailExp = new QScrollArea(this);
    ScrollBoxDetailExp->setObjectName(QStringLiteral("ScrollBoxDetailExp"));
    auto *content = new QWidget;
    const QFont itemFont = platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16);
    for (int i = 0; i < tables::kItemCount; ++i) {
        const QString stem = QString::fromLatin1(kRows[i].stem);
        // Rows are 30 apart from a top margin of 8: item 0 sits at 8 and item 14 at 8 + 420 = 428,
        // ending at 452.
        const int top = 8 + 30 * i;
        auto *label = new QLabel(QString::fromUtf8(kRows[i].caption), content);
        label->setObjectName(QStringLiteral("Label") + stem + QStringLiteral("DetailExp"));
        label->setFont(itemFont);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        platform::Place(label, 8, top, 230, 24); // right edge at 238
        auto *edit = new platform::DBEdit(content);
        edit->setObjectName(QStringLiteral("DBEdit") + stem + QStringLiteral("DetailExp"));
        edit->setFont(itemFont);
        edit->setFocusPolicy(Qt::ClickFocus);
        // Item 0 gets a 450-wide edit and every other item a 900-wide one, all starting just right
        // of the labels.
        platform::Place(edit, 244, top, i == 0 ? 450 : 900, 24);
        m_labels[i] = label;
        m_edits[i] = edit;
    }
    // The content is 244 + 900 + 8 = 1152 wide and 8 + 450 + 8 = 466 high, so the scroll area
    // shows scroll bars whenever the window is smaller than that.
    content->setFixedSize(244 + 900 + 8, 8 + 30 * tables::kItemCount + 8);
    ScrollBoxDetailExp->setWidget(content);

    // These aliases must follow kRows order; a reordered table would leave each name pointing at
    // another item's widgets.
    LabelControlNumDetailExp = m_labels[0];   DBEditControlNumDetailExp = m_edits[0];
    LabelTypessDetailExp = m_labels[1];       DBEditTypessDetailExp = m_edits[1];
    LabelStatussDetailExp = m_labels[2];      DBEditStatussDetailExp = m_edits[2];
    LabelMeritOneDetailExp = m_labels[3];     DBEditMeritOneDetailExp = m_edits[3];
    LabelMeritTwoDetailExp = m_labels[4];     DBEditMeritTwoDetailExp = m_edits[4];
    LabelMeritThiDetailExp = m_labels[5];     DBEditMeritThiDetailExp = m_edits[5];
    LabelMeritForDetailExp = m_labels[6];     DBEditMeritForDetailExp = m_edits[6];
    LabelMeritFivDetailExp = m_labels[7];     DBEditMeritFivDetailExp = m_edits[7];
    LabelMeritSixDetailExp = m_labels[8];     DBEditMeritSixDetailExp = m_edits[8];
    LabelPrefDetailExp = m_labels[9];         DBEditPrefDetailExp = m_edits[9];
    LabelAddressDetailExp = m_labels[10];     DBEditAddressDetailExp = m_edits[10];
    LabelTellDetailExp = m_labels[11];        DBEditTellDetailExp = m_edits[11];
    LabelStaffssDetailExp = m_labels[12];     DBEditStaffssDetailExp = m_edits[12];
    LabelDisDetailExp = m_labels[13];         DBEditDisDetailExp = m_edits[13];
    LabelDataTimeDetailExp = m_labels[14];    DBEditDataTimeDetailExp = m_edits[14];

    PanelAFLNDetailExp = new QFrame(this);
    PanelAFLNDetailExp->setObjectName(QStringLiteral("PanelAFLNDetailExp"));
    PanelAFLNDetailExp->setFrameShape(QFrame::StyledPanel);
    PanelAFLNDetailExp->setFixedHeight(55);
    std::tie(btnFirstDetailExp, btnAlongDetailExp, btnNextDetailExp, btnLastDetailExp) =
        platform::MakeRowButtons(PanelAFLNDetailExp, QStringLiteral("DetailExp"), 127, 10, true);

    // Stretch factor 1 hands all spare height to the scroll area, while the button panel keeps its
    // fixed 55.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScrollBoxDetailExp, 1);
    layout->addWidget(PanelAFLNDetailExp);

    On(btnFirstDetailExp, &QPushButton::clicked, this, &TDetailExpSubForm::btnFirstDetailExpClick);
    On(btnAlongDetailExp, &QPushButton::clicked, this, &TDetailExpSubForm::btnAlongDetailExpClick);
    On(btnNextDetailExp, &QPushButton::clicked, this, &TDetailExpSubForm::btnNextDetailExpClick);
    On(btnLastDetailExp, &QPushButton::clicked, this, &TDetailExpSubForm::btnLastDetailExpClick);

    CenterOnDesktop();
}

// pictureAndText is dereferenced without a check, so the caller must pass an existing screen.
shell::LedgerViewer TDetailExpSubForm::Viewer(const TImageTextSubForm *pictureAndText) const
{
    return {m_edits, m_labels, pictureAndText->DBImageImageText, pictureAndText->DBMemoImageText};
}

void TDetailExpSubForm::FormCreate()
{
    // Matches the minimum outer size set in the constructor, so the window opens at its smallest
    // allowed size.
    SetHeight(580);
    SetWidth(800);
}

void TDetailExpSubForm::FormClose(platform::CloseAction &action)
{
    // Every close request leaves the action at None.
    action = platform::CloseAction::None;
}

void TDetailExpSubForm::FormResize()
{
    // Until AddMainForm exists, a resize skips both the button placement and the size clamp below.
    if (!AddMainForm)
        return;
    AddMainForm->btnFormResize(this, btnFirstDetailExp, btnAlongDetailExp, btnNextDetailExp, btnLastDetailExp);
    // A drag that reaches 700 wide is set back to 800 here; the height is clamped the same way at
    // 580.
    if (Width() < 800)
        SetWidth(800);
    if (Height() < 580)
        SetHeight(580);
}

// The buttons step the search screen's rows even when another screen bound
// the viewer; a closed dataset raises, and the standard display shows it.
// The rows the viewer shows: those of whichever screen bound it.
static platform::ClientDataSet *shownRows(platform::DBEdit *bound)
{
    // A missing data source or an inactive dataset gives nullptr, and the click handlers then do
    // nothing.
    platform::DataSource *source = bound->dataSource();
    platform::ClientDataSet *rows = source ? source->dataSet() : nullptr;
    return rows && rows->Active() ? rows : nullptr;
}

void TDetailExpSubForm::btnFirstDetailExpClick()
{
    // Item 0's edit alone decides which dataset moves; the other edits' bindings are not
    // consulted.
    if (auto *rows = shownRows(ItemEdit(0)))
        rows->First();
}
void TDetailExpSubForm::btnAlongDetailExpClick()
{
    if (auto *rows = shownRows(ItemEdit(0)))
        rows->Prior();
}
void TDetailExpSubForm::btnNextDetailExpClick()
{
    if (auto *rows = shownRows(ItemEdit(0)))
        rows->Next();
}
void TDetailExpSubForm::btnLastDetailExpClick()
{
    if (auto *rows = shownRows(ItemEdit(0)))
        rows->Last();
}
