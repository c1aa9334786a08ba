// Writing frames, reading answers and reopening, on a real pseudo-terminal
// whose other end the test holds.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "link/frame_codec.h"
#include "link/port_link.h"
#include "link_test_support.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// The controller's end of a pseudo-terminal, driven by hand.
class BareLine {
public:
    // The slave side can be opened by name only after the master has been granted and unlocked, so
    // all three steps must succeed before the name is asked for.
    BareLine() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        char name[128];
        ::ptsname_r(master_, name, sizeof name);
        slave_ = name;
    }
    ~BareLine() { close(); }
    // Sets the descriptor to -1, so a test can hang up early and the destructor's second call does
    // nothing.
    void close() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    const std::string& device() const { return slave_; }
    void send(const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Loops because a terminal may hand the bytes over in pieces. It blocks while the other end is
    // open and silent, and returns fewer bytes than asked for when the line ends or fails.
    std::vector<std::uint8_t> receive(std::size_t count) {
        std::vector<std::uint8_t> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::read(master_, bytes.data() + got, count - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// The link works through pointers to the port, the stop and the window. They are declared before
// it, so they outlive it when the members are destroyed in reverse order.
struct LinkFixture : ::testing::Test {
    BareLine line;
    PortHandle port;
    StopSignal stop;
    test::WindowStandIn window;
    PortLink link;
    void SetUp() override {
        port = CreateCommPort(line.device());
        ASSERT_NE(port, nullptr);
        // The link gets the address of the handle, not the handle itself, so a reconnection can
        // replace the port in place and the tests can see the cell go empty.
        link.portHandle = &port;
        link.portName = line.device();
        link.stop = &stop;
        link.notices = &window;
    }
};

TEST_F(LinkFixture, AFrameGoesOutAsOneBlockAndTheAnswerComesBack) {
    const std::uint8_t wire[10] = {0xFF, 0xA5, 0xFF, 0x00, 0x00, 0x00, 0xA5, 0x00, 0xFF, 0xFF};
    // Success is 1, not the number of bytes written. The next check shows that the terminal passes
    // zero and 0xFF bytes through unaltered.
    EXPECT_EQ(WriteFrame(link, wire, 10), 1);
    EXPECT_EQ(line.receive(10), std::vector<std::uint8_t>(wire, wire + 10));
    const auto answer = encodeAnswer({0xA7, 0xC0, 3, 0x31});
    line.send({answer.begin(), answer.end()});
    std::uint8_t got[14];
    EXPECT_EQ(ReadAnswer(link, got, 14), 14);
    EXPECT_TRUE(CheckFrame(got, 14));
    EXPECT_TRUE(window.notices().empty());
}

TEST_F(LinkFixture, SilenceCostsHalfASecondAndReadsNothing) {
    std::uint8_t got[14];
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadAnswer(link, got, 14), 0);
    const auto took = std::chrono::steady_clock::now() - t0;
    // The bounds lie around 500 ms, with more room above than below for a busy computer.
    EXPECT_GE(took, std::chrono::milliseconds(480));
    EXPECT_LT(took, std::chrono::milliseconds(800));
}

TEST_F(LinkFixture, AStopEndsTheWaitForAnAnswerAtOnce) {
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request();
    });
    std::uint8_t got[14];
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadAnswer(link, got, 14), 0);
    // The stop comes at about 50 ms and plain silence would take about 500, so a return within 200
    // ms can only be due to the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    EXPECT_TRUE(window.notices().empty());
    stopper.join();
}

TEST_F(LinkFixture, AnAnswerCutShortEndsAtTheMissingByte) {
    line.send({0xA7, 0xC0, 0x00, 0x00, 0x00});
    std::uint8_t got[14];
    // Five of the fourteen bytes arrive and then silence follows; the count tells the caller how
    // far the answer got.
    EXPECT_EQ(ReadAnswer(link, got, 14), 5);
    EXPECT_TRUE(window.notices().empty()) << "a short answer is the caller's to report";
}

TEST_F(LinkFixture, ADeviceThatWentAwayFailsWithNotice18) {
    line.close();
    std::uint8_t got[14];
    EXPECT_EQ(ReadAnswer(link, got, 14), -1);
    const std::uint8_t wire[10] = {};
    EXPECT_EQ(WriteFrame(link, wire, 10), -1);
    // The failed read and the failed write each give a notice, hence the code twice.
    EXPECT_EQ(window.errorCodes(), (std::vector<int>{18, 18}));
}

TEST_F(LinkFixture, NoNoticeWhileStopping) {
    line.close();
    stop.request();
    std::uint8_t got[14];
    // A stop beforehand silences the notice but not the failure: the result is still -1.
    EXPECT_EQ(ReadAnswer(link, got, 14), -1);
    EXPECT_TRUE(window.notices().empty());
}

TEST_F(LinkFixture, ReconnectClosesWaitsAndReopensTheNamedPort) {
    // Time passes only as the test moves the clock: every attempt must come
    // ten seconds of it after the last, however fast the computer is.
    test::FakeClock clock;
    StopSignal onClock(clock);
    link.stop = &onClock;
    std::vector<std::int64_t> attemptsAt;
    link.openPort = [&](const std::string& name, PortOpenError*) -> PortHandle {
        attemptsAt.push_back(clock.nowMs());
        EXPECT_EQ(port, nullptr) << "the failed port is closed before the wait";
        // The attempt is already recorded here, so sizes 1 and 2 fail and the third attempt opens
        // the real terminal.
        return attemptsAt.size() < 3 ? nullptr : CreateCommPort(name);
    };
    std::atomic<bool> done{false};
    // Ten seconds on this clock take 200 steps of 50 ms, a small fraction of that in real time.
    std::thread mover([&] {
        while (!done.load()) {
            clock.advance(50);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_EQ(ReconnectPort(link), 0);
    // The mover may be told to end only after the reconnection returns, or the clock would stand
    // still and the wait would not finish. It is joined before the first ASSERT, because leaving
    // the test with a running thread object would terminate the program.
    done = true;
    mover.join();
    EXPECT_NE(port, nullptr);
    ASSERT_EQ(attemptsAt.size(), 3u);
    EXPECT_GE(attemptsAt[0], 10000);
    EXPECT_GE(attemptsAt[1] - attemptsAt[0], 10000);
    EXPECT_GE(attemptsAt[2] - attemptsAt[1], 10000);
}

TEST_F(LinkFixture, ReconnectGivesUpOnlyOnAStop) {
    stop.request();
    EXPECT_EQ(ReconnectPort(link), -1) << "stopped before any attempt";
    // A clock that never moves: only the stop can end the wait.
    test::FakeClock still;
    StopSignal stopped(still);
    // The fixture's own stop has already been requested, so the second half needs a fresh one that
    // is still clear when the wait begins.
    link.stop = &stopped;
    link.openPort = [](const std::string&, PortOpenError*) -> PortHandle { return nullptr; };
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stopped.request();
    });
    // A return of 0 therefore does not prove that a port is open; a stop during the wait gives it
    // too, and the cell has to be looked at.
    EXPECT_EQ(ReconnectPort(link), 0) << "stopped during the wait";
    EXPECT_EQ(port, nullptr) << "the cell holds no port while none is open";
    stopper.join();
}

}  // namespace
}  // namespace melotir
