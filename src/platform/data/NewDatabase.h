#pragma once

#include "platform/data/Database.h"

#include <functional>

namespace platform {

// Makes a new database file the way WriteFileWhole writes a file: under a
// hidden name beside it, filled by `fill` (when given) while attached, and
// moved into place only when whole. A process killed midway leaves no
// half-made database (a later call removes its leftover), and of two
// processes making the same database at once one database stays: false when
// another took the place first, ours being dropped. Throws DatabaseError,
// naming the database rather than the hidden name, or what `fill` throws.
bool CreateDatabaseWhole(const ConnectionParams &params, const std::function<void(Connection &)> &fill);

} // namespace platform
