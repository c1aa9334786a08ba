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
#include "picture/jpeg/jpeg_photo.h"
#include "picture/prepare.h"
#include "picture/prepare_file.h"
#include "picture/prepare_rows.h"
#include "picture/prepare_settings.h"
#include "picture/qt/photo_loader.h"
#include "picture/qt/picture_loader.h"
#include "tones/motion_correction.h"

namespace melotir::cli {

namespace {

// The largest plate the window's fields take.
constexpr int kLargestPlateMm = 1500;

// Returns 2 so that callers can write "return usage(...)"; failures after the command line has
// been accepted return 1.
int usage(const std::string& problem) {
    PrintError(problem);
    std::fputs(
        "usage: melotir-cli prepare PHOTO --out FILE.bmp [--plate W,H [--correction W,H] | --size W,H]\n"
        "                           [--crop X,Y,W,H] [--rotate 0|90|180|270] [--mirror]\n"
        "                           [--auto-levels [LOW,HIGH]] [--levels B,W] [--brightness N]\n"
        "                           [--contrast N] [--gamma G] [--invert] [--sharpen AMOUNT[,RADIUS]]\n"
        "                           [--fade oval|rect[,FEATHER]]\n"
        "                           [--dither none|floyd-steinberg|atkinson|ordered|stucki|jarvis]\n",
        stderr);
    return 2;
}

// "1,2,3" into exactly `count` whole numbers.
bool parseList(const std::string& text, std::size_t count, std::vector<int>& values) {
    // The list is cleared because runPrepare uses one vector for several options. After a failure
    // it may hold some of the numbers, so callers look at it only when the result is true.
    values.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        int v = 0;
        // At the last number comma is npos, and npos - start is still large enough for substr to
        // run to the end. For "10,20" the pieces are substr(0, 2) and then everything from 3.
        if (!parseWholeNumber(text.substr(start, comma - start), v)) return false;
        values.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // The count is compared after the whole text is read, so both too few and too many numbers are
    // refused.
    return values.size() == count;
}

// The decoders print their own complaints ("libpng error: Read Error",
// "Corrupt JPEG data") straight to standard error; for a bad photo the
// operator gets one message, this command's, so they are silenced while the
// photo is decoded.
class QuietDecoders {
public:
    // Works on the descriptor, not on the stream, because the libraries write to standard error by
    // themselves. The flush sends what is already buffered to the real output before the switch.
    // The effect covers the whole process, other threads included, for as long as the object
    // lives.
    QuietDecoders() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Only with both descriptors in hand is the output switched; otherwise it stays as it was,
        // since it could not be restored or there is nothing to switch to.
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        // Descriptor 2 is now a copy of its own, so this one can be closed.
        if (null >= 0) ::close(null);
    }
    ~QuietDecoders() {
        // Flushed before the switch back, so that complaints still in the buffer go to /dev/null
        // too.
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietDecoders(const QuietDecoders&) = delete;
    QuietDecoders& operator=(const QuietDecoders&) = delete;

private:
    int saved_ = -1;
};

// "0.5,99.5" into exactly two decimal numbers.
bool parseDecimalPair(const std::string& text, double& first, double& second) {
    // `first` may already be changed when the second number turns out bad, so the results count
    // only when true is returned.
    const std::size_t comma = text.find(',');
    return comma != std::string::npos && ParseDecimal(text.substr(0, comma), first) &&
           ParseDecimal(text.substr(comma + 1), second);
}

// The photo as the preparation reads it: a JPEG decoded in gray by
// libjpeg-turbo, only the part used and scaled down in the decoder as far as
// the result allows; any other format through QImage.
struct Photo {
    // Only one of `image` and `gray` is filled in a run, and `source` is then taken from that one.
    // Keeping the three together gives them the same lifetime.
    QImage image;
    GrayPhoto gray;
    SourceImage source;
};

}  // namespace

// Works in stages: read the options, check them against each other, load the gray palette, fix the
// result's size from the plate, open the photo and settle the crop, prepare the picture, write it.
// The order matters because the crop depends on the photo's size and the JPEG decoding depends on
// the crop. Returns 0 when written, 1 when a stage fails and 2 for a wrong command line.
int runPrepare(int argc, char** argv) {
    std::string photo, out;
    PrepareSettings settings;
    std::optional<PixelSize> plateMm;
    std::optional<MotionCorrection> correction;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        // Words with a single dash count as the photo as well, since only "--" marks an option
        // here.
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
        if (word == "--auto-levels") {
            // The percentiles are optional: a next word is theirs only when
            // it reads as two numbers.
            AutoLevels clip;
            std::string value;
            double low = 0, high = 0;
            // After an equals sign the value is meant for this option and must be right. Without
            // one, in "--auto-levels photo.jpg" the next word is not a pair, so it is left for the
            // loop to take as the photo.
            if (inlineValue) value = *inlineValue;
            else if (i + 1 < argc && parseDecimalPair(argv[i + 1], low, high)) value = argv[++i];
            // When no value was found, `clip` keeps the defaults of AutoLevels and the test is
            // skipped.
            if (inlineValue || !value.empty()) {
                if (!parseDecimalPair(value, clip.low, clip.high) || clip.low < 0 || clip.high > 100 ||
                    clip.low >= clip.high)
                    return usage("--auto-levels takes LOW,HIGH in per cent, 0 <= LOW < HIGH <= 100, not \"" + value +
                                 "\"");
            }
            settings.autoLevels = clip;
            continue;
        }
        const bool known = word == "--out" || word == "--crop" || word == "--rotate" ||
                           word == "--levels" || word == "--brightness" ||
                           word == "--contrast" || word == "--gamma" || word == "--dither" ||
                           word == "--size" || word == "--plate" || word == "--correction" ||
                           word == "--sharpen" || word == "--fade";
        // Tested before a value is fetched, so a misspelt last option is called unknown and not
        // said to need a value.
        if (!known) return usage("unknown option " + word);
        std::string value;
        // The next word is taken even if it starts with a dash, as --brightness -20 needs.
        if (inlineValue) value = *inlineValue;
        else if (i + 1 < argc) value = argv[++i];
        else return usage(word + " needs a value");

        std::vector<int> n;
        int one = 0;
        if (word == "--out") {
            if (value.empty()) return usage("--out needs a file");
            out = value;
        } else if (word == "--crop") {
            // The rectangle is in the photo's own pixels, before turning and mirroring. Its shape
            // is compared with the plate only after the loop, when --rotate and --plate are known.
            if (!parseList(value, 4, n))
                return usage("--crop takes X,Y,W,H in pixels, not \"" + value + "\"");
            settings.crop = PixelRect{n[0], n[1], n[2], n[3]};
        } else if (word == "--rotate") {
            if (!parseWholeNumber(value, one) || (one != 0 && one != 90 && one != 180 && one != 270))
                return usage("--rotate is 0, 90, 180 or 270, not \"" + value + "\"");
            settings.rotate = one;
        } else if (word == "--levels") {
            // parseList comes first so that n[0] and n[1] exist when they are read. Three
            // comparisons are enough: with B >= 0, W <= 255 and B < W neither number can leave 0
            // to 255.
            if (!parseList(value, 2, n) || n[0] < 0 || n[1] > 255 || n[0] >= n[1])
                return usage("--levels takes B,W with 0 <= B < W <= 255, not \"" + value + "\"");
            settings.black = n[0];
            settings.white = n[1];
        } else if (word == "--brightness" || word == "--contrast") {
            // The limits are written out again in the message, here and for gamma, sharpen and
            // fade, so a changed constant needs its text changed too.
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
                return usage("--dither is none, floyd-steinberg, atkinson, ordered, stucki or jarvis, not \"" +
                             value + "\"");
        } else if (word == "--sharpen") {
            // The radius starts from 1.0 at each --sharpen, so "--sharpen 2" means amount 2 with
            // radius 1, even after an earlier "--sharpen 2,3".
            double amount = 0, radius = 1.0;
            const bool pair = value.find(',') != std::string::npos;
            // The comma decides which parser is used; the range tests after it cover both forms,
            // as the default radius has to pass them too.
            if (!(pair ? parseDecimalPair(value, amount, radius) : ParseDecimal(value, amount)) || amount < 0 ||
                amount > kMaxSharpen || radius < kMinSharpenRadius || radius > kMaxSharpenRadius)
                return usage("--sharpen takes AMOUNT (0 to 5) and an optional RADIUS in dots (0.3 to 10), not \"" +
                             value + "\"");
            settings.sharpen = amount;
            settings.sharpenRadius = radius;
        } else if (word == "--fade") {
            const std::size_t comma = value.find(',');
            Fade fade = Fade::None;
            // Starts from the current setting, so "oval" alone keeps the feather while "oval,20"
            // replaces it.
            int feather = settings.feather;
            // Without a comma substr(0, npos) gives the whole value. Fade::None is refused even if
            // FadeOfName knows a name for it, because leaving the option out already means no
            // fade.
            if (!FadeOfName(value.substr(0, comma), fade) || fade == Fade::None ||
                (comma != std::string::npos &&
                 (!parseWholeNumber(value.substr(comma + 1), feather) || feather < 0 || feather > kMaxFeather)))
                return usage("--fade takes oval or rect and an optional FEATHER in per cent of the smaller side "
                             "(0 to 50), not \"" + value + "\"");
            settings.fade = fade;
            settings.feather = feather;
        } else if (word == "--plate") {
            if (!parseList(value, 2, n) || n[0] <= 0 || n[1] <= 0 || n[0] > kLargestPlateMm || n[1] > kLargestPlateMm)
                return usage("--plate takes W,H in millimetres (1 to " + std::to_string(kLargestPlateMm) +
                             "), not \"" + value + "\"");
            plateMm = PixelSize{n[0], n[1]};
        } else if (word == "--correction") {
            MotionCorrection c;
            if (!parseList(value, 2, n) || n[0] <= 0 || n[1] <= 0)
                return usage("--correction takes W,H in thousandths (1000 = none), not \"" + value + "\"");
            c.widthCorrection = n[0];
            c.heightCorrection = n[1];
            // Kept apart from `settings` as an optional, so that later a typed correction can be
            // told from the machine's own.
            correction = c;
        } else {  // --size; a size of 0 is the photo's business: refused below
            if (!parseList(value, 2, n) || n[0] < 0 || n[1] < 0)
                return usage("--size takes W,H in pixels, not \"" + value + "\"");
            settings.size = PixelSize{n[0], n[1]};
        }
    }
    // These checks wait until the loop has ended, so the options may stand in whatever order.
    if (photo.empty()) return usage("no photo given");
    if (out.empty()) return usage("--out is missing");
    if (plateMm && settings.size) return usage("--plate and --size exclude each other");
    if (correction && !plateMm) return usage("--correction goes with --plate");
    // The photo is never stretched: a crop must have the plate's shape.
    if (plateMm && settings.crop && settings.crop->width > 0 && settings.crop->height > 0) {
        // The crop is measured as it will lie after turning: 300 x 200 turned by 90 degrees is 200
        // x 300 and suits a plate of 20 x 30. Mirroring is given as false because it changes
        // neither side's length.
        const FrameMap turned{settings.crop->width, settings.crop->height, settings.rotate, false};
        if (!HasPlateShape({turned.frameWidth(), turned.frameHeight()}, plateMm->width, plateMm->height))
            return usage("--crop " + std::to_string(turned.frameWidth()) + " x " + std::to_string(turned.frameHeight()) +
                         " (as turned) differs from the plate's proportions " + std::to_string(plateMm->width) +
                         " x " + std::to_string(plateMm->height) + " by more than 1 %");
    }

