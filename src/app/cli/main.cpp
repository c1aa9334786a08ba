// melotir-cli: converts pictures into SD card files, sends or resumes jobs
// over a serial port, and tells what a job will do, with the same code as
// the program.

#include <cstdio>
#include <cstring>

#include "cli_commands.h"

namespace {

void printUsage(std::FILE* to) {
    std::fputs(
        "usage:\n"
        "  melotir-cli sd PICTURE --width MM --height MM --out DIR [--mode classic|segment]\n"
        "              [--tones FILE] [--contour] [--return] [--correction W,H] [--any-colours]\n"
        "  melotir-cli send PICTURE --width MM --height MM --port PORT [options of sd]\n"
        "              [--text] [--folder DIR]\n"
        "  melotir-cli resume --port PORT [--folder DIR]\n"
        "  melotir-cli estimate PICTURE --width MM --height MM [options of sd] [--speed-up F]\n"
        "              prints the job's summary, one \"key: value\" a line, and its time\n"
        "  melotir-cli preview PICTURE --width MM --height MM --out PLATE.png [options of sd]\n"
        "              draws the plate the machine will cut, one pixel per dot\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "sd") == 0) return melotir::cli::runSd(argc - 1, argv + 1);
    if (std::strcmp(command, "send") == 0) return melotir::cli::runSend(argc - 1, argv + 1);
    if (std::strcmp(command, "resume") == 0) return melotir::cli::runResume(argc - 1, argv + 1);
    if (std::strcmp(command, "estimate") == 0) return melotir::cli::runEstimate(argc - 1, argv + 1);
    if (std::strcmp(command, "preview") == 0) return melotir::cli::runPreview(argc - 1, argv + 1);
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        printUsage(stdout);
        return 0;
    }
    printUsage(stderr);
    return 2;
}
