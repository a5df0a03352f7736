/*
 * Advises the kernel to use huge pages for the 2 MB-aligned span that lies wholly inside a buffer.
 */
#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

void AdviseLargePages(void *data, std::size_t size)
{
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    // At least 4 MB always holds one whole aligned huge page, however the buffer starts.
    if (size < 2 * kHuge)
        return;
    // Only the whole huge pages inside the buffer.
    const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}

} // namespace platform
