/*
 * Runs the menu window that opens each work screen, and gives those screens shared database,
 * dialog and layout helpers. On creation it takes a single-instance lock before it opens its one
 * connection. Its teardown releases the lock and closes the connection, and does so only once.
 * Screens use its query helpers, which load SQL into one of two datasets sharing that connection
 * and then open or re-query a client dataset. Table display settings are kept as one .dat file per
 * table under a per-database folder; they are read into a grid's columns and written back from
 * them.
 */
#include "shell/AddMainForm.h"

#include "platform/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "settings/ColumnStream.h"
#include "settings/TableSubForm.h"
#include "shell/ConnectionSettings.h"
#include "shell/Forms.h"
#include "records/RecordSubForm.h"
#include "search/SeaSubForm.h"
#include "tables/MakeSubForm.h"
#include "transfer/PortSubForm.h"

#include <QComboBox>
#include <QFile>
#include <QScopeGuard>

using platform::MsgDlgType;

namespace {

// Builds one menu button, always 311 by 73, at the given left and top in a bold 21-point face;
// NoFocus keeps the buttons from taking keyboard focus.
QPushButton *menuButton(QWidget *parent, const char *name, const QString &caption, int left, int top,
                        const QString &family = QStringLiteral("ＭＳ Ｐゴシック"))
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, top, 311, 73);
    b->setFont(platform::DesignFont(family, 21, true));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

TAddMainForm::TAddMainForm(QWidget *parent) : platform::Form(parent)
{
    setObjectName(QStringLiteral("AddMainForm"));
    setMainForm(true);
    setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 16));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    SetFixedOuterSize(800, 600);

    LabelMenuMain = new QLabel(QStringLiteral("ホタル録　メニュー画面"), this);
    LabelMenuMain->setObjectName(QStringLiteral("LabelMenuMain"));
    LabelMenuMain->setFont(platform::DesignFont(QStringLiteral("ＭＳ Ｐゴシック"), 32, true));
    LabelMenuMain->setAlignment(Qt::AlignCenter);
    LabelMenuMain->setGeometry(0, 32, 794, 48);

    btnRecordMain = menuButton(this, "btnRecordMain", QStringLiteral("レコードを編集する"), 48, 120);
    btnDisTableMain = menuButton(this, "btnDisTableMain", QStringLiteral("テーブル設定登録"), 400, 120);
    btnSeaMain = menuButton(this, "btnSeaMain", QStringLiteral("検索してテーブル表示"), 48, 208);
    btnMakeMain = menuButton(this, "btnMakeMain", QStringLiteral("テーブル作成"), 400, 208);
    btnInEXportMain = menuButton(this, "btnInEXportMain", QStringLiteral("インポート　エクスポート"), 226, 296);
    btnAllEndMain = menuButton(this, "btnAllEndMain", QStringLiteral("終了する"), 226, 384, QStringLiteral("Tahoma"));

    LabelCopyMain = new QLabel(QStringLiteral("Copyright (C) 紡工房　ホタル録　遺失物・拾得物管理台帳"), this);
    LabelCopyMain->setObjectName(QStringLiteral("LabelCopyMain"));
    LabelCopyMain->move(210, 538);
    LabelCopyMain->adjustSize();

    platform::On(btnRecordMain, &QPushButton::clicked, this, &TAddMainForm::btnRecordMainClick);
    platform::On(btnDisTableMain, &QPushButton::clicked, this, &TAddMainForm::btnDisTableMainClick);
    platform::On(btnSeaMain, &QPushButton::clicked, this, &TAddMainForm::btnSeaMainClick);
    platform::On(btnMakeMain, &QPushButton::clicked, this, &TAddMainForm::btnMakeMainClick);
    platform::On(btnInEXportMain, &QPushButton::clicked, this, &TAddMainForm::btnInEXportMainClick);
    platform::On(btnAllEndMain, &QPushButton::clicked, this, &TAddMainForm::btnAllEndMainClick);

    // The connection has no Qt parent, so the destructor deletes it. Both datasets below run their
    // commands through it.
    SQLConnectionMainMenu = new platform::Connection;
    SQLConnectionMainMenu->setName(QStringLiteral("ZodoTsumugiConnection"));
    SQLConnectionMainMenu->params() = shell::ConnectionSettings();
    SQLDataSetMainMenu = new platform::SQLDataSet(SQLConnectionMainMenu, this);
    SQLDataSetMainMenu->setObjectName(QStringLiteral("SQLDataSetMainMenu"));
    SQLDataSetMainMenu->setMaxBlobSize(1);
    SQLDataSetSubMainMenu = new platform::SQLDataSet(SQLConnectionMainMenu, this);
    SQLDataSetSubMainMenu->setObjectName(QStringLiteral("SQLDataSetSubMainMenu"));
}

