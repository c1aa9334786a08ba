#include "app/sim/controller_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "engine/stream_replay.h"
#include "link/frame_codec.h"

namespace melotir::sim {
namespace {

std::int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
std::int64_t nowMs() { return nowUs() / 1000; }

// One byte on a 9600 baud line: a start bit, eight data bits, a stop bit.
constexpr std::int64_t kByteUs = 10'000'000 / 9600;

// Waking this much after the time asked for is no longer the jitter of a
// sleep but this computer keeping the simulator from running.
constexpr std::int64_t kHeldUpUs = 2 * kByteUs;

void sleepUntilUs(std::int64_t atUs) {
    const std::int64_t left = atUs - nowUs();
    if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(left));
}

bool writeAll(int fd, const std::uint8_t* bytes, int length) {
    int done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(length - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

ControllerSimulator::ControllerSimulator(SimulatorOptions options) : options_(std::move(options)) {
    nextLossXYShift_ = options_.firstXYShift;
    startingLeft_ = options_.startingPolls;
}

ControllerSimulator::~ControllerSimulator() { stop(); }

bool ControllerSimulator::openDevice() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The line is raw from the start: nothing the controller sends may be
    // echoed or translated before the transport has set the line up itself.
    termios settings{};
    if (::tcgetattr(master, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(master, TCSANOW, &settings);
    }
    std::string slave = name;
    if (!options_.linkPath.empty()) {
        // Swap the link in one step, so a reopening never sees it missing.
        const std::string temporary = options_.linkPath + ".new";
        ::unlink(temporary.c_str());
        if (::symlink(slave.c_str(), temporary.c_str()) != 0 ||
            ::rename(temporary.c_str(), options_.linkPath.c_str()) != 0) {
            ::close(master);
            return false;
        }
    }
    std::lock_guard lock(mutex_);
    master_ = master;
    slavePath_ = slave;
    return true;
}

void ControllerSimulator::closeDevice() {
    int master = -1;
    {
        std::lock_guard lock(mutex_);
        std::swap(master, master_);
    }
    if (!options_.linkPath.empty()) ::unlink(options_.linkPath.c_str());
    if (master >= 0) ::close(master);
}

bool ControllerSimulator::start() {
    if (running_.load()) return true;
    if (!openDevice()) return false;
    running_.store(true);
    thread_ = std::thread([this] { run(); });
    return true;
}

void ControllerSimulator::stop() {
    if (!running_.exchange(false)) return;
    if (thread_.joinable()) thread_.join();
    closeDevice();
}

std::string ControllerSimulator::devicePath() const {
    if (!options_.linkPath.empty()) return options_.linkPath;
    std::lock_guard lock(mutex_);
    return slavePath_;
}

void ControllerSimulator::inject(Fault fault, int count, std::int64_t afterExecuted, FaultOn on) {
    std::lock_guard lock(mutex_);
    plans_.push_back({fault, count, afterExecuted, on});
}

void ControllerSimulator::restorePower() {
    std::lock_guard lock(mutex_);
    if (!powered_) powerBackAtMs_ = 0;
}

void ControllerSimulator::cutPower() {
    std::lock_guard lock(mutex_);
    if (!powered_) return;
    powered_ = false;
    inDataPhase_ = false;
    ++powerLosses_;
    buffer_.clear();
    powerBackAtMs_ = options_.powerOffMs >= 0 ? clockUs() / 1000 + options_.powerOffMs : -1;
}

void ControllerSimulator::setModeAnswer(std::uint8_t code) {
    std::lock_guard lock(mutex_);
    options_.modeAnswer = code;
}

std::vector<std::array<std::uint8_t, 5>> ControllerSimulator::executed() const {
    std::lock_guard lock(mutex_);
    return executed_;
}
std::vector<ReceivedFrame> ControllerSimulator::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}
std::vector<std::uint8_t> ControllerSimulator::lastToneTable() const {
    std::lock_guard lock(mutex_);
    return toneTable_;
}
bool ControllerSimulator::jobEnded() const {
    std::lock_guard lock(mutex_);
    return jobEnded_;
}
int ControllerSimulator::powerLosses() const {
    std::lock_guard lock(mutex_);
    return powerLosses_;
}
int ControllerSimulator::vanishings() const {
    std::lock_guard lock(mutex_);
    return vanishings_;
}
std::uint8_t ControllerSimulator::xyShift() const {
    std::lock_guard lock(mutex_);
    return xyShift_;
}

bool ControllerSimulator::waitForJobEnd(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return jobEnded_; });
}

