// The end of a job against a controller whose answers are scripted one by
// one: the job is a success only when the controller that took the end-of-job
// frame counts every command executed.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "link/frame_codec.h"
#include "link/transport_thread.h"
#include "link/restart_file.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

enum class Sent { Poll, EndOfJob, ToneTable, Position, Command };

struct Script {
    std::deque<ControllerAnswer> answers;
    std::vector<Sent> sent;
    std::deque<std::uint8_t> pending;
    TThreadTransport* transport = nullptr;
    bool ranOut = false;
};

// Answers each frame with the next scripted answer; with none left the run
// is stopped, as an operator would stop a job that never ends.
class ScriptedPort final : public SerialPort {
public:
    explicit ScriptedPort(Script& script) : s_(script) {}
    int write(const std::uint8_t* data, int length) override {
        if (s_.answers.empty()) {
            s_.ranOut = true;
            s_.transport->Stop();
            return length;
        }
        const int n = length / 2;
        if (n == static_cast<int>(kDeviceToneTableBytes)) {
            s_.sent.push_back(Sent::ToneTable);
        } else if (data[1] == kFramePoll) {
            s_.sent.push_back(isSequenceByte(data[0]) ? Sent::EndOfJob : Sent::Poll);
        } else if (data[1] == kFramePosition) {
            s_.sent.push_back(Sent::Position);
        } else {
            s_.sent.push_back(Sent::Command);
        }
        const auto wire = encodeAnswer(s_.answers.front());
        s_.answers.pop_front();
        s_.pending.insert(s_.pending.end(), wire.begin(), wire.end());
        return length;
    }
    ReadResult readByte(std::uint8_t& byte, int, WakeHandle) override {
        if (s_.pending.empty()) return ReadResult::Timeout;
        byte = s_.pending.front();
        s_.pending.pop_front();
        return ReadResult::Byte;
    }
    void purge() override { s_.pending.clear(); }

private:
    Script& s_;
};

class Progress final : public TransportNoticeSink {
public:
    void postNotice(const TransportNotice& notice) override {
        if (const auto* executed = std::get_if<notice::Executed>(&notice)) {
            counts.push_back(static_cast<int>(executed->count));
        }
    }
    std::vector<int> counts;
};

ControllerAnswer taken(std::uint32_t executed) { return {kAnswerAccepted, kStatusReady, executed, 0}; }

TEST(TransportEndOfJob, AJobEndsOnlyWhenTheControllerCountsEveryCommand) {
    struct Row {
        const char* what;
        std::vector<ControllerAnswer> answers;  // after the ready poll, the table and the position frame
        std::vector<Sent> sent;                 // from the first command on
        std::vector<int> counts;
    };
    const Row rows[] = {
        {"the end taken with the full count",
         {taken(1), taken(1)},
         {Sent::Command, Sent::EndOfJob},
         {1, 1}},
        // The count of 1 passed its check but was garbled: the controller
        // that took the end still counts none. The end goes again as a poll
        // until the count is full, then once more to be taken.
        {"the end taken with a count that fell back",
         {taken(1), taken(0), taken(1), taken(1)},
         {Sent::Command, Sent::EndOfJob, Sent::EndOfJob, Sent::EndOfJob},
         {1, 0, 1, 1}},
    };
    for (const Row& row : rows) {
        TempDir folder;
        Script script;
        script.answers = {taken(0), {kAnswerPortraitMode, kStatusReady, 0, 0}, taken(0)};
        script.answers.insert(script.answers.end(), row.answers.begin(), row.answers.end());
        std::vector<std::uint8_t> job = {0xFF, 0x01, 0x44, 0x01, 0x00};
        std::atomic<bool> go{true};
        Progress progress;
        PortHandle port = std::make_unique<ScriptedPort>(script);
        TransportSettings settings;
        settings.port = &port;
        settings.portName = "scripted";
        settings.job = MakeTransportJob(MachineMode::Portrait, DeviceToneBytes{}, job);
        settings.go = &go;
        settings.notices = &progress;
        settings.restartFolder = folder.path();
        const ScaledClock noWaits(0);
        settings.clock = &noWaits;
        TThreadTransport transport(settings);
        script.transport = &transport;
        transport.Execute();

        EXPECT_FALSE(script.ranOut) << row.what << ": the job never ended";
        EXPECT_TRUE(script.answers.empty()) << row.what << ": the job ended before the controller counted every command";
        ASSERT_GE(script.sent.size(), 3u) << row.what;
        EXPECT_EQ(std::vector<Sent>(script.sent.begin() + 3, script.sent.end()), row.sent) << row.what;
        EXPECT_EQ(progress.counts, row.counts) << row.what;
    }
}

}  // namespace
}  // namespace melotir::test
