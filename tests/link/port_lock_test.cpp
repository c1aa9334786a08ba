// A port for this program alone: a second copy of the program (run as root,
// which TIOCEXCL does not stop), another program that has the device open, and
// the tty lock file convention; the refusal names the device and its holder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/file_io.h"
#include "link/port_lock.h"
#include "link/serial_port.h"
#include "link_test_support.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

using namespace std::chrono_literals;

// The kernel ends this name with a newline and cuts it to 15 characters. Reading it from the same
// place that describes a process under /proc keeps the expected text equal for a long program
// name.
std::string ownProgramName() {
    std::string name = readWholeFile("/proc/self/comm").value_or("");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// A child process that holds `device` open until it is killed, as a terminal
// program left running on the port would.
class DeviceHolderProcess {
public:
    // Forks a child that tries the device and reports the outcome through a pipe. The parent's
    // read waits for that byte, so once the constructor returns the attempt is over and opened()
    // is final.
    explicit DeviceHolderProcess(const std::string& device) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
            const char state = fd >= 0 ? '1' : '0';
            [[maybe_unused]] const auto written = ::write(ready[1], &state, 1);
            // The child must never return into the test code it was copied from, and a handled
            // signal would end a single pause, hence the loop.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        // With the parent's write end closed, a child that dies before reporting gives an end of
        // file here, and the device counts as not opened.
        char state = '0';
        opened_ = ::read(ready[0], &state, 1) == 1 && state == '1';
        ::close(ready[0]);
    }
    // The check on pid_ matters: it stays -1 after a failed pipe or fork, and kill with -1 would
    // signal every process this user may reach. Waiting after the kill makes sure the child is
    // gone, and its descriptor with it.
    ~DeviceHolderProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool opened() const { return opened_; }
    int pid() const { return pid_; }

private:
    int pid_ = -1;
    bool opened_ = false;
};

// The simulator's link lies inside the temporary folder, so the folder is declared first and is
// removed only after the simulator has been destroyed. The link path must be set before the
// simulator is built from the options.
class PortForOneProgram : public ::testing::Test {
protected:
    void SetUp() override {
        options.linkPath = folder.file("controller");
        machine = std::make_unique<sim::ControllerSimulator>(options);
        ASSERT_TRUE(machine->start());
    }
    TempDir folder;
    sim::SimulatorOptions options;
    std::unique_ptr<sim::ControllerSimulator> machine;
};

TEST_F(PortForOneProgram, ASecondCopyOfTheProgramRunAsRootIsRefused) {
    // melotir-cli runs from a copy of the run tree: its conversion log stays there.
    const ProgramCopy program;
    if (!program.ready()) GTEST_SKIP() << "no melotir-cli in the run tree (a build without Qt)";
    const std::string cli = program.cli();
    const std::string picture = program.file("Pictures/Портрет.bmp");
    ScopedHome home;

    // This process sends a job on the port; the second copy starts on it.
    JobRun run({}, 0.05);
    run.window().letGo = false;  // the job waits at its hand-over, the port held
    run.start(makeJob(5));
    const pid_t second = spawnProgram({cli, "send", picture, "--width", "20", "--height", "25", "--port",
                                       run.sim().devicePath(), "--folder", folder.path()},
                                      folder.file("out.txt"), folder.file("err.txt"));
    // The limit of 30 seconds bounds the wait for a second copy that does not give up by itself.
    EXPECT_EQ(waitExit(second, 30s), 1);
    const std::string err = folder.read("err.txt");
    EXPECT_NE(err.find("Передача данных в выбранный порт невозможна"), std::string::npos) << err;
    EXPECT_NE(err.find("Порт " + run.sim().devicePath()), std::string::npos) << "the device is named: " << err;
    // The first job runs inside this test process, so the expected holder is the test's own name
    // and process id.
    EXPECT_NE(err.find("порт занят программой " + ownProgramName() + " (процесс " + std::to_string(::getpid()) + ")"),
              std::string::npos)
        << "the holder is named: " << err;
    // A bound instead of an exact count, since the first job may have put frames of its own on the
    // line before its hand-over.
    EXPECT_TRUE(run.sim().frames().size() <= 3u) << "the second copy wrote nothing on the line";
    EXPECT_TRUE(run.session().active()) << "the first job goes on";
}

TEST_F(PortForOneProgram, AProgramAlreadyReadingThePortIsNoticed) {
    // The child opens the resolved terminal while the port is opened through the simulator's link.
    // The holder is found only if the link is followed to the device, yet the error must keep the
    // path as it was given.
    const std::string device = std::filesystem::canonical(machine->devicePath()).string();
    DeviceHolderProcess reader(device);
    ASSERT_TRUE(reader.opened());
    PortOpenError error;
    EXPECT_EQ(openSerialDevice(machine->devicePath(), &error), nullptr);
    EXPECT_EQ(error.device, machine->devicePath());
    // A forked child keeps its parent's process name, so only the id tells the two apart.
    EXPECT_EQ(error.reason, "порт занят программой " + ownProgramName() + " (процесс " + std::to_string(reader.pid()) + ")");
}

TEST_F(PortForOneProgram, TwoOpeningsInOneProcessAndAPortFreeAgain) {
    PortOpenError error;
    PortHandle first = openSerialDevice(machine->devicePath(), &error);
    ASSERT_NE(first, nullptr) << error.reason;
    EXPECT_EQ(openSerialDevice(machine->devicePath(), &error), nullptr);
    EXPECT_NE(error.reason.find("порт занят"), std::string::npos) << error.reason;
    // Destroying the handle is what gives the port up; the opening below would otherwise be
    // refused like the second one.
    first.reset();
    EXPECT_NE(openSerialDevice(machine->devicePath(), &error), nullptr) << "closed, the port is free again";
}

