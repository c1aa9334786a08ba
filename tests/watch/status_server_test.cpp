// The status page's server against a job controller whose notices the test
// posts: what a keyed client gets (the page, the JSON, the event stream,
// the plate), what every other request gets, the limit of clients, idle
// and never-reading clients, and that none of them holds the controller.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "watch/access_key.h"
#include "watch/status_board.h"
#include "watch/status_server.h"
#include "watch_test_support.h"

namespace melotir::test {
namespace {

using namespace std::chrono_literals;

// Members are built in the order job, board, server, key, all before the constructor body uses
// them. On destruction the server goes before the board it serves, and the board before the job.
struct ServerRig {
    explicit ServerRig(int idleTimeoutS = 30) {
        board.attach(*job.controller);
        watch::ServerSettings settings;
        // Port 0 lets the system pick a free port, so rigs do not collide; port() then reads back
        // the one chosen.
        settings.port = 0;
        settings.key = key;
        settings.idleTimeoutS = idleTimeoutS;
        std::string error;
        started = server.start(settings, error);
        // ASSERT macros cannot be used in a constructor, since they return a value. The result is
        // kept in started, and each test asserts it before connecting.
        EXPECT_TRUE(started) << error;
    }
    ControlledJob job;
    watch::StatusBoard board{"Станок 3", job.clock};
    watch::StatusServer server{board};
    std::string key = watch::MakeAccessKey();
    bool started = false;
    std::uint16_t port() const { return server.port(); }
    // Ends with its own line break, so it can be joined directly with other header lines.
    std::string bearer() const { return "Authorization: Bearer " + key + "\r\n"; }
};

TEST(WatchServer, TheKeyOnceInTheAddressThenInACookie) {
    ServerRig rig;
    ASSERT_TRUE(rig.started);
    const HttpReply first = Get(rig.port(), "/?key=" + rig.key);
    ASSERT_EQ(first.status, 200) << first.head;
    EXPECT_EQ(first.header("Content-Type"), "text/html; charset=utf-8");
    const std::string cookie = first.header("Set-Cookie");
    // Compared whole, attributes included. The Max-Age is 365 days in seconds: 365 * 86400 =
    // 31536000.
    EXPECT_EQ(cookie, "melotir_key=" + rig.key + "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict");
    EXPECT_NE(first.body.find("<title>Станок 3</title>"), std::string::npos);
    // Self-contained: nothing is fetched from another host.
    EXPECT_EQ(first.body.find("http"), std::string::npos);
    // Catches a script or image loaded by an absolute path, which the search for "http" would
    // miss.
    EXPECT_EQ(first.body.find("src=\"/"), std::string::npos);

    const HttpReply withCookie = Get(rig.port(), "/status.json", "Cookie: melotir_key=" + rig.key + "\r\n");
    ASSERT_EQ(withCookie.status, 200);
    EXPECT_EQ(withCookie.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_TRUE(withCookie.header("Set-Cookie").empty()) << "the cookie is set once, from the address";
    EXPECT_EQ(JsonText(withCookie.body, "state"), "idle");
    EXPECT_EQ(Get(rig.port(), "/status.json", rig.bearer()).status, 200);
    EXPECT_EQ(withCookie.header("Cache-Control"), "no-store");

    // Get() can only send GET, so the HEAD request is written out. Should the answer announce a
    // length without sending a body, "Connection: close" ends the wait for it.
    const HttpReply head = SendRaw(rig.port(), "HEAD /status.json HTTP/1.1\r\nHost: x\r\n" + rig.bearer() +
                                                   "Connection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.empty());
}

TEST(WatchServer, EveryOtherRequestGetsItsDocumentedAnswer) {
    ServerRig rig;
    ASSERT_TRUE(rig.started);
    // An empty string means each row passed; otherwise the text lists the rows that failed, so one
    // run shows them together.
    EXPECT_EQ(CheckBadRequests(rig.port(), rig.key), "");
    EXPECT_EQ(Get(rig.port(), "/status.json", rig.bearer()).status, 200) << "and the server still serves";
}

TEST(WatchServer, TheEventStreamCarriesEachChange) {
    ServerRig rig;
    ASSERT_TRUE(rig.started);
    const int fd = ConnectLocal(rig.port());
    // No "Connection: close" here: the connection has to stay open for the events that follow.
    const std::string request = "GET /events HTTP/1.1\r\nHost: x\r\n" + rig.bearer() + "\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const HttpReply head = ReadReply(fd, 20s);
    ASSERT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Type"), "text/event-stream; charset=utf-8");
    // The first message may have arrived in the same read as the head. Those bytes are in
    // head.body and must be handed on, or the message would be lost.
    std::vector<std::string> seen = ReadEvents(fd, 1, 20s, head.body);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(JsonText(seen[0], "state"), "idle");

    JobDescription description;
    description.pictureName = "Надпись.bmp";
    rig.job.start(30, description);
    rig.job.post(notice::MachineReady{});
    rig.job.post(notice::ToneTableTaken{kAnswerPortraitMode});
    rig.job.post(notice::Executed{12});
    // The stream says at most a few times a second what the job is at: it
    // is at 12 of 30 once it has caught up.
    std::string last;
    // JsonNumber() gives -1 for the empty string, so the loop starts. Intermediate counts may be
    // skipped or merged, so it reads up to 50 times until the newest message says 12.
    for (int i = 0; i < 50 && JsonNumber(last, "executed") != 12; ++i) {
        const auto more = ReadEvents(fd, 1, 20s);
        ASSERT_FALSE(more.empty());
        last = more.back();
    }
    EXPECT_EQ(JsonText(last, "state"), "engraving");
    EXPECT_EQ(JsonText(last, "picture"), "Надпись.bmp");
    EXPECT_EQ(JsonNumber(last, "total"), 30);
    // 12 of 30 is 40 percent.
    EXPECT_EQ(JsonNumber(last, "percent"), 40);
    ::close(fd);
}

TEST(WatchServer, ThePlateIsAPngAtMostEightHundredPixels) {
    ServerRig rig;
    ASSERT_TRUE(rig.started);
    // Before a job has started there is still a picture to serve, not an error.
    HttpReply idle = Get(rig.port(), "/plate.png", rig.bearer());
    ASSERT_EQ(idle.status, 200);
    EXPECT_EQ(idle.header("Content-Type"), "image/png");
    // The eight bytes that begin a PNG file.
    EXPECT_EQ(idle.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // The sample commands alternate a row and a step down: 3198 of them hold 1599 steps, which
    // makes 1600 lines counting the first.
    rig.job.start(3198);
    rig.job.post(notice::MachineReady{});
    rig.job.post(notice::ToneTableTaken{kAnswerPortraitMode});
    rig.job.post(notice::Executed{1000});
    const HttpReply plate = Get(rig.port(), "/plate.png", rig.bearer());
    ASSERT_EQ(plate.status, 200);
    // PNG stores its numbers with the high byte first. Width is at byte 16, after the 8-byte
    // signature and the length and type of the first chunk, and height follows at 20. Reading
    // through unsigned char keeps bytes above 127 from turning negative.
    const auto big32 = [&](std::size_t at) {
        const auto* b = reinterpret_cast<const unsigned char*>(plate.body.data() + at);
        return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
    };
    // 1600 rows of 40 dots: two dots a pixel, 800 pixels high and 20 wide.
    EXPECT_EQ(big32(16), 20);
    EXPECT_EQ(big32(20), 800);
}

TEST(WatchServer, SixteenClientsAtOnceAndTheNextAreTurnedAway) {
    ServerRig rig;
    ASSERT_TRUE(rig.started);
    // 40 clients against 16 places leave 24 to be refused. They are held open together until
    // counted, so a place cannot be freed and used twice.
    const CrowdResult crowd = OpenCrowd(rig.port(), rig.key, 40);
    EXPECT_EQ(crowd.served, 16);
    EXPECT_EQ(crowd.turnedAway, 24);
    EXPECT_EQ(crowd.other, 0);
    // Once they have gone, their places are free again.
    int status = 0;
    // The server learns of the closed connections in its own time, so a refusal right afterwards
    // is allowed. The pauses add up to at most 10 s.
    for (int tries = 0; tries < 200 && status != 200; ++tries) {
        status = Get(rig.port(), "/status.json", rig.bearer()).status;
        if (status != 200) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status, 200);
}

TEST(WatchServer, ClientsThatSayNothingOrNeverReadHoldNeitherTheServerNorTheJob) {
    // A timeout of 1 s keeps the wait for the silent client short.
    ServerRig rig(1);
    ASSERT_TRUE(rig.started);
    // One says nothing at all: the server closes it once it has been idle.
    const int silent = ConnectLocal(rig.port());
    // One asks for the stream and never reads a byte of it.
    const int small = 1024;
    const int neverReads = ConnectLocal(rig.port());
    ::setsockopt(neverReads, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string request = "GET /events HTTP/1.1\r\nHost: x\r\n" + rig.bearer() + "\r\n";
    ::send(neverReads, request.data(), request.size(), MSG_NOSIGNAL);

    // The job goes through thousands of changes meanwhile; the controller's
    // observer never waits for a client.
    rig.job.start(5000);
    rig.job.post(notice::MachineReady{});
    rig.job.post(notice::ToneTableTaken{kAnswerPortraitMode});
    // Each post runs on this thread and returns only when its due work is done, so an observer
    // that waited for the unread stream would stop the loop here.
    for (int n = 1; n <= 5000; ++n) rig.job.post(notice::Executed{n});
    // The full count a second time, then the end delay, as in the board tests' way of finishing a
    // job.
    rig.job.post(notice::Executed{5000});
    rig.job.advance(JobController::kEndDelayMs);
    // Asked while both idle clients are still connected, so it shows that the server answers
    // others and that the board reached the end.
    EXPECT_EQ(JsonText(Get(rig.port(), "/status.json", rig.bearer()).body, "state"), "finished");

    char byte;
    // Blocks until the server acts: 0 is an orderly close, while a reset would give -1 and fail.
    EXPECT_EQ(::recv(silent, &byte, 1, 0), 0) << "the idle connection was closed";
    ::close(silent);
    ::close(neverReads);
}

TEST(WatchServer, APortInUseIsToldInWords) {
    ServerRig first;
    ASSERT_TRUE(first.started);
    ControlledJob job;
    watch::StatusBoard board("Станок", job.clock);
    // A second server with its own board and job, so the port is the one thing the two share.
    watch::StatusServer second(board);
    watch::ServerSettings settings;
    settings.port = first.port();
    settings.key = first.key;
    std::string error;
    EXPECT_FALSE(second.start(settings, error));
    EXPECT_EQ(error, "порт " + std::to_string(first.port()) + " уже занят другой программой");
    // The address comes from a block reserved for documentation, so no computer is expected to
    // have it. The same server object is started again after its first failure.
    settings.address = "192.0.2.1";
    EXPECT_FALSE(second.start(settings, error));
    EXPECT_EQ(error, "адреса 192.0.2.1 у этого компьютера нет");
}

TEST(WatchKey, MadeOnceKeptPrivateAndComparedWhole) {
    TempDir folder;
    const auto key = watch::LoadOrMakeAccessKey(folder.path());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    // The word struct is needed because stat is also the name of a function.
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("watch.key").c_str(), &info), 0);
    // The mask leaves the permission bits; 0600 lets only the owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(watch::LoadOrMakeAccessKey(folder.path()), key) << "kept, not made anew";
    ::chmod(folder.file("watch.key").c_str(), 0644);
    // Loading does two things here: it returns the same key and puts the file's permissions back
    // to 0600.
    EXPECT_EQ(watch::LoadOrMakeAccessKey(folder.path()), key);
    ASSERT_EQ(::stat(folder.file("watch.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "a key file opened to others is closed again";
    const auto renewed = watch::RenewAccessKey(folder.path());
    ASSERT_TRUE(renewed);
    EXPECT_NE(renewed, key);
    // The renewed key has replaced the stored one, so a later load gives it and not the first.
    EXPECT_EQ(watch::LoadOrMakeAccessKey(folder.path()), renewed);
    // Content that does not have the form of a key must not be accepted as one, even though the
    // file exists and can be read.
    folder.write("watch.key", "not a key\n");
    EXPECT_NE(watch::LoadOrMakeAccessKey(folder.path()), std::optional<std::string>("not a key"));

    EXPECT_TRUE(watch::KeyMatches(*key, *key));
    EXPECT_FALSE(watch::KeyMatches(*key, ""));
    // Two empty strings are equal but still do not match, so an empty key lets nobody in.
    EXPECT_FALSE(watch::KeyMatches("", ""));
    EXPECT_FALSE(watch::KeyMatches(*key, key->substr(1)));
    EXPECT_EQ(watch::LoadOrMakeAccessKey(folder.file("missing/")), std::nullopt)
        << "a key that cannot be kept is no key";
}

}  // namespace
}  // namespace melotir::test
