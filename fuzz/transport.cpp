// The transport against a controller whose every answer comes from the
// input: whole answers of any code, status, count and shift, answers cut
// short, garbage, failed writes and reads. Whatever the line does, the job
// reaches the controller in order and whole:
//   - every frame written is coded right; the tone table goes as it is;
//   - a command goes only after the one before it was sent and taken (a
//     whole, checked A7 answer of a powered machine), or again; after a power
//     loss the job goes on at the first command the machine had not executed,
//     from a position frame with the machine's last shift;
//   - every restart file written is a suffix of the job with its tone table
//     and that shift, holding exactly the commands not executed;
//   - a job ends only after a powered machine took the end-of-job frame
//     with every command executed.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "link/restart_file.h"
#include "link/transport_thread.h"

using namespace melotir;

namespace {

// The job: command i is an engraving move of length i + 1, so the bytes of a
// frame tell which command it carries.
std::vector<std::uint8_t> makeJob(int commands) {
    std::vector<std::uint8_t> job;
    for (int i = 0; i < commands; ++i) {
        const int length = i + 1;
        job.insert(job.end(), {0xFF, static_cast<std::uint8_t>(i % 15 + 1), 0x44,
                               static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)});
    }
    return job;
}

std::optional<int> commandIndex(const std::uint8_t* data, int commands) {
    if (data[2] != 0x44) return std::nullopt;
    const int i = (data[3] | data[4] << 8) - 1;
    if (i < 0 || i >= commands || data[1] != i % 15 + 1) return std::nullopt;
    return i;
}

// The machine's side of the line, and what it has seen.
struct Machine {
    fuzz::Input input;
    TThreadTransport* transport = nullptr;
    int commands = 0;
    DeviceToneBytes tones{};
    std::string folder;
    std::vector<std::uint8_t> job;

    std::deque<std::uint8_t> pending;  // answer bytes on their way
    bool readFails = false;

    // What the last frame was answered with.
    bool lastTaken = false;  // a whole, checked A7 of a powered machine
    ControllerAnswer last;
    bool lastWhole = false;

    int lastIndex = -1;             // the last command sent
    int seenSincePowerUp = 0;       // distinct commands since the machine's power-up
    std::int64_t executedBefore = 0;  // executed before the last power loss
    bool resumePending = false;
    std::uint8_t shift = 0;  // the shift a position frame must carry
    bool lastWasEnd = false;  // the last frame was the end-of-job poll
    int countSincePowerUp = 0;  // the highest count the machine gave since its power-up
    bool countRaw = false;      // the last count is whatever four bytes of the input said
    bool inputUsedUp = false;
    bool modeRefused = false;

    void frameWritten(const std::uint8_t* wire, int length);
    void answer();
    void powerLost();
};

void Machine::frameWritten(const std::uint8_t* wire, int length) {
    fuzz::require(CheckFrame(wire, length), "a frame written with a wrong check byte");
    lastWasEnd = false;
    const int n = length / 2;
    if (n == static_cast<int>(kDeviceToneTableBytes)) {
        fuzz::require(std::memcmp(wire, tones.data(), tones.size()) == 0, "the tone table is not the job's");
        return;
    }
    fuzz::require(n == kCommandSize, "a frame of " + std::to_string(n) + " data bytes");
    if (wire[1] == kFramePoll) {
        fuzz::require(wire[2] == 0xFF && wire[3] == 0 && wire[4] == 0, "a bent poll frame");
        lastWasEnd = isSequenceByte(wire[0]);
        return;
    }
    if (wire[1] == kFramePosition) {
        fuzz::require(wire[4] == shift, "the position frame does not carry the machine's shift");
        return;
    }
    const auto index = commandIndex(wire, commands);
    fuzz::require(index.has_value(), "a frame that is none of the job's commands");
    fuzz::require(wire[0] == 0xFF || isSequenceByte(wire[0]), "a command without its sequence byte");
    if (resumePending) {
        fuzz::require(*index == executedBefore, "after a power loss the job goes on at command " +
                                                    std::to_string(*index) + ", not " +
                                                    std::to_string(executedBefore));
        resumePending = false;
    } else if (*index != lastIndex) {
        fuzz::require(*index == lastIndex + 1, "command " + std::to_string(*index) + " sent after " +
                                                   std::to_string(lastIndex));
        fuzz::require(lastIndex < 0 || lastTaken, "command " + std::to_string(*index) +
                                                      " sent though the one before was not taken");
    }
    if (*index != lastIndex) ++seenSincePowerUp;
    lastIndex = *index;
}

