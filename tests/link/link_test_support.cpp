/*
 * Builds known command streams, sends them through a send session to the controller simulator and
 * lets tests compare what was executed and announced. JobRun creates its session on first use and
 * hands it a WindowStandIn as notice sink, so notices arrive on the transport thread while the
 * test thread polls copies taken under a mutex. The machinePowered flag links the two: a start or
 * resume clears it, and a ready notice sets it unless letGo is false. The remaining helpers supply
 * a port without answers, a private copy of the program tree, and child processes with a time
 * limit.
 */
#include "link_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "link/restart_file.h"

namespace melotir::test {

// Each command takes five bytes, the last two being the length, low byte first. For i = 8 the tone
// is 8, the code 0x04 | 0x40 = 0x44 and the length 1 + 296 % 300 = 297 = 0x0129, giving FF 08 44
// 29 01. Lengths stay within 1 to 300, so both one-byte and two-byte values occur.
std::vector<std::uint8_t> makeJob(int commands) {
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < commands; ++i) {
        if (i % 7 == 6) {
            stream.insert(stream.end(), {0xFF, 0x00, 0x01, 0x01, 0x00});
        } else {
            const int tone = i % 16;
            const int length = 1 + (i * 37) % 300;
            const std::uint8_t code = static_cast<std::uint8_t>((i % 2 ? 0x0C : 0x04) | (tone ? 0x40 : 0));
            stream.insert(stream.end(), {0xFF, static_cast<std::uint8_t>(tone), code,
                                         static_cast<std::uint8_t>(length & 0xFF),
                                         static_cast<std::uint8_t>(length >> 8)});
        }
    }
    return stream;
}

DeviceToneBytes makeToneTable() {
    DeviceToneBytes tones{};
    // The cast wraps modulo 256. As 3 is odd, entries less than 256 places apart always differ, so
    // a shifted table shows up in a comparison.
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>(i * 3 + 1);
    return tones;
}

std::vector<Command> commandsOf(const std::vector<std::uint8_t>& stream) {
    std::vector<Command> commands;
    // An incomplete command at the end is dropped. Byte 0 becomes 0 to match what withoutSequence
    // leaves, so the two lists compare directly.
    for (std::size_t i = 0; i + 5 <= stream.size(); i += 5)
        commands.push_back({0, stream[i + 1], stream[i + 2], stream[i + 3], stream[i + 4]});
    return commands;
}

std::vector<Command> withoutSequence(const std::vector<Command>& executed) {
    std::vector<Command> commands = executed;
    for (auto& c : commands) c[0] = 0;
    return commands;
}

void WindowStandIn::postNotice(const TransportNotice& notice) {
    {
        // The lock ends with this block, before the callback runs: onNotice may then call
        // notices() or count(), which take the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        notices_.push_back(pairOfNotice(notice));
    }
    if (onNotice) onNotice(pairOfNotice(notice));
    if (std::holds_alternative<notice::PowerLost>(notice)) {
        machinePowered = false;
        if (session) session->setMachineReady(false);
    } else if (std::holds_alternative<notice::MachineReady>(notice)) {
        // With letGo false the flag keeps its value, false since the start, and the session is
        // told the machine is not ready, which lets a test hold the job here.
        if (letGo) machinePowered = true;
        if (session) session->setMachineReady(machinePowered);
    }
}

std::vector<NoticePair> WindowStandIn::notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

std::vector<int> WindowStandIn::errorCodes() const {
    std::vector<int> codes;
    // The loop walks a copy, so the transport thread can go on recording meanwhile.
    for (const auto& n : notices())
        if (n.kind == NoticeKind::Error) codes.push_back(n.first);
    return codes;
}

int WindowStandIn::count(const NoticePair& notice) const {
    int n = 0;
    for (const auto& each : notices()) n += each == notice;
    return n;
}

int WindowStandIn::lastProgress() const {
    int last = -1;
    for (const auto& n : notices())
        if (n.kind == NoticeKind::Progress && n.first == 0) last = n.second;
    return last;
}

