#pragma once
// What the transport thread tells whoever follows its job. Notices are typed
// at the source: each is a small value saying what happened. They are posted,
// never sent: the thread does not wait for them to be handled, and the
// follower (the job controller) reads them on its own thread, in order.
//
// The pairs of integers these notices once travelled as (three window
// messages with two values each) live on in one place only: noticeFromPair
// and pairOfNotice below, for the rules that answer values outside that
// protocol (an unknown error code, a tone table answer without its length,
// a progress notice in a phase that knows none) with the boxes the window
// has always shown. The transport itself never posts such a pair.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "link/frame_codec.h"

namespace melotir {

// Trouble on the line or at the machine, numbered as the error notices of the
// protocol. 13 to 16 are the controller's errors 51 to 54, so its error 54
// shares 16 with a bad answer.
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
// The error of the controller's answer 51..54.
constexpr TransportError controllerErrorNotice(std::uint8_t answerCode) {
    return static_cast<TransportError>(static_cast<std::int32_t>(TransportError::Controller51) +
                                       (answerCode - kAnswerError51));
}

namespace notice {

// The machine took the tone table and works in the mode its answer (A3 or A9) names.
struct ToneTableTaken {
    std::uint8_t answer = 0;
    bool operator==(const ToneTableTaken&) const = default;
};
// The machine works in the other mode; the thread has ended without sending a command.
struct ModeMismatch {
    bool operator==(const ModeMismatch&) const = default;
};
// The machine has executed `count` commands of the job (across power losses).
struct Executed {
    std::int64_t count = 0;
    bool operator==(const Executed&) const = default;
};
// Trouble on the line or at the machine; the thread keeps going.
struct Trouble {
    TransportError code = TransportError::Unknown;
    bool operator==(const Trouble&) const = default;
};
// The machine lost its external power: the restart file is written and the
// thread polls until it is ready again.
struct PowerLost {
    bool operator==(const PowerLost&) const = default;
};
// The machine is ready (at the start and after its power came back); the
// thread waits for the go flag.
struct MachineReady {
    bool operator==(const MachineReady&) const = default;
};

// The three kinds of the protocol's notices, numbered as their window messages.
enum class Kind : std::int32_t { Progress = 1025, Error = 1026, Power = 1027 };

// A pair of the protocol that none of the notices above stands for.
struct Stray {
    Kind kind = Kind::Progress;
    std::int32_t first = 0;
    std::int32_t second = 0;
    bool operator==(const Stray&) const = default;
};

}  // namespace notice

using TransportNotice = std::variant<notice::ToneTableTaken, notice::ModeMismatch, notice::Executed,
                                     notice::Trouble, notice::PowerLost, notice::MachineReady, notice::Stray>;

// The protocol's pair (kind, first, second) as a notice: (Progress, 0, n)
// executed; (Progress, A3|A9, 80) tone table taken; (Progress, -1, 80) mode
// mismatch; (Error, 11..18, 0) trouble; (Power, 0, 1) lost; (Power, 0, 2)
// ready; anything else Stray.
TransportNotice noticeFromPair(notice::Kind kind, std::int32_t first, std::int32_t second);
// The other way round, for logs and tests.
struct NoticePair {
    notice::Kind kind = notice::Kind::Progress;
    std::int32_t first = 0;
    std::int32_t second = 0;
    bool operator==(const NoticePair&) const = default;
};
NoticePair pairOfNotice(const TransportNotice& notice);

// Must be safe to call from the transport thread while its follower runs.
class TransportNoticeSink {
public:
    virtual ~TransportNoticeSink() = default;
    virtual void postNotice(const TransportNotice& notice) = 0;
};

// A thread-safe queue of notices, for tests that follow a transport without a
// controller. It holds only what has not been taken yet: a job of millions of
// commands posts millions of notices.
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
