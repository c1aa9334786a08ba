// melotir-cli sd: the SD card files of a picture, byte for byte what the
// program's SD export writes for the same picture, size, mode, options,
// corrections and tone table.

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli_commands.h"
#include "cli_job.h"
#include "cli_journal.h"
#include "cli_prompts.h"
#include "common/program_folder.h"
#include "shell/sd_export.h"

namespace melotir::cli {

namespace {

int usage(const std::string& problem) {
    PrintError(problem);
    std::fputs(
        "usage: melotir-cli sd PICTURE [--width MM --height MM] --out DIR [--mode classic|segment]\n"
        "                      [--tones FILE] [--contour] [--return] [--correction W,H]\n"
        "                      [--any-colours] [--journal FILE]\n",
        stderr);
    return 2;
}

}  // namespace

int runSd(int argc, char** argv) {
    std::optional<std::string> journalPath;
    if (std::string error; !ExtractJournalOption(argc, argv, journalPath, error)) return usage(error);
    JobOptions options;
    std::string outFolder;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        switch (TakeJobOption(argc, argv, i, options, error)) {
            case OptionResult::Taken:
                continue;
            case OptionResult::Bad:
                return usage(error);
            case OptionResult::NotMine:
                break;
        }
        const std::string word = argv[i];
        if (word == "--out" && i + 1 < argc) {
            outFolder = argv[++i];
        } else if (word.rfind("--out=", 0) == 0) {
            outFolder = word.substr(6);
        } else if (word == "--out") {
            return usage("--out needs a folder");
        } else {
            return usage("unknown option " + word);
        }
    }
    std::string error;
    if (!CheckJobOptions(options, error)) return usage(error);
    if (outFolder.empty()) return usage("--out is missing");

    CliPrompts prompts(options.anyColours);
    PreparedJob prepared;
    if (!PrepareJob(options, programFolder(), prompts, prepared)) {
        // A declined question or a failure: each has been printed already.
        if (!prompts.reported()) PrintError("the conversion failed");
        return 1;
    }
    const ByteBuffer& stream = prepared.job.commandBuffer;
    if (!IsSdExportableJob(stream)) {
        PrintError("nothing to write: the picture has no dot to engrave");
        return 1;
    }
    // A folder named on the command line that is not there yet is made, as
    // `cp` or `tar` users expect; the files themselves still go in whole or not at all.
    std::error_code ignored;
    std::filesystem::create_directories(outFolder, ignored);
    if (!WriteSdFiles(outFolder, prepared.deviceTones, stream, prompts)) return 1;
    CliJournal(journalPath, CliJournal::Use::Records).recordCardJob(prepared);
    return 0;
}

}  // namespace melotir::cli
