// The restart file: its layout, the validity rule, and loading that never
// yields half a file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "common/file_io.h"
#include "link/restart_file.h"
#include "link_test_support.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// Pads the header with bytes of 7 or cuts it when the size is smaller: 20 leaves only a part of
// the 24-byte header. The padding gives the right size but no usable commands, so such a file
// passes the layout rule and not the check of the commands.
std::string fileOfSize(std::size_t size, std::string header = std::string(kRestartHeader)) {
    std::string bytes = header;
    bytes.resize(size, '\x07');
    return bytes;
}

TEST(RestartLayout, HeaderTonesShiftThenTheRemainingCommands) {
    const auto tones = test::makeToneTable();
    const auto job = test::makeJob(3);
    // The job has three commands of five bytes; leaving out the first gives 10 bytes. With 24 of
    // header, 80 of tones and one of shift the file has 115.
    const std::string bytes = buildRestartFile(tones.data(), 0x42, job.data() + 5, 10);
    ASSERT_EQ(bytes.size(), 115u);
    EXPECT_EQ(bytes.substr(0, 24), "Restart file for ZERAZ:\n");
    EXPECT_EQ(bytes.substr(24, 80), std::string(tones.begin(), tones.end()));
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[104]), 0x42);
    EXPECT_EQ(bytes.substr(105), std::string(job.begin() + 5, job.end()));
    // With no commands left the pointer may be null, and the file ends right after the shift byte.
    EXPECT_EQ(buildRestartFile(tones.data(), 0, nullptr, 0).size(), 105u);
}

// A valid file has the exact header and 105 + 5n bytes with n at least 1. So 110 is valid, 107
// leaves two stray bytes, and 105 is well formed but has nothing to resume.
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
        // Parsing must refuse exactly what the validity rule refuses, so a caller may rely on
        // either.
        EXPECT_EQ(parseRestartFile(row.bytes).has_value(), row.valid) << row.description;
    }
}

// One Y step as the conversion writes it, and as the transport leaves it
// once sent (its sequence byte in front).
const std::string kStep("\xFF\x00\x01\x01\x00", 5);
// Differs from the step above only in its first byte. The length is given because the zero bytes
// inside would otherwise end the text.
const std::string kSentStep("\xA3\x00\x01\x01\x00", 5);

// Sorts what it finds into a job to resume, a finished one, and files that are damaged or hold bad
// commands. Only the first kind stays in place; the finished file is deleted and the bad ones are
// renamed, so their contents can still be examined.
TEST(RestartFiles, CheckKeepsAJobToResumeAndPutsEverythingElseAway) {
    // A complete file without commands; rows that append to it differ only in their commands,
    // which are numbered from 1 in the messages. A good step followed by one with 0x10 in its
    // second byte is therefore reported as command 2, tone 16.
    const std::string head = fileOfSize(105);
    struct Row {
        const char* description;
        std::string bytes;
        RestartFileState::Kind kind;
        bool aside;  // renamed after its date instead of deleted
        const char* problem;
    } rows[] = {
        {"one command", head + kStep, RestartFileState::Kind::Resumable, false, ""},
        {"sent, not executed", head + kSentStep + kStep, RestartFileState::Kind::Resumable, false, ""},
        {"105 bytes: every command executed", head, RestartFileState::Kind::Finished, false, ""},
        {"107 bytes", fileOfSize(107), RestartFileState::Kind::Damaged, true, "размер 107 байт"},
        {"one byte bent in the header", fileOfSize(110, "Restart file for ZERAX:\n"),
         RestartFileState::Kind::Damaged, true, "заголовок"},
        {"cut inside the header", fileOfSize(20), RestartFileState::Kind::Damaged, true, "заголовок"},
        {"empty", "", RestartFileState::Kind::Damaged, true, "заголовок"},
        {"a tone above 15", head + kStep + std::string("\xFF\x10\x44\x05\x00", 5),
         RestartFileState::Kind::BadCommands, true, "команда 2: тон 16"},
        {"a code the stream never uses", head + std::string("\xFF\x00\x05\x01\x00", 5),
         RestartFileState::Kind::BadCommands, true, "команда 1: код 5"},
        {"a Y step of two rows", head + std::string("\xFF\x00\x03\x02\x00", 5),
         RestartFileState::Kind::BadCommands, true, "команда 1: шаг по Y"},
        {"byte 0 neither FF nor a sequence byte", head + std::string("\x07\x00\x01\x01\x00", 5),
         RestartFileState::Kind::BadCommands, true, "команда 1: первый байт 7"},
        {"a travel with a tone", head + std::string("\xFF\x03\x04\x09\x00", 5),
         RestartFileState::Kind::BadCommands, true, "команда 1: тон у перемещения"},
    };
    for (const auto& row : rows) {
        test::TempDir folder;
        folder.write("restart", row.bytes);
        const RestartFileState found = checkRestartFile(folder.path());
        EXPECT_EQ(found.kind, row.kind) << row.description;
        // An empty expected text is found in any message, so for the good rows this check says
        // nothing.
        EXPECT_NE(found.problem.find(row.problem), std::string::npos) << row.description << ": " << found.problem;
        EXPECT_EQ(fileExists(folder.file("restart")), row.kind == RestartFileState::Kind::Resumable)
            << row.description;
        EXPECT_EQ(!found.asideName.empty(), row.aside) << row.description;
        if (row.aside) {
            // rfind from position 0 is a test for the beginning of the name.
            EXPECT_EQ(found.asideName.rfind("restart-", 0), 0u) << row.description;
            EXPECT_EQ(folder.read(found.asideName), row.bytes) << row.description << ": kept as it was";
        }
    }
    test::TempDir empty;
    EXPECT_EQ(checkRestartFile(empty.path()).kind, RestartFileState::Kind::None);
}

