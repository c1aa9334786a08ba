// Tone files (".tn", ".tnt") and cor.cor of any bytes, read as the program
// reads them and written back as it writes them.
//   - A tone table read is whole (every value a number of 0 or more) or not
//     read: the tones untouched when the file is no tone file, all zero when
//     a value is bad, never a mixture. What is written over the file reads
//     back to the same numbers as the file stores them (15 digits), and a
//     second round gives exactly the same table.
//   - Any cor.cor reads; a machine's corrections written read back as given,
//     every other machine as it was, and the conversion then takes them.
// The first byte chooses the file and the values written.

#include <cmath>

#include "fuzz_support.h"
#include "tones/motion_correction.h"
#include "tones/tone_files.h"
#include "tones/tone_values.h"

using namespace melotir;

namespace {

void checkToneFile(const std::string& bytes, ToneFileKind kind) {
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.write("t.tn", bytes);
    const std::string path = scratch.file("t.tn");
    ToneSettings block;
    for (auto& tone : block.tones) tone = {7.0, 3.0};
    const ToneSettings before = block;
    if (!ReadToneTableFile(path, kind, block, nullptr)) {
        bool untouched = true, zero = true;
        for (std::size_t i = 0; i < block.tones.size(); ++i) {
            untouched = untouched && block.tones[i].v == before.tones[i].v && block.tones[i].p == before.tones[i].p;
            zero = zero && block.tones[i].v == 0 && block.tones[i].p == 0;
        }
        fuzz::require(untouched || zero, "a table not read is left half read");
        return;
    }
    const bool sixteen = kind == ToneFileKind::SixteenTones;
    auto counts = [&](std::size_t i) { return sixteen || i == kBlackTone || i == kWhiteTone; };
    for (std::size_t i = 0; i < block.tones.size(); ++i) {
        if (!counts(i)) continue;
        fuzz::require(std::isfinite(block.tones[i].v) && block.tones[i].v >= 0, "a speed read that no file holds");
        if (sixteen)
            fuzz::require(std::isfinite(block.tones[i].p) && block.tones[i].p >= 0, "a percentage read that no file holds");
    }

    ToneSettings back = before, again = before;
    fuzz::require(WriteToneTableFile(path, kind, block, nullptr), "a table read cannot be written back");
    fuzz::require(ReadToneTableFile(path, kind, back, nullptr), "a table written cannot be read back");
    fuzz::require(WriteToneTableFile(path, kind, back, nullptr), "a table read back cannot be written");
    fuzz::require(ReadToneTableFile(path, kind, again, nullptr), "a table written twice cannot be read");
    for (std::size_t i = 0; i < block.tones.size(); ++i) {
        if (!counts(i)) continue;
        fuzz::require(FormatToneNumber(back.tones[i].v) == FormatToneNumber(block.tones[i].v) &&
                          again.tones[i].v == back.tones[i].v,
                      "tone " + std::to_string(i) + ": speed " + FormatToneNumber(block.tones[i].v) +
                          " comes back as " + FormatToneNumber(back.tones[i].v));
        if (sixteen)
            fuzz::require(FormatToneNumber(back.tones[i].p) == FormatToneNumber(block.tones[i].p) &&
                              again.tones[i].p == back.tones[i].p,
                          "tone " + std::to_string(i) + ": percentage " + FormatToneNumber(block.tones[i].p) +
                              " comes back as " + FormatToneNumber(back.tones[i].p));
    }
}

void checkCorrections(const std::string& bytes, fuzz::Input& choices) {
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const std::string folder = scratch.path();
    scratch.write("cor.cor", bytes);
    MotionCorrectionTable table;
    fuzz::require(ReadMotionCorrectionTable(folder, table), "a cor.cor that is there is not read");
    const MotionCorrection used = LoadMotionCorrection(folder);
    if (table.selected < 0 || table.selected >= kMachineCount) {
        fuzz::require(used == MotionCorrection{}, "a selection outside the machines is taken");
    } else {
        const MachineCorrection& machine = table.machines[static_cast<std::size_t>(table.selected)];
        if (std::abs(machine.width) < 1000000 && std::abs(machine.height) < 1000000)
            fuzz::require(used == CorrectionOf(machine), "the conversion does not take the selected machine");
    }

    const int index = choices.number(0, kMachineCount - 1);
    const MachineCorrection written{choices.number(-1000, 1000), choices.number(-1000, 1000)};
    fuzz::require(WriteSelectedMachineCorrection(folder, index, written, nullptr), "corrections cannot be written");
    MotionCorrectionTable back;
    fuzz::require(ReadMotionCorrectionTable(folder, back), "corrections written cannot be read");
    fuzz::require(back.selected == index, "the selection is not the one written");
    for (int k = 0; k < kMachineCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        fuzz::require(back.machines[i] == (k == index ? written : table.machines[i]),
                      "machine " + std::to_string(k) + " does not read back as it was written or stood");
    }
    fuzz::require(LoadMotionCorrection(folder) == CorrectionOf(written), "the conversion does not take what was written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t which = input.byte();
    fuzz::Input choices(data + std::min<std::size_t>(size, 1), std::min<std::size_t>(size - std::min<std::size_t>(size, 1), 4));
    input.take(4);
    const std::string bytes = input.rest();
    fuzz::Scratch::get().clear();
    switch (which % 3) {
        case 0: checkToneFile(bytes, ToneFileKind::SixteenTones); break;
        case 1: checkToneFile(bytes, ToneFileKind::TwoTones); break;
        case 2: checkCorrections(bytes, choices); break;
    }
    return 0;
}
