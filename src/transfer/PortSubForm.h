#pragma once

#include "platform/Dialogs.h"
#include "platform/data/DataSet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DBGrid.h"
#include "shell/SubScreen.h"
#include "transfer/ImportJob.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include <array>
#include <functional>
#include <optional>

namespace transfer {
struct ExportRequest;
struct ExportOutcome;
struct ConvertOutcome;
struct BadCharacter;
} // namespace transfer

// The non-visual XML document of the import: whether one is loaded and
// from where. Its records are read from the file as they are needed
// (transfer::XmlRecordReader); the text itself is not kept.
struct TPortXMLDocument {
    bool Active = false;
    QString FileName;
};

// Import/export screen: export a table to CSV and XML files, import a file
// into a new table, convert files between the two formats. Three modes, one
// tick box each; the jobs themselves live in the transfer library.
class TPortSubForm : public shell::SubScreen {
    Q_OBJECT
public:
    explicit TPortSubForm(QWidget *parent = nullptr);

    // Top panel and job buttons.
    QFrame *PanelbtnPort;
    QPushButton *btnExPort;
    QPushButton *btnInPort;
    QPushButton *btnClosePort;
    QPushButton *btnChangePort;

    QTabWidget *PageControlPort;
    QWidget *TabSheetExPort;
    QWidget *TabSheetInPort;
    QWidget *TabSheetFormPort;

    // Export page.
    QFrame *PanelExPortSheet;
    QCheckBox *ChbExPort;
    QLabel *LabelDBPort;
    platform::ComboBox *CombDBExPort;
    QLabel *LabelTNPort;
    platform::ComboBox *CombTNExPort;
    QLabel *LabelDBTNExPort;
    QCheckBox *ChbInputPort;
    QLabel *LabelChaPort;
    platform::Edit *EditChaPort;
    QLabel *LabelImagePort;
    platform::Edit *EditImagePort;
    QLabel *LabelTextPort;
    platform::Edit *EditTextPort;
    QCheckBox *ChbRecordAppPort;
    platform::Edit *EditRecordStartPort;
    QLabel *LabelRecordStartPort;
    platform::Edit *EditRecordEndPort;
    QLabel *LabelRecordEndPort;
    QGroupBox *grobFormExPort;
    QCheckBox *ChbCSVEXPort;
    QCheckBox *ChbXMLExPort;
    QCheckBox *ChbCSVExMoji1Port;
    platform::ComboBox *CombCSVExMojiPort;

    // Import page.
    QFrame *PanelInportPort;
    QCheckBox *ChbInPort;
    QGroupBox *grobDBTInPort;
    QLabel *LabelDBInPort;
    platform::ComboBox *CombDBInPort;
    QLabel *LabelDBTNInPort;
    QGroupBox *grobFormInPort;
    QCheckBox *ChbCSVInPort;
    QCheckBox *ChbXMLInPort;
    QCheckBox *ChbCSVInMoji1Port;
    platform::ComboBox *CombCSVInMojiPort;
    QGroupBox *grobNewTablePort;
    QLabel *LabelInPort;
    platform::Edit *EditTNPort;
    QFrame *PanelTableListPort;
    QFrame *PanelListBoxLabelPort;
    QLabel *LabelTableListPort;
    QListWidget *ListBoxTablePort;

    // Conversion page.
    QFrame *PanelFormPortSheet;
    QCheckBox *ChbFormPort;
    QGroupBox *grobFormReadPort;
    QCheckBox *ChbCSVReadPort;
    QCheckBox *ChbCSVReadMoji1Port;
    platform::ComboBox *CombCSVReadMojiPort;
    QCheckBox *ChbXMLReadPort;
    QCheckBox *ChbCSVSaveMoji1Port;
    platform::ComboBox *CombCSVSaveMojiPort;
    QGroupBox *grobFormSaveNamePort;
    QCheckBox *ChbFormSaveNamePort;
    platform::Edit *EditFormSaveNamePort;

    // Data area: the grid on top of the working buffers.
    QFrame *PanelDBGridPort;
    platform::DBGrid *DBGridPort;
    QPlainTextEdit *MemoMainPort;
    QPlainTextEdit *MemoXMLAnalysisPort;
    QPlainTextEdit *MemoSubPort;
    platform::DBGrid *DBGridSamplePort;

    QFrame *PanelAFLNPort;
    QPushButton *btnFirstPort;
    QPushButton *btnAlongPort;
    QPushButton *btnNextPort;
    QPushButton *btnLastPort;

    platform::DataSetProvider *DataSetProviderPort;
    platform::ClientDataSet *ClientDataSetPort;
    platform::DataSource *DataSourcePort;
    platform::DataSetProvider *DataSetProviderSamplePort;
    platform::ClientDataSet *ClientDataSetSamplePort;
    platform::DataSource *DataSourceSamplePort;
    platform::OpenDialog OpenDialogPort;
    TPortXMLDocument XMLDocumentInPort;

    QString PortDataBaseName;
    QString PortTableName;
    QString PortNewTableName;
    QString PortSQLText;
    QString PortMessText;
    QString PortMessTitle;
    int PortAnswer = 0;
    int PortErrorCode = 0;
    QString PortSavePath;
    int PortXMLKind = 0;
    std::array<QByteArray, 17> PortXMLMarkers;

    // Column analysis of the lines to import.
    int PortLineCount = 0;
    int PortMinColumns = 0;
    int PortMaxColumns = 0;
    int PortFieldCount = 0;

