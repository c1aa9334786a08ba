/*
 * Checks how the program decides which folder its files live in, and the file reading and writing
 * it rests on. The plain tests ask for the running program's folder, for joined paths and for the
 * folders named by the XDG variables or the home. The InstalledCopy tests lay out a small
 * installed tree in a temporary folder, point XDG_DATA_HOME into it and call programFolderFor,
 * which seeds a user's tree when the mark file is present. treeContents turns either tree into a
 * map that can be compared whole.
 */
#include "common/program_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "common/file_io.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, IsTheFolderOfTheRunningProgramWithATrailingSeparator) {
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fileExists(folder + "common_tests"));
    EXPECT_EQ(applicationTitle(), "common_tests");
}

// Each backslash becomes a slash and the name is appended as it is: "..\Pictures" after
// "/opt/m/Bin/" keeps its ".." instead of shortening to "/opt/m/Pictures".
TEST(ProgramFolder, WindowsStyleRelativePathsAreJoinedWithoutNormalising) {
    EXPECT_EQ(programPath("/opt/m/Bin/", "..\\Pictures"), "/opt/m/Bin/../Pictures");
    EXPECT_EQ(programPath("/opt/m/Bin/", "..\\Parameters\\Портрет1.tn"),
              "/opt/m/Bin/../Parameters/Портрет1.tn");
    EXPECT_EQ(programPath("/opt/m/Bin/", "cor.cor"), "/opt/m/Bin/cor.cor");
}

TEST(ProgramFolder, UserConfigurationFollowsXdgThenHome) {
    test::ScopedHome home;
    EXPECT_EQ(userConfigFolder(), home.path() + ".config/");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userConfigFolder(), home.path() + ".config/");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // A relative value counts as unset, so the folder falls back to the one under the home.
    EXPECT_EQ(userConfigFolder(), home.path() + ".config/");
}

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        // The old value is copied, since setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        // Without a value in old_ the variable did not exist before, so it is removed again and
        // not left as an empty string.
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Every file under `root` with its bytes, by relative name; folders end in '/'.
std::map<std::string, std::string> treeContents(const std::string& root) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        // A folder gets an entry of its own, so an empty one still shows in a comparison; an
        // unreadable file gets a marker, so it differs from an empty file.
        if (entry.is_directory()) contents[name + "/"] = "";
        else contents[name] = readWholeFile(entry.path().string()).value_or("<unreadable>");
    }
    return contents;
}

// An installed copy as the install rules lay it out, a home and a data folder,
// all in one temporary folder.
struct InstalledCopy : ::testing::Test {
    test::ScopedHome home;
    test::TempDir root;
    std::string tree = root.path() + "usr/lib/melotir/";
    std::string bin = tree + "Bin/";
    std::string data = root.path() + "data/";
    std::string userTree = data + "melotir/";
    // Declared last because it takes data, which is built from root; being destroyed first, it
    // restores the variable before home is undone.
    ScopedVariable dataHome{"XDG_DATA_HOME", data};

    void SetUp() override {
        root.write("usr/lib/melotir/Bin/melotir", "program");
        root.write("usr/lib/melotir/Bin/" + std::string(kInstalledMarkName), "installed\n");
        root.write("usr/lib/melotir/Bin/Gray16.bmp", "grays");
        root.write("usr/lib/melotir/Parameters/Портрет1.tn", "sixteen tones");
        root.write("usr/lib/melotir/Parameters/Текст.tnt", "two tones");
        root.write("usr/lib/melotir/Pictures/Портрет.bmp", "portrait");
        root.write("usr/lib/melotir/Pictures/more/Надпись.bmp", "inscription");
        // No file goes in here, so the folder is made by itself; the seeded tree is expected to
        // have it too.
        fs::create_directories(tree + "DataFiles");
    }
};

TEST_F(InstalledCopy, KeepsTheUsersFilesInTheUsersDataFolderSeededFromTheInstalledTree) {
    // The installed folder here is writable, as root's would be: the mark
    // decides, not the permission.
    const auto installedBefore = treeContents(tree);
    EXPECT_EQ(programFolderFor(bin), userTree + "Bin/");

    EXPECT_EQ(installedBefore, treeContents(tree));
    const auto seeded = treeContents(userTree);
    const std::map<std::string, std::string> expected{
        {"Bin/", ""},
        {"Bin/Gray16.bmp", "grays"},
        {"Parameters/", ""},
        {"Parameters/Портрет1.tn", "sixteen tones"},
        {"Parameters/Текст.tnt", "two tones"},
        {"Pictures/", ""},
        {"Pictures/more/", ""},
        {"Pictures/more/Надпись.bmp", "inscription"},
        {"Pictures/Портрет.bmp", "portrait"},
        {"DataFiles/", ""},
    };
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(seeded.count(name)) << name;
        EXPECT_EQ(seeded.at(name), bytes) << name;
    }
    // Only the seed and its list: no program, no mark.
    EXPECT_EQ(seeded.size(), expected.size() + 1);
    EXPECT_TRUE(seeded.count(".seeded"));
}

