#pragma once

#include "QtPrinters.h"
#include "platform/Dialogs.h"
#include "platform/data/Database.h"

#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

namespace testsupport {

// A running application on a fresh data root: temporary folder as HOTARU_ROOT
// and current folder, settings folder and embedded database created (or, with
// HOTARU_TEST_SERVER, a fresh database on that server, see TestDatabase.h), every
// window created in start-up order, and every modal dialog answered from
// `answers` (default: OK for messages, No for questions, cancel for files)
// and recorded in `dialogs`.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return m_dir.path(); }
    QString settingsFolder() const;
    platform::ConnectionParams params() const;

    // A ledger table of the fixed layout holding the given item values
    // (each row up to fifteen values; missing items keep their default).
    void createLedger(const QString &name, const std::vector<QStringList> &rows,
                      const QStringList &fieldNames = {});
    void exec(const QString &sql);
    QStringList column(const QString &sql);

    void answer(int modalResult) { answers.push_back({modalResult, {}}); }
    void answerFile(const QString &fileName) { answers.push_back({platform::mrOk, fileName}); }
    const platform::DialogRecord &lastDialog() const;

    template <typename T>
    static T *find(QObject *parent, const QString &name)
    {
        T *child = parent->findChild<T *>(name);
        EXPECT_NE(child, nullptr) << "no control " << name.toStdString();
        return child;
    }

    std::vector<platform::DialogRecord> dialogs;
    std::deque<platform::DialogAnswer> answers;
    // Called with every dialog before it is answered, to look at the
    // windows behind it.
    std::function<void(const platform::DialogRecord &)> onDialog;

private:
    QTemporaryDir m_dir;
    QString m_oldCwd;
    platform::ConnectionParams m_serverDatabase; // on the test server only
};

} // namespace testsupport
