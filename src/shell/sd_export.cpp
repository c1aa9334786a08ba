#include "shell/sd_export.h"

#include <cstdio>
#include <cstring>

#include "common/file_io.h"
#include "common/program_folder.h"
#include "engine/crc32.h"

namespace melotir {

namespace {

constexpr std::uint8_t kEndRecord[5] = {0xFF, 0xA5, 0xFF, 0x00, 0x00};
constexpr char kFileMark[] = "Zazaze sd file.";
constexpr std::uint32_t kFormatNumber = 10;

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The frame check half of the serial link: halves swapped, then inverted.
std::uint8_t checkByte(std::uint8_t b) {
    return static_cast<std::uint8_t>(~static_cast<std::uint8_t>((b << 4) | (b >> 4)));
}

std::string withSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + '/';
}

std::string_view asChars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool IsSdExportableJob(std::span<const std::uint8_t> stream) {
    return !stream.empty() && stream.size() % 5 == 0 && stream.size() <= 0x7FFFFFFFu - 85u;
}

SdFiles BuildSdFiles(std::span<const std::uint8_t, kSdToneTableSize> deviceTones,
                     std::span<const std::uint8_t> stream) {
    SdFiles files;
    files.data.resize(kSdToneTableSize + stream.size() + sizeof kEndRecord);
    std::uint8_t* data = files.data.data();
    std::memcpy(data, deviceTones.data(), kSdToneTableSize);
    if (!stream.empty()) std::memcpy(data + kSdToneTableSize, stream.data(), stream.size());
    std::memcpy(data + kSdToneTableSize + stream.size(), kEndRecord, sizeof kEndRecord);

    // Three pieces, as the controller checks them: tones, stream, end record.
    std::uint32_t crc = Crc32Update(0, deviceTones.data(), kSdToneTableSize);
    if (!stream.empty())
        crc = Crc32Update(crc, stream.data(), static_cast<std::int32_t>(stream.size()));
    crc = Crc32Update(crc, kEndRecord, sizeof kEndRecord);

    const auto length = static_cast<std::uint32_t>(stream.size());
    files.head.assign(kSdHeadSize, 0);
    std::uint8_t* head = files.head.data();
    putU32(head + 0, kFormatNumber);
    std::memcpy(head + 4, kFileMark, sizeof kFileMark - 1);
    putU32(head + 19, length + 85);
    putU32(head + 23, static_cast<std::uint32_t>(kSdToneTableSize));
    putU32(head + 27, length / 5 + 1);
    // Bytes 31..34 stay 0, followed by their check bytes; byte 39 likewise.
    for (int i = 0; i < 4; ++i) head[35 + i] = checkByte(head[31 + i]);
    head[40] = checkByte(head[39]);
    putU32(head + 41, crc);
    return files;
}

std::string SdFolderOfChosenFile(const std::string& chosenFile) {
    const auto slash = chosenFile.find_last_of('/');
    if (slash == std::string::npos) return "./";
    return chosenFile.substr(0, slash + 1);
}

bool WriteSdFiles(const std::string& folder,
                  std::span<const std::uint8_t, kSdToneTableSize> deviceTones,
                  std::span<const std::uint8_t> stream, OperatorPrompts& prompts) {
    const std::string base = withSlash(folder);
    const std::string headPath = base + kSdHeadName;
    const std::string dataPath = base + kSdDataName;
    std::remove(headPath.c_str());
    std::remove(dataPath.c_str());

    const SdFiles files = BuildSdFiles(deviceTones, stream);
    // Data first: a head without its data would be a job the controller
    // cannot read; a data file whose head failed is taken away again.
    bool written = writeFileAtomically(dataPath, asChars(files.data));
    if (written) {
        written = writeFileAtomically(headPath, asChars(files.head));
        if (!written) std::remove(dataPath.c_str());
    }
    if (!written) {
        prompts.error("Не могу записать файлы для SD карты контроллера - " + headPath + ", " +
                      dataPath);
    }
    return written;
}

FileChoice SdFolderChoice(const std::string& programFolder) {
    FileChoice choice;
    choice.caption = "Выберете каталог для сохранения файлов";
    choice.folder = programPath(programFolder, "..\\DataFiles");
    choice.filter = "*.sd (*.sd)";
    choice.defaultSuffix = "sd";
    choice.fileName = kSdHeadName;
    return choice;
}

bool SaveSdJob(std::span<const std::uint8_t> stream,
               std::span<const std::uint8_t, kSdToneTableSize> deviceTones,
               const std::string& programFolder, OperatorPrompts& prompts) {
    if (!IsSdExportableJob(stream)) return false;
    const auto chosen = prompts.chooseSaveFile(SdFolderChoice(programFolder));
    if (!chosen) return false;
    return WriteSdFiles(SdFolderOfChosenFile(*chosen), deviceTones, stream, prompts);
}

bool ExportSdJob(std::uint8_t mode, const ConversionInputs& inputs,
                 std::span<const std::uint8_t, kSdToneTableSize> deviceTones,
                 OperatorPrompts& prompts) {
    ConvertedJob job;
    if (!ConvertPicture(mode, inputs, job, prompts)) return false;
    const std::span<const std::uint8_t> stream(job.commandBuffer.data(),
                                               static_cast<std::size_t>(job.commandLength));
    return SaveSdJob(stream, deviceTones, inputs.programFolder, prompts);
}

}  // namespace melotir