TEST(PortOpenErrors, TheSystemsReasonInTheOperatorsWords) {
    TempDir folder;
    folder.write("plain", "not a device");
    struct Row {
        const char* description;
        std::string path;
        std::string reason;
    } rows[] = {
        {"no such device", folder.file("ttyUSB9"), "такого устройства нет"},
        {"a plain file", folder.file("plain"), "это не последовательный порт"},
        {"a folder", folder.path(), "это не последовательный порт"},
        {"a name that leads nowhere", "", "имя порта не ведёт ни к одному устройству"},
    };
    // The device in the error is the path exactly as passed in, even when it is empty.
    for (const Row& row : rows) {
        PortOpenError error;
        EXPECT_EQ(openSerialDevice(row.path, &error), nullptr) << row.description;
        EXPECT_EQ(error.reason, row.reason) << row.description;
        EXPECT_EQ(error.device, row.path) << row.description;
    }
}

TEST(TtyLockFiles, TakenKeptAndTakenOverByTheConvention) {
    const int self = static_cast<int>(::getpid());
    // A process id nobody has any more.
    const pid_t gone = ::fork();
    // The child ends at once and is then reaped, because an unreaped child would still count as an
    // existing process. _exit keeps it from running the test program's exit handlers.
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    char mine[16], stale[16];
    // The id is padded on the left to ten characters and followed by a newline, 11 bytes in all:
    // process 120 becomes seven blanks, the number and the newline.
    std::snprintf(mine, sizeof mine, "%10d\n", self);
    std::snprintf(stale, sizeof stale, "%10d\n", static_cast<int>(gone));
    struct Row {
        const char* description;
        std::string existing;  // the lock file found; none when empty
        bool taken;
        int holder;
    } rows[] = {
        {"no lock file", "", true, 0},
        {"held by a live process (init)", "         1\n", false, 1},
        {"left by a process that is gone", stale, true, 0},
        {"garbage", "\xE0\xE1\xE2", true, 0},
        {"our own, left from before", mine, true, 0},
    };
    for (const Row& row : rows) {
        TempDir lockFolder;
        // An empty text in the table means no file at all, so a lock file of zero bytes is not
        // covered by these rows.
        if (!row.existing.empty()) lockFolder.write("LCK..ttyFAKE0", row.existing);
        {
            // The inner braces end the life of the lock before the last check of the row. Our file
            // must be gone by then, while the one of process 1 must still be there.
            TtyLockResult lock = takeTtyLockFile("/dev/ttyFAKE0", lockFolder.path());
            EXPECT_EQ(lock.taken != nullptr, row.taken) << row.description;
            // A holder is reported only for a refusal; a stale, unreadable or own lock that is
            // taken over leaves 0.
            EXPECT_EQ(lock.holderPid, row.holder) << row.description;
            if (row.taken) {
                EXPECT_EQ(lockFolder.read("LCK..ttyFAKE0"), std::string(mine)) << row.description;
            }
        }
        EXPECT_EQ(fileExists(lockFolder.file("LCK..ttyFAKE0")), !row.taken) << row.description
            << ": ours goes with the port, another's stays";
    }
    EXPECT_EQ(ttyLockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(ttyLockFileName("/dev/pts/3"), "") << "pseudo-terminals have no lock file";
    TempDir somewhere;
    // No lock comes back here although nobody holds the device, so an empty result alone does not
    // mean that the port is busy.
    EXPECT_EQ(takeTtyLockFile("/dev/ttyFAKE0", somewhere.file("no-such-folder/")).taken, nullptr)
        << "no lock folder: the convention is not in use";
}

TEST(DeviceHolders, FoundUnderProcByTheirDescriptors) {
    TempDir proc;
    // Builds one process entry as /proc has it: a comm file and an fd folder of symbolic links
    // named by descriptor number. The targets need not exist, so the search has to go by the text
    // of the links.
    auto process = [&](const std::string& pid, const std::string& comm,
                       const std::vector<std::pair<std::string, std::string>>& fds) {
        std::filesystem::create_directories(proc.file(pid + "/fd"));
        proc.write(pid + "/comm", comm);
        for (const auto& [fd, target] : fds) std::filesystem::create_symlink(target, proc.file(pid + "/fd/" + fd));
    };
    process("120", "minicom\n", {{"0", "/dev/pts/9"}, {"3", "/dev/ttyUSB0"}});
    process("121", "bash\n", {{"0", "/dev/pts/9"}});
    process("122", "cu\n", {{"5", "/dev/ttyUSB0 (deleted)"}});
    process(std::to_string(::getpid()), "self\n", {{"7", "/dev/ttyUSB0"}});
    proc.write("self", "not a process");
    // Only process 120 may be found. Process 121 has another terminal open, the link of 122
    // carries the deleted mark, our own process is left out, and the entry named self is no
    // process number.
    const auto holders = findDeviceHolders("/dev/ttyUSB0", proc.path());
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, 120);
    // The newline at the end of comm must be gone, or it would break the operator's message in
    // two.
    EXPECT_EQ(holders[0].program, "minicom");
    EXPECT_EQ(describeHolder(holders[0]), "программой minicom (процесс 120)");
    EXPECT_TRUE(findDeviceHolders("/dev/ttyACM0", proc.path()).empty());
}

}  // namespace
}  // namespace melotir::test
