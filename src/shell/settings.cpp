/*
 * Moves the operator's settings between MainState and the ini file in the program folder.
 * LoadSettings reads the values one by one with a fallback for each, has the default tone table
 * loaded by the caller's function, and then rebuilds the history; SaveSettings writes the same
 * keys back. Both stop at once when the file cannot be loaded. The history is stored as a count,
 * the index of its first entry and numbered paths, and both sides bring that index into range.
 */
#include "shell/settings.h"

#include "common/profile_file.h"
#include "tones/tone_files.h"

namespace melotir {
namespace {

constexpr const char* kPowerSection = "PowerControl";
constexpr const char* kParameters = "Parameters";
constexpr const char* kAuto = "Auto";
// The key names are part of the file format, spelling included.
constexpr const char* kFirstHistoryKey = "FirstHestoryFile";
constexpr const char* kHistoryCountKey = "HistoryFilesCnt";
// A history entry of this value marks a missing one.
constexpr const char* kMissingEntry = "0";

// Numbers are array slots counted from 0, not places in the order of use; historyFirst tells where
// the ring begins.
std::string historyKey(int k) { return "File_" + std::to_string(k); }

}  // namespace

bool LoadSettings(MainState& state, const std::string& programFolder,
                  const ToneTableLoader& loadToneTable) {
    // Done before the file is read, so a failed load leaves an empty history while the other
    // settings keep their values.
    state.historyCount = 0;
    state.historyFirst = 0;

    ProfileFile ini(programFolder + kSettingsFileName);
    if (!ini.load()) return false;

    state.powerLossLimitMs = ini.readInt(kPowerSection, "TimeMs", 1000);
    state.options.checkContur = ini.readInt(kParameters, "CheckContur", 0) != 0;
    state.options.returnToStart = ini.readInt(kParameters, "ReturnToStart", 0) != 0;

    const std::string fallbackToneFile = DefaultToneFile(programFolder);
    state.defaultToneFile = ini.readString(kParameters, "ToneFileDef", fallbackToneFile);
    // SaveSettings can store an empty name, after a table that failed to load, so an empty value
    // needs the fallback as well as a missing key.
    if (state.defaultToneFile.empty()) state.defaultToneFile = fallbackToneFile;

    ToneSettings block{};
    // The table goes into a local block first, so a failed load leaves the state's tone settings
    // as they were. An empty loader counts as a failure.
    if (loadToneTable && loadToneTable(state.defaultToneFile, block)) {
        state.toneSettings = block;
        state.toneTableReady = {true, false};
    } else {
        // An empty name makes the next start fall back to the shipped table.
        state.toneTableReady = {false, false};
        state.defaultToneFile.clear();
    }

    state.options.autoStart = ini.readInt(kAuto, "AutoStart", 1) != 0;
    state.options.autoGravStart = ini.readInt(kAuto, "AutoGravStart", 1) != 0;

    const int n = ini.readInt(kParameters, kHistoryCountKey, 0);
    if (n > 0) {
        state.historyFirst = ini.readInt(kParameters, kFirstHistoryKey, 0);
        int count = 0;
        // The stored count is only an upper limit: reading ends at the array size or at the first
        // missing entry. With a count of 5 and no File_2, two paths are kept, so the used slots
        // have no gaps.
        for (int k = 0; k < kHistorySize && k < n; ++k) {
            std::string path = ini.readString(kParameters, historyKey(k), kMissingEntry);
            if (path == kMissingEntry) break;
            state.historyPaths[static_cast<std::size_t>(k)] = std::move(path);
            ++count;
        }
        state.historyCount = count;
        // The index was written for the stored count and may point past the entries really read: 3
        // with two entries becomes 0.
        if (count == 0 || state.historyFirst < 0 || state.historyFirst >= count) {
            state.historyFirst = 0;
        }
    }
    return true;
}

bool SaveSettings(MainState& state, const std::string& programFolder) {
    ProfileFile ini(programFolder + kSettingsFileName);
    if (!ini.load()) return false;

    ini.writeInt(kPowerSection, "TimeMs", state.powerLossLimitMs);
    ini.writeString(kParameters, "ToneFileDef", state.defaultToneFile);
    ini.writeInt(kParameters, "CheckContur", state.options.checkContur ? 1 : 0);
    ini.writeInt(kParameters, "ReturnToStart", state.options.returnToStart ? 1 : 0);
    ini.writeInt(kAuto, "AutoStart", state.options.autoStart ? 1 : 0);
    ini.writeInt(kAuto, "AutoGravStart", state.options.autoGravStart ? 1 : 0);

    // The state itself is corrected here, not just the file, and before the index is checked
    // against the count.
    if (state.historyCount > kHistorySize) state.historyCount = kHistorySize;
    // With an empty history the old keys stay in the file, so the next load brings the earlier
    // entries back.
    if (state.historyCount > 0) {
        ini.writeInt(kParameters, kHistoryCountKey, state.historyCount);
        if (state.historyFirst < 0 || state.historyFirst >= state.historyCount) {
            state.historyFirst = 0;
        }
        ini.writeInt(kParameters, kFirstHistoryKey, state.historyFirst);
        // Paths left in the file beyond this count do no harm, since LoadSettings reads no further
        // than the count.
        for (int k = 0; k < state.historyCount; ++k) {
            ini.writeString(kParameters, historyKey(k),
                            state.historyPaths[static_cast<std::size_t>(k)]);
        }
    }
    return ini.save();
}

}  // namespace melotir