// Teardown runs before the delete, so the lock is released and the connection closed while the
// object still exists; the m_destroyed flag turns any later FormDestroy call into a no-op.
TAddMainForm::~TAddMainForm()
{
    FormDestroy();
    delete SQLConnectionMainMenu;
}

void TAddMainForm::FormCreate()
{
    // The lock comes before the connection: the embedded engine opens the
    // database file exclusively, so a second copy must stop here.
    LockFileStream = std::make_unique<platform::SingleInstanceLock>();
    if (!LockFileStream->Acquire(QStringLiteral("R730TMMmutex999.ch"))) {
        LockFileStream.reset();
        MessOKButtonSet(QStringLiteral("アプリケーション２重起動防止\nアプリケーションが２重起動しました。"),
                        QStringLiteral("確認事項 000-101"), 130, 380, 60, 150, MsgDlgType::Information);
        // This copy is marked to stop, and its connection is never opened.
        m_terminated = true;
        return;
    }
    // As with the settings reader, a failure here is reported through Guarded, and the menu still
    // gets its caption, size and position.
    platform::Guarded([this] { SQLConnectionMainMenu->open(); });
    // No table list exists until ConnectionTableSet builds one.
    TableNameList.reset();
    SetFormCreate();
}

void TAddMainForm::SetFormCreate()
{
    SetCaption(QStringLiteral("ホタル録　メニュー画面"));
    SetFixedOuterSize(800, 600);
    CenterOnDesktop();
}

// Free is what the shown FormClose asks for on every close, whatever the close came from.
void TAddMainForm::FormClose(platform::CloseAction &action) { action = platform::CloseAction::Free; }

void TAddMainForm::FormDestroy()
{
    // The destructor and a direct call can both reach here; the flag keeps the lock and connection
    // from being handled twice.
    if (m_destroyed)
        return;
    m_destroyed = true;
    LockFileStream.reset();
    if (SQLConnectionMainMenu->connected()) {
        // A failure while closing is dropped, so teardown still goes on to release the table list.
        try {
            SQLConnectionMainMenu->close();
        } catch (...) {
        }
    }
    TableNameList.reset();
}

// Each menu button follows the same order: it shows its screen first, then hides the menu.
void TAddMainForm::btnRecordMainClick()
{
    RecordSubForm->show();
    hide();
}

void TAddMainForm::btnDisTableMainClick()
{
    TableSubForm->show();
    hide();
}

void TAddMainForm::btnSeaMainClick()
{
    SeaSubForm->show();
    hide();
}

void TAddMainForm::btnMakeMainClick()
{
    MakeSubForm->show();
    MakeSubForm->CallerMode = 1;
    hide();
}

void TAddMainForm::btnInEXportMainClick()
{
    PortSubForm->show();
    hide();
}

void TAddMainForm::btnAllEndMainClick()
{
    // The connection is closed before the window; FormClose then frees the form.
    SQLConnectionMainMenu->close();
    close();
}

// ------------------------------------------------------------------ tables and queries

