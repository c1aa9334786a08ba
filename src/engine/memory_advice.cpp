/*
 * Asks Linux to back the aligned interior of a large buffer with huge pages; elsewhere it does
 * nothing.
 */
#include "engine/memory_advice.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace melotir {

void AdviseLargePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    // From 4 MiB up, at least one whole aligned page fits wherever the buffer starts.
    if (data == nullptr || bytes < 2 * kLargePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Start rounds up, end down, sparing neighbouring memory: 5 MiB at address 3 MiB gives 4 to 8
    // MiB.
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
    if (last > first) {
        // Only advice: a refusal leaves ordinary pages, which work as well.
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace melotir