// Queues the answer to the frame just written, as the input says.
void Machine::answer() {
    lastTaken = false;
    lastWhole = false;
    const std::uint8_t kind = input.byte();
    switch (kind % 8) {
        case 0: case 1: case 2: case 3: case 4: {
            static constexpr std::uint8_t codes[] = {kAnswerAccepted, kAnswerAccepted, kAnswerAccepted,
                                                     kAnswerWait, kAnswerPortraitMode, kAnswerTextMode,
                                                     kAnswerError51, kAnswerError54};
            static constexpr std::uint8_t statuses[] = {kStatusReady, kStatusReady, kStatusReadyAlso,
                                                        kStatusStarting, kStatusPowerOffBits, 0xFF, 0x40};
            ControllerAnswer a;
            const std::uint8_t c = input.byte();
            a.code = c < 8 * 28 ? codes[c % 8] : c;
            const std::uint8_t s = input.byte();
            a.status = s < 7 * 34 ? statuses[s % 7] : s;
            const std::uint8_t count = input.byte();
            // The machine's count since its power-up never falls; one above
            // what it was given is a garbled answer.
            countRaw = count >= 240;
            if (!countRaw) {
                const int from = std::min(countSincePowerUp, seenSincePowerUp);
                a.executedCount = static_cast<std::uint32_t>(from + count % (seenSincePowerUp - from + 2));
                countSincePowerUp = std::max(countSincePowerUp, static_cast<int>(a.executedCount));
            } else {
                const std::string raw = input.take(4);
                for (std::size_t i = 0; i < raw.size(); ++i)
                    a.executedCount |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(raw[i])) << (8 * i);
            }
            a.xyShift = input.byte();
            const auto wire = encodeAnswer(a);
            pending.insert(pending.end(), wire.begin(), wire.end());
            last = a;
            lastWhole = true;
            lastTaken = a.code == kAnswerAccepted && !statusPowerOff(a.status);
            break;
        }
        case 5: {  // an answer cut short
            ControllerAnswer a;
            a.code = kAnswerAccepted;
            a.status = kStatusReady;
            const auto wire = encodeAnswer(a);
            pending.insert(pending.end(), wire.begin(), wire.begin() + input.number(0, kAnswerWireSize - 1));
            break;
        }
        case 6: {  // whatever bytes
            const std::string raw = input.piece(40);
            pending.insert(pending.end(), raw.begin(), raw.end());
            break;
        }
        case 7:
            readFails = true;
            break;
    }
}

// The notice of a power loss comes after the restart file is written.
void Machine::powerLost() {
    fuzz::require(lastWhole && statusPowerOff(last.status), "a power loss the machine did not report");
    executedBefore += last.executedCount;
    fuzz::require(executedBefore <= commands, "more commands executed than the job holds");
    shift = last.xyShift;
    resumePending = true;
    lastIndex = -1;  // the machine starts over: what it is sent next is new to it
    seenSincePowerUp = 0;
    countSincePowerUp = 0;

    const auto bytes = fuzz::Scratch::get().read(kRestartFileName);
    const auto file = parseRestartFile(bytes);
    const std::size_t left = static_cast<std::size_t>(commands - executedBefore) * kCommandSize;
    if (left == 0) {
        fuzz::require(bytes.size() == kRestartFixedSize, "a finished job's restart file holds commands");
        return;
    }
    fuzz::require(file.has_value(), "the restart file written cannot be read back");
    fuzz::require(file->deviceTones == tones, "the restart file's tone table is not the job's");
    fuzz::require(file->xyShift == shift, "the restart file's shift is not the machine's");
    fuzz::require(file->commands.size() == left, "the restart file holds " +
                                                     std::to_string(file->commands.size() / kCommandSize) +
                                                     " commands, not the " + std::to_string(left / kCommandSize) +
                                                     " not executed");
    const std::uint8_t* suffix = job.data() + (job.size() - left);
    for (std::size_t at = 0; at < left; at += kCommandSize) {
        fuzz::require(std::memcmp(file->commands.data() + at + 1, suffix + at + 1, kCommandSize - 1) == 0,
                      "the restart file is not a suffix of the job");
        const std::uint8_t first = file->commands[at];
        fuzz::require(first == 0xFF || isSequenceByte(first), "a restart command without its first byte");
    }
}

