#include "common/program_folder.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

TEST(ProgramFolder, IsTheFolderOfTheRunningProgramWithATrailingSeparator) {
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fileExists(folder + "common_tests"));
    EXPECT_EQ(applicationTitle(), "common_tests");
}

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
    EXPECT_EQ(userConfigFolder(), home.path() + ".config/");
}

TEST(FileIo, AtomicWriteReplacesTheFileOrLeavesItAlone) {
    test::TempDir dir;
    const std::string path = dir.write("f.bin", "old");
    ASSERT_TRUE(writeFileAtomically(path, std::string("new\0bytes", 9)));
    EXPECT_EQ(*readWholeFile(path), std::string("new\0bytes", 9));

    ASSERT_TRUE(writeFileAtomically(path, ""));
    EXPECT_EQ(*readWholeFile(path), "");

    dir.write("blocker", "x");
    EXPECT_FALSE(writeFileAtomically(dir.file("blocker/f.bin"), "y"));
    EXPECT_FALSE(readWholeFile(dir.file("missing")).has_value());
}

}  // namespace
}  // namespace melotir
