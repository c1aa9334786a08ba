// The watch end to end, on real parts: melotir-cli sends a job of a sample
// picture to the controller simulator at the pace of a real line, with the
// status page and MQTT on. A real mosquitto broker on a free port of
// 127.0.0.1 takes what it publishes; headless Chromium reads the page; a
// table of bad requests and a crowd of clients hit the page while the job
// runs. Each job must still run to its end with every command executed once.
// Slow: each case takes a paced job (ctest label `slow`).

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "app/sim/controller_simulator.h"
#include "common/file_io.h"
#include "link_test_support.h"
#include "support/temp_dir.h"
#include "watch_test_support.h"

namespace melotir::test {
namespace {

using namespace std::chrono_literals;

// A port of 127.0.0.1 that was free a moment ago.
std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel to pick a free one at bind; getsockname then reads back
    // which it was. Closing the socket releases the port for the program that is to use it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string findProgram(const std::string& name) {
    // The sbin folders are searched as well, because daemons such as mosquitto are often installed
    // there and an ordinary user's PATH may leave them out. The first match wins; an empty string
    // means not found.
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        if (std::filesystem::exists(folder + name)) return folder + name;
    }
    return {};
}

// A mosquitto broker of the test's own, on 127.0.0.1 only.
class Broker {
public:
    // With `user`, only that user with `password` may connect.
    explicit Broker(const std::string& user = {}, const std::string& password = {}) {
        const std::string program = findProgram("mosquitto");
        if (program.empty()) return;
        port_ = freePort();
        std::string access = "allow_anonymous true\n";
        if (!user.empty()) {
            const std::string passwords = folder_.file("passwords");
            // With -b the password is taken from the command line instead of a prompt, and -c
            // creates the file afresh.
            const pid_t made = spawnProgram({findProgram("mosquitto_passwd"), "-b", "-c", passwords, user, password},
                                            folder_.file("passwd.out"), folder_.file("passwd.err"));
            // Returning here leaves ready() false while installed() is true, so the test fails
            // instead of being skipped.
            if (waitExit(made, 30s) != 0) return;
            access = "allow_anonymous false\npassword_file " + passwords + "\n";
        }
        // Started by root, mosquitto would become the user "mosquitto", who
        // cannot read the test's folder: it stays whoever runs the test.
        const passwd* self = ::getpwuid(::geteuid());
        if (self) access += std::string("user ") + self->pw_name + "\n";
        // The listener is bound to the loopback address. Without persistence the retained messages
        // live only as long as this process, and the log on stderr ends up in err.txt, where log()
        // reads it.
        const std::string config = folder_.write(
            "mosquitto.conf", "listener " + std::to_string(port_) + " 127.0.0.1\n" + access +
                              "persistence false\nlog_dest stderr\n");
        pid_ = spawnProgram({program, "-c", config}, folder_.file("out.txt"), folder_.file("err.txt"));
        // Ready once it takes a connection.
        for (int i = 0; i < 500; ++i) {
            const int fd = ConnectLocal(port_);
            if (fd >= 0) {
                ::close(fd);
                ready_ = true;
                return;
            }
            // 500 tries 20 ms apart give the broker about ten seconds; after that ready_ stays
            // false.
            std::this_thread::sleep_for(20ms);
        }
    }
    ~Broker() {
        // The check matters: kill with pid 0 would signal the test's whole process group. The wait
        // runs before the members are destroyed, so folder_ still exists while the broker shuts
        // down.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitExit(pid_, 10s);
        }
    }
    // Tells "not installed", where a test skips itself, from "installed but did not come up",
    // where it must fail and show the log.
    bool installed() const { return pid_ != 0 || !findProgram("mosquitto").empty(); }
    bool ready() const { return ready_; }
    std::uint16_t port() const { return port_; }
    std::string log() const { return folder_.read("err.txt"); }

private:
    TempDir folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = 0;
    bool ready_ = false;
};

// The broker sets the retained flag when it hands a stored message to a new subscription. A
// subscriber that was already there gets the same message without the flag.
struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
};

