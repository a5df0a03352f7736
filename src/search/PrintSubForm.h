#pragma once

#include "platform/data/DataSet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "print/PrintForms.h"

#include <QLabel>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>

class TFacilitySubForm;

// Opens Qt's print preview of a form beside the parent window; it draws
// the pages when it opens and goes when it is closed.
QPrintPreviewDialog *OpenFormPreview(QWidget *parent, const print::FormRequest &request);

// Puts the rows the search screen shows on paper: the finder's receipt for
// the current row, or the list of found items for every row on show;
// previewed, printed or saved as PDF.
class TPrintSubForm : public platform::Form {
    Q_OBJECT
public:
    explicit TPrintSubForm(QWidget *parent = nullptr);

    QLabel *LabelKindPrint;
    QRadioButton *RadioReceiptPrint;
    QRadioButton *RadioListPrint;
    QLabel *LabelPaperPrint;
    QLabel *LabelPaperSizePrint;
    QPushButton *btnPreviewPrint;
    QPushButton *btnPrintPrint;
    QPushButton *btnPdfPrint;
    QPushButton *btnFacilityPrint;
    QPushButton *btnClosePrint;
    TFacilitySubForm *FacilitySubForm;

    // The window of this screen, made on first use.
    static TPrintSubForm *Of(QWidget *screen);

    // Shows the window for these rows, the search screen's cached rows.
    void OpenPrint(platform::ClientDataSet *dataSet, const QString &databaseName, const QString &tableName);

    void RadioPrintClick();
    void btnPreviewPrintClick();
    void btnPrintPrintClick();
    void btnPdfPrintClick();
    void btnFacilityPrintClick();
    void btnClosePrintClick();

    // The preview window while it is open.
    QPrintPreviewDialog *Preview() const { return m_preview; }

private:
    print::FormKind kind() const;
    // The chosen form for the rows on show; false, after saying why, when
    // there is nothing to print.
    bool formRequest(print::FormRequest &request);
    QString exportFolder() const;
    QString suggestedFileName(const print::FormRequest &request) const;

    QPointer<platform::ClientDataSet> m_dataSet;
    QString m_databaseName;
    QString m_tableName;
    QPointer<QPrintPreviewDialog> m_preview;
};
