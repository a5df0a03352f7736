/*
 * Sets up and tears down the fixture declared in AppFixture.h, and gives tests helpers that reach
 * the database. SetUp clears the HOTARU_ variables, creates a server database when OnTestServer()
 * is true, moves into the temporary folder, prepares the data root, installs a dialog responder
 * and creates every form. TearDown undoes these steps roughly in reverse. The helpers open their
 * own connections from params().
 */
#include "AppFixture.h"
#include "TestDatabase.h"

#include "platform/Paths.h"
#include "shell/AddMainForm.h"
#include "shell/ConnectionSettings.h"
#include "shell/Forms.h"
#include "shell/Setup.h"
#include "tables/LedgerLayout.h"

#include <QDir>

namespace testsupport {

void AppFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    qputenv("HOTARU_ROOT", m_dir.path().toUtf8());
    // With these cleared, the connection comes from the data root unless the server branch below
    // sets them again.
    qunsetenv("HOTARU_DATABASE");
    qunsetenv("HOTARU_USER");
    qunsetenv("HOTARU_PASSWORD");
    qunsetenv("HOTARU_ROLE");
    if (OnTestServer()) {
        // The program is pointed at a database on the server, the way a site
        // configures it; setup then only checks that it can attach.
        ASSERT_NO_THROW(m_serverDatabase = CreateTestDatabase(m_dir.filePath(QStringLiteral("SERVER.FDB"))));
        qputenv("HOTARU_DATABASE", m_serverDatabase.database.toUtf8());
        qputenv("HOTARU_USER", m_serverDatabase.userName.toUtf8());
        qputenv("HOTARU_PASSWORD", m_serverDatabase.password.toUtf8());
    }
    // Kept so TearDown can restore the current folder.
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    const QString error = shell::PrepareDataRoot(false);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    platform::SetDialogResponder([this](const platform::DialogRecord &record) {
        dialogs.push_back(record);
        if (onDialog)
            onDialog(record);
        // Queued answers are used first, in order. Once the queue is empty, a dialog with a "No"
        // button counts as a question and gets mrNo; any other dialog gets mrOk with no file name.
        // For example, after answer(mrYes), the first dialog gets mrYes and the second gets the
        // default.
        if (!answers.empty()) {
            platform::DialogAnswer a = answers.front();
            answers.pop_front();
            return a;
        }
        const bool question = std::any_of(record.buttons.begin(), record.buttons.end(),
                                          [](const auto &b) { return b.name == QLatin1String("No"); });
        return platform::DialogAnswer{question ? platform::mrNo : platform::mrOk, {}};
    });
    ASSERT_TRUE(shell::CreateAllForms());
    AddMainForm->show(); // as the program starts
}

void AppFixture::TearDown()
{
    // Forms close while the responder is still set, so any dialog they raise is still answered.
    shell::DestroyAllForms();
    platform::SetDialogResponder({});
    QDir::setCurrent(m_oldCwd);
    DropTestDatabase(m_serverDatabase);
    for (const char *name : {"HOTARU_ROOT", "HOTARU_DATABASE", "HOTARU_USER", "HOTARU_PASSWORD"})
        qunsetenv(name);
}

QString AppFixture::settingsFolder() const
{
    return m_dir.path() + QStringLiteral("/R730TableNames/ZodoTsumugiConnection");
}

platform::ConnectionParams AppFixture::params() const
{
    platform::ConnectionParams p = shell::ConnectionSettings();
    // The role is cleared so that the helpers attach without the role the settings hold.
    p.roleName.clear();
    return p;
}

const platform::DialogRecord &AppFixture::lastDialog() const
{
    // An empty record lets a reference be returned when no dialog has been shown.
    static const platform::DialogRecord none;
    return dialogs.empty() ? none : dialogs.back();
}

void AppFixture::createLedger(const QString &name, const std::vector<QStringList> &rows, const QStringList &fieldNames)
{
    std::vector<tables::FieldDefinition> definition = tables::DefaultDefinition();
    // Only the first min(fieldNames, definition) items are renamed; extra names are ignored.
    for (int i = 0; i < fieldNames.size() && i < int(definition.size()); ++i)
        definition[i].fieldName = fieldNames[i];
    platform::Connection c;
    c.params() = params();
    c.open();
    c.executeImmediate(tables::CreateTableStatement(name, definition));
    platform::Transaction tr(c);
    for (const QStringList &values : rows) {
        QStringList cols;
        // A row fills items 0 up to min(values, kItemCount). A two-value row sets the first two
        // fields, and the others keep their defaults.
        for (int i = 0; i < values.size() && i < tables::kItemCount; ++i)
            cols << definition[i].fieldName;
        if (cols.isEmpty()) {
            platform::Statement st(tr, QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(name));
            st.execute();
            continue;
        }
        platform::Statement st(tr, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(name, cols.join(','), QStringList(cols.size(), "?").join(',')));
        for (int i = 0; i < cols.size(); ++i)
            st.bindText(i, values[i]);
        st.execute();
    }
    tr.commit();
}

void AppFixture::exec(const QString &sql)
{
    platform::Connection c;
    c.params() = params();
    c.executeImmediate(sql);
}

QStringList AppFixture::column(const QString &sql) { return QueryColumn(params(), sql); }

} // namespace testsupport