bool ControllerSimulator::waitForHangUp(int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !peerOpen_; });
}

double ControllerSimulator::jobSeconds() const {
    std::lock_guard lock(mutex_);
    if (jobStartUs_ < 0 || jobEndUs_ < 0) return -1.0;
    return static_cast<double>(jobEndUs_ - jobStartUs_) / 1e6;
}

double ControllerSimulator::jobHeldUpSeconds() const {
    std::lock_guard lock(mutex_);
    if (jobStartUs_ < 0 || jobEndUs_ < 0) return -1.0;
    return static_cast<double>(jobHeldUpUs_) / 1e6;
}

std::uint8_t ControllerSimulator::currentStatus(bool poll) {
    if (!powered_) return kStatusPowerOffBits;
    if (startingLeft_ > 0) {
        if (poll) --startingLeft_;
        return kStatusStarting;
    }
    return kStatusReady;
}

bool ControllerSimulator::takeFault(FaultOn on, Fault& fault) {
    const auto done = static_cast<std::int64_t>(executed_.size());
    for (auto& plan : plans_) {
        if (plan.count > 0 && plan.on == on && done >= plan.afterExecuted) {
            --plan.count;
            fault = plan.fault;
            return true;
        }
    }
    return false;
}

std::int64_t ControllerSimulator::executionUs(const std::array<std::uint8_t, 5>& command) const {
    if (!options_.machinePace) return std::int64_t{options_.executeMs} * 1000;
    // The speed code of a tone is the first 16-bit word of its entry: the
    // time of one 0.2 mm step in counts of the controller's clock.
    auto speedCode = [this](int tone) -> double {
        const std::size_t at = static_cast<std::size_t>(tone) * kDeviceToneEntryBytes;
        if (toneTable_.size() < at + 2) return 0.0;
        return toneTable_[at] | (toneTable_[at + 1] << 8);
    };
    const std::uint8_t code = command[2];
    const int length = command[3] | (command[4] << 8);
    double counts = 0.0;
    if (code & kCodeStepY) {
        counts = speedCode(0);  // one row at the travel speed
    } else if (code & kCodeMoveX) {
        const int tone = (code & kCodeEngrave) && command[1] <= kMaxTone ? command[1] : 0;
        counts = length * speedCode(tone);
    }
    const double speedUp = options_.machineSpeedUp > 0.0 ? options_.machineSpeedUp : 1.0;
    return std::llround(counts / kToneCountRate * 1e6 / speedUp);
}

void ControllerSimulator::executeDue(std::int64_t atUs) {
    std::lock_guard lock(mutex_);
    const std::int64_t now = atUs / 1000;
    if (!powered_ && powerBackAtMs_ >= 0 && now >= powerBackAtMs_) {
        powered_ = true;
        powerBackAtMs_ = -1;
        executedSincePowerUp_ = 0;
        startingLeft_ = options_.startingPolls;
        lastSequence_ = -1;
    }
    // The machine works through its buffer without a break, however late
    // this thread comes to look: each command starts when the one before it
    // is done.
    while (powered_ && !buffer_.empty() && atUs >= headDoneUs_) {
        executed_.push_back(buffer_.front().command);
        buffer_.pop_front();
        ++executedSincePowerUp_;
        if (!buffer_.empty()) headDoneUs_ += buffer_.front().durationUs;
        changed_.notify_all();
    }
}

std::int64_t ControllerSimulator::clockUs() const { return nowUs() - heldUpUs_.load(); }

void ControllerSimulator::sleepUntilClock(std::int64_t atUs) {
    sleepUntilUs(atUs + heldUpUs_.load());
    // A real controller is never held up: when this thread was, the
    // controller's clock stood still meanwhile, so that neither its line nor
    // its machine loses the time.
    const std::int64_t late = clockUs() - atUs;
    if (late > kHeldUpUs) heldUpUs_ += late;
}

void ControllerSimulator::sendAnswer(const std::uint8_t* bytes, int length, std::int64_t startUs,
                                     const std::function<void()>& beforeLastByte) {
    // What must hold once the transport has the whole answer happens before
    // its last byte goes (the transport may act on it at once), and happens
    // too when the answer cannot be written.
    bool told = false;
    auto tell = [&] {
        if (!told && beforeLastByte) beforeLastByte();
        told = true;
    };
    int master;
    {
        std::lock_guard lock(mutex_);
        master = master_;
    }
    if (master >= 0 && length > 0) {
        if (!options_.paceBytes) {
            if (length == 1 || writeAll(master, bytes, length - 1)) {
                tell();
                writeAll(master, bytes + length - 1, 1);
            }
        } else {
            // Each byte leaves when the line would have finished sending it;
            // the schedule is absolute so that small oversleeps do not add up.
            for (int i = 0; i < length; ++i) {
                sleepUntilClock(startUs + (i + 1) * kByteUs);
                if (i == length - 1) tell();
                if (!writeAll(master, bytes + i, 1)) break;
            }
        }
    }
    tell();
}

