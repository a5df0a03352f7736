/*
 * A window with three modes, export, import and conversion, each entered by ticking its page's top
 * box, over a grid that shows the chosen table. The constructor places every control at fixed
 * design coordinates and connects the handlers. FormCreate puts every control into its starting
 * state, and each mode tick enables its own controls and disables and unticks the other modes'
 * ticks, while unticking undoes this. Export builds an ExportRequest from the grid and the boxes,
 * checks the range and names, asks for a yes, and runs it behind a progress window. Shared state
 * lives in members: the chosen database and table names, PortAnswer written by the yes/no dialogs,
 * the range verdict in ChbRecordAppPort's tag, and the import's ImportFile and analysis, which
 * WorkBufferClearPort resets.
 */
#include "transfer/PortSubForm.h"

#include "platform/data/DataChain.h"
#include "platform/Paths.h"
#include "platform/ui/Application.h"
#include "search/DetailExpSubForm.h"
#include "search/ImageTextSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Colours.h"
#include "shell/Forms.h"
#include "tables/LedgerLayout.h"
#include "tables/MakeSubForm.h"
#include "transfer/ConvertJob.h"
#include "transfer/ExportFormats.h"
#include "transfer/ExportJob.h"
#include "transfer/ImportFormats.h"
#include "transfer/ImportJob.h"
#include "transfer/ProgressWindow.h"
#include "transfer/TableExportRows.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

using platform::MakeBoldButton;
using platform::MakeCheck;
using platform::MakeLabel;
using platform::MakePanel;
using platform::On;

namespace {

// The face every page control is given, at size 16, by inDesignFace, makeEdit, makeCombo and
// makeGroup.
const QString kFace = QStringLiteral("ＭＳ Ｐゴシック");
// Texts the labels go back to whenever no table is chosen; ChbExPortClick, ChbExPortClick2ndFalse
// and ChbInPortClick2ndFalse restore them.
const QString kNoTableText = QStringLiteral("ここには、現在表示しているテーブル名が表示されます");
const QString kNoImportText = QStringLiteral("ここには、インポートするテーブル名が表示されます");
const QString kDbHint = QStringLiteral("データベース名を選択");
const QString kTableHint = QStringLiteral("テーブル名を選択");
// Title of every notice and confirmation box on this window.
const QString kNotice = QStringLiteral("確認事項");

// Right edge of the controls on a page at the design width.
constexpr int kSheetRight = 776;

// The sky-blue background panel of a page. Besides the captions the
// platform keeps legible, disabled buttons' captions stay legible too, and
// disabled text casts no light shadow on the blue.
QFrame *makeSheetPanel(QWidget *parent, const QString &name)
{
    // The panel is filled sky blue first; the palette below then changes only the disabled roles.
    QFrame *p = MakePanel(parent, name);
    platform::FillBackground(p, shell::kSkyBlue);
    QPalette pal = p->palette();
    // Disabled button captions in mid grey, readable on the blue.
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(96, 96, 96));
    // Light is set to the background so that disabled text's etched highlight vanishes into it.
    pal.setColor(QPalette::Disabled, QPalette::Light, shell::kSkyBlue);
    p->setPalette(pal);
    return p;
}

// Puts the control just right of another one; with a right edge, it
// stretches to it.
void placeAfter(QWidget *control, const QWidget *before, int gap, int rightEdge = -1)
{
    // The left is the previous control's right edge plus the gap. For example, a label at x 16 and
    // 120 wide with gap 6 puts the control at 142.
    const int left = before->x() + before->width() + gap;
    // The default edge of −1 never exceeds `left`, so the width is kept. With kSheetRight 776 and
    // left 500 the width becomes 276; an edge left of `left` also keeps the width.
    const int width = rightEdge > left ? rightEdge - left : control->width();
    // Only x and width change; y and height stay as the maker set them.
    control->setGeometry(left, control->y(), width, control->height());
}

// A control in the screen's face of its own: the group boxes' bold caption
// font must not reach what lies inside them. Sized again to its caption.
template <typename Control>
Control *inDesignFace(Control *control, bool bold)
{
    // The face is set before adjustSize so the size fits the caption as it will be drawn.
    // placeAfter reads that width later, so every control must be made before the next one is
    // placed after it.
    control->setFont(platform::DesignFont(kFace, 16, bold));
    control->adjustSize();
    return control;
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &caption, int left, int top, bool bold = false)
{
    return inDesignFace(MakeLabel(parent, name, caption, left, top), bold);
}

QCheckBox *makeCheck(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                     bool bold = false)
{
    // `bold` is passed both to the maker and to inDesignFace, so the face set last keeps the same
    // weight.
    return inDesignFace(MakeCheck(parent, name, caption, left, top, bold), bold);
}

platform::Edit *makeEdit(QWidget *parent, const QString &name, int left, int top, int width)
{
    // Edits are not sized to their text: each gets its given width and a fixed height of 24.
    auto *e = new platform::Edit(parent);
    e->setObjectName(name);
    e->setFont(platform::DesignFont(kFace, 16));
    platform::Place(e, left, top, width, 24);
    return e;
}

platform::ComboBox *makeCombo(QWidget *parent, const QString &name, const QString &hint, int left, int top,
                              int width)
{
    platform::ComboBox *c = platform::MakePickList(parent, name, left, top, width, hint);
    c->setFont(platform::DesignFont(kFace, 16));
    return c;
}

QGroupBox *makeGroup(QWidget *parent, const QString &name, const QString &caption, int left, int top, int width,
                     int height)
{
    // Only the group's caption is bold; the controls inside set their own face, so they do not
    // take this one.
    auto *g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    g->setFont(platform::DesignFont(kFace, 16, true));
    platform::Place(g, left, top, width, height);
    return g;
}

QPlainTextEdit *makeMemo(QWidget *parent, const QString &name)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(name);
    return m;
}

void setEnabledChecked(QCheckBox *box, bool enabled, bool checked)
{
    box->setEnabled(enabled);
    box->setChecked(checked);
}

// Runs a close-up handler only for a list the user could pick from: the
// platform's list also reports closing when it is hidden or disabled.
template <typename Handler>
void onCloseUp(platform::ComboBox *combo, TPortSubForm *form, Handler handler)
{
    // The form is the connection's context, so the connection goes when the form goes; the combo,
    // the form and the member pointer are captured by value.
    QObject::connect(combo, &platform::ComboBox::closeUp, form, [combo, form, handler] {
        // The closeUp signal also fires when the list is hidden or disabled, so only a list the
        // user could open runs the handler.
        if (combo->isVisible() && combo->isEnabled())
            platform::Guarded([&] { (form->*handler)(); });
    });
}

// toggled, not clicked: a tick set by the program runs the handler too.
void onToggle(QCheckBox *box, TPortSubForm *form, void (TPortSubForm::*handler)())
{
    // Because toggled fires on setChecked too, calls such as setEnabledChecked(box, …, false) on a
    // ticked box run its handler as well.
    On(box, &QCheckBox::toggled, form, handler);
}

} // namespace

