#pragma once
// The key of the status page and the files that hold the watch's secrets.
// The key is 128 random bits, written as 32 hexadecimal digits, made on first
// use and kept in the program's per-user folder in a file only its owner can
// read (0600); the MQTT password lives beside it the same way. Neither is
// ever printed to a log.

#include <optional>
#include <string>
#include <string_view>

namespace melotir::watch {

inline constexpr const char* kKeyFileName = "watch.key";
inline constexpr const char* kMqttPasswordFileName = "mqtt.password";
inline constexpr std::size_t kKeyDigits = 32;

// A new key from the system's random source.
std::string MakeAccessKey();

// The key kept in `folder` (ending in '/'), made and written there when
// there is none or the file does not hold one. None when no key could be
// kept (the folder cannot be written): the page then stays off, for a key
// that changes at every start would be no key an operator could keep.
std::optional<std::string> LoadOrMakeAccessKey(const std::string& folder);
// Replaces the kept key with a new one; the new key, none when it could not be written.
std::optional<std::string> RenewAccessKey(const std::string& folder);

// True when `offered` is `key`, compared in time that does not depend on
// where they differ.
bool KeyMatches(std::string_view key, std::string_view offered);

// Writes `content` to `path` through a temporary file and a rename, readable
// and writable by the owner only, whatever the umask. False on any failure,
// the old file left as it was.
bool WritePrivateFile(const std::string& path, std::string_view content);
// The first line of a small regular file (a password file); none when it
// cannot be read.
std::optional<std::string> ReadSecretFile(const std::string& path);

}  // namespace melotir::watch
