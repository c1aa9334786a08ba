// The notice queue holds what has not been taken yet and
// nothing more: a job of millions of commands posts millions of notices.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "link/transport_notices.h"

namespace melotir {
namespace {

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

TEST(NoticeQueue, TakenNoticesAreNotKept) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: resident memory tells nothing";
#endif
    NoticeQueue queue;
    // Warm up: the queue's blocks and the allocator's arenas.
    for (int i = 0; i < 10000; ++i) {
        queue.postNotice(notice::Executed{i});
        ASSERT_TRUE(queue.waitNext(std::chrono::milliseconds(0)).has_value());
    }
    const long before = residentKilobytes();
    ASSERT_GT(before, 0);
    constexpr int kNotices = 3'000'000;  // a job of three million commands
    for (int i = 0; i < kNotices; ++i) {
        queue.postNotice(notice::Executed{i});
        const auto taken = queue.waitNext(std::chrono::milliseconds(0));
        ASSERT_TRUE(taken.has_value());
        if (i % 100000 == 0) {
            ASSERT_EQ(std::get<notice::Executed>(*taken).count, i);
        }
    }
    const long grown = residentKilobytes() - before;
    // Kept, they would be 12 bytes each: 36 MB.
    EXPECT_LT(grown, 4 * 1024) << "kilobytes grown over " << kNotices << " notices";
    EXPECT_FALSE(queue.waitNext(std::chrono::milliseconds(0)).has_value());
}

}  // namespace
}  // namespace melotir
