#pragma once
// The transport thread: carries one converted job to the controller. It polls
// until the machine is ready, hands over to the window once (power notice
// (0, 2), then waits for the go flag), sends the device tone table and checks
// the mode, then feeds one command per frame while following the machine's
// count of executed commands. At a power loss it writes the restart file and
// starts over from the poll, resuming at the first command not executed.
//
// The thread closes nothing and frees nothing: the port cell stays with the
// send session that started it, and the job is a shared read-only value. The
// sequence bytes of the frames it sends go into a wire buffer of its own,
// one per command, from which a restart file takes byte 0 of each command.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "link/frame_codec.h"
#include "link/port_link.h"
#include "link/transport_job.h"
#include "link/transport_notices.h"

namespace melotir {

// Everything the thread works with, by name. The pointers stay owned by the
// caller (the send session) and must outlive the thread.
struct TransportSettings {
    PortHandle* port = nullptr;  // the open port; the thread replaces it on reconnect
    std::string portName;        // what a reconnect opens again
    // The mode, the tone table sent as it is, the commands and the nXYShift
    // of the first position frame.
    SharedJob job;
    // How far past the last command the thread may go on: the end-of-job
    // frame after the last command.
    std::uint8_t tailAllowance = 1;
    const std::atomic<bool>* go = nullptr;  // set once the machine is known to be ready
    const std::atomic<bool>* pauseRequested = nullptr;
    TransportNoticeSink* notices = nullptr;
    std::string restartFolder;  // ends in '/'
    const Clock* clock = &programClock();  // the fixed waits' time
    PortOpener openPort;        // CreateCommPort when empty
};

// The transport of one job as its starter sees it; tests put a fake in its place.
class TransportRun {
public:
    virtual ~TransportRun() = default;
    // Starts the run loop on its own thread; false when the thread cannot be created.
    virtual bool Start() = 0;
    // Asks the thread to end; every wait and loop sees it at once.
    virtual void Stop() = 0;
    // Waits for the thread's end.
    virtual void WaitFor() = 0;
    // The thread has ended by itself.
    virtual bool Finished() const = 0;
};
using TransportFactory = std::function<std::unique_ptr<TransportRun>(TransportSettings settings)>;

class TThreadTransport final : public TransportRun {
public:
    explicit TThreadTransport(TransportSettings settings);
    // A thread still running is stopped and waited for first.
    ~TThreadTransport() override;
    TThreadTransport(const TThreadTransport&) = delete;
    TThreadTransport& operator=(const TThreadTransport&) = delete;

    bool Start() override;
    void Stop() override;
    void WaitFor() override;
    bool Finished() const override { return finished_.load(); }

    // The run loop (what Start runs on the new thread).
    void Execute();

private:
    enum class Turn { Answered, Again, End };
    enum class DataEnd { Finished, PowerLost };

    TransportSettings settings_;
    StopSignal stop_;
    PortLink link_;
    std::thread thread_;
    std::atomic<bool> finished_{false};

    std::int64_t commandLength_ = 0;  // bytes of whole commands sent

    // Working state of the run loop.
    std::int64_t nExeCount_ = 0;
    std::int64_t nPwOffOnnExeCount_ = 0;
    std::uint8_t nXYShift_ = 0;
    std::int64_t nSendPos_ = 0;
    std::uint32_t sequence_ = 0;
    bool nSndOldDataFlag_ = false;
    std::uint8_t status_ = 0;
    bool positionPending_ = true;
    bool firstDataFrame_ = true;
    bool waitSeen_ = false;
    bool restartWritten_ = false;
    std::array<std::uint8_t, kCommandSize> pollBuffer_ = kPollFrame;
    std::array<std::uint8_t, kCommandSize> positionBuffer_ = kPositionFrame;
    std::array<std::uint8_t, kCommandSize> dataFrame_{};
    // Byte 0 of every command as last sent (FF as converted until then).
    std::vector<std::uint8_t> sequenceBytes_;
    std::vector<std::uint8_t> wire_;  // the coded frame last written
    int wireLength_ = 0;
    std::uint8_t answerWire_[kAnswerWireSize] = {};
    ControllerAnswer answer_;

    void post(const TransportNotice& notice);
    void postError(TransportError code);
    void postProgressIfAny();
    bool waitWhilePaused();
    // One exchange: purge, write, read, check; an answer cut short is
    // followed by a drain of the line. resendLast sends the last coded bytes
    // again unchanged.
    Turn exchange(const std::uint8_t* data, int n, bool resendLast = false);

    bool waitForMachine();   // phase A; false when the thread ends
    bool handOver();         // phase B
    bool sendToneTable();    // phase C
    bool runData(DataEnd& end);  // phase D
    void powerLost();        // phase E
};

}  // namespace melotir
