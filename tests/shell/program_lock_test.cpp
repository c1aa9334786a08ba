// One running window per program folder: the lock is taken by the first,
// refused to the next with the holder's process id, and free again once the
// first has gone, however it ended.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/program_lock.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

TEST(ProgramFolderLock, TheFirstHoldsTheFolderTheNextIsRefusedWithItsHolder) {
    TempDir folder;
    {
        const ProgramFolderLock first(folder.path());
        ASSERT_TRUE(first.taken());
        // Both locks belong to one process here, so a lock that merely kept other processes out
        // would fail this test.
        const ProgramFolderLock second(folder.path());
        EXPECT_FALSE(second.taken());
        EXPECT_EQ(second.holderPid(), static_cast<int>(::getpid()));
        TempDir other;
        EXPECT_TRUE(ProgramFolderLock(other.path()).taken()) << "another folder is another program";
    }
    EXPECT_TRUE(ProgramFolderLock(folder.path()).taken()) << "free again once the first has gone";
}

TEST(ProgramFolderLock, AProgramKilledLeavesTheFolderFree) {
    TempDir folder;
    // The child reports through the pipe once it has tried the lock; without that wait the parent
    // could test the folder before the child holds it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const ProgramFolderLock lock(folder.path());
        const char state = lock.taken() ? '1' : '0';
        [[maybe_unused]] const auto written = ::write(ready[1], &state, 1);
        // The child must stay here, holding the lock, until the signal ends it. Returning would
        // run the rest of the test a second time in the child.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char state = '0';
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, '1');
    {
        const ProgramFolderLock refused(folder.path());
        EXPECT_FALSE(refused.taken());
        EXPECT_EQ(refused.holderPid(), child);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL lets no destructor run, so the release comes from the system ending the process. The
    // waitpid before this line makes sure that has happened.
    EXPECT_TRUE(ProgramFolderLock(folder.path()).taken());
}

TEST(ProgramFolderLock, AFolderWhereNoLockFileCanBeMadeIsNotRefused) {
    // Root is not bound by the permission bits, so the lock file would be created and the case
    // under test would not arise.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
    TempDir folder;
    ::chmod(folder.path().c_str(), 0555);
    // A lock that cannot be made counts as taken, so a read-only folder does not stop the program
    // from starting.
    EXPECT_TRUE(ProgramFolderLock(folder.path()).taken());
    ::chmod(folder.path().c_str(), 0755);
}

}  // namespace
}  // namespace melotir::test