class FakePort final : public SerialPort {
public:
    explicit FakePort(Machine& machine) : m_(machine) {}
    int write(const std::uint8_t* data, int length) override {
        if (m_.input.empty()) {
            m_.transport->Stop();  // the input is used up: the run ends here
            m_.inputUsedUp = true;
            return length;
        }
        m_.frameWritten(data, length);
        if (m_.input.byte() % 16 == 0) {  // a failed or short write
            m_.lastTaken = m_.lastWhole = false;
            return m_.input.flag() ? -1 : length / 2;
        }
        m_.answer();
        return length;
    }
    ReadResult readByte(std::uint8_t& byte, int, int) override {
        if (m_.pending.empty()) {
            if (!m_.readFails) return ReadResult::Timeout;
            m_.readFails = false;
            return ReadResult::Failed;
        }
        byte = m_.pending.front();
        m_.pending.pop_front();
        return ReadResult::Byte;
    }
    void purge() override { m_.pending.clear(); }

private:
    Machine& m_;
};

class Notices final : public TransportNoticeSink {
public:
    explicit Notices(Machine& machine) : m_(machine) {}
    void postNotice(const TransportNotice& notice) override {
        if (std::holds_alternative<notice::PowerLost>(notice)) m_.powerLost();
        if (std::holds_alternative<notice::ModeMismatch>(notice)) m_.modeRefused = true;
        if (const auto* executed = std::get_if<notice::Executed>(&notice))
            fuzz::require(executed->count >= 0 && executed->count <= m_.commands,
                          "a count of executed commands out of range");
    }

private:
    Machine& m_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.clear();

    Machine machine{fuzz::Input(data, size), nullptr};
    machine.commands = machine.input.number(1, 24);
    machine.shift = machine.input.byte();
    for (std::size_t i = 0; i < machine.tones.size(); ++i) machine.tones[i] = static_cast<std::uint8_t>(i * 7 + 3);
    machine.job = makeJob(machine.commands);
    std::vector<std::uint8_t> stream = machine.job;

    std::atomic<bool> go{true};
    Notices notices(machine);
    PortHandle port = std::make_unique<FakePort>(machine);
    TransportSettings settings;
    settings.port = &port;
    settings.portName = "fake";
    DeviceToneBytes tones{};
    std::copy_n(machine.tones.begin(), std::min(tones.size(), machine.tones.size()), tones.begin());
    settings.job = MakeTransportJob(MachineMode::Portrait, tones, stream, machine.shift);
    settings.go = &go;
    settings.notices = &notices;
    settings.restartFolder = scratch.path();
    const ScaledClock noWaits(0);
    settings.clock = &noWaits;
    settings.openPort = [&machine](const std::string&, PortOpenError*) -> PortHandle {
        if (machine.input.empty()) {
            machine.transport->Stop();
            machine.inputUsedUp = true;
            return nullptr;
        }
        return std::make_unique<FakePort>(machine);
    };
    TThreadTransport transport(settings);
    machine.transport = &transport;
    transport.Execute();  // on this thread: the port answers as the transport asks
    if (!machine.inputUsedUp && !machine.modeRefused) {
        fuzz::require(machine.lastWasEnd && machine.lastTaken, "the job ended without the end-of-job frame taken");
        fuzz::require(machine.countRaw || machine.executedBefore + machine.last.executedCount == machine.commands,
                      "the job ended with " + std::to_string(machine.executedBefore + machine.last.executedCount) +
                          " of " + std::to_string(machine.commands) + " commands executed");
    }
    return 0;
}
