#pragma once
// The transport thread: carries one converted job to the controller. It polls
// until the machine is ready, hands over to the window once (power notice
// (0, 2), then waits for the go flag), sends the device tone table and checks
// the mode, then feeds one command per frame while following the machine's
// count of executed commands. At a power loss it writes the restart file and
// starts over from the poll, resuming at the first command not executed.
//
// The thread closes nothing and frees nothing: the port cell, the command
// stream and the tone table stay with the window.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "link/frame_codec.h"
#include "link/port_link.h"
#include "link/transport_notices.h"

namespace melotir {

// What the thread needs from its surroundings beyond its ten fields.
struct TransportSetup {
    TransportNoticeSink* notices = nullptr;
    const std::atomic<bool>* pauseRequested = nullptr;  // the window's pause request
    std::string restartFolder;                           // the program folder, ending in '/'
    double waitScale = 1.0;                              // 1 in the program; tests shrink waits
    PortOpener openPort;                                 // CreateCommPort when empty
};

// Expected machine mode (field 6).
constexpr std::int32_t kModeText = 0;      // the machine must answer A9
constexpr std::int32_t kModePortrait = 1;  // the machine must answer A3

// Error notice codes.
constexpr int kNoticeAcceptedAfterWait = 11;
constexpr int kNoticeWait = 12;
constexpr int kNoticeBadAnswer = 16;
constexpr int kNoticeShortAnswer = 17;
// Power notice second values.
constexpr int kPowerLost = 1;
constexpr int kPowerReady = 2;

class TThreadTransport {
public:
    TThreadTransport(PortHandle* portHandle, std::int32_t toneTableLength,
                     const std::uint8_t* toneTable, std::int32_t commandLength,
                     std::uint8_t* commandStream, std::int32_t expectedMode,
                     std::uint8_t tailAllowance, std::uint8_t initialXYShift,
                     std::atomic<bool>* goFlag, std::string portName, TransportSetup setup);
    // A thread still running is stopped and waited for first.
    ~TThreadTransport();
    TThreadTransport(const TThreadTransport&) = delete;
    TThreadTransport& operator=(const TThreadTransport&) = delete;

    // Starts the run loop on its own thread; false when the thread cannot be created.
    bool Start();
    // Asks the thread to end; every wait and loop sees it at once.
    void Stop();
    // Waits for the thread's end.
    void WaitFor();
    bool Finished() const { return finished_.load(); }

    // The run loop (what Start runs on the new thread).
    void Execute();

private:
    enum class Turn { Answered, Again, End };
    enum class DataEnd { Finished, PowerLost };

    // The ten fields, in the order the constructor takes them.
    PortHandle* portHandle_;
    std::int32_t toneTableLength_;
    const std::uint8_t* toneTable_;
    std::int32_t commandLength_;
    std::uint8_t* commandStream_;
    std::int32_t expectedMode_;
    std::uint8_t tailAllowance_;
    std::uint8_t initialXYShift_;
    std::atomic<bool>* goFlag_;
    std::string portName_;

    TransportSetup setup_;
    StopSignal stop_;
    PortLink link_;
    std::thread thread_;
    std::atomic<bool> finished_{false};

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
    std::uint8_t pollBuffer_[kCommandSize] = {0xFF, kFramePoll, 0xFF, 0x00, 0x00};
    std::uint8_t positionBuffer_[kCommandSize] = {0xFF, kFramePosition, 0xFF, 0x00, 0x00};
    std::vector<std::uint8_t> wire_;  // the coded frame last written
    int wireLength_ = 0;
    std::uint8_t answerWire_[kAnswerWireSize] = {};
    ControllerAnswer answer_;

    void post(int message, std::int32_t first, std::int32_t second);
    void postProgressIfAny();
    bool waitWhilePaused();
    // One exchange: purge, write, read, check. resendLast sends the last coded
    // bytes again unchanged.
    Turn exchange(const std::uint8_t* data, int n, bool resendLast = false);

    bool waitForMachine();   // phase A; false when the thread ends
    bool handOver();         // phase B
    bool sendToneTable();    // phase C
    bool runData(DataEnd& end);  // phase D
    void powerLost();        // phase E
};

}  // namespace melotir
