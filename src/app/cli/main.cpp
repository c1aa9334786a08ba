// melotir-cli: converts pictures into SD card files, sends or resumes jobs
// over a serial port, and tells what a job will do, with the same code as
// the program.

#include <cstdio>
#include <cstring>

#include "cli_commands.h"

namespace {

// The caller picks the stream: standard output when help was asked for, standard error when the
// command line was wrong. The text is separate from the dispatch in main, so a command added or
// renamed there has to be changed here by hand as well.
void printUsage(std::FILE* to) {
    // The adjacent literals join into one string, and fputs writes it as it stands. The text
    // contains a bare percent sign (in the --fade entry), which printf would take for the start of
    // a conversion. fputs adds no line end of its own, so each line carries its "\n", the last one
    // included.
    std::fputs(
        "usage:\n"
        "  melotir-cli sd PICTURE [--width MM --height MM] --out DIR [--mode classic|segment]\n"
        "              [--tones FILE] [--contour] [--return] [--correction W,H] [--any-colours]\n"
        "  melotir-cli send PICTURE [--width MM --height MM] --port PORT [options of sd]\n"
        "              [--text] [--folder DIR] [watch options]\n"
        "  melotir-cli resume [--port PORT] [--folder DIR] [watch options]\n"
        "              watch options: [--watch [ADDR:]PORT] [--mqtt HOST[:PORT] [--mqtt-user NAME]\n"
        "              [--mqtt-password-file FILE]] [--machine NAME]\n"
        "  melotir-cli estimate PICTURE [--width MM --height MM] [options of sd] [--speed-up F]\n"
        "              prints the job's summary, one \"key: value\" a line, and its time\n"
        "  melotir-cli preview PICTURE [--width MM --height MM] --out PLATE.png [options of sd]\n"
        "              draws the plate the machine will cut, one pixel per dot\n"
        "  melotir-cli prepare PHOTO --out FILE.bmp [--plate W,H [--correction W,H] | --size W,H]\n"
        "              [--crop X,Y,W,H] [--rotate 0|90|180|270] [--mirror] [--auto-levels [LOW,HIGH]]\n"
        "              [--levels B,W] [--brightness N] [--contrast N] [--gamma G] [--invert]\n"
        "              [--sharpen AMOUNT[,RADIUS]] [--fade oval|rect[,FEATHER]]\n"
        "              [--dither none|floyd-steinberg|atkinson|ordered|stucki|jarvis]\n"
        "  melotir-cli journal [--since DATE] [--until DATE] [--csv FILE]\n"
        "              the jobs of the period (YYYY-MM-DD, both ends included) and their totals\n"
        "\n"
        "--width and --height may be left out for a picture that records its plate (one\n"
        "prepared with --plate): the recorded size is taken.\n"
        "sd, send, resume, estimate and journal take --journal FILE: the job journal to record\n"
        "jobs in or read (default: journal.db in the program folder).\n"
        "\n"
        "prepare makes a photo (JPEG, PNG, TIFF, WebP, BMP ...) into a picture in the sixteen\n"
        "engraving grays of Gray16.bmp, written as an 8-bit bitmap. The steps, in this order:\n"
        "  --crop X,Y,W,H    keep W x H pixels from X,Y of the upright photo (default: all; with\n"
        "                    --plate, the largest part in the plate's proportions, centred)\n"
        "  --rotate DEG      turn clockwise by 0, 90, 180 or 270 degrees\n"
        "  --mirror          swap left and right\n"
        "  --plate W,H       size the picture to the grid the conversion makes of a W x H mm\n"
        "                    plate, one pixel per dot, and record the plate in the file\n"
        "  --correction W,H  the motion correction for --plate, thousandths (default: the\n"
        "                    selected machine's, as sd takes it)\n"
        "  --size W,H        resize to W x H pixels (default: as cropped and turned)\n"
        "  --auto-levels [LOW,HIGH]  the photo's grays at these percentiles (default 0.5,99.5)\n"
        "                    become black and white\n"
        "  --levels B,W      grays up to B become black, from W white (0 <= B < W <= 255)\n"
        "  --brightness N    -100 (black) .. 100 (white), default 0\n"
        "  --contrast N      -100 (flat gray) .. 100 (black and white only), default 0\n"
        "  --gamma G         0.1 .. 10, default 1; above 1 lightens the middle grays\n"
        "  --invert          a negative\n"
        "  --sharpen A[,R]   unsharp mask of amount A (0 .. 5) and radius R in plate dots\n"
        "                    (0.3 .. 10, default 1)\n"
        "  --fade SHAPE[,F]  fade to tone 0 (bare stone) outside an oval or a rounded rect\n"
        "                    inscribed in the picture, soft edge F % of the smaller side (default 10)\n"
        "  --dither NAME     how the sixteen grays mix into the shades between them\n"
        "                    (default floyd-steinberg; none takes the nearest gray; stucki and\n"
        "                    jarvis make fewer, longer runs)\n"
        "Exit status: 0 written, 1 refused (the reason on standard error, nothing written),\n"
        "2 usage error.\n",
        to);
}

}  // namespace

// Picks the command by its first word and returns that command's result as the exit status. The
// two outcomes decided here follow the usage text: 0 for help, 2 for a missing or unknown command.
int main(int argc, char** argv) {
    // Has to come before argv[1] is used: with no arguments that entry is a null pointer, which
    // strcmp must not be given.
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const char* command = argv[1];
    // Each command gets the arguments shifted by one, so its own name stands where a program's
    // name normally does and its options start at index 1. For "melotir-cli sd a.bmp --out card",
    // argc is 5 here; runSd gets 4, with "sd" at index 0 and "a.bmp" at index 1. The shifted array
    // still ends with the null pointer that closes argv.
    if (std::strcmp(command, "sd") == 0) return melotir::cli::runSd(argc - 1, argv + 1);
    if (std::strcmp(command, "send") == 0) return melotir::cli::runSend(argc - 1, argv + 1);
    if (std::strcmp(command, "resume") == 0) return melotir::cli::runResume(argc - 1, argv + 1);
    if (std::strcmp(command, "estimate") == 0) return melotir::cli::runEstimate(argc - 1, argv + 1);
    if (std::strcmp(command, "preview") == 0) return melotir::cli::runPreview(argc - 1, argv + 1);
    if (std::strcmp(command, "prepare") == 0) return melotir::cli::runPrepare(argc - 1, argv + 1);
    if (std::strcmp(command, "journal") == 0) return melotir::cli::runJournal(argc - 1, argv + 1);
    // Help is recognised only as the first word. In "melotir-cli sd --help" the word goes to runSd
    // with the other arguments.
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        printUsage(stdout);
        return 0;
    }
    // Reached by any first word not matched above. The comparison is exact, so "SD" ends here, and
    // so does an option placed before the command, as in "--journal FILE sd".
    printUsage(stderr);
    return 2;
}