    // Conversion naming members; the conversion root is held in ExportBaseDir.
    QString ChangeXMLDirName;
    QString ChangeCSVDirName;
    QString ChangeFileName;

    // Export naming members.
    QString ExportBaseDir;
    QString ExportDataBaseName;
    QString ExportTableName;
    QString ExportImageDirName;
    QString ExportTextDirName;
    QString ExportXMLImageDirName;
    QString ExportXMLTextDirName;
    QString ExportDefaultImageName;
    QString ExportDefaultTextName;
    QString ExportDefaultCharacterName;
    QString ExportImageFileName;
    QString ExportTextFileName;
    QString ExportCharacterFileName;
    QString ExportCSVExtension;
    QString ExportXMLExtension;

    void FormCreate() override;
    void FormClose(platform::CloseAction &action) override;
    void FormResize() override;

    void ChbExPortClick();
    void ChbCSVEXPortClick();
    void ChbInputPortClick();
    void ChbRecordAppPortClick();
    void CombDBExPortCloseUp();
    void CombTNExPortCloseUp();
    void btnExPortClick();
    void ChbInPortClick();
    void ChbCSVInPortClick();
    void ChbXMLInPortClick();
    void CombDBInPortCloseUp();
    void btnInPortClick();
    void ChbFormPortClick();
    void ChbCSVReadPortClick();
    void ChbXMLReadPortClick();
    void ChbFormSaveNamePortClick();
    void ChbCSVReadMoji1PortClick();
    void ChbCSVSaveMoji1PortClick();
    void btnChangePortClick();
    void btnFirstPortClick();
    void btnAlongPortClick();
    void btnNextPortClick();
    void btnLastPortClick();
    void btnClosePortClick();

    void XMLDocumentCreatePort();
    void XMLFileFromSetting();
    void ChbExPortClick2ndFalse();
    void ChbInPortClick2ndFalse();
    void ExEditComponentCreatePort();
    void ExEditComponentInputPort();
    void RecordAppointEditCreatePort();
    void FormSaveNameFileCreatePort();
    void CombDBCloseUpGeneric(QComboBox *databaseList, QComboBox *tableList);
    void DetailShowFormPort();
    void ExportEditSearch();
    void ExportMessShow();
    void btnTablePortComponentFalse();
    void btnTablePortComponentTrue();
    void NewTableIndicateSet(const QString &table);
    void btnChangePortMessSet();
    // Empties the working buffers.
    void WorkBufferClearPort();

    // CSV import.
    void InportReadCSVFiledSave();
    void InportReadCSVFiledMemoRead();
    void MemoFieldSearch();
    void InportReadCSVNewTable();
    void InportReadCSVFiledSearch();
    void InportCompletionSet();

    // XML import.
    void InportReadXMLFiledSave();
    void InportReadXMLFiledMemoRead();
    void MemoXMLFileSearch();
    void MemoXMLFileSearch2();
    void XMLNoFormCSVDataChange();
    void XMLAnalysisDelete();
    void XMLAnalysisCSVDataChange();

    // Conversion.
    void ChangePortSaveDirYesNo();
    void CSVReadChangePort();
    void CSVReadChangeToXMLPort();
    void XMLReadChangePort();

private:
    transfer::ExportRequest exportRequest() const;
    void setExportNames();
    void clearExportNames();
    void lockExportControls();
    void unlockExportControls();
    void hideViewers();
    void clearGrid();
    void notice(const QString &text);
    void reportLosses(const transfer::ExportOutcome &outcome);
    // The end of a conversion: cancelled, or losses reported and done said.
    void conversionDone(const transfer::ConvertOutcome &outcome, const QString &done);
    // The steps both imports take: controls locked, the name checked, the
    // lines read (false: refused, and said why), their columns analysed and
    // the lines imported; the controls are let go on every refusal.
    void importFile(const std::function<bool()> &readLines);
    // Asks whether to read a file of this kind and lets the user choose it;
    // false (PortErrorCode 1) when the answer is no or no file was chosen.
    bool importFileChosen(const QString &question, int height, int buttonTop, const QString &filter);
    // Whether the XML document read gives lines; refused with this title if not.
    bool xmlLinesUsable(const QString &refusalTitle);
    // The name checks of steps shared by both imports; false when refused.
    bool importNameChecked();
    // The steps both imports share once their lines are made.
    void importLines();
    // Puts back what a failed or cancelled import created.
    void takeBackImport(const QString &report, const QString &title, const platform::MessageGeometry &geometry,
                        platform::MsgDlgType type);
    QString importSettingsFile() const;

    // Reads the chosen XML file's records for the import, with the reading's
    // progress; false (PortErrorCode 1) when it does not parse (003-902) or
    // the user stopped it, and said so.
    bool xmlAnalysed();
    // Reports an XML file that does not parse (003-902).
    void xmlBroken();
    // Reports a file that holds bytes or a character it cannot take in.
    void badCharacterReported(const transfer::BadCharacter &bad, const QString &look, const QString &job,
                              const QString &stopped);

    // The file being imported or converted, read as a stream each time it
    // is needed; never held whole.
    transfer::ImportFile m_importFile;
    // Its analysis, once read.
    std::optional<transfer::FileAnalysis> m_analysis;
    bool m_xmlUsable = false;
    bool m_xmlSpreadsheet = false;
};