    const std::string folder = programFolder();
    const std::string grayFile = folder + "Gray16.bmp";
    GrayPalette palette{};
    std::string reason;
    // Read before the photo, so a missing palette is reported without the cost of decoding.
    if (!ReadGrayPalette(grayFile, palette, reason)) {
        PrintError(GrayPaletteErrorText(grayFile) + " (" + reason + ")");
        return 1;
    }
    std::optional<PlateRecord> record;
    if (plateMm) {
        // A correction given on the command line takes the place of the one stored for the
        // machine.
        const MotionCorrection c = correction ? *correction : LoadMotionCorrection(folder);
        const PixelSize grid = PlateGrid(plateMm->width, plateMm->height, c.widthCorrection, c.heightCorrection);
        if (grid.width <= 0 || grid.height <= 0) {
            PrintError("the plate " + std::to_string(plateMm->width) + " x " + std::to_string(plateMm->height) +
                       " mm makes no grid under the correction " + std::to_string(c.widthCorrection) + "," +
                       std::to_string(c.heightCorrection));
            return 1;
        }
        // The plate sets the size through the grid, which is why --size was refused beside it.
        // From here on both ways use settings.size alone.
        settings.size = grid;
        // Keeps the correction really used, whether typed or loaded, to be written with the
        // picture.
        record = PlateRecord{plateMm->width, plateMm->height, c.widthCorrection, c.heightCorrection};
    }

