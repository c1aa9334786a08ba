/*
 * Translates between typed notices and the protocol's integer pairs, and queues notices from one
 * thread to another. The translations keep no state: a pair that fits no pattern becomes a Stray
 * holding its kind and both values, so it turns back into the same numbers. In the queue a mutex
 * guards the deque and a condition variable wakes waiters, so notices leave in posting order.
 */
#include "common/overloaded.h"
#include "link/transport_notices.h"

#include "tones/tone_settings.h"

namespace melotir {
namespace {

// The second value of the tone table's progress notices: its length.
constexpr auto kToneTableLength = static_cast<std::int32_t>(kDeviceToneTableBytes);
constexpr std::int32_t kProgressModeMismatch = -1;
constexpr std::int32_t kPowerLost = 1;
constexpr std::int32_t kPowerReady = 2;


}  // namespace

TransportNotice noticeFromPair(notice::Kind kind, std::int32_t first, std::int32_t second) {
    switch (kind) {
        case notice::Kind::Progress:
            // Tested before the table length, so (Progress, 0, 80) means 80 commands executed, not
            // a tone table answer.
            if (first == 0) return notice::Executed{second};
            if (second == kToneTableLength && first == kProgressModeMismatch) return notice::ModeMismatch{};
            if (second == kToneTableLength && (first == kAnswerPortraitMode || first == kAnswerTextMode)) {
                return notice::ToneTableTaken{static_cast<std::uint8_t>(first)};
            }
            break;
        case notice::Kind::Error:
            // Only 11 to 18 may be cast to an error code; (Error, 0, 0) and (Error, 19, 0) end as
            // Stray.
            if (second == 0 && first >= static_cast<std::int32_t>(TransportError::AcceptedAfterWait) &&
                first <= static_cast<std::int32_t>(TransportError::LinkFailure)) {
                return notice::Trouble{static_cast<TransportError>(first)};
            }
            break;
        case notice::Kind::Power:
            if (first == 0 && second == kPowerLost) return notice::PowerLost{};
            if (first == 0 && second == kPowerReady) return notice::MachineReady{};
            break;
    }
    return notice::Stray{kind, first, second};
}

// Not a full inverse: Trouble with code Unknown gives (Error, 0, 0), which noticeFromPair reads as
// Stray. Narrowing the count is lossless for the transport, which caps a job at 0x7FFFFFFF command
// bytes.
NoticePair pairOfNotice(const TransportNotice& n) {
    using notice::Kind;
    return std::visit(
        Overloaded{
            [](const notice::ToneTableTaken& t) { return NoticePair{Kind::Progress, t.answer, kToneTableLength}; },
            [](const notice::ModeMismatch&) { return NoticePair{Kind::Progress, kProgressModeMismatch, kToneTableLength}; },
            [](const notice::Executed& e) { return NoticePair{Kind::Progress, 0, static_cast<std::int32_t>(e.count)}; },
            [](const notice::Trouble& t) { return NoticePair{Kind::Error, static_cast<std::int32_t>(t.code), 0}; },
            [](const notice::PowerLost&) { return NoticePair{Kind::Power, 0, kPowerLost}; },
            [](const notice::MachineReady&) { return NoticePair{Kind::Power, 0, kPowerReady}; },
            [](const notice::Stray& s) { return NoticePair{s.kind, s.first, s.second}; },
            [](const notice::ResumeRefused&) { return NoticePair{Kind::Error, 0, 1}; },
            [](const notice::JournalLost&) { return NoticePair{Kind::Error, 0, 2}; },
        },
        n);
}

void NoticeQueue::postNotice(const TransportNotice& notice) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(notice);
    }
    arrived_.notify_all();
}

std::optional<TransportNotice> NoticeQueue::waitNext(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so a notice already queued returns at once, and a
    // spurious wake-up resumes the wait.
    if (!arrived_.wait_for(lock, timeout, [this] { return !pending_.empty(); })) return std::nullopt;
    // Copied before pop_front, which destroys the element.
    TransportNotice notice = pending_.front();
    pending_.pop_front();
    return notice;
}

}  // namespace melotir
