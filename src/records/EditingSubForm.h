#pragma once

#include "platform/Dialogs.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBControls.h"
#include "shell/LedgerViewer.h"
#include "shell/SubScreen.h"
#include "tables/LedgerLayout.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>

#include <functional>

#include <array>
#include <set>

// Record detail editing screen: the current row of the record editing
// screen's cache on three pages (picture, text, the fifteen items), each
// changed only in its own edit mode and written by its own save.
class TEditingSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    explicit TEditingSubForm(QWidget *parent = nullptr);

    QFrame *PanelDBTNameEditing;
    QLabel *LabelDBTNEditing;
    QFrame *PanelEditing;
    QTabWidget *PageControlMainEditing;

    // Picture page.
    QWidget *TabSheetImageEditing;
    QFrame *PanelImageEditing;
    QCheckBox *ChbImageEditing;
    QPushButton *btnImageLoadEditing;
    QPushButton *btnImageOptimEditing;
    QPushButton *btnImageSaveEditing;
    QFrame *PanelShowImageEditing;
    platform::DBImage *DBImageEditing;

    // Text page.
    QWidget *TabSheetTextEditing;
    QFrame *PanelTextEditing;
    QFrame *PanelParamSetEditing;
    QCheckBox *ChbExplEditing;
    QCheckBox *ChbExplMemoEditing;
    QCheckBox *ChbExplLoadEditing;
    QPushButton *btnExplLoadEditing;
    QPushButton *btnExplSaveEditing;
    QFrame *PanelDbMemoEditing;
    platform::DBMemo *DBMemoEditing;
    QFrame *PanelTextMainEditing;

    // Items page.
    QWidget *TabSheetParamEditing;
    QFrame *PanelParamEditing;
    QCheckBox *ChbEntryEditing;
    QPushButton *btnEntryEditing;
    QScrollArea *ScrollBoxEditing;
    QLabel *LabelControlNumEditing;
    platform::DBEdit *DBEditControlNumEditing;
    QLabel *LabelTypessEditing;
    platform::DBEdit *DBEditTypessEditing;
    QLabel *LabelStatussEditing;
    platform::DBEdit *DBEditStatussEditing;
    QLabel *LabelMeritOneEditing;
    platform::DBEdit *DBEditMeritOneEditing;
    QLabel *LabelMeritTwoEditing;
    platform::DBEdit *DBEditMeritTwoEditing;
    QLabel *LabelMeritThiEditing;
    platform::DBEdit *DBEditMeritThiEditing;
    QLabel *LabelMeritForEditing;
    platform::DBEdit *DBEditMeritForEditing;
    QLabel *LabelMeritFivEditing;
    platform::DBEdit *DBEditMeritFivEditing;
    QLabel *LabelMeritSixEditing;
    platform::DBEdit *DBEditMeritSixEditing;
    QLabel *LabelPrefEditing;
    platform::DBEdit *DBEditPrefEditing;
    QLabel *LabelAddressEditing;
    platform::DBEdit *DBEditAddressEditing;
    QLabel *LabelTellEditing;
    platform::DBEdit *DBEditTellEditing;
    QLabel *LabelStaffssEditing;
    platform::DBEdit *DBEditStaffssEditing;
    QLabel *LabelDisEditing;
    platform::DBEdit *DBEditDisEditing;
    QLabel *LabelDataTimeEditing;
    platform::DBEdit *DBEditDataTimeEditing;
    // Pick lists at the rows of items 2 and 3; created hidden, never shown.
    platform::DBComboBox *DBComboTypeEditing;
    platform::DBComboBox *DBCombStatussEditing;

    QFrame *PanelAFLNEditing;
    QPushButton *btnFirstEditing;
    QPushButton *btnAlongEditing;
    QPushButton *btnNextEditing;
    QPushButton *btnLastEditing;
    QPushButton *btnCloseEditing;

    platform::OpenDialog OpenDialogEditing;

    QString EditingFileName;
    int EditingAnswer = 0;
    QString EditingMessText;
    QString EditingMessTitle;
    QString EditingYesNoText;
    QString EditingYesNoTitle;

    // Item n (from 0) in binding order.
    QLabel *ItemLabel(int n) const { return m_labels[n]; }
    platform::DBEdit *ItemEdit(int n) const { return m_edits[n]; }
    // The items with the picture and the text pages' controls.
    shell::LedgerViewer Viewer() const { return {m_edits, m_labels, DBImageEditing, DBMemoEditing}; }

    void FormCreate() override;
    void FormResize() override;
    void ChbImageEditingClick();
    void ChbExplEditingClick();
    void ChbEntryEditingClick();
    void btnImageSaveEditingClick();
    void btnExplSaveEditingClick();
    void btnEntryEditingClick();
    void btnFirstEditingClick();
    void btnAlongEditingClick();
    void btnNextEditingClick();
    void btnLastEditingClick();
    void btnCloseEditingClick();
    void btnImageLoadEditingClick();
    void ChbExplMemoEditingClick();
    void ChbExplLoadEditingClick();
    void btnExplLoadEditingClick();
    void DBMemoEditingChange();

    // The item edits' change and click handlers, one pair per edit.
    void DBEditControlNumEditingChange() { itemChange(0); }
    void DBEditTypessEditingChange() { itemChange(1); }
    void DBEditStatussEditingChange() { itemChange(2); }
    void DBEditMeritOneEditingChange() { itemChange(3); }
    void DBEditMeritTwoEditingChange() { itemChange(4); }
    void DBEditMeritThiEditingChange() { itemChange(5); }
    void DBEditMeritForEditingChange() { itemChange(6); }
    void DBEditMeritFivEditingChange() { itemChange(7); }
    void DBEditMeritSixEditingChange() { itemChange(8); }
    void DBEditPrefEditingChange() { itemChange(9); }
    void DBEditAddressEditingChange() { itemChange(10); }
    void DBEditTellEditingChange() { itemChange(11); }
    void DBEditStaffssEditingChange() { itemChange(12); }
    void DBEditDisEditingChange() { itemChange(13); }
    void DBEditDataTimeEditingChange() { itemChange(14); }
    void DBEditControlNumEditingClick() { itemClick(); }
    void DBEditTypessEditingClick() { itemClick(); }
    void DBEditStatussEditingClick() { itemClick(); }
    void DBEditMeritOneEditingClick() { itemClick(); }
    void DBEditMeritTwoEditingClick() { itemClick(); }
    void DBEditMeritThiEditingClick() { itemClick(); }
    void DBEditMeritForEditingClick() { itemClick(); }
    void DBEditMeritFivEditingClick() { itemClick(); }
    void DBEditMeritSixEditingClick() { itemClick(); }
    void DBEditPrefEditingClick() { itemClick(); }
    void DBEditAddressEditingClick() { itemClick(); }
    void DBEditTellEditingClick() { itemClick(); }
    void DBEditStaffssEditingClick() { itemClick(); }
    void DBEditDisEditingClick() { itemClick(); }
    void DBEditDataTimeEditingClick() { itemClick(); }

    void DBEditComponentCreateEditing();
    void DbCombTypeCreateEditing();
    void DbCombStatussTypeCreateEditing();
    void ChbImageEditingClickCase();
    void ChbExplEditingClickCase();
    // The three save steps; false when the database refused the write.
    bool btnImageSaveEditingClickCase();
    bool btnExplSaveEditingClickCase();
    bool btnEntryEditingClickCase();
    bool ImTableSaveEditing();
    void btnCloseEditingCreate();

    // Item typing limits: 30 characters for item 1, 60 for the others.
    static int ItemMaxLength(int n) { return n == 0 ? 30 : 60; }
    static constexpr int kMemoMaxLength = 1024;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildImagePage();
    void buildTextPage();
    void buildItemsPage();
    void itemChange(int n);
    void itemClick();
    void setItemEditsEnabled(bool on);
    void okMessage(const QString &text, int height = 120, int width = 380, int top = 50, int left = 150);
    int ask(const QString &text, int height, int width, int top);
    // Leaving a mode with pending changes: the mode's question, then its save
    // step on "はい" or the change cancelled on "いいえ".
    void askPending(QCheckBox *mode, const QString &question, bool (TEditingSubForm::*save)());
    // "いいえ" to a mode's question: its flag dropped and its fields of the
    // row back as stored, so that no later save writes what was declined.
    void cancelPending(QCheckBox *mode);
    void moveRow(const std::function<void(platform::ClientDataSet &)> &move);
    void updateStretch();
    void showPictureRefusal(const QString &fileName, const QString &reason);

    std::array<QLabel *, tables::kItemCount> m_labels{};
    std::array<platform::DBEdit *, tables::kItemCount> m_edits{};
    // The items typed into since they were last saved or cancelled: a
    // cancel takes back these alone, not an edit made in the grid before.
    std::set<QString> m_typedItemFields;
};
