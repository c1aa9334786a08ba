// melotir-cli prepare: a photo made into a picture in the sixteen engraving
// grays, with the preparation window's own steps, written as the 8-bit
// bitmap the program opens without a question.

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cli_commands.h"
#include "cli_prompts.h"
#include "common/profile_file.h"
#include "common/program_folder.h"
#include "picture/prepare.h"
#include "picture/prepare_file.h"
#include "picture/prepare_settings.h"
#include "picture/qt/photo_loader.h"
#include "picture/qt/picture_loader.h"

namespace melotir::cli {

namespace {

int usage(const std::string& problem) {
    PrintError(problem);
    std::fputs(
        "usage: melotir-cli prepare PHOTO --out FILE.bmp [--crop X,Y,W,H] [--rotate 0|90|180|270]\n"
        "                           [--mirror] [--levels B,W] [--brightness N] [--contrast N]\n"
        "                           [--gamma G] [--invert]\n"
        "                           [--dither none|floyd-steinberg|atkinson|ordered] [--size W,H]\n",
        stderr);
    return 2;
}

// "1,2,3" into exactly `count` whole numbers.
bool parseList(const std::string& text, std::size_t count, std::vector<int>& values) {
    values.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        int v = 0;
        if (!parseWholeNumber(text.substr(start, comma - start), v)) return false;
        values.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return values.size() == count;
}

// The decoders print their own complaints ("libpng error: Read Error",
// "Corrupt JPEG data") straight to standard error; for a bad photo the
// operator gets one message, this command's, so they are silenced while the
// photo is decoded.
class QuietDecoders {
public:
    QuietDecoders() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietDecoders() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietDecoders(const QuietDecoders&) = delete;
    QuietDecoders& operator=(const QuietDecoders&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

int runPrepare(int argc, char** argv) {
    std::string photo, out;
    PrepareSettings settings;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        if (word.rfind("--", 0) != 0) {
            if (!photo.empty()) return usage("more than one photo: " + word);
            photo = word;
            continue;
        }
        std::optional<std::string> inlineValue;
        if (const auto eq = word.find('='); eq != std::string::npos) {
            inlineValue = word.substr(eq + 1);
            word = word.substr(0, eq);
        }
        if (word == "--mirror" || word == "--invert") {
            if (inlineValue) return usage(word + " takes no value");
            (word == "--mirror" ? settings.mirror : settings.invert) = true;
            continue;
        }
        const bool known = word == "--out" || word == "--crop" || word == "--rotate" ||
                           word == "--levels" || word == "--brightness" ||
                           word == "--contrast" || word == "--gamma" || word == "--dither" ||
                           word == "--size";
        if (!known) return usage("unknown option " + word);
        std::string value;
        if (inlineValue) value = *inlineValue;
        else if (i + 1 < argc) value = argv[++i];
        else return usage(word + " needs a value");

        std::vector<int> n;
        int one = 0;
        if (word == "--out") {
            if (value.empty()) return usage("--out needs a file");
            out = value;
        } else if (word == "--crop") {
            if (!parseList(value, 4, n))
                return usage("--crop takes X,Y,W,H in pixels, not \"" + value + "\"");
            settings.crop = PixelRect{n[0], n[1], n[2], n[3]};
        } else if (word == "--rotate") {
            if (!parseWholeNumber(value, one) || (one != 0 && one != 90 && one != 180 && one != 270))
                return usage("--rotate is 0, 90, 180 or 270, not \"" + value + "\"");
            settings.rotate = one;
        } else if (word == "--levels") {
            if (!parseList(value, 2, n) || n[0] < 0 || n[1] > 255 || n[0] >= n[1])
                return usage("--levels takes B,W with 0 <= B < W <= 255, not \"" + value + "\"");
            settings.black = n[0];
            settings.white = n[1];
        } else if (word == "--brightness" || word == "--contrast") {
            if (!parseWholeNumber(value, one) || one < kMinAdjustment || one > kMaxAdjustment)
                return usage(word + " is a whole number from -100 to 100, not \"" + value + "\"");
            (word == "--brightness" ? settings.brightness : settings.contrast) = one;
        } else if (word == "--gamma") {
            double gamma = 0;
            if (!ParseDecimal(value, gamma) || gamma < kMinGamma || gamma > kMaxGamma)
                return usage("--gamma is a number from 0.1 to 10, not \"" + value + "\"");
            settings.gamma = gamma;
        } else if (word == "--dither") {
            if (!DitherOfName(value, settings.dither))
                return usage("--dither is none, floyd-steinberg, atkinson or ordered, not \"" +
                             value + "\"");
        } else {  // --size; a size of 0 is the photo's business: refused below
            if (!parseList(value, 2, n) || n[0] < 0 || n[1] < 0)
                return usage("--size takes W,H in pixels, not \"" + value + "\"");
            settings.size = PixelSize{n[0], n[1]};
        }
    }
    if (photo.empty()) return usage("no photo given");
    if (out.empty()) return usage("--out is missing");

    const std::string grayFile = programFolder() + "Gray16.bmp";
    GrayPalette palette{};
    std::string reason;
    if (!ReadGrayPalette(grayFile, palette, reason)) {
        PrintError(GrayPaletteErrorText(grayFile) + " (" + reason + ")");
        return 1;
    }

    PreparedPicture prepared;
    {
        QImage image;
        bool loaded = false;
        {
            const QuietDecoders quiet;
            loaded = LoadPhoto(photo, image, reason);
        }
        if (!loaded) {
            PrintError(PictureOpenErrorText(photo) + " (" + reason + ")");
            return 1;
        }
        const SourceImage source = SourceOfPhoto(image);
        if (!source.pixels) {
            PrintError(PictureOpenErrorText(photo) + " (не хватает памяти для изображения)");
            return 1;
        }
        if (!PreparePicture(source, settings, ToneLevelsOf(palette), prepared, reason)) {
            PrintError(reason);
            return 1;
        }
    }  // the photo's memory goes before the file is put together

    // A folder named on the command line that is not there yet is made, as
    // for the SD files; the file itself is written whole or not at all.
    const std::filesystem::path parent = std::filesystem::path(out).parent_path();
    std::error_code ignored;
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    const PixelSize size{prepared.width, prepared.height};
    if (!WritePreparedPicture(out, std::move(prepared), palette, reason)) {
        PrintError(reason + ": " + out);
        return 1;
    }
    std::printf("%s: %d x %d\n", out.c_str(), size.width, size.height);
    return 0;
}

}  // namespace melotir::cli
