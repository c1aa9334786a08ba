#pragma once
// Tone table files: sixteen-tone tables (".tn") and two-tone tables (".tnt"),
// profile files in Windows-1251 that operators keep per material.
//
//   [ver]      ver=Zazaze tone16 ver 3.0
//   [GRAY_0]   v=<speed>  p=<percent>      (a ".tnt" file has no "p" keys and
//   ...                                     only the sections of tones 0 and 15)
//   [GRAY_15]  v=...      p=...
//
// Only the tones are stored; the device codes are rebuilt before use. A read
// either fills the whole table or, when a value is missing, unreadable or
// negative, leaves all sixteen tones at zero: never a mixture of two tables.

#include <string>

#include "common/operator_prompts.h"
#include "tones/tone_settings.h"

namespace melotir {

enum class ToneFileKind { SixteenTones, TwoTones };

inline constexpr const char* kToneFileMark = "Zazaze tone16 ver 3.0";

// "Parameters" beside the program folder: where the tone dialogs open.
std::string ToneFolder(const std::string& programFolder);
// The default sixteen-tone file when none is remembered.
std::string DefaultToneFile(const std::string& programFolder);

// The file dialogs of the two kinds, opening in `toneFolder`.
FileChoice ToneOpenChoice(ToneFileKind kind, const std::string& toneFolder);
FileChoice ToneSaveChoice(ToneFileKind kind, const std::string& toneFolder);

// Reads a table from a given path. With `report` the failures are shown
// (cannot open: stop icon; not a tone file or erroneous values: warning);
// without it the read is silent.
bool ReadToneTableFile(const std::string& path, ToneFileKind kind, ToneSettings& target,
                       OperatorPrompts* report);

// Writes a table into a given path, keeping the other sections and keys of an
// existing file. The file is replaced in one step, so a failed write leaves
// the old file as it was. With `report` a failure is shown with the stop icon.
bool WriteToneTableFile(const std::string& path, ToneFileKind kind, const ToneSettings& source,
                        OperatorPrompts* report);

// The sixteen-tone open dialog, then the read with messages. A cancelled
// dialog returns false, changes nothing and shows nothing. On success
// `nameOut` (when given) receives the path read.
bool ReadToneFile(ToneSettings& target, OperatorPrompts& prompts, const std::string& toneFolder,
                  std::string* nameOut);
// The silent read of a named file (the default table at start).
bool ReadToneFile(ToneSettings& target, const std::string& fileName, std::string* nameOut);

// The sixteen-tone save dialog, then the write. On success `nameOut` (when
// given) receives the path written.
bool WriteToneFile(const ToneSettings& source, OperatorPrompts& prompts,
                   const std::string& toneFolder, std::string* nameOut);

// The two-tone dialogs. Reading lays the table out as a two-tone table; a
// sixteen-tone file reads as well (its black and white speeds are taken).
bool ReadTwoToneFile(ToneSettings& target, OperatorPrompts& prompts, const std::string& toneFolder);
bool WriteTwoToneFile(const ToneSettings& source, OperatorPrompts& prompts,
                      const std::string& toneFolder);

}  // namespace melotir