void TAddMainForm::ConnectionTableSet(const QString &databaseName)
{
    Q_UNUSED(databaseName);
    // Every call builds a new list and drops the one from the previous call.
    TableNameList = std::make_unique<platform::StringList>();
    m_tableNo = 0;
    // This opens the connection. The combo and list loaders wrap this call in closingOnError,
    // which closes the connection again when they finish.
    SQLConnectionMainMenu->open();
    for (const QString &name : SQLConnectionMainMenu->tableNames())
        TableNameList->Add(name);
    // The array grows past its hundred slots rather than cutting the list.
    if (static_cast<int>(m_tableNames.size()) < TableNameList->Count())
        m_tableNames.resize(TableNameList->Count());
    // Slots past m_tableNo may still hold names from an earlier, longer list, so readers loop only
    // up to m_tableNo. For example, 120 tables grow the array to 120; a later load of 50 tables
    // keeps the size at 120 but sets m_tableNo to 50.
    for (int i = 0; i < TableNameList->Count(); ++i)
        m_tableNames[i] = platform::Connection::quoteIfNeeded(TableNameList->Strings(i));
    m_tableNo = TableNameList->Count();
}

namespace {
// Runs f and closes the connection afterwards whether f succeeds or throws; an exception is passed
// on to the caller once the connection is closed.
template <typename F>
void closingOnError(platform::Connection *connection, F &&f)
{
    try {
        f();
    } catch (...) {
        if (connection->connected())
            connection->close();
        throw;
    }
    if (connection->connected())
        connection->close();
}
} // namespace

void TAddMainForm::MainMenuSQLDataSearchSet(QComboBox *combo)
{
    // Only the connection's name is added, and no query runs; the connection is still closed
    // afterwards if it was open.
    closingOnError(SQLConnectionMainMenu, [&] { combo->addItem(SQLConnectionMainMenu->name()); });
}

void TAddMainForm::MainMenuSQLTableSearchSet(QComboBox *combo, const QString &databaseName)
{
    closingOnError(SQLConnectionMainMenu, [&] {
        ConnectionTableSet(databaseName);
        // The combo is cleared only after the table names have loaded, so a failure in
        // ConnectionTableSet leaves the combo's earlier items in place.
        combo->clear();
        for (int i = 0; i < m_tableNo; ++i)
            combo->addItem(m_tableNames[i]);
    });
}

void TAddMainForm::MainMenuMakeSQLTableSearchSet(QListWidget *list, const QString &databaseName)
{
    closingOnError(SQLConnectionMainMenu, [&] {
        // The list is disabled while it is refilled. If the load throws, the list stays cleared
        // and disabled.
        list->setEnabled(false);
        list->clear();
        ConnectionTableSet(databaseName);
        for (int i = 0; i < m_tableNo; ++i)
            list->addItem(m_tableNames[i]);
        list->setEnabled(true);
    });
}

void TAddMainForm::ConnectionSQLDataSet(const QString &sql)
{
    // The command text and parameters are blanked before the new SQL is set, so nothing from the
    // previous query carries over to this one.
    SQLDataSetMainMenu->setCommandText(QString());
    SQLDataSetMainMenu->setParams({});
    SQLDataSetMainMenu->setCommandText(sql);
}

void TAddMainForm::RecordConnectionSQLDataSet(const QString &sql)
{
    // This does the same for the record dataset, so record queries never disturb the menu
    // dataset's command.
    SQLDataSetSubMainMenu->setCommandText(QString());
    SQLDataSetSubMainMenu->setParams({});
    SQLDataSetSubMainMenu->setCommandText(sql);
}

void TAddMainForm::MainMenuSQLTableSet(platform::ClientDataSet *dataSet, const QString &sql)
{
    ConnectionSQLDataSet(sql);
    // Close then open; a new order of the rows on show is made without
    // reading them again when the table has not changed.
    if (dataSet->Active())
        dataSet->Requery();
    else
        dataSet->Open();
}

void TAddMainForm::MainMenuSQLRecordSearchSet(platform::ClientDataSet *dataSet, const QString &sql)
{
    RecordConnectionSQLDataSet(sql);
    // Unlike MainMenuSQLTableSet, an active dataset is always closed and opened, so its rows are
    // read again.
    if (dataSet->Active())
        dataSet->Close();
    dataSet->Open();
}