TEST(RestartFiles, SetAsideByItsDateNeverOverAnotherFile) {
    test::TempDir folder;
    for (int i = 0; i < 3; ++i) {
        folder.write("restart", "job " + std::to_string(i));
        struct utimbuf when {};
        // The name is made from the file's modification time, so equal times make the three names
        // collide unless the second and third are altered.
        when.modtime = 1741788301;  // 12 March 2025, the same second for all three
        when.actime = when.modtime;
        ::utime(folder.file("restart").c_str(), &when);
        const std::string name = setRestartFileAside(folder.path());
        ASSERT_FALSE(name.empty());
        // The 15 characters stop before the last digit of the day, so the check holds in whatever
        // time zone the test runs.
        EXPECT_EQ(name.substr(0, 15), "restart-2025031") << name;
        EXPECT_EQ(folder.read(name), "job " + std::to_string(i));
        EXPECT_FALSE(fileExists(folder.file("restart")));
    }
}

TEST(RestartFiles, OnlyTheLastJobsFileIsItsOwn) {
    const auto tones = test::makeToneTable();
    const auto job = test::makeJob(6);
    test::TempDir folder;
    // Six commands without the first leave 25 bytes, which is the five commands expected below.
    ASSERT_TRUE(writeRestartFile(folder.path(), tones.data(), 1, job.data() + 5, job.size() - 5));
    EXPECT_TRUE(inspectRestartFile(folder.path()).lastJobs) << "written by the last job";
    EXPECT_EQ(inspectRestartFile(folder.path()).commandsLeft, 5);

    // A file changed since, or one whose note is gone, is no longer known.
    const std::string written = folder.read("restart");
    // Taking off one whole command leaves a file that is still valid, so only the comparison with
    // the note can tell that it is no longer the one the job wrote.
    folder.write("restart", written.substr(0, written.size() - 5));
    EXPECT_FALSE(inspectRestartFile(folder.path()).lastJobs);
    folder.write("restart", written);
    // Putting the same bytes back restores the ownership, so the file's date plays no part in it.
    EXPECT_TRUE(inspectRestartFile(folder.path()).lastJobs);
    // Drops only the note. The file itself stays, and the next write has to move it aside before
    // taking its name.
    forgetRestartOwner(folder.path());  // another job started
    EXPECT_FALSE(inspectRestartFile(folder.path()).lastJobs);

    // That job's own power loss does not write over the first job's rest.
    ASSERT_TRUE(writeRestartFile(folder.path(), tones.data(), 2, job.data(), 10));
    EXPECT_TRUE(inspectRestartFile(folder.path()).lastJobs);
    // Ten bytes are two commands, so this is the second job's file and not the five commands of
    // the first.
    EXPECT_EQ(inspectRestartFile(folder.path()).commandsLeft, 2);
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        // The hyphen keeps the current file and the .bak copy out of the count.
        if (name.rfind("restart-", 0) == 0) {
            ++aside;
            EXPECT_EQ(folder.read(name), written);
        }
    }
    EXPECT_EQ(aside, 1);
}

