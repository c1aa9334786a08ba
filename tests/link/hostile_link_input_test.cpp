// Hostile input for the link: restart files cut, bent and padded in every
// way, answers of every shape through the codec, and a job carried through a
// seeded storm of line and machine faults. Nothing may crash, nothing may be
// loaded half, and the controller must execute every command exactly once.

#include <gtest/gtest.h>

#include <random>

#include "common/file_io.h"
#include "link/frame_codec.h"
#include "link/restart_file.h"
#include "link_test_support.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::FaultOn;

std::string validRestartFile(int commands) {
    const auto tones = makeToneTable();
    auto job = makeJob(commands);
    job[0] = 0xA3;  // sent, not executed: the sequence byte of its sending
    return buildRestartFile(tones.data(), 0x42, job.data(), job.size());
}

// A command as the conversion writes it (byte 0 FF, or A0..AF once sent).
bool convertedCommand(const std::string& c) {
    const auto b = [&](int i) { return static_cast<std::uint8_t>(c[static_cast<std::size_t>(i)]); };
    if (b(0) != 0xFF && (b(0) & 0xF0) != 0xA0) return false;
    if (b(1) > 15) return false;
    switch (b(2)) {
        case 0x01: case 0x03: return b(1) == 0 && b(3) == 1 && b(4) == 0;
        case 0x04: case 0x0C: return b(1) == 0;
        case 0x44: case 0x4C: return true;
        default: return false;
    }
}

// The one outcome a file may have: the whole of it, exactly as stored, or
// nothing sent and the file kept aside under a name of its own (a backup only
// of what was loaded). The fixed part alone is a finished job's: deleted.
void expectWholeOrNothing(const std::string& bytes, const std::string& what) {
    TempDir folder;
    folder.write("restart", bytes);
    const bool shaped = bytes.size() >= 105 && (bytes.size() - 105) % 5 == 0 &&
                        bytes.compare(0, 24, kRestartHeader) == 0;
    bool valid = shaped && bytes.size() > 105;
    for (std::size_t at = 105; valid && at < bytes.size(); at += 5) valid = convertedCommand(bytes.substr(at, 5));
    const auto found = checkRestartFile(folder.path());
    EXPECT_EQ(found.kind == RestartFileState::Kind::Resumable, valid) << what;
    EXPECT_EQ(fileExists(folder.file("restart")), valid) << what << ": what cannot be resumed is put out of the way";
    if (!valid) {
        if (shaped && bytes.size() == 105) {
            EXPECT_TRUE(found.asideName.empty()) << what << ": a finished job's file is deleted";
        } else {
            ASSERT_FALSE(found.asideName.empty()) << what;
            EXPECT_EQ(folder.read(found.asideName), bytes) << what << ": kept aside as it was";
        }
        return;
    }
    SendSession session(silentSessionSettings(folder.path()));
    ASSERT_EQ(session.resume(resumeOn("silent")), ResumeResult::Started) << what;
    const TransportJob& job = *session.job();
    EXPECT_EQ(std::string(job.deviceTones.begin(), job.deviceTones.end()), bytes.substr(24, 80)) << what;
    EXPECT_EQ(job.startXYShift, static_cast<std::uint8_t>(bytes[104])) << what;
    EXPECT_EQ(std::string(job.commands.begin(), job.commands.end()), bytes.substr(105)) << what;
    EXPECT_FALSE(fileExists(folder.file("restart"))) << what;
    EXPECT_EQ(folder.read("restart.bak"), bytes) << what;
}

TEST(HostileRestartFile, EveryTruncationIsWholeOrNothing) {
    const std::string file = validRestartFile(4);
    for (std::size_t size = 0; size <= file.size(); ++size)
        expectWholeOrNothing(file.substr(0, size), "cut to " + std::to_string(size) + " bytes");
}