void TAddMainForm::SQLUpDate(const QString &sql)
{
    SQLDataSetMainMenu->setCommandText(QString());
    // Parameter checking is off only for this statement; the guard below turns it back on.
    SQLDataSetMainMenu->setParamCheck(false);
    SQLDataSetMainMenu->setCommandType(platform::CommandType::Query);
    SQLDataSetMainMenu->setParams({});
    SQLDataSetMainMenu->setCommandText(sql);
    // The guard runs whether or not ExecSQL throws, leaving the dataset with empty text and
    // parameter checking back on.
    const auto restore = qScopeGuard([ds = SQLDataSetMainMenu] {
        ds->setCommandText(QString());
        ds->setParamCheck(true);
    });
    SQLDataSetMainMenu->ExecSQL();
}

void TAddMainForm::MainMenuMakeFormTableMakeSet(platform::ClientDataSet *dataSet, const QString &statement,
                                                const QString &tableName)
{
    SQLUpDate(statement);
    // The new table is made readable before it is selected from below.
    SQLConnectionMainMenu->ensureCreatedTableReadable(tableName, statement);
    ConnectionSQLDataSet(QStringLiteral("SELECT * FROM ") + tableName);
    if (dataSet->Active())
        dataSet->Close();
    dataSet->Open();
    // Once the client dataset has been opened, the menu dataset is left with no command text.
    SQLDataSetMainMenu->setCommandText(QString());
}

void TAddMainForm::ServerImTableSaveEditing(const QString &tableName)
{
    // The record dataset is switched to table mode, with the table name as its command text.
    // ServerImTableSaveEditingRestore puts back query mode with empty text.
    SQLDataSetSubMainMenu->setCommandType(platform::CommandType::Table);
    SQLDataSetSubMainMenu->setDbxCommandType(QStringLiteral("Dbx.Table"));
    SQLDataSetSubMainMenu->setCommandText(tableName);
}

void TAddMainForm::ServerImTableSaveEditingRestore()
{
    SQLDataSetSubMainMenu->setCommandType(platform::CommandType::Query);
    SQLDataSetSubMainMenu->setDbxCommandType(QStringLiteral("Dbx.SQL"));
    SQLDataSetSubMainMenu->setCommandText(QString());
}

void TAddMainForm::MainMenuRecordFormImTableSaveEditSet(platform::ClientDataSet *dataSet, const QString &tableName)
{
    ServerImTableSaveEditing(tableName);
    // The guard puts back query mode even if Edit, Post or ApplyUpdates throws.
    const auto restore = qScopeGuard([this] { ServerImTableSaveEditingRestore(); });
    // The current record goes through Edit and then straight to Post as it stands, and
    // ApplyUpdates is then called with -1.
    dataSet->Edit();
    dataSet->Post();
    dataSet->ApplyUpdates(-1);
}

// ------------------------------------------------------------------ messages and layout

void TAddMainForm::MessOKButtonSet(const QString &text, const QString &title, int height, int width, int top,
                                   int left, MsgDlgType type)
{
    // The sizes are given as height, width, top, left. For example, the double-start message
    // passes 130, 380, 60, 150: a dialog 380 wide and 130 high, with OK at x 150, y 60.
    platform::MessageDialog dialog(text, type, platform::MessageDialog::OK, this);
    dialog.setWindowTitle(title);
    dialog.SetOuterSize(width, height);
    // The button is looked up by its text; if none is found, the dialog shows with its button
    // where it already is.
    if (QPushButton *ok = dialog.FindButton(QStringLiteral("OK"))) {
        ok->setText(QStringLiteral("OK"));
        ok->move(left, top);
    }
    dialog.ShowModal();
}

void TAddMainForm::MessOKButtonSet(const QString &text, const QString &title, const platform::MessageGeometry &geometry,
                                   MsgDlgType type)
{
    MessOKButtonSet(text, title, geometry.height, geometry.width, geometry.top, geometry.left, type);
}

