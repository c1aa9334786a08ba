#pragma once
// The two files that let the controller engrave a job from its SD card
// without the computer: "sd_data.sd" holds the device tone table, the command
// stream and an end record; "sd_head.sd" describes it and carries its CRC-32.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/operator_prompts.h"
#include "shell/conversion_driver.h"
#include "tones/tone_settings.h"

namespace melotir {

inline constexpr std::size_t kSdHeadSize = 45;
inline constexpr const char* kSdHeadName = "sd_head.sd";
inline constexpr const char* kSdDataName = "sd_data.sd";

struct SdFiles {
    std::vector<std::uint8_t> head;  // 45 bytes
    std::vector<std::uint8_t> data;  // the 80 tone bytes, the stream, the 5-byte end record
};

// True for a job the SD export writes: present, not empty and whole commands.
bool IsSdExportableJob(std::span<const std::uint8_t> stream);

// Lays out both files for the 80 device tone bytes and the command stream
// (a non-empty multiple of 5 bytes; see IsSdExportableJob).
SdFiles BuildSdFiles(std::span<const std::uint8_t, kDeviceToneTableBytes> deviceTones,
                     std::span<const std::uint8_t> stream);

// The folder the export writes to when the operator picked `chosenFile` in
// the save dialog: the name itself is ignored. Ends in '/'.
std::string SdFolderOfChosenFile(const std::string& chosenFile);

// Replaces "sd_head.sd" and "sd_data.sd" in `folder`. The pair is written
// whole or not at all: older files of that name are removed first, so a
// failure never leaves a stale or half-written pair to be mistaken for this
// job. On failure the operator is told both paths and the result is false.
bool WriteSdFiles(const std::string& folder,
                  std::span<const std::uint8_t, kDeviceToneTableBytes> deviceTones,
                  std::span<const std::uint8_t> stream, OperatorPrompts& prompts);

// The save dialog the export shows: initial folder "<program>/../DataFiles",
// "sd_head.sd" offered as the name.
FileChoice SdFolderChoice(const std::string& programFolder);

// What an export wrote: the folder (ending in '/') and the size of each file.
struct SdWritten {
    std::string folder;
    std::uint64_t headBytes = 0;
    std::uint64_t dataBytes = 0;
    std::uint64_t commands = 0;  // of the stream, without the end record
};

// The export of a converted job: drops an empty or broken job silently, asks
// for the folder, writes the pair. True only when the files were written;
// `written`, when given, then tells where and how large they are.
bool SaveSdJob(std::span<const std::uint8_t> stream,
               std::span<const std::uint8_t, kDeviceToneTableBytes> deviceTones,
               const std::string& programFolder, OperatorPrompts& prompts,
               SdWritten* written = nullptr);

// The whole export once the operator has picked the mode: converts (and logs
// the conversion), drops a job with nothing in it silently, asks for the
// folder and writes the pair. The job lives only for this call, so nothing
// is left behind whatever happens. True only when the files were written.
bool ExportSdJob(std::uint8_t mode, const ConversionInputs& inputs,
                 std::span<const std::uint8_t, kDeviceToneTableBytes> deviceTones,
                 OperatorPrompts& prompts);

}  // namespace melotir
