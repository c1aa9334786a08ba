// What watching costs the line. The same paced job (the sample portrait,
// sent by melotir-cli to the controller simulator at the pace of a real
// 9600-baud line) runs with the watch off, and with the status page and MQTT
// on while ten page clients keep its event stream open and fetch the plate
// and the status as a phone's page does. The job's line time is the
// simulator's, from its first poll to the answer to the end of the job; the
// runs alternate (off, on, off, on) so that a slow moment of the computer
// weighs on both. It prints the line rate of each and their ratio, and exits
// 1 when the watched job keeps less than 99 % of the line rate.
//
//   watch_bench [WIDTH_MM HEIGHT_MM]     default 16 x 20 (767 commands, about 20 s a run)
//
// Needs the run tree it was built beside (MELOTIR_TREE, or $MELOTIR_TREE) and
// mosquitto (the broker) on this computer.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/sim/controller_simulator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& args, const std::string& out) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (out + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

int connectLocal(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads whatever comes within `ms`; false once the peer has closed.
bool drain(int fd, int ms, std::size_t& bytes) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char buffer[16384];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    bytes += static_cast<std::size_t>(n);
    return true;
}

// One phone with the page open: the event stream read as it comes, and
// every three seconds the plate and the status on a connection of their own.
void pageClient(std::uint16_t port, const std::string& key, const std::atomic<bool>& stop,
                std::atomic<std::size_t>& received, std::atomic<int>& answered) {
    const std::string auth = "Authorization: Bearer " + key + "\r\n";
    int stream = connectLocal(port);
    const std::string request = "GET /events HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";
    if (stream >= 0) ::send(stream, request.data(), request.size(), MSG_NOSIGNAL);
    auto next = std::chrono::steady_clock::now();
    while (!stop.load()) {
        std::size_t bytes = 0;
        if (stream >= 0 && !drain(stream, 100, bytes)) {
            ::close(stream);
            stream = -1;
        }
        if (stream < 0) std::this_thread::sleep_for(100ms);
        received += bytes;
        if (std::chrono::steady_clock::now() >= next) {
            next += 3s;
            for (const char* path : {"/plate.png", "/status.json"}) {
                const int fd = connectLocal(port);
                if (fd < 0) continue;
                const std::string get =
                    std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n" + auth + "Connection: close\r\n\r\n";
                ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
                std::size_t got = 0;
                while (drain(fd, 2000, got) && !stop.load()) {
                }
                received += got;
                if (got > 0) ++answered;
                ::close(fd);
            }
        }
    }
    if (stream >= 0) ::close(stream);
}

struct RunResult {
    bool ok = false;
    double lineSeconds = 0;
    std::int64_t commands = 0;
    std::size_t pageBytes = 0;
    int pageAnswers = 0;
};

