#pragma once
// The operator's settings in "History.ini" in the program folder: the power
// loss limit, the default tone file, the options and the picture history.
// Read when the main window is first shown, written when it closes. Keys the
// program does not write keep their values.

#include <functional>
#include <string>

#include "shell/main_state.h"

namespace melotir {

inline constexpr const char* kSettingsFileName = "History.ini";

// Loads, validates and converts a sixteen-tone file into a tone block,
// without any dialog. True when the block is ready to send.
using ToneTableLoader = std::function<bool(const std::string& path, ToneSettings& block)>;

// Reads the settings into the state: powerLossLimitMs, the options (all
// but the power-off item), defaultToneFile with its table (loaded through
// `loadToneTable`), and the history ring. A missing file gives every default;
// a file that exists but cannot be read applies nothing. False only then.
bool LoadSettings(MainState& state, const std::string& programFolder,
                  const ToneTableLoader& loadToneTable);

// Writes the settings; the history keys only when the history has entries.
// A file that exists but cannot be read is left alone rather than replaced
// by one holding only these keys. False when nothing could be written.
bool SaveSettings(MainState& state, const std::string& programFolder);

}  // namespace melotir
