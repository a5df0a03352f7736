/*
 * Declares a form that pairs a label with a data-bound edit for each of fifteen items inside a
 * scroll box, with a panel of four navigation buttons below. Besides the named members, the same
 * labels and edits are held in two arrays sized by tables::kItemCount, so callers can reach row i
 * by position through ItemLabel and ItemEdit. Viewer combines these items with a
 * TImageTextSubForm's picture and text into a shell::LedgerViewer. Creation, close and resize are
 * handled through the platform::Form overrides.
 */
#pragma once

#include "platform/ui/DBControls.h"
#include "platform/ui/Form.h"
#include "shell/LedgerViewer.h"
#include "tables/LedgerLayout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <array>

// Only a pointer to it appears in this header, so a declaration is enough for Viewer.
class TImageTextSubForm;

// Fifteen-item viewer: one labelled edit per text item of the current row
// of whatever data source the opening screen binds it to.
class TDetailExpSubForm : public platform::Form {
    Q_OBJECT
public:
    explicit TDetailExpSubForm(QWidget *parent = nullptr);

    QScrollArea *ScrollBoxDetailExp;
    QLabel *LabelControlNumDetailExp;
    platform::DBEdit *DBEditControlNumDetailExp;
    QLabel *LabelTypessDetailExp;
    platform::DBEdit *DBEditTypessDetailExp;
    QLabel *LabelStatussDetailExp;
    platform::DBEdit *DBEditStatussDetailExp;
    QLabel *LabelMeritOneDetailExp;
    platform::DBEdit *DBEditMeritOneDetailExp;
    QLabel *LabelMeritTwoDetailExp;
    platform::DBEdit *DBEditMeritTwoDetailExp;
    QLabel *LabelMeritThiDetailExp;
    platform::DBEdit *DBEditMeritThiDetailExp;
    QLabel *LabelMeritForDetailExp;
    platform::DBEdit *DBEditMeritForDetailExp;
    QLabel *LabelMeritFivDetailExp;
    platform::DBEdit *DBEditMeritFivDetailExp;
    QLabel *LabelMeritSixDetailExp;
    platform::DBEdit *DBEditMeritSixDetailExp;
    QLabel *LabelPrefDetailExp;
    platform::DBEdit *DBEditPrefDetailExp;
    QLabel *LabelAddressDetailExp;
    platform::DBEdit *DBEditAddressDetailExp;
    QLabel *LabelTellDetailExp;
    platform::DBEdit *DBEditTellDetailExp;
    QLabel *LabelStaffssDetailExp;
    platform::DBEdit *DBEditStaffssDetailExp;
    QLabel *LabelDisDetailExp;
    platform::DBEdit *DBEditDisDetailExp;
    QLabel *LabelDataTimeDetailExp;
    platform::DBEdit *DBEditDataTimeDetailExp;
    QFrame *PanelAFLNDetailExp;
    QPushButton *btnFirstDetailExp;
    QPushButton *btnAlongDetailExp;
    QPushButton *btnNextDetailExp;
    QPushButton *btnLastDetailExp;

    // Row i in binding order (item position i of the ledger).
    QLabel *ItemLabel(int i) const { return m_labels.at(i); }
    // Both accessors use std::array::at, so an index outside 0 to kItemCount - 1 throws
    // std::out_of_range instead of reading past the array.
    platform::DBEdit *ItemEdit(int i) const { return m_edits.at(i); }
    // These items with the picture and the text of the picture/text viewer.
    shell::LedgerViewer Viewer(const TImageTextSubForm *pictureAndText) const;

    void FormCreate() override;
    void FormClose(platform::CloseAction &action) override;
    void FormResize() override;
    void btnFirstDetailExpClick();
    void btnAlongDetailExpClick();
    void btnNextDetailExpClick();
    void btnLastDetailExpClick();

private:
    // Value-initialized, so every slot is a null pointer until it is filled; reading a slot before
    // then yields null, not a widget.
    std::array<QLabel *, tables::kItemCount> m_labels{};
    std::array<platform::DBEdit *, tables::kItemCount> m_edits{};
};