void TAddMainForm::MessYesNoButtonSet(const QString &text, const QString &title, int height, int width, int top,
                                      int *result)
{
    platform::MessageDialog dialog(text, MsgDlgType::Warning, platform::MessageDialog::Yes | platform::MessageDialog::No,
                                   this);
    dialog.setWindowTitle(title);
    dialog.SetOuterSize(width, height);
    if (QPushButton *yes = dialog.FindButton(QStringLiteral("Yes"))) {
        // Both buttons keep their own x and only move down to the given top.
        yes->move(yes->x(), top);
        yes->setText(QStringLiteral("はい"));
    }
    if (QPushButton *no = dialog.FindButton(QStringLiteral("No"))) {
        no->move(no->x(), top);
        no->setText(QStringLiteral("いいえ"));
    }
    *result = dialog.ShowModal();
}

void TAddMainForm::AllWinCreateSet(platform::Form *form) { form->SetWindowStateNormal(); }

void TAddMainForm::hwFormResize(platform::Form *form)
{
    // Enforces a minimum size of 800 by 600, growing height and width separately.
    if (form->Height() < 600)
        form->SetHeight(600);
    if (form->Width() < 800)
        form->SetWidth(800);
}

// Centres a block k pixels wide in the client area and places each control at its offset within
// that block; forms narrower than 800 are left alone.
void TAddMainForm::recentre(platform::Form *form, int k, const std::vector<std::pair<QWidget *, int>> &controls)
{
    if (form->Width() < 800)
        return;
    // For example, a client width of 1000 with k at 530 gives base 235.
    const int base = (form->ClientWidth() - k) / 2;
    for (const auto &[control, offset] : controls)
        control->move(base + offset, control->y());
}

void TAddMainForm::btnFormResize(platform::Form *form, QWidget *a, QWidget *b, QWidget *c, QWidget *d)
{
    // With a client width of 1000, a goes to x 235, b to 365, c to 525 and d to 655.
    recentre(form, 530, {{a, 0}, {b, 130}, {c, 290}, {d, 420}});
}

void TAddMainForm::btnFormResize3rd(platform::Form *form, QWidget *a, QWidget *b)
{
    // This and btnFormResize9nd place their two controls at the same offsets in a 530-wide block.
    recentre(form, 530, {{a, 343}, {b, 527}});
}

void TAddMainForm::btnFormResize9nd(platform::Form *form, QWidget *a, QWidget *b)
{
    recentre(form, 530, {{a, 343}, {b, 527}});
}

void TAddMainForm::btnFormResize6th(platform::Form *form, QWidget *a, QWidget *b, QWidget *c, QWidget *d)
{
    // With a client width of 1000 the base is 185, so a lands at x 228 and d at 758.
    recentre(form, 630, {{a, 43}, {b, 193}, {c, 333}, {d, 573}});
}

void TAddMainForm::btnFormResize7th(platform::Form *form, QWidget *a, QWidget *b, QWidget *c, QWidget *d, QWidget *e)
{
    // Offsets need not follow argument order: here a and b sit to the right of c, d and e.
    recentre(form, 714, {{a, 435}, {b, 619}, {c, 15}, {d, 135}, {e, 315}});
}

void TAddMainForm::btnFormResize8th(platform::Form *form, QWidget *a, QWidget *b, QWidget *c, QWidget *d, QWidget *e)
{
    recentre(form, 680, {{a, 20}, {b, 152}, {c, 310}, {d, 440}, {e, 590}});
}

void TAddMainForm::LabelStatussSet(QLabel *label, int top, int left, int width)
{
    // Only the position and width change; the label keeps its height.
    label->setGeometry(left, top, width, label->height());
}

void TAddMainForm::DBEditStatussSet(platform::DBEdit *edit, int top, int left, int width)
{
    edit->setGeometry(left, top, width, edit->height());
}

void TAddMainForm::StatussSetRecord(platform::DataSource *source, platform::DBEdit *edit, QLabel *label,
                                    const QString &fieldName, const QString &caption)
{
    edit->setDataSource(source);
    edit->setDataField(fieldName);
    // An empty caption falls back to the field name, so every label shows some text.
    label->setText(caption.isEmpty() ? fieldName : caption);
}

