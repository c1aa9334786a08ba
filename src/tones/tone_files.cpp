/*
 * Stores tone tables as profile files and reads them back, with one reader and one writer serving
 * both kinds of table. The dialog functions ask for a path and pass it on, stopping without a
 * message when the operator cancels. A read checks the file, then its mark, then every value it
 * needs, and hands over the tones only when all have passed. Device codes are neither read nor
 * written, so they must be rebuilt after a read before they are used.
 */
#include "tones/tone_files.h"

#include "common/profile_file.h"
#include "common/program_folder.h"
#include "tones/tone_values.h"

namespace melotir {

namespace {

const char* const kMarkSection = "ver";
const char* const kMarkKey = "ver";
const char* const kSpeedKey = "v";
const char* const kPercentKey = "p";
const char* const kOpenCaption = "Открытие файла настройки тонов";
const char* const kSaveCaption = "Запись файла настройки тонов";

std::string ToneSection(int tone) { return "GRAY_" + std::to_string(tone); }

std::string CannotOpenText(const std::string& path) { return "Невозможно открыть файл " + path; }

// A missing key and a value that is not a number both read as -1, which the
// reader refuses like any negative value.
double ReadValue(const ProfileFile& file, int tone, const char* key) {
    double value = 0.0;
    // The -1 works as a failure mark because ReadTones takes 0 as valid and refuses anything below
    // it.
    if (!ParseToneValue(file.readString(ToneSection(tone), key, ""), value)) return -1.0;
    return value;
}

// Reads the values in tone order; false at the first missing, unreadable or
// negative one.
bool ReadTones(const ProfileFile& file, ToneFileKind kind, ToneSettings& block) {
    for (int i = 0; i < kToneCount; ++i) {
        ToneEntry& tone = block.tones[static_cast<std::size_t>(i)];
        if (kind == ToneFileKind::TwoTones && i != kBlackTone && i != kWhiteTone) {
            // Black is tone 0 and so has already been read when the tones between are filled from
            // it. With black at 100 and white at 150, tones 1 to 14 become 100 with P 0.
            tone = {block.tones[kBlackTone].v, 0.0};
            continue;
        }
        const double v = ReadValue(file, i, kSpeedKey);
        if (v < 0.0) return false;
        tone.v = v;
        if (kind == ToneFileKind::TwoTones) {
            // The percentages of a two-tone table are fixed and any "p" keys are ignored, which is
            // why a sixteen-tone file can be read this way too. The values must agree with those
            // LayOutTwoTones sets.
            tone.p = i == kWhiteTone ? 50.0 : 0.0;
            continue;
        }
        const double p = ReadValue(file, i, kPercentKey);
        if (p < 0.0) return false;
        tone.p = p;
    }
    return true;
}

}  // namespace

std::string ToneFolder(const std::string& programFolder) {
    return programPath(programFolder, "..\\Parameters");
}

std::string DefaultToneFile(const std::string& programFolder) {
    // The file name has to stay equal to kSamplePortraitFile, under which the starting table is
    // written.
    return programPath(programFolder, "..\\Parameters\\Портрет1.tn");
}

FileChoice ToneOpenChoice(ToneFileKind kind, const std::string& toneFolder) {
    FileChoice choice;
    choice.caption = kOpenCaption;
    choice.folder = toneFolder;
    choice.filter = kind == ToneFileKind::SixteenTones ? "*.tn (*.tn)" : "*.tnt (*.tnt)";
    return choice;
}

FileChoice ToneSaveChoice(ToneFileKind kind, const std::string& toneFolder) {
    FileChoice choice;
    choice.caption = kSaveCaption;
    choice.folder = toneFolder;
    // The save dialogs have always listed every name ending in the suffix.
    choice.filter = kind == ToneFileKind::SixteenTones ? "*.tn (*tn)" : "*.tnt (*tnt)";
    choice.defaultSuffix = kind == ToneFileKind::SixteenTones ? "tn" : "tnt";
    return choice;
}

bool ReadToneTableFile(const std::string& path, ToneFileKind kind, ToneSettings& target,
                       OperatorPrompts* report) {
    ProfileFile file(path);
    if (!file.load()) {
        if (report) report->error(CannotOpenText(path));
        return false;
    }
    // A file without the mark is refused like one with a wrong mark. The target is still untouched
    // here, unlike after a bad value further down.
    if (file.readString(kMarkSection, kMarkKey, "") != kToneFileMark) {
        if (report) report->warning("Файл " + path + " не является файлом тонов");
        return false;
    }
    // The values are read into a copy, so a failure halfway cannot leave new tones mixed with old
    // ones in the target.
    ToneSettings read = target;
    if (!ReadTones(file, kind, read)) {
        // The old table is cleared on purpose: after a failed read the target holds no tones that
        // could pass for the file's. A zero speed is refused by both ValidateToneTable and the
        // conversion.
        for (auto& tone : target.tones) tone = {};
        if (report) report->warning("Файл " + path + " содержит ошибочные параметры");
        return false;
    }
    // Only the tones are taken over; the target's device codes still belong to the earlier table
    // until BuildDeviceTones runs.
    target.tones = read.tones;
    return true;
}

bool WriteToneTableFile(const std::string& path, ToneFileKind kind, const ToneSettings& source,
                        OperatorPrompts* report) {
    ProfileFile file(path);
    // Existing content is loaded first so that the save carries over the sections and keys not
    // written below.
    if (!file.load()) {
        if (report) report->error(CannotOpenText(path));
        return false;
    }
    file.writeString(kMarkSection, kMarkKey, kToneFileMark);
    for (int i = 0; i < kToneCount; ++i) {
        // Sections of the middle tones are left alone, not removed: a two-tone save over a
        // sixteen-tone file keeps its GRAY_1 to GRAY_14.
        if (kind == ToneFileKind::TwoTones && i != kBlackTone && i != kWhiteTone) continue;
        const ToneEntry& tone = source.tones[static_cast<std::size_t>(i)];
        file.writeString(ToneSection(i), kSpeedKey, FormatToneNumber(tone.v));
        if (kind == ToneFileKind::SixteenTones) {
            file.writeString(ToneSection(i), kPercentKey, FormatToneNumber(tone.p));
        }
    }
    if (!file.save()) {
        if (report) report->error("Невозможно записать файл " + path);
        return false;
    }
    return true;
}

bool ReadToneFile(ToneSettings& target, OperatorPrompts& prompts, const std::string& toneFolder,
                  std::string* nameOut) {
    const auto path = prompts.chooseOpenFile(ToneOpenChoice(ToneFileKind::SixteenTones, toneFolder));
    if (!path) return false;
    if (!ReadToneTableFile(*path, ToneFileKind::SixteenTones, target, &prompts)) return false;
    // Set only after a successful read, so a cancelled dialog or a refused file leaves the
    // caller's remembered name as it was.
    if (nameOut) *nameOut = *path;
    return true;
}

bool ReadToneFile(ToneSettings& target, const std::string& fileName, std::string* nameOut) {
    // The null report is what keeps this read silent; the tones are still cleared when a value is
    // bad.
    if (!ReadToneTableFile(fileName, ToneFileKind::SixteenTones, target, nullptr)) return false;
    if (nameOut) *nameOut = fileName;
    return true;
}

bool WriteToneFile(const ToneSettings& source, OperatorPrompts& prompts,
                   const std::string& toneFolder, std::string* nameOut) {
    const auto path = prompts.chooseSaveFile(ToneSaveChoice(ToneFileKind::SixteenTones, toneFolder));
    if (!path) return false;
    if (!WriteToneTableFile(*path, ToneFileKind::SixteenTones, source, &prompts)) return false;
    // As in reading, the name changes only once the file has really been written.
    if (nameOut) *nameOut = *path;
    return true;
}

bool ReadTwoToneFile(ToneSettings& target, OperatorPrompts& prompts,
                     const std::string& toneFolder) {
    const auto path = prompts.chooseOpenFile(ToneOpenChoice(ToneFileKind::TwoTones, toneFolder));
    if (!path) return false;
    // The tones arrive already laid out as a two-tone table, so no call of LayOutTwoTones is
    // needed after this.
    return ReadToneTableFile(*path, ToneFileKind::TwoTones, target, &prompts);
}

bool WriteTwoToneFile(const ToneSettings& source, OperatorPrompts& prompts,
                      const std::string& toneFolder) {
    const auto path = prompts.chooseSaveFile(ToneSaveChoice(ToneFileKind::TwoTones, toneFolder));
    if (!path) return false;
    return WriteToneTableFile(*path, ToneFileKind::TwoTones, source, &prompts);
}

}  // namespace melotir
