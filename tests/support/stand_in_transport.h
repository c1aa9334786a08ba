#pragma once
// A transport that takes the job and answers nothing: the test posts the
// notices the transport thread would, through the sink it was given, and
// looks at the flags the controller sets for it.

#include <memory>
#include <string>
#include <utility>

#include "link/serial_port.h"
#include "link/transport_thread.h"

namespace melotir::test {

class StandInTransport final : public TransportRun {
public:
    explicit StandInTransport(TransportSettings settings) : settings(std::move(settings)) {}
    bool Start() override { return true; }
    void Stop() override {}
    void WaitFor() override {}
    bool Finished() const override { return false; }

    // As the controller's session gave them: the job, the sink, the go and pause flags.
    TransportSettings settings;
};

// A port for a stand-in transport: opened, never used.
class StandInPort final : public SerialPort {
public:
    int write(const std::uint8_t*, int length) override { return length; }
    ReadResult readByte(std::uint8_t&, int, WakeHandle) override { return ReadResult::Timeout; }
    void purge() override {}
};

// Makes a stand-in for every job started and keeps the last one made.
class StandInTransports {
public:
    PortOpener ports() {
        return [](const std::string&, PortOpenError*) -> PortHandle { return std::make_unique<StandInPort>(); };
    }
    TransportFactory factory() {
        return [this](TransportSettings settings) {
            auto made = std::make_unique<StandInTransport>(std::move(settings));
            current = made.get();
            return made;
        };
    }
    // The stand-in of the job being sent; gone once the job has stopped.
    StandInTransport* current = nullptr;
};

}  // namespace melotir::test
