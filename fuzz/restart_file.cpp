// The restart file as any bytes may stand in it. A file is resumed whole or
// not at all: what is loaded is exactly what is stored, a file that cannot be
// resumed is kept aside as it was (a finished job's is deleted), and the
// look at start agrees with the load.

#include <cstring>
#include <filesystem>

#include "common/file_io.h"
#include "fuzz_support.h"
#include "link/restart_file.h"

using namespace melotir;

namespace {

// A command as the conversion writes it: byte 0 FF, or A0..AF once sent.
bool convertedCommand(const std::uint8_t* c) {
    if (c[0] != 0xFF && (c[0] & 0xF0) != 0xA0) return false;
    if (c[1] > 15) return false;
    switch (c[2]) {
        case 0x01: case 0x03: return c[1] == 0 && c[3] == 1 && c[4] == 0;
        case 0x04: case 0x0C: return c[1] == 0;
        case 0x44: case 0x4C: return true;
        default: return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto* u = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const bool headed = size >= 24 && bytes.compare(0, 24, "Restart file for ZERAZ:\n") == 0;
    const bool shaped = headed && size >= 105 && (size - 105) % 5 == 0;
    const bool commandsLeft = shaped && size > 105;
    bool clean = commandsLeft;
    for (std::size_t at = 105; clean && at < size; at += 5) clean = convertedCommand(u + at);

    // The codec.
    fuzz::require(restartFileValid(bytes) == commandsLeft, "validity differs from the layout");
    const auto parsed = parseRestartFile(bytes);
    fuzz::require(parsed.has_value() == commandsLeft, "parsed a file that is not one, or not one that is");
    if (parsed) {
        fuzz::require(buildRestartFile(parsed->deviceTones.data(), parsed->xyShift, parsed->commands.data(),
                                       parsed->commands.size()) == bytes,
                      "the parts do not build the file again");
        fuzz::require(findBadCommand(parsed->commands.data(), parsed->commands.size()).has_value() == !clean,
                      "a bad command passed or a good one was refused");
    }

    // The file on disk: the look at start, then the load of a resume.
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.clear();
    scratch.write("restart", bytes);
    const RestartFileState state = inspectRestartFile(scratch.path());
    using Kind = RestartFileState::Kind;
    fuzz::require(state.kind == Kind::Resumable ? clean
                  : state.kind == Kind::Finished ? shaped && size == 105
                  : state.kind == Kind::BadCommands ? commandsLeft && !clean
                  : state.kind == Kind::Damaged ? !shaped
                                                : false,
                  "the look at start misjudges the file");
    if (state.kind == Kind::Resumable)
        fuzz::require(state.commandsLeft == static_cast<std::int64_t>((size - 105) / 5), "a wrong count of commands");
    fuzz::require(scratch.read("restart") == bytes && fileExists(scratch.file("restart")),
                  "looking at the file changed it");

    const auto loaded = loadRestartFile(scratch.path());
    fuzz::require(loaded.has_value() == clean, "loaded a file that cannot be resumed, or refused one that can");
    fuzz::require(!fileExists(scratch.file("restart")), "the file is still there after the load");
    if (loaded) {
        fuzz::require(std::memcmp(loaded->deviceTones.data(), u + 24, 80) == 0, "the tone table is not the stored one");
        fuzz::require(loaded->xyShift == u[104], "the shift is not the stored one");
        fuzz::require(loaded->commands.size() == size - 105 &&
                          std::memcmp(loaded->commands.data(), u + 105, size - 105) == 0,
                      "the commands are not the stored ones");
        fuzz::require(scratch.read("restart.bak") == bytes, "the backup is not the file");
    } else if (!(shaped && size == 105)) {
        bool kept = false;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path(), ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("restart-", 0) == 0 && scratch.read(name) == bytes) kept = true;
        }
        fuzz::require(kept, "a file that cannot be resumed is not kept aside as it was");
    }
    return 0;
}
