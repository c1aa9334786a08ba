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

#include "link/frame_codec.h"

namespace melotir {

// The three notices, numbered as the window messages they once were.
enum class NoticeKind : int {
    // (0, n): n commands of the job executed so far;
    // (answer, 80): the tone table taken, the machine answering A3 or A9;
    // (kProgressModeMismatch, 80): the machine is in the other mode, the thread ends.
    Progress = 1025,
    // (TransportError, 0): trouble on the line or at the machine.
    Error = 1026,
    // (0, PowerChange): the machine lost its power, or is ready again.
    Power = 1027,
};

// The first value of a progress notice that counts executed commands, and of
// the one that reports a machine in the other mode.
inline constexpr std::int32_t kProgressExecuted = 0;
inline constexpr std::int32_t kProgressModeMismatch = -1;

// The first value of an error notice. 0 is no code at all (an unknown error);
// 13 to 16 are the controller's errors 51 to 54, so its error 54 shares 16
// with a bad answer.
enum class TransportError : std::int32_t {
    Unknown = 0,
    AcceptedAfterWait = 11,  // the machine takes frames again after asking to wait
    Wait = 12,               // the machine asks to wait (its buffer is full)
    Controller51 = 13,
    Controller52 = 14,
    Controller53 = 15,
    BadAnswer = 16,          // a garbled answer, or one that cannot be right
    ShortAnswer = 17,        // an answer cut short or missing
    LinkFailure = 18,        // a write or read failed; the port is reopened
};
// The error notice of the controller's answer 51..54.
constexpr TransportError controllerErrorNotice(std::uint8_t answerCode) {
    return static_cast<TransportError>(static_cast<std::int32_t>(TransportError::Controller51) +
                                       (answerCode - kAnswerError51));
}

// The second value of a power notice.
enum class PowerChange : std::int32_t {
    Lost = 1,   // the restart file is written, the thread waits for the power
    Ready = 2,  // the machine is ready; the thread waits for the go flag
};

// The value a notice carries for one of the names above.
template <class Name>
constexpr std::int32_t noticeValue(Name name) {
    return static_cast<std::int32_t>(name);
}

struct TransportNotice {
    NoticeKind message{};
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
// line) and for tests. It holds only what has not been taken yet: a job of
// millions of commands posts millions of notices.
class NoticeQueue final : public TransportNoticeSink {
public:
    void postNotice(const TransportNotice& notice) override;
    // The next notice, waiting at most timeout; nothing when none came.
    std::optional<TransportNotice> waitNext(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<TransportNotice> pending_;
};

}  // namespace melotir
