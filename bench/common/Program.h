#pragma once

#include "shell/Forms.h"
#include "shell/Setup.h"

#include <QString>

#include <stdexcept>

namespace bench {

// The benches draw offscreen unless QT_QPA_PLATFORM names another platform
// (an X server with a window manager); before the application is made.
inline void OffscreenUnlessTold()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The program's windows on the bench's database, its data root in `root`,
// as the program starts them.
inline void StartProgram(const QString &database, const QString &root)
{
    qputenv("HOTARU_ROOT", root.toUtf8());
    qputenv("HOTARU_DATABASE", database.toUtf8());
    qputenv("HOTARU_USER", "SYSDBA");
    qputenv("HOTARU_ROLE", "");
    const QString error = shell::PrepareDataRoot(false);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    if (!shell::CreateAllForms())
        throw std::runtime_error("the windows could not be created");
}

} // namespace bench
