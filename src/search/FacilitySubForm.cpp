/*
 * Edits the four facility fields kept in the facility settings file, in a fixed-size,
 * application-modal dialog. OpenFacility loads the file into the edits and records the loaded
 * values in m_saved. Saving writes the typed values and moves m_saved to them only when the write
 * succeeds. Closing, by the button or by the title bar, compares the typed values with m_saved and
 * asks before discarding any difference. The window is then hidden rather than destroyed.
 */
#include "search/FacilitySubForm.h"

#include "platform/Files.h"
#include "platform/ui/Application.h"
#include "records/Notices.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

using platform::MakeButton;
using platform::MakeLabel;
using platform::On;

namespace {

// A caution sized to its text, in the dialog style of the other screens.
void warn(const QString &text)
{
    // The message geometry is computed from the text itself rather than fixed numbers, so messages
    // of any length get a box of their own size.
    AddMainForm->MessOKButtonSet(text, QStringLiteral("注意事項"), platform::FittedMessageGeometry(text),
                                 platform::MsgDlgType::Warning);
}

platform::Edit *makeEdit(QWidget *parent, const QString &name, int left, int top, int width)
{
    auto *e = new platform::Edit(parent);
    e->setObjectName(name);
    // Every one of the four fields is capped at the same print::kFacilityFieldLength characters.
    e->setMaxLength(print::kFacilityFieldLength);
    platform::Place(e, left, top, width, 24);
    return e;
}

} // namespace

TFacilitySubForm::TFacilitySubForm(QWidget *parent) : platform::Form(parent)
{
    setObjectName(QStringLiteral("FacilitySubForm"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    SetCaption(QStringLiteral("ホタル録　施設情報画面"));
    setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    SetFixedOuterSize(566, 258);

    LabelNameFacility = MakeLabel(this, QStringLiteral("LabelNameFacility"), QStringLiteral("施設の名称"), 16, 20);
    EditNameFacility = makeEdit(this, QStringLiteral("EditNameFacility"), 140, 16, 404);
    LabelAddressFacility = MakeLabel(this, QStringLiteral("LabelAddressFacility"), QStringLiteral("所在地"), 16, 56);
    EditAddressFacility = makeEdit(this, QStringLiteral("EditAddressFacility"), 140, 52, 404);
    LabelOccupantFacility =
        MakeLabel(this, QStringLiteral("LabelOccupantFacility"), QStringLiteral("占有者の氏名"), 16, 92);
    EditOccupantFacility = makeEdit(this, QStringLiteral("EditOccupantFacility"), 140, 88, 404);
    LabelTellFacility = MakeLabel(this, QStringLiteral("LabelTellFacility"), QStringLiteral("電話番号"), 16, 128);
    EditTellFacility = makeEdit(this, QStringLiteral("EditTellFacility"), 140, 124, 220);
    btnSaveFacility = MakeButton(this, QStringLiteral("btnSaveFacility"), QStringLiteral("保存する"), 316, 174);
    btnCloseFacility = MakeButton(this, QStringLiteral("btnCloseFacility"), QStringLiteral("画面を閉じる"), 434, 174);

    On(btnSaveFacility, &QPushButton::clicked, this, &TFacilitySubForm::btnSaveFacilityClick);
    On(btnCloseFacility, &QPushButton::clicked, this, &TFacilitySubForm::btnCloseFacilityClick);
}

print::Facility TFacilitySubForm::typed() const
{
    return {EditNameFacility->text(), EditAddressFacility->text(), EditOccupantFacility->text(),
            EditTellFacility->text()};
}

void TFacilitySubForm::OpenFacility()
{
    const print::FacilityRead read = print::ReadFacility(print::FacilityFilePath());
    // Recorded even when the read was damaged, so closing straight away without typing anything
    // does not ask about unsaved changes.
    m_saved = read.facility;
    EditNameFacility->setText(m_saved.name);
    EditAddressFacility->setText(m_saved.address);
    EditOccupantFacility->setText(m_saved.occupant);
    EditTellFacility->setText(m_saved.telephone);
    show();
    BringToFront();
    // The warning comes after show and BringToFront, so it is raised over a window that is already
    // visible.
    if (read.damaged)
        warn(QStringLiteral("施設情報ファイルが壊れているため、読み込めませんでした。\n"
                            "空欄の施設情報を表示します。\n"
                            "保存すると、入力した内容で置き換えます。"));
}

void TFacilitySubForm::btnSaveFacilityClick()
{
    const print::Facility facility = typed();
    try {
        print::SaveFacility(print::FacilityFilePath(), facility);
    } catch (const platform::FileError &e) {
        warn(QStringLiteral("施設情報を保存できませんでした。\n理由：") + records::WrapLines(e.reason())
             + QStringLiteral("\n") + records::WrapLines(e.path()));
        return;
    }
    // Reached only when SaveFacility did not throw; after a failed save m_saved keeps the old
    // values, and closing still asks.
    m_saved = facility;
    AddMainForm->MessOKButtonSet(QStringLiteral("施設情報を保存しました。"), QStringLiteral("確認事項"), 110, 320, 40,
                                 120, platform::MsgDlgType::Information);
}

void TFacilitySubForm::btnCloseFacilityClick()
{
    // All four fields are compared at once; a difference in any single one, even only the
    // telephone, counts as unsaved.
    if (typed() != m_saved) {
        // Starts at mrNone, so an answer the dialog leaves unset counts as not yes and keeps the
        // window open.
        int answer = platform::mrNone;
        AddMainForm->MessYesNoButtonSet(QStringLiteral("入力した施設情報が保存されていません。\n"
                                                       "保存せずに画面を閉じますか？"),
                                        QStringLiteral("注意事項"), 130, 320, 60, &answer);
        if (answer != platform::mrYes)
            return;
    }
    // Hidden, not deleted: the form and its edits stay alive for the next OpenFacility, which
    // reloads them from the file.
    hide();
}

void TFacilitySubForm::FormClose(platform::CloseAction &action)
{
    // The title bar's close button asks as the close button does.
    action = platform::CloseAction::None;
    // The close event itself is refused, so the window is hidden only through
    // btnCloseFacilityClick, after its unsaved-changes check.
    platform::Guarded([this] { btnCloseFacilityClick(); });
}
