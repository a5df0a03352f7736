#pragma once

namespace platform {

// The embedded engine keeps its lock tables in one folder for the whole
// machine (/tmp/firebird), made by whichever user came first and closed to
// every other: a second account, or anyone after root, could not open a
// database at all. Each user gets a folder of their own in the runtime
// folder instead, unless FIREBIRD_LOCK names one. Call before the first
// database call of the process.
void UsePrivateLockFolder();

} // namespace platform
