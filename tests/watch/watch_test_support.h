#pragma once
// What the watch's tests share: a plain HTTP client on a socket of its own
// (so a test can send what no browser would), and a job controller on a
// clock the test moves, with a stand-in transport whose notices the test posts.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/loop_task_runner.h"
#include "shell/job_controller.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/stand_in_transport.h"
#include "support/temp_dir.h"

namespace melotir::test {

struct HttpReply {
    int status = 0;  // 0: no answer (the connection closed or nothing came in time)
    std::string head;  // status line and headers
    std::string body;
    std::string header(const std::string& name) const;  // the value of a header; empty when none
};

// A connection to 127.0.0.1:port; -1 when none could be made.
int ConnectLocal(std::uint16_t port);
// Sends `request` as it is and reads the answer: its head, then a body of
// Content-Length bytes or up to the close; `guard` only keeps a broken
// server from holding the test for ever.
HttpReply SendRaw(std::uint16_t port, const std::string& request,
                  std::chrono::milliseconds guard = std::chrono::seconds(20));
HttpReply ReadReply(int fd, std::chrono::milliseconds guard);
// A GET with the given extra header lines ("Cookie: ...\r\n").
HttpReply Get(std::uint16_t port, const std::string& path, const std::string& headers = {});
// Reads an event stream until `count` data messages have come; their JSON texts.
// `already`: what was read of the stream with its head.
std::vector<std::string> ReadEvents(int fd, std::size_t count, std::chrono::milliseconds guard,
                                    const std::string& already = {});

// A number field of a flat JSON text ("executed"); -1 when it is not there or null.
std::int64_t JsonNumber(const std::string& json, const std::string& name);
// A string field; empty when not there.
std::string JsonText(const std::string& json, const std::string& name);

// A job controller whose transport is the test's: notices posted by the
// test are read at once, and the clock moves only when the test says so.
class ControlledJob {
public:
    explicit ControlledJob(std::optional<std::int32_t> powerLossLimitMs = 1000);
    FakeClock clock{5'000'000};
    LoopTaskRunner runner{clock};
    ScriptedPrompts prompts;
    TempDir folder;
    StandInTransports transports;
    std::unique_ptr<JobController> controller;

    // A job of `commands` commands of the shape the conversion writes.
    void start(int commands, JobDescription description = {});
    void post(const TransportNotice& notice);
    void advance(std::int64_t ms);
};

// `n` commands: X moves of varied tone and length with a Y step now and then.
std::vector<std::uint8_t> SampleCommands(int n);

}  // namespace melotir::test

namespace melotir::test {

// One request of the table of requests the page must turn away, and what it
// must answer.
struct BadRequest {
    std::string what;
    std::string request;  // sent as it is
    int status;           // the answer's status; 0: the server closes without one
    int orStatus = -1;    // another status that is as good
};
// The table for a page at `port` whose key is `key`: no key, a wrong key, a
// key differing in its last character, very long headers and request lines,
// methods other than GET and HEAD, paths with ".." and encoded slashes.
std::vector<BadRequest> BadRequests(const std::string& key);

// Sends each request of the table; the failures, one line each ("" when none).
std::string CheckBadRequests(std::uint16_t port, const std::string& key);

// Opens `count` event streams at once with the key; how many were answered
// 200 and 503, the others' answers ignored. The streams are closed after.
struct CrowdResult {
    int served = 0;
    int turnedAway = 0;
    int other = 0;
};
CrowdResult OpenCrowd(std::uint16_t port, const std::string& key, int count);

}  // namespace melotir::test
