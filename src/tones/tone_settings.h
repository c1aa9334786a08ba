#pragma once
// The tone block: sixteen gray tones with a tool speed and a percentage each,
// and the device tone table the controller receives for them.
//
// Tone 0 is black (the background, never engraved), tone 15 white, 1..14 the
// tones between. The device tone table is the only tone data that leaves the
// program: 16 entries of 5 bytes, little-endian, sent ahead of every job and
// copied into the restart file and the SD card header.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace melotir {

class OperatorPrompts;

constexpr int kToneCount = 16;
constexpr int kBlackTone = 0;
constexpr int kWhiteTone = 15;

// Limits of the editable table.
constexpr double kMaxToneSpeed = 150.0;   // mm/s
constexpr double kMaxTonePercent = 100.0;  // %

// The controller's fixed timing: head step and count rate.
constexpr double kToneStepMm = 0.2;
constexpr double kToneCountRate = 172796.875;  // counts per second

// Speed step table of the controller, falling; the last code is also the
// smallest speed code the conversion hands out.
constexpr int kSpeedStepCount = 20;
constexpr std::array<std::uint16_t, kSpeedStepCount> kSpeedSteps = {
    65535, 1366, 844, 651, 547, 479, 431, 395, 367, 343,
    324,   307,  293, 281, 270, 260, 251, 243, 236, 229};
constexpr std::uint16_t kMinSpeedCode = 229;
constexpr std::uint16_t kSpeedCodeLimit = 65535;  // codes stay below this

struct ToneEntry {
    double v = 0.0;  // tool speed, mm/s
    double p = 0.0;  // percentage P
};

// One entry of the device tone table. On the wire and in files it is exactly
// five bytes: vCode (u16 LE), pCode (u16 LE), stepIndex (u8); use
// EncodeDeviceTones / DecodeDeviceTones for that form rather than the
// in-memory layout of this struct.
struct DeviceTone {
    std::uint16_t vCode = 0;
    std::uint16_t pCode = 0;
    std::uint8_t stepIndex = 0;

    friend bool operator==(const DeviceTone&, const DeviceTone&) = default;
};

constexpr std::size_t kDeviceToneEntryBytes = 5;
constexpr std::size_t kDeviceToneTableBytes = kToneCount * kDeviceToneEntryBytes;  // 80

using DeviceToneTable = std::array<DeviceTone, kToneCount>;
using DeviceToneBytes = std::array<std::uint8_t, kDeviceToneTableBytes>;

// One tone block. It is copied whole, so a copy keeps the device codes that
// belong to its tones. `deviceTones` is valid only after a successful
// BuildDeviceTones of the current `tones`.
struct ToneSettings {
    std::array<ToneEntry, kToneCount> tones{};
    DeviceToneTable deviceTones{};
};

// The 80 bytes the controller, the restart file and the SD header carry.
DeviceToneBytes EncodeDeviceTones(const DeviceToneTable& table);
DeviceToneTable DecodeDeviceTones(const DeviceToneBytes& bytes);
// Reads the first 80 bytes of a buffer (the restart file, a received
// block); false, and the table untouched, when the buffer is shorter.
bool DecodeDeviceTones(std::span<const std::uint8_t> bytes, DeviceToneTable& table);

// True when every tone is within the limits: speed not 0 and not above 150,
// P not above 100, and the black tone's P exactly 0. Shows nothing; the
// callers report a failure. Not-a-number values are outside every limit.
bool ValidateToneTable(const ToneSettings& block);

// Why a conversion failed; the numbers are the codes the operator sees.
enum class DeviceToneError {
    None = 0,
    SpeedNotPositive = 1,  // v <= 0
    SpeedTooLow = 2,       // the step time does not fit below 65535 counts
    SpeedTooHigh = 3,      // the step time is below the smallest speed code
    PercentOutOfRange = 4,  // p > 100, p < 0 or not a number
    PercentCodeZero = 5,   // P so close to 100 that its code truncates to 0
    PercentCodeEqualsSpeed = 6,  // P so close to 0 that its code equals vCode
};

struct DeviceToneResult {
    DeviceToneError error = DeviceToneError::None;
    int tone = -1;  // the failing tone, -1 on success
};

// The conversion without any message: fills `deviceTones` tone by tone and
// stops at the first error. A speed of 150 or more becomes exactly 150 in the
// block. Entries before the failing tone are complete, the failing entry holds
// what was computed so far, later entries keep their old contents.
DeviceToneResult ComputeDeviceTones(ToneSettings& block);

// The operator's text for a failed conversion, e.g.
// "Ошибка установки p (код 5) для тона № 3".
std::string DeviceToneErrorText(const DeviceToneResult& result);

// ComputeDeviceTones, and on failure the error box (stop icon, application
// title) through `prompts`. Call only after ValidateToneTable passed.
bool BuildDeviceTones(ToneSettings& block, OperatorPrompts& prompts);

// The two-tone layout of a text table: tones 0..14 take the black speed with
// P 0, the white tone keeps its speed with P 50.
void LayOutTwoTones(ToneSettings& block);
// A two-tone block from its two free values.
ToneSettings MakeTwoToneTable(double blackSpeed, double whiteSpeed);

}  // namespace melotir