void ControllerSimulator::handleChunk(const std::vector<std::uint8_t>& chunk, std::int64_t receivedAtUs,
                                      std::int64_t arrivedUs) {
    const int n = static_cast<int>(chunk.size()) / 2;
    std::vector<std::uint8_t> reply;
    bool vanish = false;
    bool late = false;
    bool endTaken = false;
    std::optional<ReceivedFrame> seen;
    std::size_t seenIndex = 0;
    {
        std::lock_guard lock(mutex_);
        ReceivedFrame frame{ReceivedFrame::Kind::Other, std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + n), false,
                            receivedAtUs};
        ControllerAnswer answer;
        answer.code = kAnswerAccepted;
        bool answerIt = true;
        bool take = true;  // whether a data frame may be taken
        Fault fault{};
        bool faulty = false;
        const std::uint8_t* d = frame.data.data();
        const bool sequenced = n == kCommandSize && isSequenceByte(d[0]);
        // The poll frame's bytes 1 to 4, whatever byte 0 holds.
        const bool fixedA5 = n == kCommandSize && std::equal(d + 1, d + kCommandSize, kPollFrame.begin() + 1);
        if (n == static_cast<int>(kDeviceToneTableBytes)) {
            frame.kind = ReceivedFrame::Kind::ToneTable;
        } else if (n == kCommandSize && ((d[0] == kPollFrame[0] && d[1] == kFramePoll) ||
                                         (sequenced && fixedA5 && !inDataPhase_))) {
            // Before a position frame has opened the data phase, "A5" is a poll
            // whatever its first byte: the transport may poll with the first
            // byte of its last end-of-job frame.
            frame.kind = ReceivedFrame::Kind::Poll;
        } else if (sequenced) {
            frame.kind = d[1] == kFramePosition && d[2] == kPositionFrame[2] ? ReceivedFrame::Kind::Position
                         : fixedA5                              ? ReceivedFrame::Kind::EndOfJob
                                                                : ReceivedFrame::Kind::Data;
        }
        const auto kind = frame.kind;
        // A job's time runs from its first poll (after any earlier job's end).
        if (kind == ReceivedFrame::Kind::Poll && (jobStartUs_ < 0 || jobEndUs_ >= 0)) {
            jobStartUs_ = receivedAtUs;
            jobEndUs_ = -1;
            jobHeldUpAtStartUs_ = heldUpUs_.load();
        }
        if (powered_) {
            if (kind == ReceivedFrame::Kind::ToneTable) faulty = takeFault(FaultOn::ToneTable, fault);
            else if (kind == ReceivedFrame::Kind::Poll) faulty = takeFault(FaultOn::Poll, fault);
            else if (kind == ReceivedFrame::Kind::Data || kind == ReceivedFrame::Kind::EndOfJob)
                faulty = takeFault(FaultOn::Data, fault);
        }
        if (faulty) {
            switch (fault) {
                case Fault::Error51: answer.code = kAnswerError51; take = false; break;
                case Fault::Error52: answer.code = kAnswerError52; take = false; break;
                case Fault::Error53: answer.code = kAnswerError53; take = false; break;
                case Fault::Error54: answer.code = kAnswerError54; take = false; break;
                case Fault::WaitAnswer: answer.code = kAnswerWait; take = false; break;
                case Fault::PowerLoss:
                    take = false;
                    powered_ = false;
                    inDataPhase_ = false;
                    ++powerLosses_;
                    buffer_.clear();  // what was not executed is lost with the power
                    xyShift_ = nextLossXYShift_++;
                    powerBackAtMs_ = options_.powerOffMs >= 0 ? clockUs() / 1000 + options_.powerOffMs : -1;
                    break;
                default: break;
            }
        }
        const int sequence = d[0] & 0x0F;
        switch (kind) {
            case ReceivedFrame::Kind::ToneTable:
                toneTable_ = frame.data;
                if (take) answer.code = options_.modeAnswer;
                if (powered_ && take) {
                    // A tone table opens a job, or its return after a power
                    // loss: the count of executed commands starts again.
                    executedSincePowerUp_ = 0;
                    lastSequence_ = -1;
                    inDataPhase_ = false;
                    jobEnded_ = false;
                }
                answer.status = currentStatus(false);
                break;
            case ReceivedFrame::Kind::Poll:
                answer.status = currentStatus(true);
                break;
            case ReceivedFrame::Kind::Position:
                answer.status = currentStatus(false);
                if (powered_ && take) {
                    xyShift_ = d[4];
                    lastSequence_ = -1;
                    inDataPhase_ = true;
                }
                break;
            case ReceivedFrame::Kind::EndOfJob:
            case ReceivedFrame::Kind::Data:
                answer.status = currentStatus(false);
                if (!powered_ || !take) break;
                if (sequence == lastSequence_) {
                    frame.repeat = true;
                } else if (kind == ReceivedFrame::Kind::EndOfJob) {
                    lastSequence_ = sequence;
                    endTaken = true;
                } else if (static_cast<int>(buffer_.size()) >= options_.bufferCommands) {
                    answer.code = kAnswerWait;
                } else {
                    lastSequence_ = sequence;
                    std::array<std::uint8_t, 5> command{};
                    std::copy_n(d, 5, command.begin());
                    if (!options_.machinePace && options_.executeMs <= 0) {
                        executed_.push_back(command);
                        ++executedSincePowerUp_;
                        changed_.notify_all();
                    } else {
                        const std::int64_t duration = executionUs(command);
                        if (buffer_.empty()) headDoneUs_ = arrivedUs + duration;
                        buffer_.push_back({command, duration});
                    }
                }
                break;
            case ReceivedFrame::Kind::Other:
                answerIt = false;  // not a frame this controller knows
                break;
        }
        answer.xyShift = xyShift_;
        answer.executedCount = executedSincePowerUp_;
        if (!powered_) answer.status = kStatusPowerOffBits;
        if (faulty && (fault == Fault::WildCount || fault == Fault::WildCountPowerOff)) {
            answer.executedCount = 0xFFFFFFF0u;
            if (fault == Fault::WildCountPowerOff) answer.status = kStatusPowerOffBits;
        }
        if (options_.onFrame) {
            seen = frame;
            seenIndex = frames_.size();
        }
        frames_.push_back(std::move(frame));
        if (answerIt) {
            const auto wire = encodeAnswer(answer);
            reply.assign(wire.begin(), wire.end());
            if (faulty) {
                switch (fault) {
                    case Fault::LoseAnswer: reply.clear(); break;
                    case Fault::ShortAnswer: reply.resize(kAnswerWireSize / 2); break;
                    case Fault::CorruptAnswer: reply.back() ^= 0x01; break;
                    case Fault::GarbageAnswer: reply.assign({0x13, 0x37, 0xA7, 0x00, 0xFF}); break;
                    case Fault::FloodAnswer:
                        reply.assign(600, 0);
                        for (std::size_t i = 0; i < reply.size(); ++i)
                            reply[i] = static_cast<std::uint8_t>(i * 37 + 11);
                        break;
                    case Fault::LateAnswer: late = true; break;
                    case Fault::Vanish:
                        reply.clear();
                        vanish = true;
                        break;
                    default: break;
                }
            }
        }
    }
    auto endJob = [this] {
        std::lock_guard lock(mutex_);
        jobEndUs_ = clockUs();
        jobHeldUpUs_ = heldUpUs_.load() - jobHeldUpAtStartUs_;
        jobEnded_ = true;
        changed_.notify_all();
    };
    if (seen) options_.onFrame(*seen, seenIndex);
    if (vanish) {
        if (endTaken) endJob();
        vanishAndReturn();
        return;
    }
    // Past the transport's 500 ms wait for a byte: the answer lands after it
    // has given up on this exchange, possibly inside the next one.
    // The frame itself took its line time to arrive before the answer starts.
    std::int64_t answerStartUs = receivedAtUs + static_cast<std::int64_t>(chunk.size()) * kByteUs;
    if (late) {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        answerStartUs = std::max(answerStartUs, clockUs());
    }
    // The job is over once its end has been answered, as the transport sees
    // it: marked as the answer's last byte leaves, never after the transport
    // has read it.
    sendAnswer(reply.data(), static_cast<int>(reply.size()), answerStartUs,
               endTaken ? std::function<void()>(endJob) : std::function<void()>());
}

