/*
 * Checks tone tables, converts speeds and percentages into the codes the device takes, and packs
 * those codes into bytes. The conversion works tone by tone inside one ToneSettings block, reading
 * its tones and filling the device entry of the same index, and stops at the first error. Encoding
 * and decoding mirror each other, so a change to one layout needs the same change in the other.
 * Two-tone tables are expanded to all the tones first and then take the same path.
 */
#include "tones/tone_settings.h"

#include "common/operator_prompts.h"

namespace melotir {

DeviceToneBytes EncodeDeviceTones(const DeviceToneTable& table) {
    DeviceToneBytes bytes{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::uint8_t* entry = bytes.data() + i * kDeviceToneEntryBytes;
        // Codes go low byte first whatever the computer's own byte order: 1000 is 0x03E8 and is
        // stored as E8 03.
        entry[0] = static_cast<std::uint8_t>(table[i].vCode & 0xFF);
        entry[1] = static_cast<std::uint8_t>(table[i].vCode >> 8);
        entry[2] = static_cast<std::uint8_t>(table[i].pCode & 0xFF);
        entry[3] = static_cast<std::uint8_t>(table[i].pCode >> 8);
        entry[4] = table[i].stepIndex;
    }
    return bytes;
}

namespace {

DeviceToneTable DecodeEntries(const std::uint8_t* bytes) {
    DeviceToneTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::uint8_t* entry = bytes + i * kDeviceToneEntryBytes;
        table[i].vCode = static_cast<std::uint16_t>(entry[0] | (entry[1] << 8));
        table[i].pCode = static_cast<std::uint16_t>(entry[2] | (entry[3] << 8));
        table[i].stepIndex = entry[4];
    }
    return table;
}

}  // namespace

DeviceToneTable DecodeDeviceTones(const DeviceToneBytes& bytes) { return DecodeEntries(bytes.data()); }

bool DecodeDeviceTones(std::span<const std::uint8_t> bytes, DeviceToneTable& table) {
    // A longer buffer is accepted and its tail ignored; a shorter one leaves the table unchanged.
    if (bytes.size() < kDeviceToneTableBytes) return false;
    table = DecodeEntries(bytes.data());
    return true;
}

bool ValidateToneTable(const ToneSettings& block) {
    for (int i = 0; i < kToneCount; ++i) {
        const ToneEntry& tone = block.tones[static_cast<std::size_t>(i)];
        // Written as "inside the limits" so that a not-a-number fails as well.
        const bool speedInside = tone.v != 0.0 && tone.v <= kMaxToneSpeed;
        const bool percentInside = tone.p <= kMaxTonePercent;
        if (!speedInside || !percentInside) return false;
        // Black must have P exactly 0, even where another percentage would be within the limit.
        if (i == kBlackTone && tone.p != 0.0) return false;
    }
    return true;
}

