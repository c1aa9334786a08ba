#pragma once
// What the transport thread tells the main window. Notices are posted, never
// sent: the thread does not wait for them to be handled. The window's side
// posts them on as queued events, in order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace melotir {

constexpr int WM_TRANSPORT_PROGRESS = 1025;
constexpr int WM_TRANSPORT_ERROR = 1026;
constexpr int WM_TRANSPORT_POWER = 1027;

struct TransportNotice {
    int message = 0;
    std::int32_t first = 0;
    std::int32_t second = 0;
    bool operator==(const TransportNotice&) const = default;
};

// Must be safe to call from the transport thread while the window runs.
class TransportNoticeSink {
public:
    virtual ~TransportNoticeSink() = default;
    virtual void postNotice(const TransportNotice& notice) = 0;
};

// A thread-safe queue of notices: for programs without a window (the command
// line) and for tests.
class NoticeQueue final : public TransportNoticeSink {
public:
    void postNotice(const TransportNotice& notice) override;
    // The next notice, waiting at most timeout; nothing when none came.
    std::optional<TransportNotice> waitNext(std::chrono::milliseconds timeout);
    // Every notice posted so far (taken or not), in order.
    std::vector<TransportNotice> history() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<TransportNotice> pending_;
    std::vector<TransportNotice> history_;
};

}  // namespace melotir