// Everything a broker hands a subscriber of melotir/# and homeassistant/#, in order.
class Subscriber {
public:
    explicit Subscriber(std::uint16_t port, const std::string& user = {}, const std::string& password = {}) {
        mosquitto_lib_init();
        // A null id lets the library make one up, which it allows only with a clean session. The
        // last argument comes back to the callbacks as their `self`.
        mosq_ = mosquitto_new(nullptr, true, this);
        if (!user.empty()) mosquitto_username_pw_set(mosq_, user.c_str(), password.c_str());
        // Runs on the library's network thread, hence the lock. Topic and payload are copied
        // because the library frees the message once the callback returns.
        mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* me = static_cast<Subscriber*>(self);
            std::lock_guard lock(me->mutex_);
            me->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload),
                                                           static_cast<std::size_t>(m->payloadlen)),
                                     m->retain});
        });
        // Subscribing has to wait for the connection to be accepted, and doing it here also renews
        // the subscriptions after a reconnect.
        mosquitto_connect_callback_set(mosq_, [](mosquitto* mosq, void*, int) {
            mosquitto_subscribe(mosq, nullptr, "melotir/#", 1);
            mosquitto_subscribe(mosq, nullptr, "homeassistant/#", 1);
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<Subscriber*>(self)->subscribed_ = true;
        });
        // Success here means only that the connection was opened and the request sent. Whether the
        // broker accepts the login shows later, which is why connected() also asks for an
        // acknowledged subscription.
        connected_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS;
        mosquitto_loop_start(mosq_);
        // Waits up to about five seconds, so that a test which goes on to start a job does not
        // miss its first messages.
        for (int i = 0; i < 500 && !subscribed_; ++i) std::this_thread::sleep_for(10ms);
    }
    ~Subscriber() {
        // The order is needed: loop_stop without force waits for the network thread, which ends
        // only after a disconnect, and the client may be destroyed only when that thread is gone.
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    bool connected() const { return connected_ && subscribed_; }
    std::vector<Message> messages() const {
        // Hands out a copy, so callers can walk through it while the network thread goes on adding
        // messages.
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Waits for a message on `topic` with `payload` (any payload when empty).
    bool waitFor(const std::string& topic, const std::string& payload, std::chrono::seconds guard) const {
        const auto until = std::chrono::steady_clock::now() + guard;
        while (std::chrono::steady_clock::now() < until) {
            // Looks through everything received since the subscription, so a message that came
            // before the call counts too.
            for (const Message& m : messages()) {
                if (m.topic == topic && (payload.empty() || m.payload == payload)) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    std::vector<std::string> eventNames(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const Message& m : messages()) {
            // Keeps topics that start with the prefix and cuts it off, in order of arrival: with
            // "melotir/Stanok-7/event/", the topic "melotir/Stanok-7/event/JobStarted" gives
            // "JobStarted".
            if (m.topic.rfind(prefix, 0) == 0) names.push_back(m.topic.substr(prefix.size()));
        }
        return names;
    }

private:
    mosquitto* mosq_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    bool connected_ = false;
    // Atomic because the network thread sets it while the constructor polls it without the lock.
    std::atomic<bool> subscribed_{false};
};

// One paced job through melotir-cli with the watch on.
class WatchedJob : public ::testing::Test {
protected:
    void SetUp() override {
        if (!program.ready()) GTEST_SKIP() << "no melotir-cli in the run tree (a build without Qt)";
    }
    // The job of the sample portrait at this plate size (mm): the stream the
    // conversion makes of it, from its SD files.
    void plate(const char* width, const char* height) {
        // Kept as text and passed unchanged to both `sd` and `send`, so the expected stream and
        // the job sent are made for the same plate.
        this->width = width;
        this->height = height;
        // A case may call plate() again, and mkdir fails on a folder that is already there.
        std::filesystem::remove_all(folder.file("sd"));
        ASSERT_EQ(::mkdir(folder.file("sd").c_str(), 0755), 0);
        const pid_t sd = spawnProgram({program.cli(), "sd", picture(), "--width", width, "--height", height, "--out",
                                       folder.file("sd")},
                                      folder.file("sd.out"), folder.file("sd.err"));
        ASSERT_EQ(waitExit(sd, 60s), 0) << folder.read("sd.err");
        const std::string data = folder.read("sd/sd_data.sd");
        // The commands lie between the first 80 bytes and the last 5, so the file has to be longer
        // than 85 for any to remain. A file of 1085 bytes leaves 1000, which is 200 commands of
        // five bytes.
        ASSERT_GT(data.size(), 85u);
        stream.assign(data.begin() + 80, data.end() - 5);
    }
    // cli is 0 before a job starts and again after expectWholeJob, so the wait touches only a
    // child that this fixture still owns.
    void TearDown() override {
        // A program a failed case left running is stopped.
        if (cli > 0 && !ended()) waitExit(cli, 1ms);
    }
    // True once the program has ended (its status then in exitStatus).
    bool ended() {
        // A child can be reaped only once; a second waitpid would fail, so the first status is
        // kept and reused.
        if (exitStatus) return true;
        int status = 0;
        if (::waitpid(cli, &status, WNOHANG) != cli) return false;
        // A program ended by a signal has no exit status of its own; 128 keeps it from passing for
        // a success.
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return true;
    }

    std::string picture() const { return program.file("Pictures/Портрет.bmp"); }

    // Starts the simulator at a real line's pace and the program sending to it.
    void startJob(const std::vector<std::string>& watchOptions, std::function<void(sim::ControllerSimulator&)> faults = {}) {
        sim::SimulatorOptions options;
        options.paceBytes = true;
        // The simulator has to be running before the program starts, because its device path is
        // passed as --port. A second job in the same case gets a fresh simulator with nothing
        // executed yet.
        machine = std::make_unique<sim::ControllerSimulator>(options);
        ASSERT_TRUE(machine->start());
        // Faults are set before the program is spawned, so they are in place from the first
        // command on.
        if (faults) faults(*machine);
        std::vector<std::string> args = {program.cli(), "send", picture(), "--width", width, "--height", height,
                                         "--port", machine->devicePath(), "--folder", folder.path()};
        args.insert(args.end(), watchOptions.begin(), watchOptions.end());
        // Forgets the previous job's status; otherwise ended() would report the new program as
        // finished at once.
        exitStatus.reset();
        cli = spawnProgram(args, folder.file("send.out"), folder.file("send.err"));
    }

    // The page's address from the program's "watch:" line.
    bool pageAddress(std::uint16_t& port, std::string& key) {
        const std::regex line(R"(watch: http://127\.0\.0\.1:(\d+)/\?key=([0-9a-f]{32}))");
        // The output is read anew on each of 3000 tries, about 30 seconds in all, since the
        // program may not have printed the line yet.
        for (int i = 0; i < 3000; ++i) {
            std::smatch found;
            const std::string out = folder.read("send.out");
            if (std::regex_search(out, found, line)) {
                port = static_cast<std::uint16_t>(std::stoi(found[1]));
                key = found[2];
                return true;
            }
            // A program that has ended prints nothing more, so there is no point in waiting out
            // the time.
            if (ended()) return false;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // The program's end, and every command of the stream executed once.
    void expectWholeJob() {
        // ended() may already have reaped the program while a test was polling; only if it has not
        // is there still a status to wait for.
        if (!exitStatus) exitStatus = waitExit(cli, 600s);
        EXPECT_EQ(exitStatus, 0) << folder.read("send.err");
        // The process is gone, so TearDown must not wait for this pid again.
        cli = 0;
        EXPECT_TRUE(machine->jobEnded());
        EXPECT_EQ(withoutSequence(machine->executed()), commandsOf(stream)) << "every command exactly once";
    }

    std::string width, height;
    ProgramCopy program;
    ScopedHome home;
    TempDir folder;
    std::vector<std::uint8_t> stream;
    std::unique_ptr<sim::ControllerSimulator> machine;
    pid_t cli = 0;
    std::optional<int> exitStatus;
};

TEST_F(WatchedJob, MqttCarriesTheEventsInOrderAndTheResultStaysRetained) {
    struct Row {
        const char* what;
        bool powerLoss;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"a clean job", false, {"JobStarted", "JobFinished"}},
        {"the machine losing and regaining its power", true, {"JobStarted", "PowerLost", "PowerBack", "JobFinished"}},
    };
    // Both rows send the same plate, so the stream is made once, outside the loop.
    plate("8", "10");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new broker for each row, so that retained messages of the first job cannot satisfy the
        // checks on the second.
        Broker broker;
        if (!broker.installed()) GTEST_SKIP() << "mosquitto is not installed (apt-get install mosquitto)";
        ASSERT_TRUE(broker.ready()) << broker.log();
        // Subscribed before the job starts: a message that is not retained reaches only those
        // already listening.
        Subscriber live(broker.port());
        ASSERT_TRUE(live.connected());
        const std::int64_t total = static_cast<std::int64_t>(stream.size() / 5);
        startJob({"--mqtt", "127.0.0.1:" + std::to_string(broker.port()), "--machine", "Станок 7"},
                 [&](sim::ControllerSimulator& m) {
                     if (row.powerLoss) m.inject(sim::Fault::PowerLoss, 1, total / 2);
                 });
        // The topic carries the machine's name in Latin letters with a hyphen for the space, while
        // the payload checked below keeps "Станок 7" as given.
        const std::string base = "melotir/Stanok-7/";
        ASSERT_TRUE(live.waitFor(base + "availability", "online", 60s)) << folder.read("send.err");
        expectWholeJob();
        // Waiting for the farewell before reading the events gives those published ahead of it
        // time to arrive.
        EXPECT_TRUE(live.waitFor(base + "availability", "offline", 30s)) << "said at a clean end";
        EXPECT_EQ(live.eventNames(base + "event/"), row.events);

        // Each event carries the time and the status at that moment.
        for (const Message& m : live.messages()) {
            if (m.topic == base + "event/PowerLost") {
                EXPECT_EQ(JsonText(m.payload, "state"), "power_lost") << m.payload;
            }
            if (m.topic == base + "event/JobFinished") {
                EXPECT_EQ(JsonText(m.payload, "state"), "finished");
            }
            if (m.topic.rfind(base + "event/", 0) == 0) {
                EXPECT_EQ(JsonText(m.payload, "time").size(), 20u);
            }
        }
        // The state rose while engraving, never more than once a second apart
        // from its changes of state.
        std::vector<std::int64_t> percents;
        for (const Message& m : live.messages()) {
            if (m.topic == base + "state") percents.push_back(JsonNumber(m.payload, "percent"));
        }
        // Equal neighbours are allowed: 40, 40, 41 passes, 41, 40 does not. The row with the power
        // loss has to meet this too, so the count may not fall back after the interruption.
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_GE(percents.size(), 3u);

        // Whoever looks later finds the job's result and the program gone.
        Subscriber later(broker.port());
        // An empty payload matches any, so this waits just for a stored state to arrive; its
        // contents are checked below.
        ASSERT_TRUE(later.waitFor(base + "state", "", 10s));
        ASSERT_TRUE(later.waitFor(base + "availability", "offline", 10s));
        for (const Message& m : later.messages()) {
            if (m.topic == base + "state") {
                // `later` subscribed after the job had ended, so the flag shows that the message
                // came from the broker's store.
                EXPECT_TRUE(m.retained);
                EXPECT_EQ(JsonText(m.payload, "state"), "finished") << m.payload;
                EXPECT_EQ(JsonNumber(m.payload, "executed"), total);
                EXPECT_EQ(JsonNumber(m.payload, "total"), total);
                EXPECT_EQ(JsonText(m.payload, "machine"), "Станок 7");
            }
        }
        // Home Assistant finds the machine's entities by itself.
        for (const char* config : {"homeassistant/sensor/melotir_Stanok-7/state/config",
                                   "homeassistant/sensor/melotir_Stanok-7/percent/config",
                                   "homeassistant/sensor/melotir_Stanok-7/left/config",
                                   "homeassistant/binary_sensor/melotir_Stanok-7/power/config"}) {
            EXPECT_TRUE(later.waitFor(config, "", 10s)) << config;
        }
    }
}

TEST_F(WatchedJob, ABrokerThatWantsAPasswordGetsTheOneOfTheFile) {
    Broker broker("цех", "пароль 7");
    if (!broker.installed()) GTEST_SKIP() << "mosquitto is not installed (apt-get install mosquitto)";
    ASSERT_TRUE(broker.ready()) << broker.log();
    // One subscriber with the right password listens through both jobs, so it would see anything
    // the second one managed to publish.
    Subscriber dashboard(broker.port(), "цех", "пароль 7");
    ASSERT_TRUE(dashboard.connected());
    plate("5", "6");
    // The right password is written with a line end and still has to be accepted, so the line end
    // must not count as part of it. Each row has its own machine name, which keeps the topics of
    // the two jobs apart.
    const struct {
        const char* written;
        const char* machine;
    } rows[] = {{"пароль 7\n", "Верный"}, {"не тот\n", "Неверный"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.machine);
        const std::string passwordFile = folder.write("mqtt-password", row.written);
        ::chmod(passwordFile.c_str(), 0600);
        startJob({"--mqtt", "127.0.0.1:" + std::to_string(broker.port()), "--mqtt-user", "цех",
                  "--mqtt-password-file", passwordFile, "--machine", row.machine});
        // Holds for both rows: a refused login may cost the messages but not the job.
        expectWholeJob();
    }
    EXPECT_TRUE(dashboard.waitFor("melotir/Vernyy/availability", "offline", 30s));
    EXPECT_EQ(dashboard.eventNames("melotir/Vernyy/event/"), (std::vector<std::string>{"JobStarted", "JobFinished"}));
    for (const Message& m : dashboard.messages()) {
        // Searches the whole topic, so the homeassistant/ topics are covered as well. The name of
        // the first job, "Vernyy", does not contain this text.
        EXPECT_EQ(m.topic.find("Nevernyy"), std::string::npos) << "a wrong password publishes nothing";
    }
}

TEST_F(WatchedJob, AnUnreachableBrokerNeverHoldsTheJob) {
    plate("5", "6");
    // freePort has closed its socket again, so nothing is expected to listen there and the
    // connection should be refused.
    startJob({"--mqtt", "127.0.0.1:" + std::to_string(freePort())});
    expectWholeJob();
}

TEST_F(WatchedJob, BadRequestsAndACrowdGetTheirAnswersWhileTheJobRunsToItsEnd) {
    plate("12", "15");
    // Port 0 leaves the choice to the system; the real port is read from the program's output
    // below.
    startJob({"--watch", "127.0.0.1:0"});
    std::uint16_t port = 0;
    std::string key;
    ASSERT_TRUE(pageAddress(port, key)) << folder.read("send.out") << folder.read("send.err");
    // One client asks for the stream and never reads it.
    const int neverReads = ConnectLocal(port);
    // The empty line at the end completes the request. The socket then stays open and unread until
    // the job is over, so it holds one of the places counted below.
    const std::string request = "GET /events HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + key + "\r\n\r\n";
    ::send(neverReads, request.data(), request.size(), MSG_NOSIGNAL);

    // The helper returns a description of what went wrong, so an empty string means every request
    // got its proper answer.
    EXPECT_EQ(CheckBadRequests(port, key), "");
    // The connections of the table may not all be let go yet: never more
    // than sixteen at once with the one that never reads, the rest turned away.
    const CrowdResult crowd = OpenCrowd(port, key, 40);
    EXPECT_GE(crowd.served, 1);
    EXPECT_LE(crowd.served, 15) << "sixteen with the one that never reads";
    // Each of the 40 clients has to be either served or turned away. With at most 15 served, at
    // least 25 are refused, and none may be left without an outcome.
    EXPECT_EQ(crowd.served + crowd.turnedAway, 40);
    HttpReply status;
    // Places come free only as the crowd's connections are let go, so a refusal is tried again, up
    // to 200 times 50 ms apart, about ten seconds.
    for (int tries = 0; tries < 200 && status.status != 200; ++tries) {
        status = Get(port, "/status.json?key=" + key);
        if (status.status != 200) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status.status, 200) << "once the crowd has gone";
    // A finished job would make the checks above say nothing about requests during engraving, so
    // the plate has to be large enough to outlast them.
    EXPECT_TRUE(JsonText(status.body, "state") == "engraving" || JsonText(status.body, "state") == "waiting_machine")
        << status.body << "\nthe job must still be running: make it longer";
    expectWholeJob();
    ::close(neverReads);
}

// Runs headless Chromium on `url`; the page's text after its scripts have run a while.
std::string pageText(const std::string& chromium, const std::string& url, const TempDir& folder,
                     const std::string& screenshot = {}) {
    // A profile of its own keeps the run apart from any Chromium already open and from what
    // earlier runs stored.
    TempDir profile;
    std::vector<std::string> args = {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                     "--no-first-run", "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + profile.path(),
                                     "--window-size=390,1100", "--timeout=3000"};
    // The page is either dumped as HTML to standard output, which is what gets returned, or drawn
    // to a file, in which case callers ignore the returned text.
    if (screenshot.empty()) {
        args.push_back("--dump-dom");
    } else {
        args.push_back("--screenshot=" + screenshot);
        args.push_back("--hide-scrollbars");
    }
    args.push_back(url);
    const pid_t pid = spawnProgram(args, folder.file("chromium.out"), folder.file("chromium.err"));
    // The exit status is not looked at: a failed run shows up as output without the expected
    // numbers.
    waitExit(pid, 120s);
    return folder.read("chromium.out");
}

std::int64_t spanNumber(const std::string& html, const std::string& id) {
    std::smatch found;
    // The digits have to fill the element: id="executed">120< gives 120, while an empty element or
    // a missing id gives -1.
    if (!std::regex_search(html, found, std::regex("id=\"" + id + "\"[^>]*>([0-9]+)<"))) return -1;
    return std::stoll(found[1]);
}

TEST_F(WatchedJob, ThePageInABrowserShowsTheProgressRising) {
    const std::string chromium = findProgram("chromium");
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";
    plate("16", "20");
    startJob({"--watch", "127.0.0.1:0", "--machine", "Станок 2"});
    std::uint16_t port = 0;
    std::string key;
    ASSERT_TRUE(pageAddress(port, key)) << folder.read("send.err");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?key=" + key;

    std::vector<std::int64_t> executed;
    std::string html;
    // Goes on until there are three readings and the last exceeds the first: 40, 40, 40 is not
    // enough, 40, 40, 55 is. The job's end or more than twenty readings stops it as well.
    while (executed.size() < 3 || executed.back() <= executed.front()) {
        html = pageText(chromium, url, folder);
        const std::int64_t now = spanNumber(html, "executed");
        // Leaves out -1, when the page had no count to read, and 0, before the first command was
        // executed.
        if (now > 0) executed.push_back(now);
        // The page as a phone shows it in the middle of a job, for the folder of screenshots.
        const char* shots = std::getenv("MELOTIR_SCREENSHOTS");
        if (shots && executed.size() == 1) {
            pageText(chromium, url, folder, std::string(shots) + "/watch_page_phone.png");
            EXPECT_TRUE(fileExists(std::string(shots) + "/watch_page_phone.png")) << folder.read("chromium.err");
        }
        if (ended() || executed.size() > 20) break;
    }
    // The loop may also have ended with the job, so two readings are accepted here; fewer could
    // not show a rise.
    ASSERT_GE(executed.size(), 2u) << html;
    EXPECT_GT(executed.back(), executed.front()) << "the page's own count rises";
    EXPECT_TRUE(std::is_sorted(executed.begin(), executed.end()));
    EXPECT_NE(html.find("Станок 2"), std::string::npos);
    EXPECT_NE(html.find("Гравировка"), std::string::npos) << html;
    // The page's total has to agree with the stream built from the SD files, at five bytes a
    // command.
    EXPECT_EQ(spanNumber(html, "total"), static_cast<std::int64_t>(stream.size() / 5));

    expectWholeJob();
}

}  // namespace
}  // namespace melotir::test

namespace melotir::test {
namespace {

TEST_F(WatchedJob, WatchOptionsThatCannotWorkAreUsageErrors) {
    TempDir files;
    // The word "secret" also serves as the marker that must not turn up in any row's error output.
    const std::string password = files.write("password", "secret\n");
    // `said` is looked for anywhere in the error output, so a row gives only the part of the
    // message that matters.
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string said;
    } rows[] = {
        {"a port that is no port", {"--watch", "127.0.0.1:80000"}, "--watch: not [ADDR:]PORT"},
        {"no port at all", {"--watch", "127.0.0.1:"}, "--watch: not [ADDR:]PORT"},
        {"a broker's port that is no port", {"--mqtt", "broker:x"}, "--mqtt: not HOST[:PORT]"},
        {"a password on the command line", {"--mqtt", "broker", "--mqtt-password", "secret"},
         "a password is never given on the command line"},
        {"a password file that cannot be read", {"--mqtt", "broker", "--mqtt-password-file", files.file("none")},
         "--mqtt-password-file: cannot read"},
        {"a user without a broker", {"--mqtt-user", "shop", "--mqtt-password-file", password},
         "--mqtt-user and --mqtt-password-file need --mqtt"},
        {"a missing value", {"--machine"}, "--machine needs a value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The device path does not exist, so these runs have no machine to reach. The row's
        // options come last, which leaves "--machine" in the last row with nothing after it.
        std::vector<std::string> args = {program.cli(), "send", picture(), "--width", "5", "--height", "6",
                                         "--port", "/nonexistent/tty", "--folder", folder.path()};
        args.insert(args.end(), row.options.begin(), row.options.end());
        // Status 2 has to come back for every row; together with the message below it shows that
        // the option was refused, not that the run failed for some other reason.
        EXPECT_EQ(waitExit(spawnProgram(args, folder.file("out.txt"), folder.file("err.txt")), 60s), 2);
        EXPECT_NE(folder.read("err.txt").find(row.said), std::string::npos) << folder.read("err.txt");
        EXPECT_EQ(folder.read("err.txt").find("secret"), std::string::npos) << "a password is never repeated";
    }
}

}  // namespace
}  // namespace melotir::test
