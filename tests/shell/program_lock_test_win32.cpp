// One running window per program folder, on Windows: the lock is a file held
// open without sharing, in the program folder whatever its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/platform_files.h"
#include "shell/program_lock.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

TEST(ProgramLockOnWindows, ASecondStartOnTheSameFolderIsRefusedUntilTheFirstEnds) {
    const char* folders[] = {"Melotir/Bin/", "Гравёр Мелотир/Bin/"};
    for (const char* name : folders) {
        TempDir dir;
        const std::string folder = dir.path() + name;
        std::filesystem::create_directories(pathFromUtf8(folder));
        {
            ProgramFolderLock first(folder);
            ASSERT_TRUE(first.taken()) << name;
            EXPECT_TRUE(statusOfPath(folder + kProgramLockFileName).regular)
                << name << ": the lock file is not in the program folder";
            ProgramFolderLock second(folder);
            EXPECT_FALSE(second.taken()) << name;
            EXPECT_EQ(second.holderPid(), currentProcessId()) << name;
        }
        ProgramFolderLock after(folder);
        EXPECT_TRUE(after.taken()) << name << ": the lock outlived its holder";
    }
}

}  // namespace
}  // namespace melotir::test
