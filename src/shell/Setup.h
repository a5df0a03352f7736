#pragma once

#include <QString>

namespace shell {

// Creates what is missing under the data root: the folders, the database and,
// in a new database, the sample ledger with its settings file. Never changes
// existing data. Returns a message for the user when something failed.
QString PrepareDataRoot(bool withSample = true);

int RunSetup(int argc, char **argv);

} // namespace shell
