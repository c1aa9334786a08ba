#pragma once
// One job as the transport carries it: the mode the machine must be in, the
// device tone table, the commands and the nXYShift of its first position
// frame. It is made once, when the job is converted or loaded from a restart
// file, and then shared read-only by everyone who looks at it (the transport,
// the window's progress view, the job controller). The sequence bytes the
// transport puts on the wire go into a buffer of its own, never into this.

#include <cstdint>
#include <memory>
#include <vector>

#include "link/frame_codec.h"
#include "tones/tone_settings.h"

namespace melotir {

struct TransportJob {
    MachineMode mode = MachineMode::Portrait;
    DeviceToneBytes deviceTones{};
    std::vector<std::uint8_t> commands;  // whole 5-byte commands
    std::uint8_t startXYShift = 0;

    std::int64_t commandCount() const { return static_cast<std::int64_t>(commands.size() / kCommandSize); }
};

using SharedJob = std::shared_ptr<const TransportJob>;

// The job made from its parts. A torn last command (a stream that is not a
// whole number of commands) is not part of it: the transport sends whole
// commands only.
SharedJob MakeTransportJob(MachineMode mode, const DeviceToneBytes& deviceTones,
                           std::vector<std::uint8_t> commands, std::uint8_t startXYShift = 0);

}  // namespace melotir
