#include "link_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "link/restart_file.h"

namespace melotir::test {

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

std::array<std::uint8_t, 80> makeToneTable() {
    std::array<std::uint8_t, 80> tones{};
    for (int i = 0; i < 80; ++i) tones[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3 + 1);
    return tones;
}

std::vector<Command> commandsOf(const std::vector<std::uint8_t>& stream) {
    std::vector<Command> commands;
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
        std::lock_guard lock(mutex_);
        notices_.push_back(notice);
    }
    if (notice.message == WM_TRANSPORT_POWER) {
        if (notice.second == kPowerLost) machinePowered = false;
        else if (letGo) machinePowered = true;
    }
}

std::vector<TransportNotice> WindowStandIn::notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
}

std::vector<int> WindowStandIn::errorCodes() const {
    std::vector<int> codes;
    for (const auto& n : notices())
        if (n.message == WM_TRANSPORT_ERROR) codes.push_back(n.first);
    return codes;
}

int WindowStandIn::count(const TransportNotice& notice) const {
    int n = 0;
    for (const auto& each : notices()) n += each == notice;
    return n;
}

int WindowStandIn::lastProgress() const {
    int last = -1;
    for (const auto& n : notices())
        if (n.message == WM_TRANSPORT_PROGRESS && n.first == 0) last = n.second;
    return last;
}

bool WindowStandIn::waitFor(const TransportNotice& notice, std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (count(notice) > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return count(notice) > 0;
}

JobRun::JobRun(sim::SimulatorOptions options, double waitScale) : waitScale_(waitScale) {
    if (options.linkPath.empty()) options.linkPath = folder_.file("controller");
    sim_ = std::make_unique<sim::ControllerSimulator>(options);
    if (!sim_->start()) throw std::runtime_error("no pseudo-terminal for the simulator");
}

JobRun::~JobRun() {
    if (transport_) {
        pause_ = false;
        transport_->Stop();
        transport_->WaitFor();
    }
    transport_.reset();
    port_.reset();
    sim_->stop();
}

void JobRun::start(std::vector<std::uint8_t> job, std::int32_t mode, std::uint8_t xyShift,
                   const std::array<std::uint8_t, 80>& tones) {
    stream_ = std::move(job);
    tones_ = tones;
    port_ = CreateCommPort(sim_->devicePath());
    if (!port_) throw std::runtime_error("cannot open " + sim_->devicePath());
    TransportSetup setup;
    setup.notices = &window_;
    setup.pauseRequested = &pause_;
    setup.restartFolder = restartFolder_.empty() ? folder_.path() : restartFolder_;
    setup.waitScale = waitScale_;
    window_.machinePowered = false;
    transport_ = std::make_unique<TThreadTransport>(
        &port_, 80, tones_.data(), static_cast<std::int32_t>(stream_.size()), stream_.data(), mode, 1,
        xyShift, &window_.machinePowered, sim_->devicePath(), setup);
    if (!transport_->Start()) throw std::runtime_error("no transport thread");
}

bool JobRun::waitEnd(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!transport_->Finished()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    transport_->WaitFor();
    return true;
}

void JobRun::stop() {
    transport_->Stop();
    transport_->WaitFor();
}

std::string JobRun::restartPath() const { return restartFilePath(folder_.path()); }

pid_t spawnProgram(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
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
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace melotir::test
