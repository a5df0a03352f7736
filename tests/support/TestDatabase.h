#pragma once

#include "platform/data/Database.h"
#include "QtPrinters.h"

#include <QTemporaryDir>

namespace testsupport {

// The first column of a query's rows as text ("<null>" for null).
QStringList QueryColumn(const platform::ConnectionParams &params, const QString &sql);

// A fresh embedded database in a temporary folder, removed afterwards.
class TempDatabase {
public:
    TempDatabase();
    ~TempDatabase();
    QString root() const { return m_dir.path(); }
    platform::ConnectionParams params() const { return m_params; }
    // Runs statements in one transaction; for fixtures.
    void exec(const QStringList &statements);
    QStringList column(const QString &sql);

private:
    QTemporaryDir m_dir;
    platform::ConnectionParams m_params;
};

} // namespace testsupport
