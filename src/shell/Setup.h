#pragma once

#include <QString>

namespace shell {

// Creates what is missing under the data root: the folders, the database and,
// in a new database, the sample ledger with its settings file. Never changes
// existing data. A database on a server is never created: it is attached once
// to check it. Returns a message for the user when something failed.
QString PrepareDataRoot(bool withSample = true);

// The program's own start: prepares what is missing, silently; a problem is
// shown in a dialog and the program is not to go on (false).
bool PrepareOnStart();

// True for a database name that the client library sends to a server:
// host:path, host/port:path, [IPv6]:path, [IPv6]/port:path.
bool IsServerPath(const QString &database);

int RunSetup(int argc, char **argv);

} // namespace shell