TEST(HostileRestartFile, EverySingleByteChangeIsWholeOrNothing) {
    const std::string file = validRestartFile(3);
    for (std::size_t at = 0; at < file.size(); ++at) {
        for (std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            std::string bent = file;
            bent[at] = static_cast<char>(bent[at] ^ flip);
            expectWholeOrNothing(bent, "byte " + std::to_string(at) + " xor " + std::to_string(flip));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(HostileRestartFile, WrongSizesAndShapes) {
    const std::string file = validRestartFile(2);
    const std::string header(kRestartHeader);
    struct Row {
        const char* description;
        std::string bytes;
    } rows[] = {
        {"empty", ""},
        {"the header alone", header},
        {"the fixed part only, every command done", file.substr(0, 105)},
        {"107 bytes", file.substr(0, 105) + "\xFF\x00"},
        {"one byte too many", file + "\x00"},
        {"four bytes too few", file.substr(0, file.size() - 4)},
        {"the header without its line feed", header.substr(0, 23) + file.substr(23)},
        {"the header in capitals", "RESTART FILE FOR ZERAZ:\n" + file.substr(24)},
        {"a Windows line end in the header", "Restart file for ZERAZ:\r\n" + file.substr(24, file.size() - 25)},
        {"a large job of 200000 commands", [&] {
             std::string large = file.substr(0, 105);
             for (int i = 0; i < 200000; ++i) large += std::string("\xFF\x00\x01\x01\x00", 5);
             return large;
         }()},
        {"a large job of 200000 commands of 0xFF bytes", file.substr(0, 105) + std::string(5 * 200000, '\xFF')},
        {"Windows-1251 garbage", std::string(215, '\xE0')},
    };
    for (const Row& row : rows) expectWholeOrNothing(row.bytes, row.description);
}

TEST(HostileAnswers, RandomBytesDecodeOnlyWhenEveryCheckByteMatches) {
    std::mt19937 random(1251);
    for (int round = 0; round < 20000; ++round) {
        std::uint8_t wire[kAnswerWireSize];
        for (auto& b : wire) b = static_cast<std::uint8_t>(random());
        if (round % 2) {  // a real answer with one byte bent, or none
            ControllerAnswer a{static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                               static_cast<std::uint32_t>(random()), static_cast<std::uint8_t>(random())};
            const auto good = encodeAnswer(a);
            std::copy(good.begin(), good.end(), wire);
            const bool bend = round % 4 == 1;
            if (bend) wire[random() % kAnswerWireSize] ^= static_cast<std::uint8_t>(1 + random() % 255);
            ASSERT_EQ(CheckFrame(wire, kAnswerWireSize), !bend);
            if (!bend) {
                const ControllerAnswer back = decodeAnswer(wire);
                EXPECT_EQ(back.code, a.code);
                EXPECT_EQ(back.status, a.status);
                EXPECT_EQ(back.executedCount, a.executedCount);
                EXPECT_EQ(back.xyShift, a.xyShift);
            }
            continue;
        }
        bool matches = true;
        for (int i = 0; i < kAnswerDataSize; ++i) matches &= wire[kAnswerDataSize + i] == frameCheckByte(wire[i]);
        EXPECT_EQ(CheckFrame(wire, kAnswerWireSize), matches);
        for (int length : {-1, 0, 1, 7, 13}) EXPECT_FALSE(CheckFrame(wire, length) && length % 2) << length;
    }
}

// A seeded storm: every kind of trouble the line and the machine can make,
// scattered over the job, several of them at the same moment.
TEST(HostileLine, SeededStormsOfFaultsNeverRepeatOrSkipACommand) {
    const Fault kinds[] = {Fault::LoseAnswer, Fault::ShortAnswer,  Fault::CorruptAnswer,    Fault::GarbageAnswer,
                           Fault::FloodAnswer, Fault::Error51,     Fault::Error52,          Fault::Error53,
                           Fault::Error54,     Fault::WaitAnswer,  Fault::WildCount,        Fault::WildCountPowerOff,
                           Fault::PowerLoss,   Fault::Vanish};
    const int n = 120;
    for (unsigned seed : {1u, 2u, 2026u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        sim::SimulatorOptions options;
        options.powerOffMs = 60;
        options.vanishMs = 60;
        options.executeMs = seed % 2;  // a machine that buffers, or one that executes at once
        options.bufferCommands = 4;
        JobRun run(options, 0.01);
        std::string plan;
        for (int k = 0; k < 9; ++k) {
            const Fault fault = kinds[random() % std::size(kinds)];
            const int after = static_cast<int>(random() % (n + 1));
            const FaultOn on = random() % 6 == 0 ? FaultOn::Poll : FaultOn::Data;
            const int count = 1 + static_cast<int>(random() % 2);
            // The machine answers polls with its status only: power and the
            // device are lost on data frames.
            if (on == FaultOn::Poll && (fault == Fault::PowerLoss || fault == Fault::Vanish)) continue;
            run.sim().inject(fault, count, after, on);
            plan += std::to_string(static_cast<int>(fault)) + "x" + std::to_string(count) + "@" +
                    std::to_string(after) + (on == FaultOn::Poll ? "p " : " ");
        }
        const auto job = makeJob(n);
        run.start(job);
        ASSERT_TRUE(run.waitEnd(60s)) << plan;
        EXPECT_TRUE(run.sim().jobEnded()) << plan;
        EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job)) << plan;
        EXPECT_EQ(run.window().lastProgress(), n) << plan;
        EXPECT_FALSE(fileExists(run.restartPath())) << plan;
    }
}

}  // namespace
}  // namespace melotir::test