// A notice recorded before the call counts too, so this cannot wait for a second occurrence of the
// same pair. The check after the loop catches one that arrived during the last sleep.
bool WindowStandIn::waitFor(const NoticePair& notice, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (count(notice) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return count(notice) > 0;
}

JobRun::JobRun(sim::SimulatorOptions options, double waitScale) : clock_(waitScale) {
    if (options.linkPath.empty()) options.linkPath = folder_.file("controller");
    sim_ = std::make_unique<sim::ControllerSimulator>(options);
    if (!sim_->start()) throw std::runtime_error("no pseudo-terminal for the simulator");
}

JobRun::~JobRun() {
    // The session goes before the simulator stops, so the device it has open outlasts it.
    session_.reset();
    sim_->stop();
}

// The settings are read once, at the first call, and setPaused, job and waitEnd also come through
// here. A restart folder set later has no effect.
SendSession& JobRun::session() {
    if (!session_) {
        SendSessionSettings settings;
        settings.restartFolder = restartFolder_.empty() ? folder_.path() : restartFolder_;
        settings.clock = &clock_;
        // The stand-in outlives the session; each job posts to it.
        settings.noticeSink = [this] { return std::shared_ptr<TransportNoticeSink>(&window_, [](auto*) {}); };
        session_ = std::make_unique<SendSession>(std::move(settings));
        window_.session = session_.get();
    }
    return *session_;
}

void JobRun::start(std::vector<std::uint8_t> job, MachineMode mode, std::uint8_t xyShift,
                   const DeviceToneBytes& tones) {
    // Cleared before the thread starts, so readiness left from an earlier job cannot carry over.
    window_.machinePowered = false;
    // A job that ended by itself is still the session's until stopped.
    if (session().active()) session().stop();
    // Each failure becomes an exception, so a test that gets past start() has a running job;
    // resume() instead hands its result back.
    switch (session().start(MakeTransportJob(mode, tones, std::move(job), xyShift), sim_->devicePath())) {
        case StartResult::Started: return;
        case StartResult::PortUnavailable: throw std::runtime_error("cannot open " + sim_->devicePath());
        case StartResult::AlreadySending: throw std::runtime_error("a job is being sent");
        case StartResult::ThreadFailed: throw std::runtime_error("no transport thread");
    }
}

ResumeResult JobRun::resume(MachineMode mode) {
    ResumeRequest request;
    request.portName = sim_->devicePath();
    request.mode = mode;
    window_.machinePowered = false;
    return session().resume(request);
}

bool JobRun::waitEnd(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Either condition ends the wait, because a job that ended by itself can stay active until
    // stopped. Without a job this returns true at once.
    while (session().active() && !session().finished()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void JobRun::stop() { session().stop(); }

std::string JobRun::restartPath() const { return restartFilePath(folder_.path()); }

namespace {

class SilentPort final : public SerialPort {
public:
    // Reporting the full length makes each write look complete.
    int write(const std::uint8_t*, int length) override { return length; }
    ReadResult readByte(std::uint8_t&, int timeoutMs, int wakeFd) override {
        // Waiting on the wake descriptor lets the caller cut the wait short; the result is Timeout
        // either way. With a negative descriptor poll gets no entries and just sleeps for
        // timeoutMs.
        pollfd wake{wakeFd, POLLIN, 0};
        ::poll(&wake, wakeFd >= 0 ? 1 : 0, timeoutMs);
        return ReadResult::Timeout;
    }
    void purge() override {}
};

}  // namespace

PortOpener silentPortOpener() {
    return [](const std::string&, PortOpenError*) -> PortHandle { return std::make_unique<SilentPort>(); };
}

SendSessionSettings silentSessionSettings(const std::string& folder) {
    SendSessionSettings settings;
    settings.restartFolder = folder;
    settings.openPort = silentPortOpener();
    return settings;
}

ResumeRequest resumeOn(const std::string& port) {
    ResumeRequest request;
    request.portName = port;
    return request;
}

bool restartWaits(const std::string& folder) {
    return checkRestartFile(folder).kind == RestartFileState::Kind::Resumable;
}

std::string treePath() {
    const char* tree = std::getenv("MELOTIR_TREE");
    // An unset variable gives a null pointer, from which a std::string must not be built.
    return tree ? tree : "";
}

ProgramCopy::ProgramCopy() {
    namespace fs = std::filesystem;
    const std::string tree = treePath();
    if (tree.empty() || !fs::exists(tree + "/Bin/melotir-cli")) return;
    // The folders come first because copy_file does not create missing parents.
    for (const char* folder : {"Bin", "Pictures", "Parameters"}) fs::create_directories(root_.file(folder));
    for (const char* file : {"Bin/melotir-cli", "Bin/Gray16.bmp", "Pictures/Портрет.bmp", "Pictures/Надпись.bmp",
                             "Parameters/Портрет1.tn", "Parameters/Текст1.tnt", "Bin/cor.cor"}) {
        // Files the tree lacks are skipped, so ready() vouches for melotir-cli alone, not for the
        // pictures or tables.
        if (fs::exists(tree + "/" + file)) fs::copy_file(tree + "/" + file, root_.file(file));
    }
    ready_ = true;
}

pid_t spawnProgram(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The array borrows the strings of args and needs the closing null for execv. That call
        // returns only on failure; _exit then ends the child without running the test program's
        // exit handlers, and waitExit reports 127.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

int waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Asked before the deadline, so a program that has already ended is reported even with a
        // zero timeout. Exit status 3 gives 3, while any ending signal gives plain 128, without
        // its number.
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        // After the kill a blocking waitpid collects the child, so no zombie remains.
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace melotir::test
