/*
 * Builds the shared read-only job, trimming the command stream to whole commands before moving it
 * in.
 */
#include "link/transport_job.h"

namespace melotir {

SharedJob MakeTransportJob(MachineMode mode, const DeviceToneBytes& deviceTones,
                           std::vector<std::uint8_t> commands, std::uint8_t startXYShift) {
    auto job = std::make_shared<TransportJob>();
    job->mode = mode;
    job->deviceTones = deviceTones;
    // With 5-byte commands, 13 bytes are cut to 10; an empty stream stays empty.
    commands.resize(commands.size() - commands.size() % kCommandSize);
    job->commands = std::move(commands);
    job->startXYShift = startXYShift;
    return job;
}

}  // namespace melotir
