/*
 * Turns the words of a command line that describe an engraving job into a converted job.
 * TakeJobOption is given one word at a time and fills a JobOptions; CheckJobOptions then completes
 * the plate size and reports what is still absent; PrepareJob relies on that check and comes last.
 * It loads the tone table, the motion correction, the gray palette and the picture, in that order,
 * and hands them to ConvertPicture. Mistakes in the options come back as text in `error`, while
 * failures in loading are reported through OperatorPrompts.
 */
#include "cli_job.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/file_io.h"
#include "picture/bitmap_reader.h"
#include "tones/tone_files.h"
#include "picture/qt/picture_loader.h"

namespace melotir::cli {

namespace {

constexpr const char* kInvalidToneTable = "Таблица настройки тонов содержит ошибочные параметры";

// Whole decimal numbers only: "12", "-100", "+5"; nothing else, no overflow.
bool parseInt(const std::string& text, bool allowSign, std::int32_t& value) {
    if (text.empty()) return false;
    std::size_t start = 0;
    // With allowSign false even a plus is refused, so --width +5 is an error while --correction
    // +5,-3 is accepted.
    if (text[0] == '-' || text[0] == '+') {
        if (!allowSign) return false;
        start = 1;
    }
    // A sign alone has no digits; the loop below would find nothing to object to and strtoll would
    // give 0.
    if (start == text.size()) return false;
    // strtoll would skip leading blanks and stop quietly at trailing letters, so the digits are
    // checked first.
    for (std::size_t i = start; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    // Two limits are tested: 2147483648 fits a long long without ERANGE but not the 32-bit result.
    // `value` is written only after both pass.
    if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

bool endsWithNoCase(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        // For "a.TNT" and ".tnt" the comparison starts at 5 - 4 = 1. The casts keep bytes above
        // 127, as in a Cyrillic path, from reaching tolower as negative numbers, which is
        // undefined.
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) !=
            std::tolower(static_cast<unsigned char>(tail[i])))
            return false;
    }
    return true;
}

bool loadToneTable(const std::string& path, OperatorPrompts& prompts, ToneSettings& block) {
    ToneFileKind kind = ToneFileKind::SixteenTones;
    if (endsWithNoCase(path, ".tnt")) kind = ToneFileKind::TwoTones;
    // The reader takes a missing file for one without the tone mark; here,
    // where the operator typed the name, say plainly that it is not there.
    if (!fileExists(path)) {
        prompts.error("Невозможно открыть файл " + path);
        return false;
    }
    if (!ReadToneTableFile(path, kind, block, &prompts)) return false;
    // Two-tone files are laid out before the check, so ValidateToneTable and BuildDeviceTones see
    // the finished block.
    if (kind == ToneFileKind::TwoTones) LayOutTwoTones(block);
    if (!ValidateToneTable(block)) {
        prompts.error(kInvalidToneTable);
        return false;
    }
    return BuildDeviceTones(block, prompts);
}

}  // namespace

OptionResult TakeJobOption(int argc, char** argv, int& i, JobOptions& options, std::string& error) {
    std::string word = argv[i];
    if (word.rfind("--", 0) != 0) {
        if (!options.picture.empty()) {
            error = "more than one picture: " + word;
            return OptionResult::Bad;
        }
        options.picture = word;
        return OptionResult::Taken;
    }
    std::optional<std::string> inlineValue;
    // Split at the first equals sign only: --tones=a=b.tnt gives the word --tones and the value
    // a=b.tnt.
    if (const auto eq = word.find('='); eq != std::string::npos) {
        inlineValue = word.substr(eq + 1);
        word = word.substr(0, eq);
    }
    auto flag = [&](bool& target) {
        if (inlineValue) {
            error = word + " takes no value";
            return OptionResult::Bad;
        }
        target = true;
        return OptionResult::Taken;
    };
    if (word == "--contour") return flag(options.checkContur);
    if (word == "--return") return flag(options.returnToStart);
    if (word == "--any-colours") return flag(options.anyColours);

    const bool takesValue = word == "--width" || word == "--height" || word == "--mode" ||
                            word == "--tones" || word == "--correction";
    // Nothing has been changed and i has not moved, so the caller can still try the same word as
    // an option of its own.
    if (!takesValue) return OptionResult::NotMine;
    std::string value;
    if (inlineValue) {
        value = *inlineValue;
    } else if (i + 1 < argc) {
        // The next word is taken whatever it begins with, which lets --correction -5,10 through;
        // in --width --mode the value "--mode" then fails in parseInt.
        value = argv[++i];
    } else {
        error = word + " needs a value";
        return OptionResult::Bad;
    }

    if (word == "--width" || word == "--height") {
        std::int32_t mm = 0;
        if (!parseInt(value, false, mm)) {
            error = word + " takes whole millimetres, not \"" + value + "\"";
            return OptionResult::Bad;
        }
        (word == "--width" ? options.widthMm : options.heightMm) = mm;
    } else if (word == "--mode") {
        if (value == "classic") options.mode = kModeClassic;
        else if (value == "segment") options.mode = kModeSegment;
        else {
            error = "--mode is classic or segment, not \"" + value + "\"";
            return OptionResult::Bad;
        }
    } else if (word == "--tones") {
        if (value.empty()) {
            error = "--tones needs a file";
            return OptionResult::Bad;
        }
        options.toneFile = value;
    } else {  // --correction W,H
        const auto comma = value.find(',');
        // Filled locally so that a bad second number leaves `options` as it was. The second half
        // runs to the end of the value, so 1,2,3 is refused for the comma in "2,3".
        MotionCorrection correction;
        if (comma == std::string::npos ||
            !parseInt(value.substr(0, comma), true, correction.widthCorrection) ||
            !parseInt(value.substr(comma + 1), true, correction.heightCorrection)) {
            error = "--correction takes W,H in thousandths (1000 = none), not \"" + value + "\"";
            return OptionResult::Bad;
        }
        options.correction = correction;
    }
    return OptionResult::Taken;
}