TPortSubForm::TPortSubForm(QWidget *parent)
    : shell::SubScreen(QStringLiteral("PortSubForm"), QStringLiteral("ホタル録　インポート・エクスポート画面"), 784,
                       562, true, parent)
{
    // ---- top panel: lefts as btnFormResize6th places them at the design width.
    PanelbtnPort = MakePanel(this, QStringLiteral("PanelbtnPort"));
    // The top panel has a fixed height; its buttons are placed by coordinates, not by a layout.
    PanelbtnPort->setFixedHeight(55);
    // These lefts hold at the design width; FormResize moves the buttons through btnFormResize6th.
    btnExPort = MakeBoldButton(PanelbtnPort, QStringLiteral("btnExPort"), QStringLiteral("エクスポート"), 120, 10);
    btnInPort = MakeBoldButton(PanelbtnPort, QStringLiteral("btnInPort"), QStringLiteral("インポート"), 270, 10);
    btnClosePort = MakeBoldButton(PanelbtnPort, QStringLiteral("btnClosePort"), QStringLiteral("画面を閉じる"), 650, 10);

    // ---- pages
    PageControlPort = new QTabWidget(this);
    PageControlPort->setObjectName(QStringLiteral("PageControlPort"));
    PageControlPort->setFixedHeight(295);
    // Neither the page control nor its tab bar takes focus.
    PageControlPort->setFocusPolicy(Qt::NoFocus);
    PageControlPort->tabBar()->setFocusPolicy(Qt::NoFocus);
    // Each page gets a margin-free horizontal layout, so its sheet panel fills it; the import page
    // puts a second panel beside the first.
    const auto addPage = [this](const QString &name, const QString &caption) {
        auto *page = new QWidget;
        page->setObjectName(name);
        auto *layout = new QHBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        PageControlPort->addTab(page, caption);
        return page;
    };
    TabSheetExPort = addPage(QStringLiteral("TabSheetExPort"), QStringLiteral("エクスポート"));
    TabSheetInPort = addPage(QStringLiteral("TabSheetInPort"), QStringLiteral("インポート"));
    TabSheetFormPort = addPage(QStringLiteral("TabSheetFormPort"), QStringLiteral("データ変換"));

    // ---- export page
    QFrame *ex = PanelExPortSheet = makeSheetPanel(TabSheetExPort, QStringLiteral("PanelExPortSheet"));
    TabSheetExPort->layout()->addWidget(ex);
    ChbExPort = makeCheck(ex, QStringLiteral("ChbExPort"),
                          QStringLiteral("エクスポート　テーブルを選択し、外部ファイルへデータ変換します。"), 8, 4, true);
    LabelDBPort = makeLabel(ex, QStringLiteral("LabelDBPort"), QStringLiteral("データベース選択"), 16, 34);
    CombDBExPort = makeCombo(ex, QStringLiteral("CombDBExPort"), kDbHint, 0, 30, 220);
    // Controls in a row are placed left to right, each after the one before, so the adjusted
    // caption widths decide every position and the order of these calls matters.
    placeAfter(CombDBExPort, LabelDBPort, 6);
    LabelTNPort = makeLabel(ex, QStringLiteral("LabelTNPort"), QStringLiteral("テーブル名選択"), 0, 34);
    placeAfter(LabelTNPort, CombDBExPort, 18);
    CombTNExPort = makeCombo(ex, QStringLiteral("CombTNExPort"), kTableHint, 0, 30, 0);
    // The table list stretches to the page's right edge whatever its left turns out to be.
    placeAfter(CombTNExPort, LabelTNPort, 6, kSheetRight);
    LabelDBTNExPort = makeLabel(ex, QStringLiteral("LabelDBTNExPort"), kNoTableText, 16, 60);
    ChbInputPort = makeCheck(ex, QStringLiteral("ChbInputPort"),
                             QStringLiteral("画像マップ、テキスト情報、文字情報を変換する保存ファイル名を入力"), 8, 82, true);
    LabelChaPort = makeLabel(ex, QStringLiteral("LabelChaPort"), QStringLiteral("文字情報"), 24, 112);
    EditChaPort = makeEdit(ex, QStringLiteral("EditChaPort"), 0, 108, 140);
    placeAfter(EditChaPort, LabelChaPort, 6);
    LabelImagePort = makeLabel(ex, QStringLiteral("LabelImagePort"), QStringLiteral("画像マップ"), 0, 112);
    placeAfter(LabelImagePort, EditChaPort, 16);
    EditImagePort = makeEdit(ex, QStringLiteral("EditImagePort"), 0, 108, 140);
    placeAfter(EditImagePort, LabelImagePort, 6);
    LabelTextPort = makeLabel(ex, QStringLiteral("LabelTextPort"), QStringLiteral("テキストマップ"), 0, 112);
    placeAfter(LabelTextPort, EditImagePort, 16);
    // Made 0 wide, then stretched to kSheetRight by placeAfter.
    EditTextPort = makeEdit(ex, QStringLiteral("EditTextPort"), 0, 108, 0);
    placeAfter(EditTextPort, LabelTextPort, 6, kSheetRight);
    // This starting text is cleared by ExEditComponentCreatePort in FormCreate, and again whenever
    // the name tick is toggled.
    for (platform::Edit *e : {EditChaPort, EditImagePort, EditTextPort})
        e->setText(QStringLiteral("ファイル名を入力"));
    ChbRecordAppPort = makeCheck(ex, QStringLiteral("ChbRecordAppPort"),
                                 QStringLiteral("レコード数（行数）を指定してエクスポートする"), 8, 138, true);
    EditRecordStartPort = makeEdit(ex, QStringLiteral("EditRecordStartPort"), 400, 136, 80);
    LabelRecordStartPort = makeLabel(ex, QStringLiteral("LabelRecordStartPort"), QStringLiteral("行目から"), 486, 140);
    EditRecordEndPort = makeEdit(ex, QStringLiteral("EditRecordEndPort"), 570, 136, 80);
    LabelRecordEndPort = makeLabel(ex, QStringLiteral("LabelRecordEndPort"), QStringLiteral("行目まで"), 656, 140);
    for (platform::Edit *e : {EditRecordStartPort, EditRecordEndPort}) {
        // The range boxes take digits only and align right; ExportEditSearch still checks what
        // toInt makes of them.
        e->SetNumbersOnly(true);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    grobFormExPort = makeGroup(ex, QStringLiteral("grobFormExPort"), QStringLiteral("保存ファイルの形式を選択"), 8, 164,
                               770, 92);
    ChbCSVEXPort = makeCheck(grobFormExPort, QStringLiteral("ChbCSVEXPort"),
                             QStringLiteral("CSV (コンマ区切り)で保存する。※画像マップとテキストマップのBLOB型は別ファイルで保存"),
                             10, 20);
    ChbXMLExPort = makeCheck(grobFormExPort, QStringLiteral("ChbXMLExPort"),
                             QStringLiteral("XML（Excel保存ファイル）で保存する。※Excel2010およびExcel2007でサポートされている形式"),
                             10, 42);
    ChbCSVExMoji1Port = makeCheck(grobFormExPort, QStringLiteral("ChbCSVExMoji1Port"), QStringLiteral("区切り文字を選択"),
                                  10, 64);
    CombCSVExMojiPort = makeCombo(grobFormExPort, QStringLiteral("CombCSVExMojiPort"), QStringLiteral("区切り文字選択"),
                                  0, 62, 160);
    placeAfter(CombCSVExMojiPort, ChbCSVExMoji1Port, 12);

    // ---- import page
    PanelInportPort = makeSheetPanel(TabSheetInPort, QStringLiteral("PanelInportPort"));
    // A fixed 280-wide panel beside the import sheet holds the list of existing tables.
    PanelTableListPort = MakePanel(TabSheetInPort, QStringLiteral("PanelTableListPort"));
    PanelTableListPort->setFixedWidth(280);
    TabSheetInPort->layout()->addWidget(PanelInportPort);
    TabSheetInPort->layout()->addWidget(PanelTableListPort);
    QFrame *in = PanelInportPort;
    ChbInPort = makeCheck(in, QStringLiteral("ChbInPort"),
                          QStringLiteral("インポート　外部ファイル情報をデータベース本体に登録します。"), 8, 4, true);
    grobDBTInPort = makeGroup(in, QStringLiteral("grobDBTInPort"),
                              QStringLiteral("インポートするデータベース名、テーブル名を選択"), 8, 28, 490, 72);
    LabelDBInPort = makeLabel(grobDBTInPort, QStringLiteral("LabelDBInPort"), QStringLiteral("データベース選択"), 10, 26);
    CombDBInPort = makeCombo(grobDBTInPort, QStringLiteral("CombDBInPort"), kDbHint, 0, 22, 240);
    placeAfter(CombDBInPort, LabelDBInPort, 6);
    LabelDBTNInPort = makeLabel(grobDBTInPort, QStringLiteral("LabelDBTNInPort"), kNoImportText, 10, 48);
    grobFormInPort = makeGroup(in, QStringLiteral("grobFormInPort"), QStringLiteral("読み込むファイル形式を選択"), 8, 102,
                               490, 88);
    ChbCSVInPort = makeCheck(grobFormInPort, QStringLiteral("ChbCSVInPort"), QStringLiteral("CSV (コンマ区切り)で読込む。"),
                             10, 20);
    ChbXMLInPort = makeCheck(grobFormInPort, QStringLiteral("ChbXMLInPort"),
                             QStringLiteral("XML（Excel保存ファイル）で読込む。"), 10, 42);
    ChbCSVInMoji1Port = makeCheck(grobFormInPort, QStringLiteral("ChbCSVInMoji1Port"), QStringLiteral("区切り文字を選択"),
                                  10, 64);
    CombCSVInMojiPort = makeCombo(grobFormInPort, QStringLiteral("CombCSVInMojiPort"), QStringLiteral("区切り文字選択"),
                                  0, 62, 160);
    placeAfter(CombCSVInMojiPort, ChbCSVInMoji1Port, 12);
    grobNewTablePort = makeGroup(in, QStringLiteral("grobNewTablePort"), QStringLiteral("新規テーブルを作成"), 8, 194, 490,
                                 58);
    LabelInPort = makeLabel(grobNewTablePort, QStringLiteral("LabelInPort"), QStringLiteral("テーブル名入力"), 10, 26);
    EditTNPort = makeEdit(grobNewTablePort, QStringLiteral("EditTNPort"), 0, 22, 300);
    placeAfter(EditTNPort, LabelInPort, 6);
    PanelListBoxLabelPort = MakePanel(PanelTableListPort, QStringLiteral("PanelListBoxLabelPort"));
    PanelListBoxLabelPort->setFixedHeight(30);
    LabelTableListPort = makeLabel(PanelListBoxLabelPort, QStringLiteral("LabelTableListPort"),
                                   QStringLiteral("登録されているテーブル名一覧"), 8, 6, true);
    ListBoxTablePort = new QListWidget(PanelTableListPort);
    ListBoxTablePort->setObjectName(QStringLiteral("ListBoxTablePort"));
    ListBoxTablePort->setFont(platform::DesignFont(kFace, 16));
    // The caption panel keeps its fixed 30 height and the list takes the rest of the height
    // (stretch 1).
    auto *listLayout = new QVBoxLayout(PanelTableListPort);
    listLayout->setContentsMargins(1, 1, 1, 1);
    listLayout->setSpacing(0);
    listLayout->addWidget(PanelListBoxLabelPort);
    listLayout->addWidget(ListBoxTablePort, 1);

    // ---- conversion page
    QFrame *fm = PanelFormPortSheet = makeSheetPanel(TabSheetFormPort, QStringLiteral("PanelFormPortSheet"));
    TabSheetFormPort->layout()->addWidget(fm);
    ChbFormPort = makeCheck(fm, QStringLiteral("ChbFormPort"), QStringLiteral("読み込んだテーブル情報のデータ変換を行います。"),
                            8, 4, true);
    grobFormReadPort = makeGroup(fm, QStringLiteral("grobFormReadPort"), QStringLiteral("変換ファイル形式を選択する"), 8,
                                 30, 770, 138);
    ChbCSVReadPort = makeCheck(grobFormReadPort, QStringLiteral("ChbCSVReadPort"),
                               QStringLiteral("CSV (コンマ区切り)形式をXML（Excel保存ファイル）形式にファイル変換する。"), 10, 22);
    ChbCSVReadMoji1Port = makeCheck(grobFormReadPort, QStringLiteral("ChbCSVReadMoji1Port"),
                                    QStringLiteral("読み込みCSVファイルの区切り文字選択"), 30, 48);
    CombCSVReadMojiPort = makeCombo(grobFormReadPort, QStringLiteral("CombCSVReadMojiPort"),
                                    QStringLiteral("読込み時の区切り文字選択"), 0, 46, 220);
    placeAfter(CombCSVReadMojiPort, ChbCSVReadMoji1Port, 12);
    ChbXMLReadPort = makeCheck(grobFormReadPort, QStringLiteral("ChbXMLReadPort"),
                               QStringLiteral("XML（Excel保存ファイル）形式をCSV (コンマ区切り)形式にファイル変換する。"), 10, 80);
    ChbCSVSaveMoji1Port = makeCheck(grobFormReadPort, QStringLiteral("ChbCSVSaveMoji1Port"),
                                    QStringLiteral("変換側CSVファイルの区切り文字選択"), 30, 106);
    CombCSVSaveMojiPort = makeCombo(grobFormReadPort, QStringLiteral("CombCSVSaveMojiPort"),
                                    QStringLiteral("保存時の区切り文字選択"), 0, 104, 220);
    placeAfter(CombCSVSaveMojiPort, ChbCSVSaveMoji1Port, 12);
    // The two delimiter lists start from different tick widths; both are moved to the further
    // right of the two lefts so they line up.
    const int listLeft = std::max(CombCSVReadMojiPort->x(), CombCSVSaveMojiPort->x());
    CombCSVReadMojiPort->move(listLeft, CombCSVReadMojiPort->y());
    CombCSVSaveMojiPort->move(listLeft, CombCSVSaveMojiPort->y());
    grobFormSaveNamePort = makeGroup(fm, QStringLiteral("grobFormSaveNamePort"), QStringLiteral("変換ファイル名を入力する"),
                                     8, 174, 770, 60);
    ChbFormSaveNamePort = makeCheck(grobFormSaveNamePort, QStringLiteral("ChbFormSaveNamePort"),
                                    QStringLiteral("変換ファイル名を入力"), 10, 26);
    EditFormSaveNamePort = makeEdit(grobFormSaveNamePort, QStringLiteral("EditFormSaveNamePort"), 0, 24, 300);
    placeAfter(EditFormSaveNamePort, ChbFormSaveNamePort, 12);
    EditFormSaveNamePort->setText(QStringLiteral("ファイル名を入力"));

    // ---- data area: the grid lies on top of the working buffers.
    PanelDBGridPort = MakePanel(this, QStringLiteral("PanelDBGridPort"));
    MemoSubPort = makeMemo(PanelDBGridPort, QStringLiteral("MemoSubPort"));
    DBGridSamplePort = new platform::DBGrid(PanelDBGridPort);
    DBGridSamplePort->setObjectName(QStringLiteral("DBGridSamplePort"));
    MemoXMLAnalysisPort = makeMemo(PanelDBGridPort, QStringLiteral("MemoXMLAnalysisPort"));
    MemoMainPort = makeMemo(PanelDBGridPort, QStringLiteral("MemoMainPort"));
    DBGridPort = new platform::DBGrid(PanelDBGridPort);
    DBGridPort->setObjectName(QStringLiteral("DBGridPort"));
    DBGridPort->horizontalHeader()->setFont(platform::DesignFont(QStringLiteral("Tahoma"), 16));
    auto *dataLayout = new QGridLayout(PanelDBGridPort);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    // All five widgets share cell 0,0 and lie on top of each other; the one raised last shows.
    for (QWidget *w : std::initializer_list<QWidget *>{MemoSubPort, DBGridSamplePort, MemoXMLAnalysisPort,
                                                       MemoMainPort, DBGridPort})
        dataLayout->addWidget(w, 0, 0);
    // DBGridPort is raised so the table grid covers the memos and the sample grid.
    DBGridPort->raise();

    // ---- row buttons
    PanelAFLNPort = MakePanel(this, QStringLiteral("PanelAFLNPort"));
    PanelAFLNPort->setFixedHeight(55);
    // The four row buttons are made together and split out into their members.
    std::tie(btnFirstPort, btnAlongPort, btnNextPort, btnLastPort) =
        platform::MakeRowButtons(PanelAFLNPort, QStringLiteral("Port"), 127, 10, true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelbtnPort);
    layout->addWidget(PageControlPort);
    // The data panel takes all the height the fixed-height panels leave.
    layout->addWidget(PanelDBGridPort, 1);
    layout->addWidget(PanelAFLNPort);

    // A direct child of the window, lying over the top panel.
    btnChangePort = MakeBoldButton(this, QStringLiteral("btnChangePort"), QStringLiteral("データ変換"), 410, 10);
    // Raised after the layout is built, so the top panel added to it does not cover the button.
    btnChangePort->raise();

    // ---- data chain
    std::tie(DataSetProviderPort, ClientDataSetPort, DataSourcePort) =
        platform::MakeDataChain(this, QStringLiteral("Port"));
    DBGridPort->setDataSource(DataSourcePort);
    DBGridPort->SetReadOnly(true);
    // A second chain feeds the sample grid.
    std::tie(DataSetProviderSamplePort, ClientDataSetSamplePort, DataSourceSamplePort) =
        platform::MakeDataChain(this, QStringLiteral("SamplePort"));
    DBGridSamplePort->setDataSource(DataSourceSamplePort);

    // ---- handlers
    onToggle(ChbExPort, this, &TPortSubForm::ChbExPortClick);
    onToggle(ChbCSVEXPort, this, &TPortSubForm::ChbCSVEXPortClick);
    onToggle(ChbInputPort, this, &TPortSubForm::ChbInputPortClick);
    onToggle(ChbRecordAppPort, this, &TPortSubForm::ChbRecordAppPortClick);
    onCloseUp(CombDBExPort, this, &TPortSubForm::CombDBExPortCloseUp);
    onCloseUp(CombTNExPort, this, &TPortSubForm::CombTNExPortCloseUp);
    On(btnExPort, &QPushButton::clicked, this, &TPortSubForm::btnExPortClick);
    onToggle(ChbInPort, this, &TPortSubForm::ChbInPortClick);
    onToggle(ChbCSVInPort, this, &TPortSubForm::ChbCSVInPortClick);
    onToggle(ChbXMLInPort, this, &TPortSubForm::ChbXMLInPortClick);
    onCloseUp(CombDBInPort, this, &TPortSubForm::CombDBInPortCloseUp);
    On(btnInPort, &QPushButton::clicked, this, &TPortSubForm::btnInPortClick);
    onToggle(ChbFormPort, this, &TPortSubForm::ChbFormPortClick);
    onToggle(ChbCSVReadPort, this, &TPortSubForm::ChbCSVReadPortClick);
    onToggle(ChbXMLReadPort, this, &TPortSubForm::ChbXMLReadPortClick);
    onToggle(ChbFormSaveNamePort, this, &TPortSubForm::ChbFormSaveNamePortClick);
    onToggle(ChbCSVReadMoji1Port, this, &TPortSubForm::ChbCSVReadMoji1PortClick);
    onToggle(ChbCSVSaveMoji1Port, this, &TPortSubForm::ChbCSVSaveMoji1PortClick);
    On(btnChangePort, &QPushButton::clicked, this, &TPortSubForm::btnChangePortClick);
    On(btnFirstPort, &QPushButton::clicked, this, &TPortSubForm::btnFirstPortClick);
    On(btnAlongPort, &QPushButton::clicked, this, &TPortSubForm::btnAlongPortClick);
    On(btnNextPort, &QPushButton::clicked, this, &TPortSubForm::btnNextPortClick);
    On(btnLastPort, &QPushButton::clicked, this, &TPortSubForm::btnLastPortClick);
    On(btnClosePort, &QPushButton::clicked, this, &TPortSubForm::btnClosePortClick);

    // Centred once, at the size given to SubScreen.
    CenterOnDesktop();
}

// ------------------------------------------------------------------ creation, closing, resizing

void TPortSubForm::FormCreate()
{
    // Both chains read through the main form's dataset, so AddMainForm must exist when this runs.
    DataSetProviderPort->setDataSet(AddMainForm->SQLDataSetMainMenu);
    DataSetProviderSamplePort->setDataSet(AddMainForm->SQLDataSetMainMenu);
    ExportBaseDir = platform::DataPath(QStringLiteral("R730ExPortFile"));

    setEnabledChecked(ChbExPort, true, false);
    // Every sub-control starts disabled and unticked; only the three mode ticks are enabled.
    setEnabledChecked(ChbInputPort, false, false);
    for (QComboBox *c : {CombDBExPort, CombTNExPort}) {
        c->clear();
        c->setEnabled(false);
    }
    setEnabledChecked(ChbCSVEXPort, false, false);
    setEnabledChecked(ChbXMLExPort, false, false);
    ExEditComponentCreatePort();
    setEnabledChecked(ChbRecordAppPort, false, false);
    // Tag 0 means no range verdict yet.
    platform::SetTag(ChbRecordAppPort, 0);
    RecordAppointEditCreatePort();

    setEnabledChecked(ChbInPort, true, false);
    CombDBInPort->clear();
    CombDBInPort->setEnabled(false);
    setEnabledChecked(ChbCSVInPort, false, false);
    setEnabledChecked(ChbXMLInPort, false, false);

    setEnabledChecked(ChbFormPort, true, false);
    setEnabledChecked(ChbCSVReadPort, false, false);
    setEnabledChecked(ChbXMLReadPort, false, false);

    // Every action button starts disabled; the mode ticks and list choices enable them.
    for (QPushButton *b : {btnExPort, btnInPort, btnChangePort, btnFirstPort, btnAlongPort, btnNextPort, btnLastPort})
        b->setEnabled(false);

    MemoMainPort->clear();
    MemoMainPort->setVisible(true);
    MemoMainPort->setEnabled(true);
    DBGridPort->setEnabled(true);
    DBGridPort->SetReadOnly(true);
    DBGridSamplePort->ClearColumns();
    ClientDataSetSamplePort->Close();
    EditTNPort->setEnabled(false);
    EditTNPort->clear();
    ListBoxTablePort->clear();

    // The marker table is filled before the XML document state is reset.
    XMLFileFromSetting();
    XMLDocumentCreatePort();
    MemoXMLAnalysisPort->clear();
    MemoXMLAnalysisPort->setVisible(true);
    MemoXMLAnalysisPort->setEnabled(true);

    // The delimiter ticks and lists start disabled and empty on every page.
    for (QCheckBox *c : {ChbCSVExMoji1Port, ChbCSVInMoji1Port, ChbCSVReadMoji1Port, ChbCSVSaveMoji1Port})
        setEnabledChecked(c, false, false);
    for (QComboBox *c : {CombCSVExMojiPort, CombCSVInMojiPort, CombCSVReadMojiPort, CombCSVSaveMojiPort}) {
        c->setEnabled(false);
        c->clear();
    }
    // The conversion's file name tick and box start off as well.
    FormSaveNameFileCreatePort();
}

// The window's own close does nothing; btnClosePortClick leaves through ReturnToMenu.
void TPortSubForm::FormClose(platform::CloseAction &action) { action = platform::CloseAction::None; }

void TPortSubForm::FormResize()
{
    // A resize can come before the main form exists, so the main form's resizing helpers are
    // skipped then.
    if (!AddMainForm)
        return;
    AddMainForm->hwFormResize(this);
    AddMainForm->btnFormResize(this, btnFirstPort, btnAlongPort, btnNextPort, btnLastPort);
    AddMainForm->btnFormResize6th(this, btnExPort, btnInPort, btnChangePort, btnClosePort);
}

// ------------------------------------------------------------------ shared steps

void TPortSubForm::XMLDocumentCreatePort()
{
    XMLDocumentInPort.Active = false;
    XMLDocumentInPort.FileName.clear();
}

void TPortSubForm::XMLFileFromSetting()
{
    // Seventeen markers, copied one for one into PortXMLMarkers, which must hold at least that
    // many.
    static const char *const kMarkers[17] = {
        "<Workbook xmlns=",      "</Workbook>",          "<DocumentProperties xmlns=", "</DocumentProperties>",
        "<OfficeDocumentSettings xmlns=", "</OfficeDocumentSettings>", "<ExcelWorkbook xmlns=", "</ExcelWorkbook>",
        "<Styles>",              "<Style ss:ID=",        "</Styles>",                  "<Worksheet ss:Name=",
        "</Worksheet>",          "<Table ss:ExpandedColumnCount=", "</Table>",         "<WorksheetOptions xmlns=",
        "</WorksheetOptions>"};
    for (int i = 0; i < 17; ++i)
        PortXMLMarkers[i] = QByteArray(kMarkers[i]);
}

void TPortSubForm::WorkBufferClearPort()
{
    XMLDocumentCreatePort();
    // The default ImportFile has format Csv, no encoding and an unrecognised kind, so the next
    // import decides its encoding and kind anew.
    m_importFile = transfer::ImportFile();
    // The analysis and XML flags go with it, so no result of an earlier file can reach a later
    // import.
    m_analysis.reset();
    m_xmlUsable = false;
    m_xmlSpreadsheet = false;
    // Both memos are emptied and left visible and enabled.
    for (QPlainTextEdit *m : {MemoXMLAnalysisPort, MemoMainPort}) {
        m->clear();
        m->setVisible(true);
        m->setEnabled(true);
    }
}

void TPortSubForm::clearGrid()
{
    DBGridPort->ClearColumns();
    // Closing the dataset along with clearing the columns leaves the grid empty.
    ClientDataSetPort->Close();
}

void TPortSubForm::hideViewers()
{
    // The casts give the braced list one element type.
    for (platform::Form *f : {static_cast<platform::Form *>(ImageTextSubForm),
                              static_cast<platform::Form *>(DetailExpSubForm)}) {
        // A viewer that is still null is skipped.
        if (f)
            f->hide();
    }
}

void TPortSubForm::notice(const QString &text)
{
    AddMainForm->MessOKButtonSet(text, kNotice, 120, 380, 50, 150, platform::MsgDlgType::Information);
}

void TPortSubForm::ExEditComponentCreatePort()
{
    // Disabling also clears the names, so unticking the name tick throws typed names away.
    for (platform::Edit *e : {EditChaPort, EditImagePort, EditTextPort}) {
        e->clear();
        e->setEnabled(false);
    }
}

void TPortSubForm::ExEditComponentInputPort()
{
    // Enabling clears too: the boxes start empty, and an empty box means the default name.
    for (platform::Edit *e : {EditChaPort, EditImagePort, EditTextPort}) {
        e->clear();
        e->setEnabled(true);
    }
}

void TPortSubForm::RecordAppointEditCreatePort()
{
    for (platform::Edit *e : {EditRecordStartPort, EditRecordEndPort}) {
        e->clear();
        e->setEnabled(false);
    }
}

void TPortSubForm::FormSaveNameFileCreatePort()
{
    // Unticking a ticked box runs ChbFormSaveNamePortClick, which clears and disables the edit;
    // the next two lines do it in either case.
    setEnabledChecked(ChbFormSaveNamePort, false, false);
    EditFormSaveNamePort->clear();
    EditFormSaveNamePort->setEnabled(false);
}

// ------------------------------------------------------------------ export mode

void TPortSubForm::ChbExPortClick()
{
    // Unticking the export tick resets export mode through ChbExPortClick2ndFalse.
    if (!ChbExPort->isChecked()) {
        ChbExPortClick2ndFalse();
        return;
    }
    // The other two modes are locked out while export is on.
    setEnabledChecked(ChbInPort, false, false);
    setEnabledChecked(ChbFormPort, false, false);
    clearGrid();
    LabelDBTNExPort->setText(kNoTableText);
    LabelDBTNExPort->adjustSize();
    CombDBExPort->setEnabled(true);
    CombDBExPort->clear();
    CombDBExPort->setPlaceholderText(kDbHint);
    CombDBExPort->setToolTip(kDbHint);
    CombTNExPort->setEnabled(true);
    CombTNExPort->clear();
    CombTNExPort->setPlaceholderText(kTableHint);
    CombTNExPort->setToolTip(kTableHint);
    // The database list is filled and left without a choice, so nothing loads until the user
    // picks; the close-up handler ignores index −1.
    AddMainForm->MainMenuSQLDataSearchSet(CombDBExPort);
    CombDBExPort->setCurrentIndex(-1);
    setEnabledChecked(ChbCSVEXPort, true, false);
    setEnabledChecked(ChbXMLExPort, true, false);
    // The import's work buffers are cleared too, so no earlier import state lingers under export.
    WorkBufferClearPort();
}

void TPortSubForm::ChbExPortClick2ndFalse()
{
    // The other modes come back. Unticking ChbCSVEXPort runs its handler, which unticks the name
    // and range ticks, and their handlers clear their edits.
    setEnabledChecked(ChbInPort, true, false);
    setEnabledChecked(ChbFormPort, true, false);
    setEnabledChecked(ChbCSVEXPort, false, false);
    setEnabledChecked(ChbXMLExPort, false, false);
    setEnabledChecked(ChbInputPort, false, false);
    for (QComboBox *c : {CombDBExPort, CombTNExPort}) {
        c->clear();
        c->setEnabled(false);
    }
    LabelDBTNExPort->setText(kNoTableText);
    LabelDBTNExPort->adjustSize();
    // All seven action buttons are disabled, the import and conversion buttons included.
    for (QPushButton *b : {btnFirstPort, btnAlongPort, btnNextPort, btnLastPort, btnExPort, btnInPort, btnChangePort})
        b->setEnabled(false);
    clearGrid();
    // The viewers that DetailShowFormPort opened are hidden.
    hideViewers();
    WorkBufferClearPort();
}

void TPortSubForm::ChbCSVEXPortClick()
{
    const bool on = ChbCSVEXPort->isChecked();
    // The name and range ticks follow the CSV tick; each toggle also unticks them.
    setEnabledChecked(ChbInputPort, on, false);
    setEnabledChecked(ChbRecordAppPort, on, false);
}

void TPortSubForm::ChbInputPortClick()
{
    // Either way the three names are cleared; only their enabled state follows the tick.
    if (ChbInputPort->isChecked())
        ExEditComponentInputPort();
    else
        ExEditComponentCreatePort();
}

void TPortSubForm::ChbRecordAppPortClick()
{
    // Unticking clears and disables the range; ticking clears and enables it.
    if (!ChbRecordAppPort->isChecked()) {
        RecordAppointEditCreatePort();
        return;
    }
    for (platform::Edit *e : {EditRecordStartPort, EditRecordEndPort}) {
        e->clear();
        e->setEnabled(true);
    }
}

void TPortSubForm::CombDBCloseUpGeneric(QComboBox *databaseList, QComboBox *tableList)
{
    // Index −1 means the list closed without a choice and is ignored.
    if (databaseList->currentIndex() < 0)
        return;
    // PortDataBaseName is shared: the export table list, the import list and the export request
    // all read it.
    PortDataBaseName = databaseList->currentText();
    AddMainForm->MainMenuSQLTableSearchSet(tableList, PortDataBaseName);
    // The table list is refilled for that database and left without a choice.
    tableList->setCurrentIndex(-1);
}

void TPortSubForm::CombDBExPortCloseUp() { CombDBCloseUpGeneric(CombDBExPort, CombTNExPort); }

void TPortSubForm::CombTNExPortCloseUp()
{
    if (CombTNExPort->currentIndex() < 0)
        return;
    PortTableName = CombTNExPort->currentText();
    // An empty table name loads nothing and leaves the buttons as they were.
    if (PortTableName.isEmpty())
        return;
    PortSQLText = QStringLiteral("SELECT * FROM ") + PortTableName;
    // The grid's dataset is loaded from this query, then the grid's columns get the table's
    // captions.
    AddMainForm->MainMenuSQLTableSet(ClientDataSetPort, PortSQLText);
    AddMainForm->ToFieldAfterCaptionMain(DBGridPort, PortTableName, PortDataBaseName);
    LabelDBTNExPort->setText(QStringLiteral("選択したデータベース名： ") + PortDataBaseName
                             + QStringLiteral("　　選択したテーブル名： ") + PortTableName);
    LabelDBTNExPort->adjustSize();
    // The viewers are bound to the grid and shown before the buttons are enabled.
    DetailShowFormPort();
    // Export and row moving are enabled only once a table is showing.
    for (QPushButton *b : {btnExPort, btnFirstPort, btnAlongPort, btnNextPort, btnLastPort})
        b->setEnabled(true);
}

void TPortSubForm::DetailShowFormPort()
{
    // The current record and grid selection are saved before the viewers are bound and shown, and
    // put back afterwards, so the row the user was on stays current.
    const int recNo = ClientDataSetPort->RecNo();
    const int selected = DBGridPort->SelectedIndex();
    AddMainForm->bindLedgerViewer(DBGridPort, DataSourcePort, DetailExpSubForm->Viewer(ImageTextSubForm));
    ImageTextSubForm->show();
    DetailExpSubForm->show();
    AddMainForm->AllWinCreateSet(ImageTextSubForm);
    AddMainForm->AllWinCreateSet(DetailExpSubForm);
    // The window is brought back over the viewers it has just shown.
    BringToFront();
    // Only a positive record number is restored; 0 or less means no current record.
    if (recNo > 0)
        ClientDataSetPort->SetRecNo(recNo);
    if (selected >= 0)
        DBGridPort->SetSelectedIndex(selected);
    DBGridPort->setFocus();
}

void TPortSubForm::btnFirstPortClick() { ClientDataSetPort->First(); }
void TPortSubForm::btnAlongPortClick() { ClientDataSetPort->Prior(); }
void TPortSubForm::btnNextPortClick() { ClientDataSetPort->Next(); }
void TPortSubForm::btnLastPortClick() { ClientDataSetPort->Last(); }

// ------------------------------------------------------------------ export button

void TPortSubForm::ExportEditSearch()
{
    // The tag is cleared first, so only this check's verdict stands.
    platform::SetTag(ChbRecordAppPort, 0);
    const QString startText = EditRecordStartPort->text();
    const QString endText = EditRecordEndPort->text();
    const int n = ClientDataSetPort->RecordCount();
    // An empty bound gives 99, the value btnExPortClick turns into the range notice.
    if (startText.isEmpty() || endText.isEmpty()) {
        platform::SetTag(ChbRecordAppPort, 99);
        return;
    }
    bool okStart = false;
    bool okEnd = false;
    // toInt fails on any text that is not a number in int range, and okStart or okEnd then stays
    // false.
    const int s = startText.toInt(&okStart);
    const int e = endText.toInt(&okEnd);
    // A bound too large for an integer is refused like any other bad range.
    const bool valid = okStart && okEnd && s >= 1 && e >= 1 && s < e && e <= n;
    // 1000 marks a range that passed, and 99 one that did not.
    platform::SetTag(ChbRecordAppPort, valid ? 1000 : 99);
}

void TPortSubForm::ExportMessShow()
{
    QStringList lines = {QStringLiteral("表示しているテーブルのエクスポートを開始します。"), QStringLiteral("＜確認事項＞"),
                         QStringLiteral("選択した保存ファイル形式")};
    const bool csv = ChbCSVEXPort->isChecked();
    const bool xml = ChbXMLExPort->isChecked();
    if (csv)
        lines << QStringLiteral("CSV (コンマ区切り)で保存する。")
              << QStringLiteral("※画像マップとテキストマップのBLOB型は別ファイルで保存");
    if (xml)
        lines << QStringLiteral("XML（Excel保存ファイル）で保存する。")
              << QStringLiteral("※Excel2010およびExcel2007でサポートされている形式");
    lines << QString() << QStringLiteral("保存先ディレクトリは強制設定されます。")
          << QStringLiteral("※レコード数が多いと処理に時間が掛かります。");
    // Listing both formats takes two more lines, so the box is made taller; the answer lands in
    // PortAnswer.
    const bool both = csv && xml;
    AddMainForm->MessYesNoButtonSet(lines.join(QLatin1Char('\n')), kNotice, both ? 280 : 240, 430, both ? 205 : 170,
                                    &PortAnswer);
}

void TPortSubForm::clearExportNames()
{
    // The names of the previous export are cleared before setExportNames fills them again.
    for (QString *s : {&ExportDataBaseName, &ExportTableName, &ExportImageDirName, &ExportTextDirName,
                       &ExportXMLImageDirName, &ExportXMLTextDirName, &ExportDefaultImageName, &ExportDefaultTextName,
                       &ExportDefaultCharacterName, &ExportImageFileName, &ExportTextFileName,
                       &ExportCharacterFileName, &ExportCSVExtension, &ExportXMLExtension})
        s->clear();
}

void TPortSubForm::setExportNames()
{
    ExportBaseDir = platform::DataPath(QStringLiteral("R730ExPortFile"));
    ExportDataBaseName = PortDataBaseName;
    ExportTableName = PortTableName;
    ExportImageDirName = QStringLiteral("Image");
    ExportTextDirName = QStringLiteral("Text");
    ExportXMLImageDirName = QStringLiteral("XMLImage");
    ExportXMLTextDirName = QStringLiteral("XMLText");
    ExportDefaultImageName = PortTableName + QStringLiteral("_Image");
    ExportDefaultTextName = PortTableName + QStringLiteral("_Text");
    ExportDefaultCharacterName = PortTableName + QStringLiteral("_Character");
    ExportCSVExtension = QStringLiteral(".csv");
    ExportXMLExtension = QStringLiteral(".xml");
    // An empty box gives the default; for example, table T1 with an empty image box gives
    // "T1_Image".
    const auto orDefault = [](const QString &typed, const QString &fallback) {
        return typed.isEmpty() ? fallback : typed;
    };
    ExportImageFileName = orDefault(EditImagePort->text(), ExportDefaultImageName);
    ExportTextFileName = orDefault(EditTextPort->text(), ExportDefaultTextName);
    ExportCharacterFileName = orDefault(EditChaPort->text(), ExportDefaultCharacterName);
}

transfer::ExportRequest TPortSubForm::exportRequest() const
{
    transfer::ExportRequest r;
    r.root = platform::DataPath(QStringLiteral("R730ExPortFile"));
    r.databaseName = PortDataBaseName;
    r.tableName = PortTableName;
    const int fieldCount = ClientDataSetPort->FieldCount();
    const platform::GridColumns columns = DBGridPort->Columns();
    // A column past the grid's columns falls back to the dataset's field name with no caption;
    // past both it is an empty column.
    const auto columnAt = [&](int i) {
        if (i < static_cast<int>(columns.size()))
            return columns[i];
        platform::GridColumn c;
        if (i < fieldCount)
            c.fieldName = ClientDataSetPort->FieldDefs()[i].name;
        return c;
    };
    // The first fieldCount − 2 fields become item columns, so 17 fields give 15. Fewer than 3
    // fields give none.
    for (int i = 0; i < fieldCount - 2; ++i) {
        const platform::GridColumn c = columnAt(i);
        r.columns.push_back({c.fieldName, c.titleCaption.value_or(QString())});
    }
    // The text column's caption is taken by its fixed position in the ledger layout.
    const platform::GridColumn text = columnAt(tables::kTextPosition);
    r.textCaption = transfer::ColumnCaption(text.fieldName, text.titleCaption.value_or(QString()));
    r.csv = ChbCSVEXPort->isChecked();
    r.xml = ChbXMLExPort->isChecked();
    // The name boxes are empty unless the user ticked the box and typed.
    r.csvBaseName = EditChaPort->text();
    r.imageBaseName = EditImagePort->text();
    r.textBaseName = EditTextPort->text();
    r.rowCount = ClientDataSetPort->RecordCount();
    // The range is read only when the range tick is on; btnExPortClick has checked it with
    // ExportEditSearch before asking for this.
    if (ChbRecordAppPort->isChecked()) {
        r.rangeStart = EditRecordStartPort->text().toInt();
        r.rangeEnd = EditRecordEndPort->text().toInt();
    }
    return r;
}

void TPortSubForm::lockExportControls()
{
    // setEnabled does not toggle, so the ticks keep their state and their handlers do not clear
    // the typed names.
    for (QWidget *w : std::initializer_list<QWidget *>{ChbExPort, CombDBExPort, CombTNExPort, ChbCSVEXPort,
                                                       ChbXMLExPort, ChbInputPort})
        w->setEnabled(false);
    if (ChbInputPort->isChecked())
        for (platform::Edit *e : {EditChaPort, EditImagePort, EditTextPort})
            e->setEnabled(false);
    ChbRecordAppPort->setEnabled(false);
    if (ChbRecordAppPort->isChecked())
        for (platform::Edit *e : {EditRecordStartPort, EditRecordEndPort})
            e->setEnabled(false);
}

void TPortSubForm::unlockExportControls()
{
    for (QWidget *w : std::initializer_list<QWidget *>{ChbExPort, CombDBExPort, CombTNExPort, ChbCSVEXPort,
                                                       ChbXMLExPort})
        w->setEnabled(true);
    // The sub-controls come back only under the CSV tick, matching ChbCSVEXPortClick.
    if (!ChbCSVEXPort->isChecked())
        return;
    ChbInputPort->setEnabled(true);
    if (ChbInputPort->isChecked())
        for (platform::Edit *e : {EditChaPort, EditImagePort, EditTextPort})
            e->setEnabled(true);
    ChbRecordAppPort->setEnabled(true);
    if (ChbRecordAppPort->isChecked())
        for (platform::Edit *e : {EditRecordStartPort, EditRecordEndPort})
            e->setEnabled(true);
}

void TPortSubForm::reportLosses(const transfer::ExportOutcome &outcome)
{
    // No lost characters means no message.
    if (outcome.lostCharacters == 0)
        return;
    QStringList lines = {
        QStringLiteral("シフトJISで表せない文字が %1 文字ありました。").arg(outcome.lostCharacters),
        QStringLiteral("該当する文字は「?」に置き換えて保存しました。"),
        QStringLiteral("最初の箇所："),
    };
    for (const transfer::CharacterLoss &loss : outcome.firstLosses) {
        // An item over 14 characters is cut to 14 and given an ellipsis.
        const QString item = loss.item.size() > 14 ? loss.item.left(14) + QStringLiteral("…") : loss.item;
        // Row 0 stands for the heading row; other rows are given by number.
        lines << (loss.row == 0 ? QStringLiteral("　見出し行「%1」").arg(item)
                                : QStringLiteral("　%1 行目「%2」").arg(loss.row).arg(item));
    }
    // The box height comes from the number of lines.
    AddMainForm->MessOKButtonSet(lines.join(QLatin1Char('\n')), QStringLiteral("注意事項"),
                                 platform::LinesMessageGeometry(static_cast<int>(lines.size()), 18, 460, 190),
                                 platform::MsgDlgType::Warning);
}

void TPortSubForm::btnExPortClick()
{
    // At least one format is required before anything else is checked.
    if (!ChbCSVEXPort->isChecked() && !ChbXMLExPort->isChecked()) {
        notice(QStringLiteral("保存ファイルの形式を選択していません。"));
        return;
    }
    if (ChbRecordAppPort->isChecked())
        ExportEditSearch();
    else
        platform::SetTag(ChbRecordAppPort, 0);
    if (platform::Tag(ChbRecordAppPort) == 99) {
        notice(QStringLiteral("レコード数(行数)を指定する入力範囲が違っています。"));
        return;
    }
    // The request is built and its names checked before any state is cleared, so a refusal leaves
    // everything as it was.
    const transfer::ExportRequest request = exportRequest();
    const QString refused = transfer::CheckExportNames(request);
    if (!refused.isEmpty()) {
        // Lines are counted as newlines plus one, to size the box.
        const int lines = static_cast<int>(refused.count(QLatin1Char('\n'))) + 1;
        AddMainForm->MessOKButtonSet(refused, kNotice, platform::LinesMessageGeometry(lines, 18, 460, 190),
                                     platform::MsgDlgType::Information);
        return;
    }

    clearExportNames();
    PortMessText.clear();
    PortMessTitle.clear();
    // The viewers' text and image are cleared before the export.
    ImageTextSubForm->MemoImageText->clear();
    ImageTextSubForm->ImageImageText->clear();
    ImageTextSubForm->ImageImageText->repaint();
    platform::SetTag(ChbRecordAppPort, 0);
    // The controls are locked before the question and unlocked again on No or on any later early
    // return.
    lockExportControls();
    setExportNames();
    // The yes/no dialog writes its answer into PortAnswer, which is read on the next line.
    ExportMessShow();
    if (PortAnswer != platform::mrYes) {
        notice(QStringLiteral("エクスポート作業を中断します。"));
        unlockExportControls();
        return;
    }

    // The rows on show, in the order the grid numbers them; the grid's
    // columns say which fields and captions are written.
    std::vector<int> itemFields;
    // A column whose field the dataset lacks is given −1.
    for (const transfer::ExportColumn &c : request.columns)
        itemFields.push_back(ClientDataSetPort->FindField(c.fieldName).value_or(-1));
    const platform::GridColumns columns = DBGridPort->Columns();
    // Grid column i maps to its field by name; past the grid's columns it falls back to field i,
    // and past the fields to −1.
    const auto fieldOfColumn = [&](int i) {
        if (i < static_cast<int>(columns.size()))
            return ClientDataSetPort->FindField(columns[i].fieldName).value_or(-1);
        return i < ClientDataSetPort->FieldCount() ? i : -1;
    };
    transfer::ExportOutcome outcome;
    try {
        // The image and text fields are found by their fixed grid positions.
        transfer::TableExportRows source(*ClientDataSetPort, itemFields, fieldOfColumn(tables::kImagePosition),
                                         fieldOfColumn(tables::kTextPosition), request);
        // Gone before any closing message.
        transfer::ProgressWindow progress(this, QStringLiteral("エクスポート"));
        outcome = transfer::RunExport(request, source, &progress);
    } catch (const platform::DatabaseError &e) {
        // Only a conflict is handled here; any other database error goes on up.
        if (!e.isConflict())
            throw;
        // A row on show was changed or deleted by another user since it was
        // read: nothing was written, and the choices stay for another try
        // once the table is shown again.
        AddMainForm->MessOKButtonSet(QStringLiteral("他のユーザーがテーブルを変更しました。\n"
                                                    "テーブルを選択し直してから、エクスポートしてください。"),
                                     QStringLiteral("注意事項 003-511"), 138, 460, 68, 190,
                                     platform::MsgDlgType::Warning);
        unlockExportControls();
        return;
    }
    const transfer::ExportPaths paths = transfer::PathsOf(request);
    // When both formats were written, the XML file is the one remembered.
    PortSavePath = request.xml ? paths.xmlFile : paths.csvFile;
    if (outcome.cancelled) {
        // Nothing of this run stays on disk; the choices stay for another try.
        notice(QStringLiteral("エクスポート作業を中断します。"));
        unlockExportControls();
        return;
    }
    // Characters lost in writing are reported before the closing notice.
    reportLosses(outcome);
    notice(QStringLiteral("エクスポート作業が全て終了しました。"));
    ChbExPort->setEnabled(true);
    // Unticking runs ChbExPortClick, which resets export mode; the explicit reset follows.
    ChbExPort->setChecked(false);
    ChbExPortClick2ndFalse();
}

// ------------------------------------------------------------------ import mode

void TPortSubForm::ChbInPortClick()
{
    // Unticking the import tick also empties the table list and the import's work buffers.
    if (!ChbInPort->isChecked()) {
        ChbInPortClick2ndFalse();
        ListBoxTablePort->clear();
        WorkBufferClearPort();
        return;
    }
    // The other two modes are locked out while import is on.
    setEnabledChecked(ChbExPort, false, false);
    setEnabledChecked(ChbFormPort, false, false);
    clearGrid();
    CombDBInPort->setEnabled(true);
    CombDBInPort->clear();
    CombDBInPort->setPlaceholderText(kDbHint);
    CombDBInPort->setToolTip(kDbHint);
    // The database list is filled and left without a choice until the user picks.
    AddMainForm->MainMenuSQLDataSearchSet(CombDBInPort);
    CombDBInPort->setCurrentIndex(-1);
    setEnabledChecked(ChbCSVInPort, true, false);
    setEnabledChecked(ChbXMLInPort, true, false);
    // The import button is enabled at once; btnInPortClick checks the choices itself.
    btnInPort->setEnabled(true);
    WorkBufferClearPort();
}

void TPortSubForm::ChbInPortClick2ndFalse()
{
    // The other modes come back; the format ticks are disabled and unticked.
    setEnabledChecked(ChbExPort, true, false);
    setEnabledChecked(ChbFormPort, true, false);
    setEnabledChecked(ChbCSVInPort, false, false);
    setEnabledChecked(ChbXMLInPort, false, false);
    CombDBInPort->clear();
    CombDBInPort->setEnabled(false);
    for (QPushButton *b : {btnFirstPort, btnAlongPort, btnNextPort, btnLastPort, btnExPort, btnInPort, btnChangePort})
        b->setEnabled(false);
    clearGrid();
    // The import label goes back to its placeholder text.
    LabelDBTNInPort->setText(kNoImportText);
    LabelDBTNInPort->adjustSize();
}

void TPortSubForm::ChbCSVInPortClick()
{
    const bool on = ChbCSVInPort->isChecked();
    // CSV and XML exclude each other: ticking CSV disables XML, and unticking it enables XML
    // again.
    setEnabledChecked(ChbXMLInPort, !on, false);
    // The table name box is enabled while a format is ticked and is cleared on every toggle.
    EditTNPort->setEnabled(on);
    EditTNPort->clear();
}

void TPortSubForm::ChbXMLInPortClick()
{
    const bool on = ChbXMLInPort->isChecked();
    // The same exclusion from the XML side.
    setEnabledChecked(ChbCSVInPort, !on, false);
    EditTNPort->setEnabled(on);
    EditTNPort->clear();
}

void TPortSubForm::CombDBInPortCloseUp()
{
    if (CombDBInPort->currentIndex() < 0)
        return;
    PortDataBaseName = CombDBInPort->currentText();
    // The list box is filled with the tables already in that database.
    AddMainForm->MainMenuMakeSQLTableSearchSet(ListBoxTablePort, PortDataBaseName);
    // The row buttons are disabled and the grid emptied, since no table is showing.
    for (QPushButton *b : {btnFirstPort, btnAlongPort, btnNextPort, btnLastPort})
        b->setEnabled(false);
    clearGrid();
}

void TPortSubForm::btnInPortClick()
{
    PortNewTableName = EditTNPort->text();
    PortMessText.clear();
    PortMessTitle.clear();
    // The ImportFile and analysis are reset before every try, so each import analyses its file
    // afresh.
    WorkBufferClearPort();
    // Checks run in order, and the first missing choice gives its notice and stops.
    if (PortDataBaseName.isEmpty()) {
        notice(QStringLiteral("データベース名を選択していません。"));
    } else if (PortNewTableName.isEmpty()) {
        notice(QStringLiteral("新規テーブル名を入力していません。"));
    } else if (!ChbCSVInPort->isChecked() && !ChbXMLInPort->isChecked()) {
        notice(QStringLiteral("読み込むファイル形式を選択していません。"));
    } else if (ChbCSVInPort->isChecked()) {
        InportReadCSVFiledSave();
    } else {
        InportReadXMLFiledSave();
    }
}

void TPortSubForm::btnTablePortComponentFalse()
{
    ChbInPort->setEnabled(false);
    CombDBInPort->setEnabled(false);
    // Only the ticked format is disabled here; the unticked one is already disabled by the
    // exclusion handlers.
    if (ChbCSVInPort->isChecked())
        ChbCSVInPort->setEnabled(false);
    if (ChbXMLInPort->isChecked())
        ChbXMLInPort->setEnabled(false);
    EditTNPort->setEnabled(false);
    btnInPort->setEnabled(false);
}

void TPortSubForm::btnTablePortComponentTrue()
{
    ChbInPort->setEnabled(true);
    CombDBInPort->setEnabled(true);
    if (ChbCSVInPort->isChecked())
        ChbCSVInPort->setEnabled(true);
    if (ChbXMLInPort->isChecked())
        ChbXMLInPort->setEnabled(true);
    EditTNPort->setEnabled(true);
    btnInPort->setEnabled(true);
    // Re-enabling the controls also clears the work buffers.
    WorkBufferClearPort();
}

void TPortSubForm::NewTableIndicateSet(const QString &table)
{
    PortSQLText = QStringLiteral("SELECT * FROM ") + table;
    try {
        AddMainForm->MainMenuSQLTableSet(ClientDataSetPort, PortSQLText);
    } catch (const std::exception &) {
        AddMainForm->MessOKButtonSet(QStringLiteral("テーブル再表示に失敗しました。"),
                                     QStringLiteral("例外処理発生 003-905"), 120, 300, 50, 100,
                                     platform::MsgDlgType::Error);
        PortErrorCode = 905003;
    }
}

// ------------------------------------------------------------------ conversion mode

void TPortSubForm::ChbFormPortClick()
{
    const bool on = ChbFormPort->isChecked();
    // Conversion locks out export and import, and its two format ticks follow its own tick.
    setEnabledChecked(ChbExPort, !on, false);
    setEnabledChecked(ChbInPort, !on, false);
    btnChangePort->setEnabled(on);
    setEnabledChecked(ChbCSVReadPort, on, false);
    setEnabledChecked(ChbXMLReadPort, on, false);
    // The database name is cleared so none left by another mode carries over.
    PortDataBaseName.clear();
}

void TPortSubForm::ChbCSVReadPortClick()
{
    // Ticking CSV reading disables XML reading and its own delimiter tick, and enables the file
    // name tick.
    if (ChbCSVReadPort->isChecked()) {
        setEnabledChecked(ChbXMLReadPort, false, false);
        setEnabledChecked(ChbCSVReadMoji1Port, false, false);
        setEnabledChecked(ChbFormSaveNamePort, true, false);
        return;
    }
    // Unticking brings XML reading back and empties and disables the reading delimiter list.
    setEnabledChecked(ChbXMLReadPort, true, false);
    setEnabledChecked(ChbCSVReadMoji1Port, false, false);
    CombCSVReadMojiPort->setEnabled(false);
    CombCSVReadMojiPort->clear();
    setEnabledChecked(ChbFormSaveNamePort, false, false);
}

void TPortSubForm::ChbXMLReadPortClick()
{
    const bool on = ChbXMLReadPort->isChecked();
    // XML reading and CSV reading exclude each other; the saving delimiter tick is reset either
    // way.
    setEnabledChecked(ChbCSVReadPort, !on, false);
    setEnabledChecked(ChbCSVSaveMoji1Port, false, false);
    setEnabledChecked(ChbFormSaveNamePort, on, false);
}

void TPortSubForm::ChbFormSaveNamePortClick()
{
    // The name box follows the tick and is emptied on every change.
    EditFormSaveNamePort->setEnabled(ChbFormSaveNamePort->isChecked());
    EditFormSaveNamePort->clear();
}

void TPortSubForm::ChbCSVReadMoji1PortClick() { CombCSVReadMojiPort->setEnabled(ChbCSVReadMoji1Port->isChecked()); }

void TPortSubForm::ChbCSVSaveMoji1PortClick() { CombCSVSaveMojiPort->setEnabled(ChbCSVSaveMoji1Port->isChecked()); }

void TPortSubForm::btnChangePortMessSet()
{
    QStringList lines = {QStringLiteral("データ変換作業を開始します。"), QStringLiteral("＜確認事項＞"),
                         QStringLiteral("選択した読込みおよび変換ファイル形式を表示します。"), QString()};
    // The message names the reading and writing formats in the direction chosen.
    if (ChbCSVReadPort->isChecked())
        lines << QStringLiteral("読込みファイル形式") << QStringLiteral("CSV (コンマ区切り)で読み込む。")
              << QStringLiteral("変換ファイル形式") << QStringLiteral("XML（Excel保存ファイル）で保存する。");
    else
        lines << QStringLiteral("読込みファイル形式") << QStringLiteral("XML（Excel保存ファイル）で読み込む。")
              << QStringLiteral("変換ファイル形式") << QStringLiteral("CSV (コンマ区切り)で保存する。");
    lines << QString() << QStringLiteral("保存先ディレクトリは強制設定されます。")
          << QStringLiteral("※読込み情報量が多いと処理に時間が掛かります。");
    AddMainForm->MessOKButtonSet(lines.join(QLatin1Char('\n')), kNotice, 290, 400, 220, 150,
                                 platform::MsgDlgType::Information);
}

void TPortSubForm::btnChangePortClick()
{
    // The buffers are cleared before the work and again after it.
    WorkBufferClearPort();
    if (!ChbCSVReadPort->isChecked() && !ChbXMLReadPort->isChecked()) {
        notice(QStringLiteral("変換ファイルの形式を選択していません。"));
    } else {
        btnChangePortMessSet();
        ChangePortSaveDirYesNo();
        if (ChbCSVReadPort->isChecked())
            CSVReadChangePort();
        else
            XMLReadChangePort();
    }
    // Conversion mode always ends here, whatever happened; unticking runs ChbFormPortClick, which
    // brings the other modes back.
    ChbFormPort->setEnabled(true);
    ChbFormPort->setChecked(false);
    WorkBufferClearPort();
}

// ------------------------------------------------------------------ closing

void TPortSubForm::btnClosePortClick()
{
    QString first;
    // The first ticked mode in the order export, import, conversion names what is being edited.
    if (ChbExPort->isChecked())
        first = QStringLiteral("エクスポート　編集中です。");
    else if (ChbInPort->isChecked())
        first = QStringLiteral("インポート　編集中です。");
    else if (ChbFormPort->isChecked())
        first = QStringLiteral("テーブル情報変換中です。");

    // With no mode on, the window resets and leaves without asking.
    if (first.isEmpty()) {
        ChbExPortClick2ndFalse();
        WorkBufferClearPort();
        ReturnToMenu();
        return;
    }
    AddMainForm->MessYesNoButtonSet(first + QStringLiteral("\n＜確認事項＞\nはい　：編集を中断して、画面を閉じますか\n"
                                                           "いいえ：編集を続けますか"),
                                    kNotice, 170, 330, 100, &PortAnswer);
    // Any answer but yes keeps the window open and the edit as it is.
    if (PortAnswer != platform::mrYes)
        return;
    // Only the mode being edited is reset; unticking runs its handler as well.
    if (ChbExPort->isChecked()) {
        ChbExPortClick2ndFalse();
        ChbExPort->setEnabled(true);
        ChbExPort->setChecked(false);
        WorkBufferClearPort();
    } else if (ChbInPort->isChecked()) {
        ListBoxTablePort->clear();
        ChbInPort->setEnabled(true);
        ChbInPort->setChecked(false);
        WorkBufferClearPort();
    } else {
        ChbFormPort->setEnabled(true);
        ChbFormPort->setChecked(false);
    }
    // Reached only when no mode was on or the user said yes.
    ReturnToMenu();
}
