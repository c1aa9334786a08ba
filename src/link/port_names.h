#pragma once
// Port names and the remembered port choice. The program names ports the
// Windows way ("\\.\COM3"); devicePathForPort maps them to device paths:
//
//   1. a name that is already a device path ("/dev/ttyUSB0") is used as is;
//   2. "\\.\COMn" (or "COMn") looks for the key "COMn" in the section "Ports"
//      of the file named by the environment variable MELOTIR_PORTS_FILE, if
//      set, then of grawcomini.ini; the first file that has the key decides:
//      its value must be an absolute path, and is then the device;
//   3. a port that no file maps at all is /dev/ttyS<n-1> (COM1 is /dev/ttyS0);
//      on Windows it is "\\.\COMn" itself;
//   4. anything else names no device.
//
// A mapping that is there but cannot be used - a value that is empty, holds
// a NUL byte or is not an absolute path, the key in a section spelt nearly
// like "Ports" ("[Port]"), a mapping file that exists but cannot be read -
// leads to no device, with the reason: never to /dev/ttyS<n-1>, which is
// another device that may well exist.
//
// grawcomini.ini lives in the user's configuration folder (userConfigFolder()).

#include <string>

namespace melotir {

struct PortSettings {
    int index = 1;           // 1..4: COM1..COM4; 5: "COM" + text
    std::string text = "5";  // the COMn number last typed
};

inline constexpr const char* kPortSettingsFileName = "grawcomini.ini";
inline constexpr const char* kPortSettingsSection = "1";
inline constexpr const char* kPortOverrideSection = "Ports";
inline constexpr const char* kRunPortsVariable = "MELOTIR_PORTS_FILE";

std::string portSettingsPath();

// Index 1 to 4: "\\.\COM1" to "\\.\COM4"; 5: "\\.\COM" + text; any other: "\\.\COM1".
std::string PortNameFromIndex(int index, const std::string& text);

// The last choice: "COM" (default -1) and "COMSTR" (default "5") of section "1";
// index 1 and "5" when the file cannot be read.
PortSettings ReadPortSettings();
// Failures are ignored: the choice is then simply not remembered.
void WritePortSettings(int index, const std::string& text);
// The port of the last choice, without asking.
std::string SavedPortName();

struct PortDevice {
    std::string path;     // the device; empty when the name leads to none
    std::string problem;  // why a mapping cannot be used, naming the file and the key
};

// The device a port name leads to, by the rule above.
PortDevice FindPortDevice(const std::string& portName);
// Its path alone; empty when the name leads to no device.
std::string devicePathForPort(const std::string& portName);

}  // namespace melotir
