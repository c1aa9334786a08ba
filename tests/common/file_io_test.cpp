// Whole-file reads meet whatever stands at the path: a FIFO with no writer, a
// link to an endless device, a folder, a file larger than its format allows.
// None of them is read from, none blocks, none fills the memory.

#include "common/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/odd_files.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// Runs the read under finishesPromptly, so a read that hangs is reported against its path. The
// lambda fills result and content by reference; result starts as Failed, which no row of the table
// below expects.
FileRead readWithin(const std::string& path, std::size_t limit, std::string& content) {
    FileRead result = FileRead::Failed;
    EXPECT_TRUE(test::finishesPromptly([&] { result = readRegularFile(path, limit, content); }, path))
        << path << ": the read blocked";
    return result;
}

TEST(ReadRegularFile, ReadsOnlyRegularFilesWithinTheirBound) {
    test::TempDir dir;
    const std::string fifo = dir.file("fifo");
    // Set-up steps use ASSERT: without the FIFO its rows would meet a missing path and fail for
    // the wrong reason.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(fifo.c_str(), dir.file("link-to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    dir.write("ten", "0123456789");
    ASSERT_EQ(::symlink(dir.file("ten").c_str(), dir.file("link-to-ten").c_str()), 0);
    dir.write("empty", "");
    // A sparse file far larger than its bound: never read into memory.
    const std::string huge = dir.write("huge", "");
    // Growing a file with truncate writes no data, so 2^40 bytes cost almost no disk space where
    // sparse files are supported.
    ASSERT_EQ(::truncate(huge.c_str(), off_t{1} << 40), 0);

    // The bound is inclusive: ten bytes pass with a limit of 10 and are TooLarge with 9. Links are
    // judged by what they lead to, and a path that runs through a regular file, as ten/inside
    // does, counts as Missing.
    struct Case {
        const char* what;
        std::string path;
        std::size_t limit;
        FileRead expected;
        std::string content;
    } cases[] = {
        {"a file within its bound", dir.file("ten"), 10, FileRead::Done, "0123456789"},
        {"a link to a file", dir.file("link-to-ten"), 10, FileRead::Done, "0123456789"},
        {"an empty file", dir.file("empty"), 10, FileRead::Done, ""},
        {"one byte past the bound", dir.file("ten"), 9, FileRead::TooLarge, ""},
        {"a terabyte", huge, std::size_t{1} << 20, FileRead::TooLarge, ""},
        {"a FIFO with no writer", fifo, 10, FileRead::NotRegular, ""},
        {"a link to a FIFO", dir.file("link-to-fifo"), 10, FileRead::NotRegular, ""},
        {"a link to /dev/zero", dir.file("zero"), kAnyFileLimit, FileRead::NotRegular, ""},
        {"a folder", dir.file("folder"), 10, FileRead::NotRegular, ""},
        {"nothing there", dir.file("absent"), 10, FileRead::Missing, ""},
        {"a dangling link", dir.file("dangling"), 10, FileRead::Missing, ""},
        {"a file in place of a folder", dir.file("ten/inside"), 10, FileRead::Missing, ""},
    };
    for (const auto& c : cases) {
        // Only a Done read may change the caller's string. A refused read must leave this marker,
        // and reading the empty file must replace it with an empty string.
        std::string content = "untouched";
        EXPECT_EQ(readWithin(c.path, c.limit, content), c.expected) << c.what;
        EXPECT_EQ(content, c.expected == FileRead::Done ? c.content : "untouched") << c.what;
    }
    EXPECT_EQ(readWholeFile(dir.file("zero")), std::nullopt);
    EXPECT_EQ(readWholeFile(dir.file("ten"), 10), std::optional<std::string>("0123456789"));
}

TEST(ReadRegularFile, TheStartOfAFileIsCutAtTheCount) {
    test::TempDir dir;
    // Unlike a limit, the count does not refuse a longer file: 4 of the ten bytes are returned as
    // Done, and a count of 40 gives all ten. The second read replaces the earlier "0123" rather
    // than adding to it.
    std::string content;
    EXPECT_EQ(readFileStart(dir.write("ten", "0123456789"), 4, content), FileRead::Done);
    EXPECT_EQ(content, "0123");
    EXPECT_EQ(readFileStart(dir.file("ten"), 40, content), FileRead::Done);
    EXPECT_EQ(content, "0123456789");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readFileStart(fifo, 4, content), FileRead::NotRegular);
}

TEST(ReadRegularFile, AFileWithoutReadPermissionFails) {
    // The superuser passes permission checks, so mode 0 would not stop the read.
    if (::geteuid() == 0) GTEST_SKIP() << "running with rights that read any file";
    test::TempDir dir;
    const std::string path = dir.write("secret", "x");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    std::string content;
    EXPECT_EQ(readRegularFile(path, 10, content), FileRead::Failed);
}

TEST(WriteFileAtomically, PartsMakeOneFileAndAProducerThatGivesUpLeavesTheOldOne) {
    test::TempDir dir;
    const std::string path = dir.write("picture.bmp", "old");
    // Parts of every size, an empty one among them, in order.
    EXPECT_TRUE(writeFileAtomicallyInParts(path, [](const FilePartSink& put) {
        // The chain stops at the first put that returns false, so an empty part has to count as
        // success.
        return put("BM") && put("") && put(std::string(70000, 'x')) && put("end");
    }));
    EXPECT_EQ(dir.read("picture.bmp"), "BM" + std::string(70000, 'x') + "end");
    // Giving up halfway: the file stays as it was, and nothing is left beside it.
    EXPECT_FALSE(writeFileAtomicallyInParts(path, [](const FilePartSink& put) { return put("half") && false; }));
    EXPECT_EQ(dir.read("picture.bmp"), "BM" + std::string(70000, 'x') + "end");
    // Only picture.bmp may be in the folder; a temporary file left by either write would raise the
    // count.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace melotir
