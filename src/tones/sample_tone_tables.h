#pragma once
// The tone tables an installation starts with: a sixteen-tone portrait table
// (the default tone file) and a two-tone text table, written into the run
// tree's "Parameters" folder by the build.

#include <string>

#include "tones/tone_settings.h"

namespace melotir {

class OperatorPrompts;

// Speeds rising from 20 mm/s on black to 147.5 mm/s on white, P rising from
// 20 % to 90 %; valid and convertible.
ToneSettings SamplePortraitTable();
// Black 100 mm/s, white 150 mm/s.
ToneSettings SampleTextTable();

// File names inside "<tree>/Parameters".
inline constexpr const char* kSamplePortraitFile = "Портрет1.tn";
inline constexpr const char* kSampleTextFile = "Текст1.tnt";

// Writes both files into "<tree>/Parameters" (which must exist).
bool WriteSampleToneFiles(const std::string& tree, OperatorPrompts* report);

}  // namespace melotir
