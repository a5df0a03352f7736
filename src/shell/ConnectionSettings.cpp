/*
 * Builds the database connection parameters, each taken from an environment variable, with a fixed
 * default where one exists.
 */
#include "shell/ConnectionSettings.h"

#include "platform/Paths.h"

namespace shell {

platform::ConnectionParams ConnectionSettings()
{
    // An empty variable counts as unset, so HOTARU_USER set to nothing still gives sysdba.
    auto setting = [](const char *name, const QString &fallback) {
        const QString value = qEnvironmentVariable(name);
        return value.isEmpty() ? fallback : value;
    };
    platform::ConnectionParams p;
    p.database = setting("HOTARU_DATABASE", platform::DataPath(QStringLiteral("R730DataBase/DEMOTSUMUGIKOBO.IB")));
    p.userName = setting("HOTARU_USER", QStringLiteral("sysdba"));
    p.password = qEnvironmentVariable("HOTARU_PASSWORD");
    p.roleName = setting("HOTARU_ROLE", QStringLiteral("RoleName"));
    p.sqlDialect = 3;
    return p;
}

} // namespace shell