namespace {

// The largest step index whose code is not below the speed code; entry 0
// (65535) always stops the scan because speed codes stay below it.
std::uint8_t StepIndexFor(std::uint16_t vCode) {
    // When no entry down to index 1 reaches the speed code, k ends at 0, so the result is a valid
    // index in every case.
    int k = kSpeedStepCount - 1;
    while (k > 0 && kSpeedSteps[static_cast<std::size_t>(k)] < vCode) --k;
    return static_cast<std::uint8_t>(k);
}

DeviceToneError ComputeTone(ToneEntry& tone, DeviceTone& device) {
    // The cut speed is written back into the caller's table, so the block afterwards shows the
    // speed really used.
    if (tone.v >= kMaxToneSpeed) tone.v = kMaxToneSpeed;
    // "Not above zero" rather than "<= 0": a not-a-number speed is refused here
    // instead of reaching the integer conversion below.
    if (!(tone.v > 0.0)) {
        // On this and the next two errors the entry still gets a definite speed code and step
        // index, but pCode keeps its earlier value.
        device.vCode = kSpeedCodeLimit;
        device.stepIndex = 0;
        return DeviceToneError::SpeedNotPositive;
    }
    // Time for one step in counts; each operation is rounded to double.
    double t = kToneStepMm / tone.v;
    t = t * kToneCountRate;
    // Both bounds are tested while t is still a double, because converting a value too large for
    // 16 bits would be undefined. What passes is cut to a whole number, not rounded.
    if (t >= static_cast<double>(kSpeedCodeLimit)) {
        device.vCode = kSpeedCodeLimit;
        device.stepIndex = 0;
        return DeviceToneError::SpeedTooLow;
    }
    if (t < static_cast<double>(kMinSpeedCode)) {
        device.vCode = kMinSpeedCode;
        device.stepIndex = kSpeedStepCount - 1;
        return DeviceToneError::SpeedTooHigh;
    }
    device.vCode = static_cast<std::uint16_t>(t);
    device.stepIndex = StepIndexFor(device.vCode);

    // Written as a negated "inside" test so that a not-a-number percentage is refused too.
    if (!(tone.p >= 0.0 && tone.p <= kMaxTonePercent)) {
        device.pCode = 0;
        return DeviceToneError::PercentOutOfRange;
    }
    // P 0 means "no reduction", the same code as P 100.
    const double effective = tone.p == 0.0 ? 100.0 : tone.p;
    // The code is the share of the speed code left after P: with vCode 1000, P 20 gives 1000 * 80
    // * 0.01 = 800, and P 100 gives 0.
    const double code = static_cast<double>(device.vCode) * (100.0 - effective) * 0.01;
    device.pCode = static_cast<std::uint16_t>(code);
    // Code 0 is reserved for "no reduction", so a product below 1 that is cut to 0 must not pass
    // for it.
    if (device.pCode == 0 && effective != 100.0) return DeviceToneError::PercentCodeZero;
    // Reached when P is so small that it vanishes in rounding: 100 - 1e-20 is 100 in a double, and
    // the two codes come out equal.
    if (device.pCode == device.vCode) return DeviceToneError::PercentCodeEqualsSpeed;
    return DeviceToneError::None;
}

}  // namespace

DeviceToneResult ComputeDeviceTones(ToneSettings& block) {
    for (int i = 0; i < kToneCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const DeviceToneError error = ComputeTone(block.tones[index], block.deviceTones[index]);
        // Tones before the failing one already have new codes and those after it keep their old
        // ones, so the device table must not be used after an error.
        if (error != DeviceToneError::None) return {error, i};
    }
    return {};
}

std::string DeviceToneErrorText(const DeviceToneResult& result) {
    const int code = static_cast<int>(result.error);
    std::string text = "Ошибка установки ";
    // The letter depends on the numbering of DeviceToneError: values up to 3 count as speed
    // errors, higher ones as percentage errors.
    text += code <= 3 ? "v (код " : "p (код ";
    text += std::to_string(code);
    text += ") ";
    if (result.tone == kBlackTone) {
        text += "для черного тона";
    } else if (result.tone == kWhiteTone) {
        text += "для белого тона";
    } else {
        text += "для тона № " + std::to_string(result.tone);
    }
    return text;
}

bool BuildDeviceTones(ToneSettings& block, OperatorPrompts& prompts) {
    const DeviceToneResult result = ComputeDeviceTones(block);
    if (result.error == DeviceToneError::None) return true;
    prompts.error(DeviceToneErrorText(result));
    return false;
}

void LayOutTwoTones(ToneSettings& block) {
    ToneEntry& black = block.tones[kBlackTone];
    // Has to come before the loop, which copies the black entry whole, P included.
    black.p = 0.0;
    block.tones[kWhiteTone].p = 50.0;
    for (int i = kBlackTone + 1; i < kWhiteTone; ++i) block.tones[static_cast<std::size_t>(i)] = black;
}

ToneSettings MakeTwoToneTable(double blackSpeed, double whiteSpeed) {
    ToneSettings block;
    block.tones[kBlackTone].v = blackSpeed;
    block.tones[kWhiteTone].v = whiteSpeed;
    // Only the tones are filled in; the device codes still need BuildDeviceTones or
    // ComputeDeviceTones.
    LayOutTwoTones(block);
    return block;
}

}  // namespace melotir