bool CheckJobOptions(JobOptions& options, std::string& error) {
    PlateRecord plate;
    // With just one of the two sizes given the record is not consulted, and the other size is
    // reported as missing.
    if (!options.picture.empty() && !options.widthMm && !options.heightMm &&
        ReadPlateRecord(options.picture, plate)) {
        options.widthMm = plate.widthMm;
        options.heightMm = plate.heightMm;
        options.recordedPlate = plate;
    }
    if (options.picture.empty()) error = "no picture given";
    else if (!options.widthMm) error = "--width is missing (the picture records no plate size)";
    else if (!options.heightMm) error = "--height is missing (the picture records no plate size)";
    else return true;
    return false;
}

// `options` must have passed CheckJobOptions, because width and height are dereferenced below
// without a test. On failure `prepared` may already hold the results of earlier steps.
bool PrepareJob(const JobOptions& options, const std::string& programFolder,
                OperatorPrompts& prompts, PreparedJob& prepared) {
    const std::string toneFile = options.toneFile ? *options.toneFile : DefaultToneFile(programFolder);
    if (!loadToneTable(toneFile, prompts, prepared.toneSettings)) return false;
    prepared.deviceTones = EncodeDeviceTones(prepared.toneSettings.deviceTones);

    const MotionCorrection correction =
        options.correction ? *options.correction : LoadMotionCorrection(programFolder);
    // A picture prepared for another correction is resampled onto this
    // machine's grid: engraved, but not dot for dot.
    if (const auto& plate = options.recordedPlate;
        plate && (plate->widthCorrection != correction.widthCorrection ||
                  plate->heightCorrection != correction.heightCorrection)) {
        // The note does not stop the job. It concerns only a size taken from the picture, since
        // CheckJobOptions fills recordedPlate in that case alone.
        std::fprintf(stderr,
                     "melotir-cli: note: the picture was prepared for the motion correction %d,%d; this job "
                     "uses %d,%d, so its dots are resampled, not one per pixel\n",
                     plate->widthCorrection, plate->heightCorrection, correction.widthCorrection,
                     correction.heightCorrection);
    }

    // No separator is added, so programFolder has to end with one.
    const std::string grayFile = programFolder + "Gray16.bmp";
    GrayPalette palette{};
    std::string reason;
    if (!ReadGrayPalette(grayFile, palette, reason)) {
        prompts.error(GrayPaletteErrorText(grayFile) + " (" + reason + ")");
        return false;
    }
    prepared.grayPalette = palette;

    PixelSource picture;
    if (!LoadPictureFile(options.picture, picture, reason)) {
        prompts.error(PictureOpenErrorText(options.picture) + " (" + reason + ")");
        return false;
    }

    ConversionInputs inputs;
    // This points at the local `picture`, which has to stay alive through ConvertPicture below.
    inputs.picture = &picture;
    inputs.segToneBounds = MakeSegToneBounds();
    inputs.grayPalette = palette;
    inputs.widthMm = *options.widthMm;
    inputs.heightMm = *options.heightMm;
    inputs.widthCorrection = correction.widthCorrection;
    inputs.heightCorrection = correction.heightCorrection;
    inputs.checkContur = options.checkContur;
    inputs.returnToStart = options.returnToStart;
    std::error_code ignored;
    // The error_code form reports failure by an empty path instead of throwing; the next line then
    // falls back to the path as typed.
    inputs.picturePath = std::filesystem::absolute(options.picture, ignored).string();
    if (inputs.picturePath.empty()) inputs.picturePath = options.picture;
    inputs.programFolder = programFolder;
    JobDescription& description = prepared.description;
    description.picturePath = inputs.picturePath;
    description.pictureName = std::filesystem::path(options.picture).filename().string();
    description.widthMm = inputs.widthMm;
    description.heightMm = inputs.heightMm;
    description.conversionMode = options.mode;
    description.toneTableName = std::filesystem::path(toneFile).filename().string();
    for (std::size_t t = 0; t < description.tones.size(); ++t) description.tones[t] = prepared.toneSettings.tones[t];
    return ConvertPicture(options.mode, inputs, prepared.job, prompts);
}

}  // namespace melotir::cli