RunResult runJob(const std::string& copy, const std::string& width, const std::string& height, bool watched,
                 std::uint16_t brokerPort) {
    RunResult result;
    melotir::sim::SimulatorOptions options;
    options.paceBytes = true;
    melotir::sim::ControllerSimulator machine(options);
    if (!machine.start()) return result;
    std::vector<std::string> args = {copy + "Bin/melotir-cli", "send", copy + "Pictures/Портрет.bmp", "--width", width,
                                     "--height", height, "--port", machine.devicePath(), "--folder", copy};
    if (watched) {
        args.insert(args.end(), {"--watch", "127.0.0.1:0", "--mqtt", "127.0.0.1:" + std::to_string(brokerPort),
                                 "--machine", "Стенд"});
    }
    const std::string out = copy + (watched ? "watched.out" : "plain.out");
    const pid_t cli = spawn(args, out);
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> received{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    if (watched) {
        const std::regex line(R"(watch: http://127\.0\.0\.1:(\d+)/\?key=([0-9a-f]{32}))");
        std::smatch found;
        std::string text;
        for (int i = 0; i < 3000 && !std::regex_search(text = readFile(out), found, line); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        if (found.empty()) {
            std::fprintf(stderr, "watch_bench: no page address: %s\n", readFile(out + ".err").c_str());
        } else {
            const auto port = static_cast<std::uint16_t>(std::stoi(found[1]));
            const std::string key = found[2];
            for (int i = 0; i < 10; ++i) {
                clients.emplace_back(pageClient, port, key, std::cref(stop), std::ref(received), std::ref(answered));
            }
        }
    }
    const int status = waitFor(cli);
    stop.store(true);
    for (auto& c : clients) c.join();
    machine.waitForHangUp(10000);
    if (status != 0 || !machine.jobEnded()) {
        std::fprintf(stderr, "watch_bench: the job failed (%d): %s\n", status, readFile(out + ".err").c_str());
        return result;
    }
    result.ok = true;
    result.lineSeconds = machine.jobSeconds();
    result.commands = static_cast<std::int64_t>(machine.executed().size());
    result.pageBytes = received.load();
    result.pageAnswers = answered.load();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string width = argc > 2 ? argv[1] : "16";
    const std::string height = argc > 2 ? argv[2] : "20";
    const char* treeVariable = std::getenv("MELOTIR_TREE");
    const std::string tree = treeVariable ? treeVariable : MELOTIR_TREE;
    std::string broker;
    for (const char* candidate : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"}) {
        if (fs::exists(candidate)) broker = candidate;
    }
    if (broker.empty() || !fs::exists(tree + "/Bin/melotir-cli")) {
        std::fprintf(stderr, "watch_bench: needs mosquitto and %s/Bin/melotir-cli\n", tree.c_str());
        return 2;
    }

    // A copy of the run tree and a home of its own: the page's key and the
    // restart file stay there.
    char pattern[] = "/tmp/watch_bench.XXXXXX";
    const std::string copy = std::string(::mkdtemp(pattern)) + "/";
    for (const char* folder : {"Bin", "Pictures", "Parameters"}) fs::create_directories(copy + folder);
    for (const char* file : {"Bin/melotir-cli", "Bin/Gray16.bmp", "Pictures/Портрет.bmp", "Parameters/Портрет1.tn"}) {
        fs::copy_file(tree + "/" + file, copy + file);
    }
    ::setenv("HOME", copy.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (copy + ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (copy + ".local").c_str(), 1);

    const std::uint16_t brokerPort = freePort();
    {
        std::ofstream config(copy + "mosquitto.conf");
        config << "listener " << brokerPort << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
    }
    const pid_t brokerPid = spawn({broker, "-c", copy + "mosquitto.conf"}, copy + "broker.out");
    for (int i = 0; i < 500; ++i) {
        const int fd = connectLocal(brokerPort);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }

    std::printf("watch_bench: the sample portrait at %s x %s mm, paced at 9600 baud\n", width.c_str(), height.c_str());
    double plainSeconds = 0, watchedSeconds = 0;
    std::int64_t plainCommands = 0, watchedCommands = 0;
    bool ok = true;
    for (int round = 0; round < 2 && ok; ++round) {
        for (const bool watched : {false, true}) {
            const RunResult r = runJob(copy, width, height, watched, brokerPort);
            if (!r.ok) {
                ok = false;
                break;
            }
            std::printf("  %-36s %lld commands in %.3f s of line time: %.2f commands/s%s\n",
                        watched ? "page (10 clients) and MQTT on:" : "watch off:", static_cast<long long>(r.commands),
                        r.lineSeconds, static_cast<double>(r.commands) / r.lineSeconds,
                        watched ? (", clients read " + std::to_string(r.pageBytes) + " bytes, " +
                                   std::to_string(r.pageAnswers) + " pages and plates")
                                      .c_str()
                                : "");
            std::fflush(stdout);
            (watched ? watchedSeconds : plainSeconds) += r.lineSeconds;
            (watched ? watchedCommands : plainCommands) += r.commands;
        }
    }
    ::kill(brokerPid, SIGTERM);
    waitFor(brokerPid);
    fs::remove_all(copy);
    if (!ok) return 2;
    const double plainRate = static_cast<double>(plainCommands) / plainSeconds;
    const double watchedRate = static_cast<double>(watchedCommands) / watchedSeconds;
    const double share = watchedRate / plainRate;
    std::printf("line rate with the watch on: %.2f %% of the rate with it off (%.2f vs %.2f commands/s)\n",
                100.0 * share, watchedRate, plainRate);
    return share >= 0.99 ? 0 : 1;
}
