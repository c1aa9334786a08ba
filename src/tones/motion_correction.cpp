/*
 * Reads and writes the per-machine correction file and turns a stored correction into the 1000 + c
 * value the conversion uses. At start only the selected machine's pair is read; the dialog reads
 * the whole table and stores either one pair or all of them. The loading functions and both
 * writers go through the same small helpers for keys and pairs, so the key names and the overflow
 * rule stay in one place.
 */
#include "tones/motion_correction.h"

#include <algorithm>
#include <climits>

#include "common/operator_prompts.h"
#include "common/profile_file.h"

namespace melotir {

namespace {

const char* const kUseSection = "Use";
const char* const kSelectedKey = "Ap";
const char* const kParamSection = "Param";
const int kNoCorrection = 1000;

std::string WidthKey(int index) { return "Width" + std::to_string(index); }
std::string HeightKey(int index) { return "Height" + std::to_string(index); }

// A stored correction that would overflow 1000 + c is as useless as garbage
// and reads as the default.
int ReadCorrection(const ProfileFile& file, const std::string& key) {
    const int value = file.readInt(kParamSection, key, kStoredCorrectionDefault);
    // The limit is INT_MAX - 1000, so 2147482647 is kept and 2147482648 reads as -100. Only the
    // upper end needs a check, as adding 1000 to a negative value cannot overflow.
    return value > INT_MAX - kNoCorrection ? kStoredCorrectionDefault : value;
}

MachineCorrection ReadMachine(const ProfileFile& file, int index) {
    return {ReadCorrection(file, WidthKey(index)), ReadCorrection(file, HeightKey(index))};
}

void WriteMachine(ProfileFile& file, int index, const MachineCorrection& machine) {
    file.writeInt(kParamSection, WidthKey(index), machine.width);
    file.writeInt(kParamSection, HeightKey(index), machine.height);
}

bool Save(const ProfileFile& file, OperatorPrompts* report) {
    if (file.save()) return true;
    if (report) report->error("Невозможно записать файл " + file.path());
    return false;
}

}  // namespace

std::string MotionCorrectionPath(const std::string& programFolder) {
    return programFolder + "cor.cor";
}

MotionCorrection LoadMotionCorrection(const std::string& programFolder) {
    ProfileFile file(MotionCorrectionPath(programFolder));
    // The empty braces take the member defaults, 900 / 900, which equal 1000 + (-100).
    if (!file.load()) return {};
    const int index = file.readInt(kUseSection, kSelectedKey, 0);
    if (index < 0 || index >= kMachineCount) return {};
    return CorrectionOf(ReadMachine(file, index));
}

bool ReadMotionCorrectionTable(const std::string& programFolder, MotionCorrectionTable& table) {
    ProfileFile file(MotionCorrectionPath(programFolder));
    if (!file.load()) return false;
    // Handed over unclamped; a caller indexing machines with it must pass it through
    // ClampMachineIndex first, which turns 25 into 19.
    table.selected = file.readInt(kUseSection, kSelectedKey, 0);
    for (int k = 0; k < kMachineCount; ++k) {
        table.machines[static_cast<std::size_t>(k)] = ReadMachine(file, k);
    }
    return true;
}

int ClampMachineIndex(int index) { return std::clamp(index, 0, kMachineCount - 1); }

int ClampDialogCorrection(int correction) {
    return std::clamp(correction, kDialogCorrectionMin, kDialogCorrectionMax);
}

MotionCorrection CorrectionOf(const MachineCorrection& machine) {
    // A stored 50 gives 1050, a factor of 1.05.
    return {kNoCorrection + machine.width, kNoCorrection + machine.height};
}

bool WriteSelectedMachineCorrection(const std::string& programFolder, int index,
                                    const MachineCorrection& machine, OperatorPrompts* report) {
    // A bad index is refused before the file is touched, while WriteMotionCorrectionTable clamps
    // its selection instead.
    if (index < 0 || index >= kMachineCount) return false;
    ProfileFile file(MotionCorrectionPath(programFolder));
    if (!file.load()) return false;
    file.writeInt(kUseSection, kSelectedKey, index);
    WriteMachine(file, index, machine);
    return Save(file, report);
}

bool WriteMotionCorrectionTable(const std::string& programFolder, const MotionCorrectionTable& table,
                                OperatorPrompts* report) {
    ProfileFile file(MotionCorrectionPath(programFolder));
    if (!file.load()) return false;
    file.writeInt(kUseSection, kSelectedKey, ClampMachineIndex(table.selected));
    for (int k = 0; k < kMachineCount; ++k) {
        WriteMachine(file, k, table.machines[static_cast<std::size_t>(k)]);
    }
    return Save(file, report);
}

}  // namespace melotir
