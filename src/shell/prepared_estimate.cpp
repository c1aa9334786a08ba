/*
 * Runs the real conversion without a window or questions, to learn how long a prepared picture
 * would take to engrave. LoadStartDeviceTones supplies the speed table, which the caller hands to
 * EstimatePreparedJob; that one rebuilds the pixels, makes the classic job in a local work record
 * and sums up its commands. Both write their output argument only on success.
 */
#include "shell/prepared_estimate.h"

#include "engine/classic_job.h"
#include "engine/command_stream.h"
#include "engine/first_pass.h"
#include "shell/main_state.h"
#include "shell/settings.h"
#include "tones/tone_files.h"

namespace melotir {

namespace {

// Nothing is asked: a question (a colour outside the grays) is answered no,
// a message is not shown.
class NoPrompts final : public OperatorPrompts {
public:
    PromptAnswer message(const std::string&, const std::string&, PromptIcon, PromptButtons) override {
        return PromptAnswer::No;
    }
    // An empty result stands for a dialog the operator cancelled.
    std::optional<std::string> chooseOpenFile(const FileChoice&) override { return {}; }
    std::optional<std::string> chooseSaveFile(const FileChoice&) override { return {}; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return {}; }
};

}  // namespace

bool LoadStartDeviceTones(const std::string& programFolder, DeviceToneTable& tones) {
    NoPrompts quiet;
    // The order matters: the table is read, then validated, and only then turned into device
    // speeds. The first failure skips the rest.
    const auto loader = [&](const std::string& path, ToneSettings& block) {
        return ReadToneFile(block, path, nullptr) && ValidateToneTable(block) && BuildDeviceTones(block, quiet);
    };
    // A scratch state receives the settings, so the caller's own state is not touched; only the
    // device tones are copied out at the end.
    MainState state;
    LoadSettings(state, programFolder, loader);
    // Reached when loading the settings left the first tone table not ready. The fallback goes
    // through the same loader, so it meets the same checks.
    if (!state.toneTableReady[0]) {
        ToneSettings block{};
        if (!loader(DefaultToneFile(programFolder), block)) return false;
        state.toneSettings = block;
    }
    tones = state.toneSettings.deviceTones;
    return true;
}

bool EstimatePreparedJob(const PreparedPicture& picture, const GrayPalette& palette, std::int32_t widthMm,
                         std::int32_t heightMm, std::int32_t widthCorrection, std::int32_t heightCorrection,
                         const DeviceToneTable& tones, JobSummary& summary) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    NoPrompts quiet;
    TGrawerWork work;
    {
        // The pixel copy lives only inside this block and is released before the classic job is
        // built.
        PixelSource pixels;
        pixels.width = picture.width;
        pixels.height = picture.height;
        pixels.pixels.resize(picture.tones.size());
        // The mask keeps the palette index within 0..15, whatever the upper bits of the tone byte
        // hold.
        for (std::size_t i = 0; i < picture.tones.size(); ++i) pixels.pixels[i] = palette[picture.tones[i] & 15u];
        if (!FirstPass(work, pixels, MakeSegToneBounds(), palette, widthMm, heightMm, widthCorrection,
                       heightCorrection, quiet))
            return false;
    }
    if (!MakeClassicJob(work, quiet)) return false;
    const ByteBuffer stream = TakeCmdBuf(work);
    if (stream.empty()) return false;
    const auto length = static_cast<std::size_t>(GetJobLength(work));
    const JobGrid grid{work.MaxRealX, work.MaxRealY, widthCorrection, heightCorrection};
    // The span is cut to the shorter of the job length and the buffer, so the summary never reads
    // past the stream.
    summary = SummarizeJob({stream.data(), std::min(length, stream.size())}, grid, tones);
    return true;
}

}  // namespace melotir