void ControllerSimulator::vanishAndReturn() {
    closeDevice();
    {
        std::lock_guard lock(mutex_);
        ++vanishings_;
    }
    const std::int64_t backAt = nowMs() + options_.vanishMs;
    while (running_.load() && nowMs() < backAt) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (running_.load()) openDevice();
}

void ControllerSimulator::noticeHangUp() {
    std::lock_guard lock(mutex_);
    if (!peerOpen_) return;
    peerOpen_ = false;
    changed_.notify_all();
}

void ControllerSimulator::run() {
    std::vector<std::uint8_t> pending;
    std::int64_t firstByteUs = 0;
    std::int64_t lastByteMs = 0;
    std::uint8_t chunk[4096];
    while (running_.load()) {
        int master;
        {
            std::lock_guard lock(mutex_);
            master = master_;
        }
        if (master < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (running_.load()) openDevice();
            continue;
        }
        pollfd p{master, POLLIN, 0};
        const int waitMs = pending.empty() ? 20 : 5;
        const int r = ::poll(&p, 1, waitMs);
        const std::int64_t now = nowMs();
        if (r > 0 && (p.revents & POLLIN)) {
            const ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got > 0) {
                if (pending.empty()) firstByteUs = clockUs();
                pending.insert(pending.end(), chunk, chunk + got);
                lastByteMs = now;
                std::lock_guard lock(mutex_);
                peerOpen_ = true;
            } else if (got < 0 && errno == EIO) {
                // Nobody has the device open: wait for the transport to come.
                noticeHangUp();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        } else if (r > 0 && (p.revents & POLLHUP)) {
            noticeHangUp();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        executeDue(clockUs());
        const auto size = static_cast<int>(pending.size());
        constexpr int toneTableFrame = static_cast<int>(kDeviceToneTableBytes);
        const bool frameShaped = (size == 2 * kCommandSize || size == 2 * toneTableFrame) &&
                                 CheckFrame(pending.data(), size);
        if (frameShaped) {
            const std::vector<std::uint8_t> frame = std::move(pending);
            pending.clear();
            // On a paced line the controller has the frame only once its last
            // byte is in; what it answers and what it has executed date from then.
            std::int64_t arrivedUs = clockUs();
            if (options_.paceBytes) {
                arrivedUs = firstByteUs + size * kByteUs;
                sleepUntilClock(arrivedUs);
                executeDue(arrivedUs);
            }
            handleChunk(frame, firstByteUs, arrivedUs);
        } else if (size > 2 * toneTableFrame || (size > 0 && now - lastByteMs > 30)) {
            // Noise, or a frame cut short: a controller does not answer it.
            std::lock_guard lock(mutex_);
            frames_.push_back({ReceivedFrame::Kind::Other, pending, false, firstByteUs});
            pending.clear();
        }
    }
}

PlateTones replayPlate(const std::vector<std::array<std::uint8_t, 5>>& commands) {
    // The machine does not know the grid: the plate is as large as the head's
    // travel right of and below the start.
    std::int64_t x = 0, y = 0, maxX = 0, maxY = 0;
    for (const auto& c : commands) {
        const std::uint8_t code = c[2];
        const int length = c[3] | (c[4] << 8);
        if (code & 0x01) {
            y += (code & 0x02) ? -1 : 1;
        } else if (code & 0x04) {
            x += (code & 0x08) ? -length : length;
        }
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    PlateTones plate;
    constexpr std::int64_t kLargest = 20000;
    if (maxX <= 0 || maxX > kLargest || maxY > kLargest) return plate;
    // The head may rest on the edge below the last row; that row is part of
    // the plate only when something is engraved on it, so one extra row.
    StreamReplay replay = MakeStreamReplay(static_cast<std::int32_t>(maxX),
                                           static_cast<std::int32_t>(maxY + 1));
    for (const auto& c : commands) ReplayCommand(replay, c.data());
    plate.width = replay.width;
    plate.height = replay.height;
    plate.tones = RenderReplayTones(replay, 0);
    return plate;
}

bool writePlatePgm(const PlateTones& plate, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fprintf(file, "P5\n%d %d\n255\n", plate.width, plate.height);
    std::vector<std::uint8_t> grays(plate.tones.size());
    for (std::size_t i = 0; i < grays.size(); ++i) grays[i] = static_cast<std::uint8_t>(plate.tones[i] * 17);
    bool ok = std::fwrite(grays.data(), 1, grays.size(), file) == grays.size();
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

}  // namespace melotir::sim