void TAddMainForm::bindLedgerViewer(platform::DBGrid *grid, platform::DataSource *source,
                                    const shell::LedgerViewer &viewer)
{
    // Binds field i to a viewer slot. Name and caption come from grid column i when the grid has
    // that many columns; otherwise the name comes from the field definitions and the caption is
    // empty.
    const platform::ClientDataSet *dataSet = source->dataSet();
    const int fieldCount = dataSet->FieldCount();
    const int columnCount = grid->ColumnCount();
    for (int i = 0; i < fieldCount; ++i) {
        QString fieldName;
        QString caption;
        if (i < columnCount) {
            // Column i is selected and the grid focused before the column is read.
            grid->SetSelectedIndex(i);
            grid->setFocus();
            const platform::GridColumn column = grid->Column(i);
            fieldName = column.fieldName;
            caption = column.titleCaption.value_or(QString());
        } else {
            fieldName = dataSet->FieldDefs()[i].name;
        }
        // The first kItemCount fields go to edit and label pairs. kImagePosition goes to the
        // picture and kTextPosition to the text control; any other field is not bound.
        if (i < tables::kItemCount) {
            StatussSetRecord(source, viewer.items[i], viewer.captions[i], fieldName, caption);
        } else if (i == tables::kImagePosition) {
            viewer.picture->setDataSource(source);
            viewer.picture->setDataField(fieldName);
        } else if (i == tables::kTextPosition) {
            viewer.text->setDataSource(source);
            viewer.text->setDataField(fieldName);
        }
    }
}

// ------------------------------------------------------------------ table settings files

namespace {

// Each database gets its own folder of table settings under the data path.
QString settingsFolder(const QString &databaseName)
{
    return platform::SafeJoin(platform::DataPath(QStringLiteral("R730TableNames")), databaseName);
}

// A table name can never take the file out of its settings folder.
QString settingsFile(const QString &folder, const QString &tableName)
{
    // The result of this first join is not used; only the second join, with .dat appended, is
    // returned.
    platform::SafeJoin(folder, tableName);
    return platform::SafeJoin(folder, tableName + QStringLiteral(".dat"));
}

} // namespace

void TAddMainForm::ToFieldAfterCaptionMain(platform::DBGrid *grid, const QString &tableName,
                                           const QString &databaseName)
{
    // Columns are cleared first, so every early return below leaves the grid with its default
    // columns.
    grid->ClearColumns();
    QString path;
    try {
        path = settingsFile(settingsFolder(databaseName), tableName);
    } catch (const platform::FileError &) {
        return; // a name that cannot be a file has no settings: default columns
    }
    if (!platform::FileExists(path))
        return;
    // A file that cannot be read or parsed is reported, and the caller goes on
    // with the default columns, so its screen ends in a consistent state.
    platform::Guarded([&] {
        QFile file(path);
        // An open failure is turned into a FileError that names the path, so Guarded reports it
        // like a parse error.
        if (!file.open(QIODevice::ReadOnly))
            throw platform::FileError(path, file.errorString());
        try {
            grid->SetColumns(settings::ReadColumns(file.readAll()));
        } catch (const settings::ColumnStreamError &e) {
            throw platform::FileError(path, QString::fromUtf8(e.what()));
        }
    });
}

void TAddMainForm::TableEmptyFileSaveMain(platform::DBGrid *grid, const QString &tableName, int fieldCount,
                                          const QString &databaseName)
{
    Q_UNUSED(fieldCount);
    const QString folder = settingsFolder(databaseName);
    // Without the folder nothing is written. The user is told, and tag 99 is set on the table
    // screen's save button.
    if (!platform::DirectoryExists(folder)) {
        MessOKButtonSet(QStringLiteral("テーブル設定情報を保存するディレクトリが見つかりません。\n"
                                       "テーブル設定作業を中断します。\n"),
                        QStringLiteral("確認事項"), 130, 410, 60, 150, MsgDlgType::Information);
        platform::SetTag(TableSubForm->btnCaptionInputTable, 99);
        return;
    }
    const QString path = settingsFile(folder, tableName);
    // The grid's current columns are written over the whole file.
    platform::WriteFileWhole(path, settings::WriteColumns(grid->Columns()));
}
