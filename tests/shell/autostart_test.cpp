/*
 * Exercises autostart through the desktop entry on disk: registering writes it, the query compares
 * it with a program path, and unregistering deletes it. Cases also read or obstruct that file
 * directly, so the calls are checked against the disk and not only against each other.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/file_io.h"
#include "shell/autostart.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

class Autostart : public ::testing::Test {
protected:
    test::ScopedHome home;
    // The folder is joined without a separator, so home.path() has to end in a slash.
    std::string entry() { return home.path() + ".config/autostart/Pelmiro.desktop"; }
};

TEST_F(Autostart, EntryLivesInTheConfigFolderOfTheUser) {
    EXPECT_EQ(AutostartEntryPath(), entry());
}

TEST_F(Autostart, RegisterWritesAnEntryThatStartsThisProgram) {
    const std::string program = "/opt/melotir/Bin/melotir";
    EXPECT_FALSE(IsAutostartRegistered(program));
    ASSERT_TRUE(RegisterAutostart(program));
    const auto text = readWholeFile(entry());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text->find("Type=Application\n"), std::string::npos);
    EXPECT_NE(text->find("Exec=\"/opt/melotir/Bin/melotir\"\n"), std::string::npos);
    EXPECT_TRUE(IsAutostartRegistered(program));
    // An entry that starts another path does not count as registration of this one.
    EXPECT_FALSE(IsAutostartRegistered("/elsewhere/melotir"));

    ASSERT_TRUE(UnregisterAutostart());
    EXPECT_FALSE(std::filesystem::exists(entry()));
    EXPECT_FALSE(IsAutostartRegistered(program));
    // Removing an entry that is not there is no failure.
    EXPECT_TRUE(UnregisterAutostart());
}

TEST_F(Autostart, PathsWithSpecialCharactersAreQuoted) {
    struct Case {
        const char* path;
        const char* exec;
    };
    // Two layers of escaping add up: quoting puts a backslash before a dollar sign, backquote,
    // double quote or backslash, then the desktop file's string rule doubles each backslash. One
    // backslash in a path thus becomes four. A percent sign is doubled because a single one starts
    // a field code.
    const Case cases[] = {
        {"/home/op/Мой гравёр/melotir", "\"/home/op/Мой гравёр/melotir\""},
        {"/a/$HOME/m", "\"/a/\\\\$HOME/m\""},
        {"/a/100%/m", "\"/a/100%%/m\""},
        {"/a/\"q\"/m", "\"/a/\\\\\"q\\\\\"/m\""},
        {"/a/back\\slash/m", "\"/a/back\\\\\\\\slash/m\""},
        {"/a/`cmd`/m", "\"/a/\\\\`cmd\\\\`/m\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopExecValue(c.path), c.exec) << c.path;
        // Each round replaces the previous entry, and the query must match the plain path against
        // its escaped form.
        ASSERT_TRUE(RegisterAutostart(c.path));
        EXPECT_TRUE(IsAutostartRegistered(c.path)) << c.path;
    }
}

TEST_F(Autostart, APathWithALineBreakIsRefused) {
    // Written unchanged, the break would end the Exec line and start a second one.
    EXPECT_FALSE(RegisterAutostart("/a/b\nExec=/bin/sh"));
    EXPECT_FALSE(std::filesystem::exists(entry()));
}

TEST_F(Autostart, AnUnwritableConfigFolderFails) {
    // A file where the autostart folder belongs: no entry can be made there.
    std::filesystem::create_directories(home.path() + ".config");
    test::TempDir scratch;
    std::filesystem::copy_file(scratch.write("x", "not a folder"),
                               home.path() + ".config/autostart");
    EXPECT_FALSE(RegisterAutostart("/opt/melotir/Bin/melotir"));
    EXPECT_FALSE(IsAutostartRegistered("/opt/melotir/Bin/melotir"));
}

TEST_F(Autostart, AnEntryThatCannotBeRemovedFails) {
    // A non-empty folder in the entry's place cannot be removed as a file.
    std::filesystem::create_directories(entry() + "/inside");
    EXPECT_FALSE(UnregisterAutostart());
}

}  // namespace
}  // namespace melotir
