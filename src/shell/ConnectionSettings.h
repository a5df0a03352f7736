#pragma once

#include "platform/data/Database.h"

namespace shell {

// Connection settings from the environment: HOTARU_DATABASE, HOTARU_USER,
// HOTARU_PASSWORD (no built-in value), HOTARU_ROLE.
platform::ConnectionParams ConnectionSettings();

} // namespace shell
