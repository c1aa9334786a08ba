/*
 * Packs a command stream and its tone table into a data file and a describing head, and writes the
 * pair to a folder the operator picks. ExportSdJob converts a picture first and then joins the
 * path of SaveSdJob, which checks the stream, asks for the folder and calls WriteSdFiles;
 * BuildSdFiles does the byte layout in memory. The stream is only viewed through spans, so its
 * owner must outlive the call.
 */
#include "shell/sd_export.h"

#include <cstdio>
#include <cstring>

#include "common/platform_files.h"
#include "common/file_io.h"
#include "common/program_folder.h"
#include "engine/crc32.h"
#include "link/frame_codec.h"

namespace melotir {

namespace {

// The data file ends with the poll frame, which the controller reads as the
// end of the job.
constexpr auto kEndRecord = kPollFrame;
// What the data file holds beside the stream: the tone table and the end record.
constexpr std::uint32_t kDataBesideStream =
    static_cast<std::uint32_t>(kDeviceToneTableBytes + kEndRecord.size());  // 85
// Fifteen characters, written without the closing zero: they fill head bytes 4..18, right up to
// the field at 19.
constexpr char kFileMark[] = "Zazaze sd file.";
constexpr std::uint32_t kFormatNumber = 10;

// Lowest byte first, whatever the host's byte order: 300 becomes 2C 01 00 00 in hex. Going byte by
// byte also allows the unaligned offsets used in the head.
void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// An empty folder stays empty: adding a slash would turn a relative path into one at the root.
std::string withSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + '/';
}

// The view owns nothing, so the vector must stay alive and unchanged while it is used.
std::string_view asChars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// The upper limit keeps the stream plus its 85 extra bytes within a signed 32-bit number; the CRC
// call takes its length as one.
bool IsSdExportableJob(std::span<const std::uint8_t> stream) {
    return !stream.empty() && stream.size() % kCommandSize == 0 &&
           stream.size() <= 0x7FFFFFFFu - kDataBesideStream;
}

SdFiles BuildSdFiles(std::span<const std::uint8_t, kDeviceToneTableBytes> deviceTones,
                     std::span<const std::uint8_t> stream) {
    SdFiles files;
    files.data.resize(kDeviceToneTableBytes + stream.size() + kEndRecord.size());
    std::uint8_t* data = files.data.data();
    std::memcpy(data, deviceTones.data(), kDeviceToneTableBytes);
    // An empty span may carry a null pointer, which memcpy must not get even for zero bytes.
    if (!stream.empty()) std::memcpy(data + kDeviceToneTableBytes, stream.data(), stream.size());
    std::memcpy(data + kDeviceToneTableBytes + stream.size(), kEndRecord.data(), kEndRecord.size());

    // Three pieces, as the controller checks them: tones, stream, end record.
    std::uint32_t crc = Crc32Update(0, deviceTones.data(), kDeviceToneTableBytes);
    // Each call continues from the previous result, so the pieces must follow the order they have
    // in the data file.
    if (!stream.empty())
        crc = Crc32Update(crc, stream.data(), static_cast<std::int32_t>(stream.size()));
    crc = Crc32Update(crc, kEndRecord.data(), kEndRecord.size());

    const auto length = static_cast<std::uint32_t>(stream.size());
    files.head.assign(kSdHeadSize, 0);
    std::uint8_t* head = files.head.data();
    putU32(head + 0, kFormatNumber);
    std::memcpy(head + 4, kFileMark, sizeof kFileMark - 1);
    // For a stream of 10 bytes this field holds 95, the size of the whole data file; the next
    // holds the 80 tone bytes.
    putU32(head + 19, length + kDataBesideStream);
    putU32(head + 23, static_cast<std::uint32_t>(kDeviceToneTableBytes));
    // The end record counts as one more command: 10 stream bytes give 2 + 1 = 3.
    putU32(head + 27, length / kCommandSize + 1);
    // Bytes 31..34 stay 0, followed by their check bytes; byte 39 likewise.
    for (int i = 0; i < 4; ++i) head[35 + i] = frameCheckByte(head[31 + i]);
    head[40] = frameCheckByte(head[39]);
    // The CRC covers the data file, not the head, and fills the head's last four bytes, 41..44.
    putU32(head + 41, crc);
    return files;
}

std::string SdFolderOfChosenFile(const std::string& chosenFile) {
    const auto slash = chosenFile.find_last_of('/');
    // A bare name means the current folder; "/card/x.sd" gives "/card/".
    if (slash == std::string::npos) return "./";
    return chosenFile.substr(0, slash + 1);
}

bool WriteSdFiles(const std::string& folder,
                  std::span<const std::uint8_t, kDeviceToneTableBytes> deviceTones,
                  std::span<const std::uint8_t> stream, OperatorPrompts& prompts) {
    const std::string base = withSlash(folder);
    const std::string headPath = base + kSdHeadName;
    const std::string dataPath = base + kSdDataName;
    // The head goes first, so stopping between the two removals cannot leave a head without its
    // data.
    removeFile(headPath);
    removeFile(dataPath);

    const SdFiles files = BuildSdFiles(deviceTones, stream);
    // Data first: a head without its data would be a job the controller
    // cannot read; a data file whose head failed is taken away again.
    bool written = writeFileAtomically(dataPath, asChars(files.data));
    if (written) {
        written = writeFileAtomically(headPath, asChars(files.head));
        if (!written) removeFile(dataPath);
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

// False covers an unusable stream, a cancelled dialog and a failed write; of these, only the
// failed write shows an error from here. `written` is left untouched in all three.
bool SaveSdJob(std::span<const std::uint8_t> stream,
               std::span<const std::uint8_t, kDeviceToneTableBytes> deviceTones,
               const std::string& programFolder, OperatorPrompts& prompts,
               SdWritten* written) {
    if (!IsSdExportableJob(stream)) return false;
    const auto chosen = prompts.chooseSaveFile(SdFolderChoice(programFolder));
    if (!chosen) return false;
    const std::string folder = SdFolderOfChosenFile(*chosen);
    if (!WriteSdFiles(folder, deviceTones, stream, prompts)) return false;
    if (written) {
        written->folder = folder;
        written->headBytes = kSdHeadSize;
        written->dataBytes = kDataBesideStream + stream.size();
        written->commands = stream.size() / kCommandSize;
    }
    return true;
}

bool ExportSdJob(std::uint8_t mode, const ConversionInputs& inputs,
                 std::span<const std::uint8_t, kDeviceToneTableBytes> deviceTones,
                 OperatorPrompts& prompts) {
    // The job must stay in scope until SaveSdJob returns, since the stream below points into its
    // buffer.
    ConvertedJob job;
    if (!ConvertPicture(mode, inputs, job, prompts)) return false;
    const std::span<const std::uint8_t> stream(job.commandBuffer.data(),
                                               static_cast<std::size_t>(job.commandLength));
    return SaveSdJob(stream, deviceTones, inputs.programFolder, prompts);
}

}  // namespace melotir