TEST(RestartFiles, LoadingBacksUpReadsAndDeletes) {
    test::TempDir folder;
    const auto tones = test::makeToneTable();
    const auto job = test::makeJob(4);
    ASSERT_TRUE(writeRestartFile(folder.path(), tones.data(), 0x17, job.data(), job.size()));
    // An old backup is there beforehand, to show that loading replaces it and does not fail on it.
    folder.write("restart.bak", "an older backup");
    const auto original = folder.read("restart");

    const auto loaded = loadRestartFile(folder.path());
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->deviceTones, tones);
    EXPECT_EQ(loaded->xyShift, 0x17);
    EXPECT_EQ(loaded->commands, job);
    // Once loaded the file is gone, so the same rest cannot be engraved twice; the backup is the
    // copy that remains.
    EXPECT_FALSE(fileExists(folder.file("restart")));
    EXPECT_EQ(folder.read("restart.bak"), original);
}

TEST(RestartFiles, ResumeChecksThenLoads) {
    test::TempDir folder;
    const auto tones = test::makeToneTable();
    const auto job = test::makeJob(1);
    ASSERT_TRUE(writeRestartFile(folder.path(), tones.data(), 9, job.data(), job.size()));
    SendSession session(test::silentSessionSettings(folder.path()));
    // Asking whether a file is pending must be free of side effects: the job stays empty and the
    // file keeps its 110 bytes, 105 and one command.
    EXPECT_TRUE(session.restartFilePending());
    EXPECT_FALSE(session.job()) << "a check loads nothing";
    EXPECT_EQ(folder.read("restart").size(), 110u);
    EXPECT_EQ(session.resume(test::resumeOn("silent")), ResumeResult::Started);
    ASSERT_TRUE(session.job());
    EXPECT_EQ(session.job()->commands, job);
    EXPECT_EQ(session.job()->startXYShift, 9);
    session.stop();
    // The first resume used the file up and stopping the session left no new one, so there is
    // nothing to start from.
    EXPECT_EQ(session.resume(test::resumeOn("silent")), ResumeResult::NothingToResume) << "nothing left to resume";
    EXPECT_FALSE(session.restartFilePending());
}

TEST(RestartFiles, AnInvalidFileIsSetAsideAndNeverLoadedHalf) {
    test::TempDir folder;
    const auto tones = test::makeToneTable();
    const auto job = test::makeJob(4);
    std::string truncated = buildRestartFile(tones.data(), 1, job.data(), job.size());
    // Four commands make 125 bytes. Without the last three, 17 bytes follow the first 105, which
    // is three commands and a torn one. Not even the three whole ones may be loaded.
    truncated.resize(truncated.size() - 3);
    folder.write("restart", truncated);
    EXPECT_FALSE(loadRestartFile(folder.path()).has_value());
    EXPECT_FALSE(fileExists(folder.file("restart")));
    // No backup is made of a bad file; the renamed original is the only copy.
    EXPECT_FALSE(fileExists(folder.file("restart.bak")));
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        aside += entry.path().filename().string().rfind("restart-", 0) == 0;
    EXPECT_EQ(aside, 1);
}

TEST(RestartFiles, AFileThatCannotBeOpenedIsLeftAlone) {
    // Permission bits do not hold root back, so the file would be read and the test would fail for
    // the wrong reason.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    test::TempDir folder;
    folder.write("restart", fileOfSize(110));
    ::chmod(folder.file("restart").c_str(), 0);
    // Loading fails as it does for a bad file, but here the contents are unknown, so the file must
    // be neither renamed nor deleted. It may hold a good job that can be read once the permissions
    // are right.
    EXPECT_FALSE(loadRestartFile(folder.path()).has_value());
    EXPECT_TRUE(fileExists(folder.file("restart")));
}

TEST(RestartFiles, WritingIntoAMissingFolderFails) {
    const auto tones = test::makeToneTable();
    // The failure comes back as false, and the caller must look at it, because the rest of the job
    // would otherwise be lost unnoticed.
    EXPECT_FALSE(writeRestartFile("/nonexistent-folder-for-melotir/", tones.data(), 0, nullptr, 0));
}

}  // namespace
}  // namespace melotir
