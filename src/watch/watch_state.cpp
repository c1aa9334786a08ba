/*
 * Turns a snapshot of the job into what a watcher is shown: short names for programs, Russian
 * words for people, times, a percentage and the status JSON. The calculations take the present
 * moment as an argument and keep no state, so threads can call them side by side; UnixNowMs()
 * alone reads the clock. StatusJson() brings the pieces together from one snapshot and one moment,
 * so that its numbers agree.
 */
#include "watch/watch_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace melotir::watch {

// These names go out in the JSON as `state`, so a change here changes what its readers get. The
// switch has no default, which lets the compiler warn of a state left out.
const char* WatchStateName(WatchState state) {
    switch (state) {
        case WatchState::Idle: return "idle";
        case WatchState::WaitingMachine: return "waiting_machine";
        case WatchState::Engraving: return "engraving";
        case WatchState::Paused: return "paused";
        case WatchState::PowerLost: return "power_lost";
        case WatchState::Finished: return "finished";
        case WatchState::BrokenOff: return "broken_off";
        case WatchState::Failed: return "failed";
    }
    return "idle";
}

const char* WatchStateWords(WatchState state) {
    switch (state) {
        case WatchState::Idle: return "Нет гравировки";
        case WatchState::WaitingMachine: return "Ожидание станка";
        case WatchState::Engraving: return "Гравировка";
        case WatchState::Paused: return "Пауза";
        case WatchState::PowerLost: return "Нет питания станка";
        case WatchState::Finished: return "Гравировка завершена";
        case WatchState::BrokenOff: return "Гравировка прекращена";
        case WatchState::Failed: return "Гравировка остановлена из-за ошибки";
    }
    return "";
}

bool WatchStateIsEnd(WatchState state) {
    return state == WatchState::Finished || state == WatchState::BrokenOff || state == WatchState::Failed;
}

const char* LinkStateName(LinkState link, bool linkDown) {
    // A lost link outranks whatever state it was last in.
    if (linkDown) return "reopening";
    switch (link) {
        case LinkState::Idle: return "idle";
        case LinkState::Sending: return "sending";
        case LinkState::Waiting: return "waiting";
        case LinkState::ErrorAfterSending:
        case LinkState::Error: return "error";
    }
    return "idle";
}

std::int64_t ElapsedSeconds(const WatchSnapshot& snapshot, std::int64_t nowMs) {
    if (snapshot.state == WatchState::Idle) return 0;
    // Once the job has ended the time stands still, however late the question comes.
    const std::int64_t until = snapshot.endedMs.value_or(nowMs);
    // A start that lies after `until` gives 0 and not a negative time. Part seconds are dropped:
    // 59999 ms gives 59.
    return std::max<std::int64_t>(0, until - snapshot.startedMs) / 1000;
}

// An empty result means there is no forecast, and StatusJson() writes it as null. A finished job
// has 0 left; one broken off or failed has none.
std::optional<std::int64_t> SecondsLeft(const WatchSnapshot& snapshot, std::int64_t nowMs) {
    if (snapshot.state == WatchState::Finished) return 0;
    if (snapshot.state == WatchState::Idle || WatchStateIsEnd(snapshot.state) || snapshot.total <= 0) {
        return std::nullopt;
    }
    // Held within 0 and the total, so that the rest to do is never negative.
    const std::int64_t done = std::clamp<std::int64_t>(snapshot.executed, 0, snapshot.total);
    if (done > 0) {
        // The pace so far, as the window's status bar tells it: the waits
        // and pauses of the job so far are part of it.
        const std::int64_t elapsedMs = std::max<std::int64_t>(0, nowMs - snapshot.startedMs);
        // With 250 of 1000 done in 60000 ms this is 60000 * 750 / 250 / 1000 = 180 seconds.
        // Multiplying first keeps the fraction that an early division would drop.
        return elapsedMs * (snapshot.total - done) / done / 1000;
    }
    // Nothing is done yet, so there is no pace to go by; the estimate serves, rounded to the
    // nearest second (89.5 gives 90).
    if (snapshot.estimatedSeconds && *snapshot.estimatedSeconds >= 0) {
        return static_cast<std::int64_t>(*snapshot.estimatedSeconds + 0.5);
    }
    return std::nullopt;
}

std::int32_t PercentDone(const WatchSnapshot& snapshot) {
    // Without a total there is nothing to divide by, so the state alone decides.
    if (snapshot.total <= 0) return snapshot.state == WatchState::Finished ? 100 : 0;
    const std::int64_t done = std::clamp<std::int64_t>(snapshot.executed, 0, snapshot.total);
    // Rounded down, so 100 is not shown before everything is done: 999 of 1000 gives 99.
    return static_cast<std::int32_t>(done * 100 / snapshot.total);
}

std::string IsoTime(std::int64_t unixMs) {
    const std::time_t seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm utc{};
    // Fills a struct of our own, unlike gmtime(), whose shared one the server's threads could
    // overwrite for each other.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::int64_t UnixNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of Cyrillic letters in UTF-8 are negative and would pass
        // for control characters below; as unsigned they are 0x80 and up and go through as they
        // are.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else if (c == '<') {
                    // A name such as "</script>" stays text wherever the JSON is put.
                    out += "\\u003c";
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

namespace {

std::string number(std::int64_t value) { return std::to_string(value); }

template <class T>
std::string orNull(const std::optional<T>& value) {
    return value ? std::to_string(*value) : "null";
}

}  // namespace

std::string StatusJson(const WatchSnapshot& s, std::int64_t nowMs) {
    std::optional<std::int64_t> powerOffLeft;
    // Rounded up, so the countdown shows 0 only when the time is out: 1500 ms gives 2, 1 ms gives
    // 1, and a negative rest gives 0.
    if (s.powerOffLeftMs) powerOffLeft = (std::max(*s.powerOffLeftMs, 0) + 999) / 1000;
    std::string json = "{";
    json += "\"state\":" + JsonString(WatchStateName(s.state));
    json += ",\"machine\":" + JsonString(s.machine);
    json += ",\"picture\":" + JsonString(s.picture);
    json += ",\"width_mm\":" + number(s.widthMm);
    json += ",\"height_mm\":" + number(s.heightMm);
    json += ",\"executed\":" + number(s.executed);
    json += ",\"total\":" + number(s.total);
    json += ",\"percent\":" + number(PercentDone(s));
    json += ",\"elapsed_s\":" + number(ElapsedSeconds(s, nowMs));
    json += ",\"left_s\":" + orNull(SecondsLeft(s, nowMs));
    json += ",\"errors\":" + number(s.errors);
    json += ",\"powered\":" + std::string(s.powered ? "true" : "false");
    json += ",\"power_off_left_s\":" + orNull(powerOffLeft);
    json += ",\"updated\":" + JsonString(IsoTime(s.updatedUnixMs));
    json += ",\"link\":" + JsonString(LinkStateName(s.link, s.linkDown));
    json += ",\"resumed\":" + std::string(s.resumed ? "true" : "false");
    // No reason is written as null, not as an empty string.
    json += ",\"reason\":" + (s.reason.empty() ? std::string("null") : JsonString(s.reason));
    json += "}";
    return json;
}

}  // namespace melotir::watch