    // Declared outside the block below because it must outlive the photo's buffers.
    PreparedPicture prepared;
    {
        Photo loaded;
        bool opened = false;
        JpegHeader header;
        // Only JPEGs whose header has `gray` set take the direct decoder; the others go through
        // LoadPhoto like the remaining formats.
        const bool jpeg = IsJpegFile(photo) && ReadJpegHeader(photo, header, reason) && header.gray;
        // A failed header read may have left a text here, and the test for an empty reason below
        // must see only what LoadPhoto reports.
        reason.clear();
        // The photo's upright size: from a JPEG's header, or the decoded image.
        PixelSize upright{header.width, header.height};
        if (!jpeg) {
            // Ends with this branch, so standard error is back before PrintError is called.
            const QuietDecoders quiet;
            opened = LoadPhoto(photo, loaded.image, reason);
            if (opened) upright = {loaded.image.width(), loaded.image.height()};
        } else if (IsJpegFile(photo)) {
            // Nothing is decoded yet: the decoder needs the region and the scale, which depend on
            // the crop settled below.
            opened = true;
        }
        if (!opened) {
            // Stands in when the loader gives no reason of its own, so the brackets in the message
            // are never empty.
            if (reason.empty()) reason = "файл изображения повреждён или обрезан";
            PrintError(PictureOpenErrorText(photo) + " (" + reason + ")");
            return 1;
        }
        // Without a crop, the largest part in the plate's shape, centred.
        if (plateMm && !settings.crop) {
            // The crop is found in the turned frame and then mapped back. A 4000 x 3000 photo
            // turned by 90 degrees is 3000 x 4000; a plate of 30 x 60 takes 2000 x 4000 of it,
            // which is 4000 x 2000 in the photo's own pixels.
            const FrameMap turned{upright.width, upright.height, settings.rotate, settings.mirror};
            const PixelRect inFrame =
                PlateShapedCrop({turned.frameWidth(), turned.frameHeight()}, plateMm->width, plateMm->height);
            settings.crop = FrameRectToSource(inFrame, settings.rotate, settings.mirror, upright.width, upright.height);
        }
        if (jpeg) {
            std::string refused;
            const PixelRect whole{0, 0, upright.width, upright.height};
            const PixelRect region = settings.crop.value_or(whole);
            // Checked while crop and size still refer to the upright photo, and before the work of
            // decoding.
            if (!CheckPrepareSettings(settings, upright.width, upright.height, refused)) {
                PrintError(refused);
                return 1;
            }
            // The decoder's scale: as small as still leaves the result's
            // pixels (counted the photo's way up) in the part used.
            int scale = 8;
            // Without a wanted size nothing says how far the photo may shrink, so the scale stays
            // 8.
            if (settings.size) {
                const bool turned = settings.rotate == 90 || settings.rotate == 270;
                // The region lies the photo's way up but the size is that of the turned result, so
                // the sides are swapped: 200 x 300 at 90 degrees needs 300 x 200 here.
                const PixelSize need = turned ? PixelSize{settings.size->height, settings.size->width} : *settings.size;
                scale = JpegScaleFor(region, need);
            }
            if (!DecodeJpegGray(photo, scale, region, kJpegMemoryBound, loaded.gray, reason)) {
                PrintError(PictureOpenErrorText(photo) + " (" + reason + ")");
                return 1;
            }
            loaded.source = loaded.gray.view();
            // Must come before the crop is replaced: PreparedSize is given the full photo's
            // dimensions, and the crop has to be in the same pixels.
            if (!settings.size) settings.size = PreparedSize(settings, upright.width, upright.height);
            // From here the crop counts in the pixels of the decoded part, which is what
            // PreparePicture gets as its source.
            settings.crop = loaded.gray.toDecoded(region, settings.cropMargins);
        } else {
            loaded.source = SourceOfPhoto(loaded.image);
            if (!loaded.source.pixels) {
                PrintError(PictureOpenErrorText(photo) + " (не хватает памяти для изображения)");
                return 1;
            }
        }
        // Both branches meet here with `source` and `settings` in matching pixels; the tone levels
        // come from the palette that is also written to the file.
        if (!PreparePicture(loaded.source, settings, ToneLevelsOf(palette), prepared, reason)) {
            PrintError(reason);
            return 1;
        }
    }  // the photo's memory goes before the file is put together

    // A folder named on the command line that is not there yet is made, as
    // for the SD files; the file itself is written whole or not at all.
    const std::filesystem::path parent = std::filesystem::path(out).parent_path();
    std::error_code ignored;
    // A bare file name has an empty parent and needs no folder. An error here is ignored, because
    // the write that follows fails and reports it.
    if (!parent.empty()) std::filesystem::create_directories(parent, ignored);
    // Taken before `prepared` is moved into the writer, since the closing message still needs the
    // size.
    const PixelSize size{prepared.width, prepared.height};
    // The null pointer tells the writer that there is no plate, which is the case for --size and
    // for neither option.
    if (!WritePreparedPicture(out, std::move(prepared), palette, reason, record ? &*record : nullptr)) {
        PrintError(reason + ": " + out);
        return 1;
    }
    if (record)
        std::printf("%s: %d x %d, a plate of %d x %d mm under the correction %d,%d\n", out.c_str(), size.width,
                    size.height, record->widthMm, record->heightMm, record->widthCorrection, record->heightCorrection);
    else
        std::printf("%s: %d x %d\n", out.c_str(), size.width, size.height);
    return 0;
}

}  // namespace melotir::cli
