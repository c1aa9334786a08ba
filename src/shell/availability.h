#pragma once
// Which commands of the main window can be used, from the session state
// and the job's status alone. The window applies the result whenever it is idle; nothing here
// touches a file or a device, since it runs after every batch of input.

#include <array>
#include <optional>
#include <string>

#include "shell/main_state.h"

namespace melotir {

enum class Command : int {
    PicOpen,
    PicType,
    Exit,
    ToneControl,
    ToneFromFile,
    MoveCorrect,
    Control,
    ConvertToCom,
    Abaud,
    SendPause,
    SendBreak,
    ExpPwDlg,
    SaveSdFile,
    Preview,
    ResumeJob,  // "Продолжить прерванную гравировку"
    Count
};

inline constexpr int kCommandCount = static_cast<int>(Command::Count);

// A property the rule leaves alone is nullopt: the hidden design commands keep
// their visibility, and the stop button's enabled state belongs to pausing.
struct CommandState {
    std::optional<bool> enabled;
    std::optional<bool> visible;
    // Why a disabled conversion, sending or export command cannot be used,
    // for its status tip; empty when it can.
    std::string why;
};

struct Availability {
    std::array<CommandState, kCommandCount> commands{};
    // The history separator and the first historyCount history entries.
    bool historyEnabled = false;
    // The picture type selector on the tool bar.
    bool picTypeSelectorEnabled = false;
    // The size group: height field, width field and the proportions box.
    bool sizeGroupEnabled = false;

    const CommandState& operator[](Command c) const { return commands[static_cast<int>(c)]; }
    CommandState& operator[](Command c) { return commands[static_cast<int>(c)]; }
};

// `job`: the job controller's status (a job being sent, an interrupted one waiting).
Availability ComputeAvailability(const MainState& state, const JobStatus& job);

}  // namespace melotir
