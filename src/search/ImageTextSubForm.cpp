/*
 * Builds a fixed-size picture and text viewer from three stacked panels, with a row of four
 * buttons that move through rows. Each of the first two panels holds several widgets at the same
 * place. The data-bound picture and memo are created last, so they lie above the plain ones. The
 * buttons own no rows: they move whichever dataset is reached through DBImageImageText's data
 * source, and they do nothing while none is active. Closing the window is refused.
 */
#include "search/ImageTextSubForm.h"

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "search/SeaSubForm.h"
#include "shell/Forms.h"

using platform::On;

namespace {

// Every panel spans the full 614-pixel width; only its top and its height differ.
QFrame *makePanel(QWidget *parent, const QString &name, int top, int height)
{
    auto *p = new QFrame(parent);
    p->setObjectName(name);
    p->setFrameShape(QFrame::StyledPanel);
    platform::Place(p, 0, top, 614, height);
    return p;
}

} // namespace

TImageTextSubForm::TImageTextSubForm(QWidget *parent) : platform::Form(parent)
{
    setObjectName(QStringLiteral("ImageTextSubForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    SetCaption(QStringLiteral("画像マップ・テキスト情報表示画面"));
    // A companion of the screen that shows it: it opens without taking the
    // focus from that screen (set before the window is first made).
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    // The client area is 614 by 588, and the panels stack down it: 0 plus 425, then 425 plus 107
    // ending at 532, then 533 plus 55 ending at 588, the full height.
    SetFixedOuterSize(614 + platform::kFrameWidth, 588 + platform::kFrameHeight);

    PanelImage = makePanel(this, QStringLiteral("PanelImage"), 0, 425);
    // Created bottom first: the bound picture lies on top of the scratch ones.
    ImageImageText = new QLabel(PanelImage);
    ImageImageText->setObjectName(QStringLiteral("ImageImageText"));
    platform::Place(ImageImageText, 10, 10, 592, 400);
    DBImageSampleText = new platform::DBImage(PanelImage);
    DBImageSampleText->setObjectName(QStringLiteral("DBImageSampleText"));
    platform::Place(DBImageSampleText, 10, 10, 592, 400);
    DBImageImageText = new platform::DBImage(PanelImage);
    DBImageImageText->setObjectName(QStringLiteral("DBImageImageText"));
    DBImageImageText->setFocusPolicy(Qt::NoFocus);
    platform::Place(DBImageImageText, 10, 10, 592, 400);

    PanelText = makePanel(this, QStringLiteral("PanelText"), 425, 107);
    MemoImageText = new QPlainTextEdit(PanelText);
    MemoImageText->setObjectName(QStringLiteral("MemoImageText"));
    MemoImageText->setReadOnly(true);
    // The plain memo starts hidden, unlike the plain picture label, which leaves the bound memos
    // visible in the text panel.
    MemoImageText->setVisible(false);
    platform::Place(MemoImageText, 8, 11, 592, 83);
    DBMemoSampleText = new platform::DBMemo(PanelText);
    DBMemoSampleText->setObjectName(QStringLiteral("DBMemoSampleText"));
    platform::Place(DBMemoSampleText, 8, 11, 592, 83);
    DBMemoImageText = new platform::DBMemo(PanelText);
    DBMemoImageText->setObjectName(QStringLiteral("DBMemoImageText"));
    DBMemoImageText->setReadOnly(true);
    // The scroll bar is always present, so the usable text width stays the same whether or not the
    // text overflows.
    DBMemoImageText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBMemoImageText->setFocusPolicy(Qt::ClickFocus);
    platform::Place(DBMemoImageText, 8, 11, 592, 83);

    PanelAFLNImageText = makePanel(this, QStringLiteral("PanelAFLNImageText"), 533, 55);
    // MakeRowButtons returns its four buttons as a tuple, unpacked here in the first, along, next,
    // last order that the handlers below follow.
    std::tie(btnFirstImageText, btnAlongImageText, btnNextImageText, btnLastImageText) =
        platform::MakeRowButtons(PanelAFLNImageText, QStringLiteral("ImageText"), 45, 10);

    On(btnFirstImageText, &QPushButton::clicked, this, &TImageTextSubForm::btnFirstImageTextClick);
    On(btnAlongImageText, &QPushButton::clicked, this, &TImageTextSubForm::btnAlongImageTextClick);
    On(btnNextImageText, &QPushButton::clicked, this, &TImageTextSubForm::btnNextImageTextClick);
    On(btnLastImageText, &QPushButton::clicked, this, &TImageTextSubForm::btnLastImageTextClick);

    // Centred after SetFixedOuterSize, so the final size is the one centred.
    CenterOnDesktop();
}

void TImageTextSubForm::FormClose(platform::CloseAction &action)
{
    // A close request from the title bar leaves the window as it is, so it remains available to
    // the screen that bound it.
    action = platform::CloseAction::None;
}

// The rows the viewer shows: those of whichever screen bound it.
static platform::ClientDataSet *shownRows(platform::DBImage *bound)
{
    // Returns null in any of three cases: no data source, a source without a dataset, or a dataset
    // that is not active.
    platform::DataSource *source = bound->dataSource();
    platform::ClientDataSet *rows = source ? source->dataSet() : nullptr;
    return rows && rows->Active() ? rows : nullptr;
}

void TImageTextSubForm::btnFirstImageTextClick()
{
    // Each button moves the cursor of the bound dataset, not rows of this form; with no active
    // rows the click does nothing.
    if (auto *rows = shownRows(DBImageImageText))
        rows->First();
}
void TImageTextSubForm::btnAlongImageTextClick()
{
    if (auto *rows = shownRows(DBImageImageText))
        rows->Prior();
}
void TImageTextSubForm::btnNextImageTextClick()
{
    if (auto *rows = shownRows(DBImageImageText))
        rows->Next();
}
void TImageTextSubForm::btnLastImageTextClick()
{
    if (auto *rows = shownRows(DBImageImageText))
        rows->Last();
}
