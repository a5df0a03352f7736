#pragma once

#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/data/DataSet.h"
#include "platform/text/StringList.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/DBGrid.h"
#include "platform/ui/Form.h"
#include "shell/LedgerViewer.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <vector>

class QComboBox;

// The main menu: the hub every screen returns to, owner of the one database
// connection and carrier of the routines every screen shares.
class TAddMainForm : public platform::Form {
    Q_OBJECT
public:
    explicit TAddMainForm(QWidget *parent = nullptr);
    ~TAddMainForm() override;

    QPushButton *btnSeaMain;
    QPushButton *btnAllEndMain;
    QLabel *LabelCopyMain;
    QPushButton *btnDisTableMain;
    QPushButton *btnRecordMain;
    QLabel *LabelMenuMain;
    QPushButton *btnMakeMain;
    QPushButton *btnInEXportMain;
    platform::Connection *SQLConnectionMainMenu;
    platform::SQLDataSet *SQLDataSetMainMenu;
    platform::SQLDataSet *SQLDataSetSubMainMenu;

    // Set when a second copy was refused: the process must end without a window.
    bool Terminated() const { return m_terminated; }

    void SetFormCreate();
    void btnRecordMainClick();
    void btnDisTableMainClick();
    void btnSeaMainClick();
    void btnMakeMainClick();
    void btnInEXportMainClick();
    void btnAllEndMainClick();
    void FormDestroy();

    // Tables and queries.
    void ConnectionTableSet(const QString &databaseName);
    void MainMenuSQLDataSearchSet(QComboBox *combo);
    void MainMenuSQLTableSearchSet(QComboBox *combo, const QString &databaseName);
    void MainMenuMakeSQLTableSearchSet(QListWidget *list, const QString &databaseName);
    void ConnectionSQLDataSet(const QString &sql);
    void RecordConnectionSQLDataSet(const QString &sql);
    void MainMenuSQLTableSet(platform::ClientDataSet *dataSet, const QString &sql);
    void MainMenuSQLRecordSearchSet(platform::ClientDataSet *dataSet, const QString &sql);
    void SQLUpDate(const QString &sql);
    void MainMenuMakeFormTableMakeSet(platform::ClientDataSet *dataSet, const QString &statement,
                                      const QString &tableName);
    void ServerImTableSaveEditing(const QString &tableName);
    void ServerImTableSaveEditingRestore();
    void MainMenuRecordFormImTableSaveEditSet(platform::ClientDataSet *dataSet, const QString &tableName);
    // Many rows into one table through one prepared INSERT in one transaction:
    // all rows or none. The table name as listed (quoted form); the source fills
    // each row's values in the order of fieldNames.
    platform::BatchResult MainMenuBatchInsert(const QString &tableName, const QStringList &fieldNames,
                                              const platform::BatchRows &rows,
                                              const platform::BatchProgress &progress = {});

    const std::vector<QString> &TableNames() const { return m_tableNames; }
    int TableNo() const { return m_tableNo; }

    // Messages and layout.
    void MessOKButtonSet(const QString &text, const QString &title, int height, int width, int top, int left,
                         platform::MsgDlgType type);
    void MessOKButtonSet(const QString &text, const QString &title, const platform::MessageGeometry &geometry,
                         platform::MsgDlgType type);
    void MessYesNoButtonSet(const QString &text, const QString &title, int height, int width, int top,
                            int *result);
    void AllWinCreateSet(platform::Form *form);
    void hwFormResize(platform::Form *form);
    void btnFormResize(platform::Form *form, QWidget *a, QWidget *b, QWidget *c, QWidget *d);
    void btnFormResize3rd(platform::Form *form, QWidget *a, QWidget *b);
    void btnFormResize9nd(platform::Form *form, QWidget *a, QWidget *b);
    void btnFormResize6th(platform::Form *form, QWidget *a, QWidget *b, QWidget *c, QWidget *d);
    void btnFormResize7th(platform::Form *form, QWidget *a, QWidget *b, QWidget *c, QWidget *d, QWidget *e);
    void btnFormResize8th(platform::Form *form, QWidget *a, QWidget *b, QWidget *c, QWidget *d, QWidget *e);
    void LabelStatussSet(QLabel *label, int top, int left, int width);
    void DBEditStatussSet(platform::DBEdit *edit, int top, int left, int width);
    void StatussSetRecord(platform::DataSource *source, platform::DBEdit *edit, QLabel *label,
                          const QString &fieldName, const QString &caption);
    // Binds a viewer to the source in the order of the grid's columns (a
    // settings file that reorders them reorders the items), selecting each
    // column on the way; fields past the grid's columns go under their names.
    void bindLedgerViewer(platform::DBGrid *grid, platform::DataSource *source, const shell::LedgerViewer &viewer);

    // Table settings files.
    void ToFieldAfterCaptionMain(platform::DBGrid *grid, const QString &tableName, const QString &databaseName);
    void TableEmptyFileSaveMain(platform::DBGrid *grid, const QString &tableName, int fieldCount,
                                const QString &databaseName);

protected:
    void FormCreate() override;
    void FormClose(platform::CloseAction &action) override;

private:
    void recentre(platform::Form *form, int k, const std::vector<std::pair<QWidget *, int>> &controls);

    std::unique_ptr<platform::SingleInstanceLock> LockFileStream;
    std::unique_ptr<platform::StringList> TableNameList;
    std::vector<QString> m_tableNames = std::vector<QString>(100);
    int m_tableNo = 0;
    bool m_terminated = false;
    bool m_destroyed = false;
};
