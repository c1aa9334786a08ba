#pragma once
// Which machine this program drives, as the shop knows it: one name for the
// status page, the MQTT topics and the job journal. The operator's choice
// comes first (melotir-cli --machine, the window's setting); else the machine
// selected in the motion correction file when the program folder has one
// ("Станок 3"); else the computer's name.

#include <string>

namespace melotir {

struct MachineIdentity {
    std::string name;       // as the operator reads it
    std::string topicName;  // Latin letters, digits, '-' and '_': safe in an MQTT topic or a file name
};

// `chosen`: the operator's name for it; empty when none was given.
MachineIdentity IdentifyMachine(const std::string& programFolder, const std::string& chosen = {});

// The name in Latin letters (Cyrillic transliterated), digits, '-' and '_';
// blanks and dots become '-', anything else is left out. "machine" when
// nothing is left.
std::string TopicSafeName(const std::string& utf8Name);

}  // namespace melotir
