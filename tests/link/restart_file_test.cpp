// The restart file: its layout, the validity rule, and loading that never
// yields half a file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/file_io.h"
#include "link/restart_file.h"
#include "link_test_support.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

std::string fileOfSize(std::size_t size, std::string header = std::string(kRestartHeader)) {
    std::string bytes = header;
    bytes.resize(size, '\x07');
    return bytes;
}

TEST(RestartLayout, HeaderTonesShiftThenTheRemainingCommands) {
    const auto tones = test::makeToneTable();
    const auto job = test::makeJob(3);
    const std::string bytes = buildRestartFile(tones.data(), 0x42, job.data() + 5, 10);
    ASSERT_EQ(bytes.size(), 115u);
    EXPECT_EQ(bytes.substr(0, 24), "Restart file for ZERAZ:\n");
    EXPECT_EQ(bytes.substr(24, 80), std::string(tones.begin(), tones.end()));
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[104]), 0x42);
    EXPECT_EQ(bytes.substr(105), std::string(job.begin() + 5, job.end()));
    EXPECT_EQ(buildRestartFile(tones.data(), 0, nullptr, 0).size(), 105u);
}

TEST(RestartLayout, ValidityBySizeAndHeader) {
    struct Row {
        const char* description;
        std::string bytes;
        bool valid;
    } rows[] = {
        {"every command had been executed (105 bytes)", fileOfSize(105), false},
        {"one command left (110 bytes)", fileOfSize(110), true},
        {"107 bytes: not whole commands", fileOfSize(107), false},
        {"109 bytes", fileOfSize(109), false},
        {"many commands", fileOfSize(105 + 5 * 4000), true},
        {"cut inside the header", fileOfSize(20), false},
        {"empty", "", false},
        {"wrong header", fileOfSize(110, "Restart file for ZERAZ:\r"), false},
        {"header in other case", fileOfSize(110, "restart file for zeraz:\n"), false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(restartFileValid(row.bytes), row.valid) << row.description;
        EXPECT_EQ(parseRestartFile(row.bytes).has_value(), row.valid) << row.description;
    }
}

TEST(RestartFiles, CheckDeletesAnInvalidFileAndKeepsAValidOne) {
    struct Row {
        const char* description;
        std::string bytes;
        bool announced;
    } rows[] = {
        {"105 bytes", fileOfSize(105), false},
        {"107 bytes", fileOfSize(107), false},
        {"wrong header", fileOfSize(110, "Restart file for ZERAX:\n"), false},
        {"one command", fileOfSize(110), true},
    };
    for (const auto& row : rows) {
        test::TempDir folder;
        folder.write("restart", row.bytes);
        EXPECT_EQ(checkRestartFile(folder.path()), row.announced) << row.description;
        EXPECT_EQ(fileExists(folder.file("restart")), row.announced) << row.description;
    }
    test::TempDir empty;
    EXPECT_FALSE(checkRestartFile(empty.path()));
}

TEST(RestartFiles, LoadingBacksUpReadsAndDeletes) {
    test::TempDir folder;
    const auto tones = test::makeToneTable();
    const auto job = test::makeJob(4);
    ASSERT_TRUE(writeRestartFile(folder.path(), tones.data(), 0x17, job.data(), job.size()));
    folder.write("restart.bak", "an older backup");
    const auto original = folder.read("restart");

    const auto loaded = loadRestartFile(folder.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->deviceTones, tones);
    EXPECT_EQ(loaded->xyShift, 0x17);
    EXPECT_EQ(loaded->commands, job);
    EXPECT_FALSE(fileExists(folder.file("restart")));
    EXPECT_EQ(folder.read("restart.bak"), original);
}

TEST(RestartFiles, ResumeChecksThenLoads) {
    test::TempDir folder;
    const auto tones = test::makeToneTable();
    const auto job = test::makeJob(1);
    ASSERT_TRUE(writeRestartFile(folder.path(), tones.data(), 9, job.data(), job.size()));
    SendSession session(test::silentSessionSettings(folder.path()));
    const SendJob& loaded = session.job();
    EXPECT_TRUE(session.restartFilePending());
    EXPECT_TRUE(loaded.commands.empty()) << "a check loads nothing";
    EXPECT_EQ(folder.read("restart").size(), 110u);
    EXPECT_EQ(session.resume(test::resumeOn("silent")), ResumeResult::Started);
    EXPECT_EQ(loaded.commands, job);
    EXPECT_EQ(loaded.xyShift, 9);
    session.stop();
    EXPECT_EQ(session.resume(test::resumeOn("silent")), ResumeResult::NothingToResume) << "nothing left to resume";
    EXPECT_FALSE(session.restartFilePending());
}

TEST(RestartFiles, AnInvalidFileIsDeletedAndNeverLoadedHalf) {
    test::TempDir folder;
    const auto tones = test::makeToneTable();
    const auto job = test::makeJob(4);
    std::string truncated = buildRestartFile(tones.data(), 1, job.data(), job.size());
    truncated.resize(truncated.size() - 3);
    folder.write("restart", truncated);
    EXPECT_FALSE(loadRestartFile(folder.path()).has_value());
    EXPECT_FALSE(fileExists(folder.file("restart")));
    EXPECT_FALSE(fileExists(folder.file("restart.bak")));
}

TEST(RestartFiles, AFileThatCannotBeOpenedIsLeftAlone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    test::TempDir folder;
    folder.write("restart", fileOfSize(110));
    ::chmod(folder.file("restart").c_str(), 0);
    EXPECT_FALSE(loadRestartFile(folder.path()).has_value());
    EXPECT_TRUE(fileExists(folder.file("restart")));
}

TEST(RestartFiles, WritingIntoAMissingFolderFails) {
    const auto tones = test::makeToneTable();
    EXPECT_FALSE(writeRestartFile("/nonexistent-folder-for-melotir/", tones.data(), 0, nullptr, 0));
}

}  // namespace
}  // namespace melotir
