#pragma once

#include <cstddef>

namespace platform {

// Asks the system to back a large buffer about to be filled with huge pages
// where it offers them: one page fault per 2 MB instead of one per 4 KB,
// which is most of what filling fresh memory costs. Small buffers and
// systems without them are left as they are.
void AdviseLargePages(void *data, std::size_t size);

} // namespace platform
