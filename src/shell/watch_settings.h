#pragma once
// The window's choices for watching a job from elsewhere, kept in their own
// section of History.ini: whether the status page is on, its port, whether
// it listens on the LAN or on this computer only, the MQTT broker and its
// user, and the operator's name for the machine. The MQTT password is no
// setting: it lives in a file of its own that only its owner can read.

#include <cstdint>
#include <string>

namespace melotir {

inline constexpr const char* kWatchSection = "Watch";

struct WatchSettings {
    bool page = false;
    std::int32_t port = 8475;
    bool lan = false;         // every address of the computer, not 127.0.0.1 only
    std::string broker;       // HOST[:PORT]; empty: no MQTT
    std::string mqttUser;
    std::string machine;      // empty: the correction file's machine, else the computer's name
    bool operator==(const WatchSettings&) const = default;
};

// A missing or unreadable file, or values out of range, give the defaults.
WatchSettings LoadWatchSettings(const std::string& programFolder);
// Writes the section (the file replaced whole, as every save of History.ini
// is); other keys and sections stay. False when it could not be written.
bool SaveWatchSettings(const std::string& programFolder, const WatchSettings& settings);

}  // namespace melotir
