#pragma once
// Motion correction of up to 20 machines, kept in "cor.cor" in the program
// folder:
//
//   [Use]    Ap=<index of the selected machine, 0..19>
//   [Param]  Width<k>=<c_w>  Height<k>=<c_h>   for k = 0..19
//
// A correction c is in thousandths: the axis is scaled by 1 + 0.001 * c. A
// machine without stored values has -100 / -100 (factor 0.9). The conversion
// takes the selected machine's values as 1000 + c ("widthCorrection",
// "heightCorrection"; 1000 = no correction).

#include <array>
#include <string>

namespace melotir {

class OperatorPrompts;

constexpr int kMachineCount = 20;
constexpr int kStoredCorrectionDefault = -100;
// Both corrections when the selected machine cannot be determined.
constexpr int kFallbackCorrection = 900;
// The range the dialog's fields keep a correction in.
constexpr int kDialogCorrectionMin = -500;
constexpr int kDialogCorrectionMax = 500;

struct MachineCorrection {
    int width = kStoredCorrectionDefault;   // c_w, thousandths
    int height = kStoredCorrectionDefault;  // c_h, thousandths

    friend bool operator==(const MachineCorrection&, const MachineCorrection&) = default;
};

// The whole file: the stored selection as it stands (possibly outside 0..19)
// and the pairs of all machines, defaults where nothing is stored.
struct MotionCorrectionTable {
    int selected = 0;
    std::array<MachineCorrection, kMachineCount> machines{};
};

// What the conversion uses: 1000 + c per axis.
struct MotionCorrection {
    int widthCorrection = kFallbackCorrection;
    int heightCorrection = kFallbackCorrection;

    friend bool operator==(const MotionCorrection&, const MotionCorrection&) = default;
};

std::string MotionCorrectionPath(const std::string& programFolder);

// The selected machine's corrections at start, taken as stored (no dialog
// limit): 900 / 900 when the file cannot be read or the stored selection is
// not 0..19. A value that is not a whole number reads as -100; so does one so
// large that 1000 + c would not fit in an int. A stored -1000 or below gives a
// correction of 0 or below, which the conversion refuses with its message.
MotionCorrection LoadMotionCorrection(const std::string& programFolder);

// Reads all 20 machines and the selection for the dialog. False when the file
// exists but cannot be read (the dialog is then not shown); a missing file
// gives the defaults.
bool ReadMotionCorrectionTable(const std::string& programFolder, MotionCorrectionTable& table);

// The dialog's views of stored values: the machine it opens on (0..19, the
// nearest valid one) and a correction brought into -500..500.
int ClampMachineIndex(int index);
int ClampDialogCorrection(int correction);

// 1000 + c per axis.
MotionCorrection CorrectionOf(const MachineCorrection& machine);

// Stores the accepted dialog: the selection and that machine's pair; every
// other key of the file stays as it was. False when the file cannot be read
// or written, the message shown through `report` when given.
bool WriteSelectedMachineCorrection(const std::string& programFolder, int index,
                                    const MachineCorrection& machine, OperatorPrompts* report);

// Stores the selection and the pairs of all 20 machines.
bool WriteMotionCorrectionTable(const std::string& programFolder, const MotionCorrectionTable& table,
                                OperatorPrompts* report);

}  // namespace melotir