TEST_F(InstalledCopy, NeverOverwritesNorBringsBackWhatTheUserChangedButAddsNewInstalledFiles) {
    ASSERT_EQ(programFolderFor(bin), userTree + "Bin/");
    // data/melotir under root is the user's tree, so this edits the seeded copy. The installed
    // file of the same name gets new bytes below, and the user's must win.
    root.write("data/melotir/Parameters/Портрет1.tn", "the operator's own tones");
    fs::remove(userTree + "Pictures/Портрет.bmp");
    fs::remove(userTree + "Bin/Gray16.bmp");  // the program cannot start without it
    root.write("data/melotir/Bin/History.ini", "settings");
    root.write("usr/lib/melotir/Pictures/Новая.bmp", "new in an update");
    root.write("usr/lib/melotir/Parameters/Портрет1.tn", "updated tones");

    // The second call finds a tree seeded before: of the two deleted files only Gray16.bmp may
    // return, while a newly installed picture is added.
    ASSERT_EQ(programFolderFor(bin), userTree + "Bin/");
    const auto after = treeContents(userTree);
    EXPECT_EQ(after.at("Parameters/Портрет1.tn"), "the operator's own tones");
    EXPECT_FALSE(after.count("Pictures/Портрет.bmp"));
    EXPECT_EQ(after.at("Bin/Gray16.bmp"), "grays");
    EXPECT_EQ(after.at("Bin/History.ini"), "settings");
    EXPECT_EQ(after.at("Pictures/Новая.bmp"), "new in an update");
}

TEST_F(InstalledCopy, SeededFilesAreTheUsersToChangeWhenTheInstalledOnesAreReadOnly) {
    // permissions replaces the whole mode by default, so the owner loses the write bit; a seeded
    // copy with this mode could not be edited.
    fs::permissions(tree + "Parameters/Портрет1.tn", fs::perms::owner_read | fs::perms::group_read |
                                                         fs::perms::others_read);
    ASSERT_EQ(programFolderFor(bin), userTree + "Bin/");
    const auto perms = fs::status(userTree + "Parameters/Портрет1.tn").permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
}

TEST_F(InstalledCopy, AFolderThatCannotBeMadeIsReportedAndTheUserFolderStillChosen) {
    // A plain file holds the folder's name, so creating the folder fails even for root, which a
    // missing permission would not stop.
    root.write("data/melotir", "a file where the folder should be");
    std::string error;
    EXPECT_FALSE(seedUserTree(tree, userTree, error));
    EXPECT_NE(error.find(userTree), std::string::npos) << error;
    // The start-up checks then name the missing Gray16.bmp in the user's folder.
    EXPECT_EQ(programFolderFor(bin), userTree + "Bin/");
}

TEST_F(InstalledCopy, ARunTreeKeepsItsFilesInItsOwnBinFolder) {
    // The mark is all that is taken away, so the changed answer below can come from nothing else.
    fs::remove(bin + kInstalledMarkName);
    EXPECT_EQ(programFolderFor(bin), bin);
    EXPECT_FALSE(fs::exists(userTree));
}

TEST(ProgramFolder, TheUsersTreeFollowsXdgDataHomeThenHome) {
    test::ScopedHome home;
    ScopedVariable data("XDG_DATA_HOME", "/somewhere/data");
    EXPECT_EQ(userProgramTree(), "/somewhere/data/melotir/");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(userProgramTree(), home.path() + ".local/share/melotir/");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(userProgramTree(), home.path() + ".local/share/melotir/");
}

TEST(FileIo, AtomicWriteReplacesTheFileOrLeavesItAlone) {
    test::TempDir dir;
    const std::string path = dir.write("f.bin", "old");
    // The length is given because a string built from the literal alone would end at the zero
    // byte, after 3 of the 9 bytes.
    ASSERT_TRUE(writeFileAtomically(path, std::string("new\0bytes", 9)));
    EXPECT_EQ(*readWholeFile(path), std::string("new\0bytes", 9));

    // Empty content is a valid write: reading it back gives an empty string, while a missing file
    // gives no value.
    ASSERT_TRUE(writeFileAtomically(path, ""));
    EXPECT_EQ(*readWholeFile(path), "");

    dir.write("blocker", "x");
    EXPECT_FALSE(writeFileAtomically(dir.file("blocker/f.bin"), "y"));
    EXPECT_FALSE(readWholeFile(dir.file("missing")).has_value());
}

}  // namespace
}  // namespace melotir
