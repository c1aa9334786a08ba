/*
 * Builds the two starting tone tables in memory and writes them through the ordinary tone file
 * writer, so they have the same format as the operator's own files.
 */
#include "tones/sample_tone_tables.h"

#include "tones/tone_files.h"

namespace melotir {

ToneSettings SamplePortraitTable() {
    ToneSettings block;
    for (int i = 0; i < kToneCount; ++i) {
        // Tone 15 gets 20 + 127.5 = 147.5 and 15 + 75 = 90. Black needs P 0, since
        // ValidateToneTable refuses anything else.
        block.tones[static_cast<std::size_t>(i)] = {20.0 + 8.5 * i, i == kBlackTone ? 0.0 : 15.0 + 5.0 * i};
    }
    return block;
}

ToneSettings SampleTextTable() { return MakeTwoToneTable(100.0, 150.0); }

bool WriteSampleToneFiles(const std::string& tree, OperatorPrompts* report) {
    std::string folder = tree;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "Parameters/";
    return WriteToneTableFile(folder + kSamplePortraitFile, ToneFileKind::SixteenTones,
                              SamplePortraitTable(), report) &&
           WriteToneTableFile(folder + kSampleTextFile, ToneFileKind::TwoTones, SampleTextTable(),
                              report);
}

}  // namespace melotir
