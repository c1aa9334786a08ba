// What differs between Linux and Windows, checked the same way on both (the
// Windows build runs these under wine): files replaced in place, folders
// named in Cyrillic, the user's configuration folder, the local time.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "common/file_io.h"
#include "common/platform_files.h"
#include "common/platform_system.h"
#include "common/program_folder.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

struct ReplaceRow {
    const char* description;
    const char* before;  // nullptr: no file there yet
    const char* after;
};

class AtomicWrite : public ::testing::TestWithParam<ReplaceRow> {};

// Every save of a settings file, the restart file or the password goes this
// way: the file there must be replaced, not kept.
TEST_P(AtomicWrite, LeavesTheNewBytesAndNoTemporaryFile) {
    const ReplaceRow& row = GetParam();
    TempDir dir;
    const std::string path = dir.file("History.ini");
    if (row.before) dir.write("History.ini", row.before);
    ASSERT_TRUE(writeFileAtomically(path, row.after)) << row.description;
    EXPECT_EQ(readWholeFile(path), std::optional<std::string>(row.after)) << row.description;
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(pathFromUtf8(dir.path()))) ++entries;
    EXPECT_EQ(entries, 1) << row.description << ": a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Files, AtomicWrite,
    ::testing::Values(ReplaceRow{"a new file", nullptr, "[1]\r\nA=1\r\n"},
                      ReplaceRow{"a longer file replaced", "[1]\r\nA=1\r\nB=2\r\n", "[1]\r\n"},
                      ReplaceRow{"an empty file replaced", "", "x"},
                      ReplaceRow{"a file replaced by an empty one", "old", ""}),
    [](const ::testing::TestParamInfo<ReplaceRow>& info) { return "row" + std::to_string(info.index); });

// Operators name their folders in their own language; a path built from the
// program's UTF-8 strings must reach the same file on both systems.
TEST(CyrillicPaths, FilesInAFolderNamedInCyrillicAreWrittenReadAndListed) {
    TempDir dir;
    const std::string folder = dir.path() + "Гравировка камня/";
    std::filesystem::create_directories(pathFromUtf8(folder));
    const std::string path = folder + "Плита №1.ini";
    ASSERT_TRUE(writeFileAtomically(path, "данные"));
    EXPECT_TRUE(fileExists(path));
    EXPECT_EQ(readWholeFile(path), std::optional<std::string>("данные"));
    ASSERT_TRUE(writeFileAtomically(path, "другие"));
    EXPECT_EQ(readWholeFile(path), std::optional<std::string>("другие"));
    EXPECT_EQ(statusOfPath(path).size, std::string("другие").size());

    // The names come back from the system as they went in.
    std::string listed;
    for (const auto& entry : std::filesystem::directory_iterator(pathFromUtf8(folder))) {
        listed = utf8FromPath(entry.path().filename());
    }
    EXPECT_EQ(listed, "Плита №1.ini");
    EXPECT_EQ(utf8FromPath(pathFromUtf8(path)), path);
    EXPECT_TRUE(removeFile(path));
    EXPECT_FALSE(fileExists(path));
}

TEST(CyrillicPaths, AMoveNeverReplacesAFileThatIsThere) {
    TempDir dir;
    const std::string from = dir.write("задание", "новое");
    const std::string taken = dir.write("задание-1", "старое");
    EXPECT_EQ(moveFileUnlessTaken(from, taken), MoveResult::Taken);
    EXPECT_EQ(dir.read("задание-1"), "старое");
    EXPECT_EQ(moveFileUnlessTaken(from, dir.file("задание-2")), MoveResult::Moved);
    EXPECT_EQ(dir.read("задание-2"), "новое");
    EXPECT_FALSE(fileExists(from));
    EXPECT_EQ(moveFileUnlessTaken(dir.file("нет такого"), dir.file("задание-3")), MoveResult::Failed);
}

// The port choice and the autostart entry live in the user's configuration
// folder: never a shared folder, never the program's own.
TEST(UserFolders, ConfigurationFolderIsTheUsersOwn) {
    ScopedHome home;
#ifdef _WIN32
    EXPECT_EQ(userConfigFolder(), home.path() + "AppData/Roaming/");
    EXPECT_EQ(userDataFolder(), home.path() + "AppData/Local/");
#else
    EXPECT_EQ(userConfigFolder(), home.path() + ".config/");
#endif
}

TEST(UserFolders, TheProgramFileIsFoundWithItsFolder) {
    const std::string path = executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(statusOfPath(path).regular) << path;
    EXPECT_EQ(executableFolder(), path.substr(0, path.rfind('/') + 1));
    EXPECT_EQ(applicationTitle(), "common_tests");
}

TEST(LocalTime, AgreesWithTheCRuntime) {
    const std::time_t moments[] = {86400 * 365, 1700000000, 2000000000};
    for (const std::time_t moment : moments) {
        const std::tm local = localTime(moment);
        std::tm copy = local;
        EXPECT_EQ(std::mktime(&copy), moment) << moment;
        EXPECT_GE(local.tm_year, 69);
    }
}

}  // namespace
}  // namespace melotir::test
