/*
 * Drives the watch tests from both ends: a small blocking HTTP client over loopback sockets, and a
 * job controller run on a test clock with notices posted by hand. Requests go out as raw text, and
 * replies are split into status, head and body by one reader, which the request table and the
 * crowd of clients also use. An event stream is read in two steps: ReadReply() takes the head, and
 * whatever body came with it has to be passed on to ReadEvents(). On the job side start() comes
 * first, then posted notices and clock steps, each of which runs the due work before returning.
 */
#include "watch_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "engine/command_stream.h"

namespace melotir::test {
namespace {

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which bytes above 127 can be as plain char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads what is there within `ms`; false at the end of the stream or when nothing came.
bool readSome(int fd, std::string& into, int ms) {
    pollfd p{fd, POLLIN, 0};
    // 0 is a timeout and -1 an error; both count as nothing read. With ms at 0 it takes only what
    // has already arrived.
    if (::poll(&p, 1, ms) <= 0) return false;
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // 0 means the other side closed, a negative value an error. The caller cannot tell these from
    // a timeout by the result alone.
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

std::string HttpReply::header(const std::string& name) const {
    // The line break in front and the colon behind make the name match only as a whole header name
    // at the start of a line, not inside a value.
    const std::string wanted = "\r\n" + lower(name) + ":";
    // Lowering keeps the length, so a position found in the copy is valid in the original head,
    // from which the value is cut with its case intact.
    const std::string low = lower(head);
    const auto at = low.find(wanted);
    if (at == std::string::npos) return {};
    const auto start = head.find_first_not_of(' ', at + wanted.size());
    // Relies on the last header still having its line break, which ReadReply() keeps. An empty
    // value starts and ends at that break and gives an empty string.
    const auto end = head.find("\r\n", start);
    return head.substr(start, end - start);
}

// Returns a connected blocking socket that the caller must close, or -1 when the connection fails.
int ConnectLocal(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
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

// The guard is one deadline for the whole reply, not for each read, so a server that sends slowly
// cannot stretch it. If the head does not arrive complete, an unfilled reply comes back.
HttpReply ReadReply(int fd, std::chrono::milliseconds guard) {
    HttpReply reply;
    std::string data;
    const auto until = std::chrono::steady_clock::now() + guard;
    // Held at 0 or above, because poll() takes a negative timeout as waiting forever.
    const auto left = [&] {
        return static_cast<int>(std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count()));
    };
    bool open = true;
    // The search comes first, so nothing more is read once the blank line is there, and open turns
    // false only when a read brought nothing.
    while (data.find("\r\n\r\n") == std::string::npos && (open = readSome(fd, data, left()))) {
    }
    const auto headEnd = data.find("\r\n\r\n");
    if (headEnd == std::string::npos) return reply;
    // Keeps the first of the two line breaks, so that header() finds an end for the last header
    // too.
    reply.head = data.substr(0, headEnd + 2);
    reply.body = data.substr(headEnd + 4);
    // The code starts at offset 9: in "HTTP/1.1 200 OK" the version takes 8 characters and the
    // space one. The size check makes sure three digits can be there.
    if (reply.head.size() > 12) reply.status = std::atoi(reply.head.c_str() + 9);
    const std::string length = reply.header("Content-Length");
    if (reply.header("Content-Type").rfind("text/event-stream", 0) == 0) {
        // A stream never ends by itself: its head is the answer.
    } else if (!length.empty()) {
        const auto wanted = static_cast<std::size_t>(std::stoll(length));
        // Part of the body may have come with the head, so only the rest is waited for. The end of
        // the connection also stops the loop, as for a HEAD reply that has a length but no body.
        while (reply.body.size() < wanted && readSome(fd, reply.body, left())) {
        }
    } else if (lower(reply.header("Connection")) == "close") {
        // Without a length, the closing of the connection marks the end of the body.
        while (open && readSome(fd, reply.body, left())) {
        }
    }
    return reply;
}

HttpReply SendRaw(std::uint16_t port, const std::string& request, std::chrono::milliseconds guard) {
    const int fd = ConnectLocal(port);
    if (fd < 0) return {};
    std::size_t sent = 0;
    // send() may take only part of a long request, so the rest is offered again from where it
    // stopped. MSG_NOSIGNAL turns a closed connection into an error instead of a signal that would
    // end the test program.
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close on a request it will not take
        sent += static_cast<std::size_t>(n);
    }
    // Read even when sending broke off: the server may have answered before it had the whole
    // request, as with headers that are too long.
    HttpReply reply = ReadReply(fd, guard);
    ::close(fd);
    return reply;
}

HttpReply Get(std::uint16_t port, const std::string& path, const std::string& headers) {
    // Each line in headers must bring its own line break. Asking for a close lets ReadReply() end
    // even without a length.
    return SendRaw(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n");
}

// Collects the text of at least count messages unless the guard runs out or the stream ends. It
// takes each complete message it has, so it may return more than count.
std::vector<std::string> ReadEvents(int fd, std::size_t count, std::chrono::milliseconds guard,
                                    const std::string& already) {
    std::vector<std::string> messages;
    std::string data = already;
    const auto until = std::chrono::steady_clock::now() + guard;
    // Position up to which data has been turned into messages; searching on from here keeps one
    // from being taken twice.
    std::size_t looked = 0;
    while (messages.size() < count && std::chrono::steady_clock::now() < until) {
        // Skips the read when a full line is waiting, for instance in the bytes passed as already.
        // Otherwise a quiet stream would cost a needless wait.
        if (looked < data.size() && data.find("data: ", looked) != std::string::npos &&
            data.find('\n', data.find("data: ", looked)) != std::string::npos) {
            // A whole message is there already.
        } else if (!readSome(fd, data, 200)) {
            // readSome() is false both for 200 ms of silence and for the end. A closed connection
            // stays readable to poll(), while a silent one does not, so silence just goes round
            // again until the guard.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) break;  // closed
            continue;
        }
        for (auto at = data.find("data: ", looked); at != std::string::npos; at = data.find("data: ", looked)) {
            const auto end = data.find('\n', at);
            // A line without its end stays in data and is completed by the next read.
            if (end == std::string::npos) break;
            // 6 is the length of "data: ". For "data: {}" with the line break at 8, this takes 8 -
            // 0 - 6 = 2 characters, "{}".
            messages.push_back(data.substr(at + 6, end - at - 6));
            looked = end;
        }
    }
    return messages;
}

// Gives -1 both for null and for an absent field, so a test that needs null must search the text.
// A fraction is cut off, as atoll() stops at the point.
std::int64_t JsonNumber(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const auto at = json.find(key);
    if (at == std::string::npos) return -1;
    const char* start = json.c_str() + at + key.size();
    if (std::strncmp(start, "null", 4) == 0) return -1;
    return std::atoll(start);
}

// The pattern includes the opening quote, so null or a number gives an empty string. The value
// ends at the next quote, even an escaped one, so it suits only texts without quotes.
std::string JsonText(const std::string& json, const std::string& name) {
    const std::string key = "\"" + name + "\":\"";
    const auto at = json.find(key);
    if (at == std::string::npos) return {};
    const auto end = json.find('"', at + key.size());
    return json.substr(at + key.size(), end - at - key.size());
}

// The restart folder, ports and transport come from this object's own helpers, and the clock is
// the one advance() moves. Without a limit the controller gets nullopt, which is not the same as
// 0.
ControlledJob::ControlledJob(std::optional<std::int32_t> powerLossLimitMs) {
    JobControllerSettings settings;
    settings.restartFolder = folder.path();
    settings.openPort = transports.ports();
    settings.transport = transports.factory();
    settings.powerLossLimitMs = powerLossLimitMs;
    controller = std::make_unique<JobController>(std::move(settings), runner, prompts, clock);
}

void ControlledJob::start(int commands, JobDescription description) {
    DeviceToneBytes tones{};
    // ASSERT returns only from this helper, not from the test that called it; a start that fails
    // is reported, and the test goes on.
    ASSERT_EQ(controller->start(MakeTransportJob(MachineMode::Portrait, tones, SampleCommands(commands)), "stand-in",
                                std::move(description)),
              StartResult::Started);
}

// Goes the way the transport itself reports, through the notices in its settings, so the job must
// have been started. Running the due work here lets the test check the result on the next line.
void ControlledJob::post(const TransportNotice& notice) {
    transports.current->settings.notices->postNotice(notice);
    runner.runDue();
}

void ControlledJob::advance(std::int64_t ms) {
    // The clock moves first, so that work which falls due within the step is found. It moves in
    // one jump, with a single run of the due work at the end.
    clock.advance(ms);
    runner.runDue();
}

std::vector<std::uint8_t> SampleCommands(int n) {
    // Rows of 40 dots engraved back and forth, each tone in turn, a step
    // down between them.
    std::vector<std::uint8_t> stream;
    // Commands of five bytes, rows at even places and steps at odd ones. For n = 4: a row to the
    // right in tone 1, a step, a row to the left in tone 2, a step.
    for (int i = 0; i < n; ++i) {
        if (i % 2 == 1) {
            stream.insert(stream.end(), {0xFF, 0x00, kCodeStepY, 0x01, 0x00});
        } else {
            const bool left = (i / 2) % 2 == 1;
            // i / 2 is the row's number. Tones run from 1 to 15 and start over: row 14 gets 15 and
            // row 15 gets 1, so a row is never given tone 0.
            const auto tone = static_cast<std::uint8_t>(1 + (i / 2) % 15);
            const auto code = static_cast<std::uint8_t>(kCodeMoveX | kCodeEngrave | (left ? kCodeMoveXLeft : 0));
            // The count of 40 is given low byte first, like the 1 of the step down.
            stream.insert(stream.end(), {0xFF, tone, code, 40, 0});
        }
    }
    return stream;
}

}  // namespace melotir::test

namespace melotir::test {

// The key must not be empty, since its last character is changed. The table pairs each raw request
// with the status expected.
std::vector<BadRequest> BadRequests(const std::string& key) {
    std::string otherLast = key;
    // Gives a different character whatever the last one was, so a comparison that stops one short
    // would let this key in.
    otherLast.back() = otherLast.back() == '0' ? '1' : '0';
    const std::string auth = "Authorization: Bearer " + key + "\r\n";
    const auto get = [](const std::string& target, const std::string& headers = {}) {
        return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n";
    };
    // Sends a Content-Length even for an empty body, so the server need not guess whether more is
    // coming.
    const auto method = [&](const std::string& name, const std::string& headers, const std::string& body = {}) {
        return name + " /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    // Wrong methods and paths carry the right key, so their 405 or 404 cannot come from a failed
    // key check; POST without a key must give 401 first. A second number is another status that
    // also passes, such as 431 for the long request line.
    return {
        {"no key", get("/status.json"), 401},
        {"no key for the page", get("/"), 401},
        {"no key for the event stream", get("/events"), 401},
        {"no key for the plate", get("/plate.png"), 401},
        {"a wrong key", get("/status.json?key=0123456789abcdef0123456789abcdef"), 401},
        {"a key differing in its last character", get("/status.json?key=" + otherLast), 401},
        {"the key cut short", get("/status.json?key=" + key.substr(0, key.size() - 1)), 401},
        {"the key and more", get("/status.json?key=" + key + "0"), 401},
        {"a wrong key in the cookie", get("/status.json", "Cookie: melotir_key=" + otherLast + "\r\n"), 401},
        {"a wrong bearer", get("/status.json", "Authorization: Bearer " + otherLast + "\r\n"), 401},
        {"the key as a basic password", get("/status.json", "Authorization: Basic " + key + "\r\n"), 401},
        {"POST without a key", method("POST", "", "state=idle"), 401},
        {"POST with the key", method("POST", auth, "state=idle"), 405},
        {"PUT with the key", method("PUT", auth, "{}"), 405},
        {"DELETE with the key", method("DELETE", auth), 405},
        {"OPTIONS with the key", method("OPTIONS", auth), 405},
        {"a path with ..", get("/../status.json", auth), 404},
        {"a path with encoded dots", get("/%2e%2e/%2e%2e/etc/passwd", auth), 404},
        {"an encoded slash", get("/%2fstatus.json", auth), 404},
        {"an encoded slash inside", get("/status.json%2f..%2fplate.png", auth), 404},
        {"a path under the page", get("/plate.png/../status.json", auth), 404},
        {"a file that is not there", get("/watch.key", auth), 404},
        {"very long headers", get("/status.json", auth + "X-Long: " + std::string(40000, 'a') + "\r\n"), 431, 0},
        {"very many headers", get("/status.json", [] {
             std::string many;
             // Each line is short; it is the number that counts. Together they come to 58,890
             // bytes, and the key follows after them.
             for (int i = 0; i < 2000; ++i) many += "X-" + std::to_string(i) + ": " + std::string(20, 'b') + "\r\n";
             return many;
         }() + auth), 431, 0},
        {"a very long request line", get("/status.json?pad=" + std::string(40000, 'c'), auth), 414, 431},
        {"no key and long headers", get("/", "X-Long: " + std::string(40000, 'a') + "\r\n"), 431, 0},
    };
}

// Goes through the whole table without stopping at a failure and returns one line or more for each
// row that failed, or an empty string.
std::string CheckBadRequests(std::uint16_t port, const std::string& key) {
    std::string failures;
    for (const BadRequest& row : BadRequests(key)) {
        const HttpReply reply = SendRaw(port, row.request);
        // Either of the row's two statuses will do.
        if (reply.status != row.status && reply.status != row.orStatus) {
            failures += row.what + ": " + std::to_string(reply.status) + " instead of " + std::to_string(row.status) + "\n";
        }
        // Turned away, a request learns nothing of the job.
        if (reply.status != 200 && (reply.body.find("state") != std::string::npos ||
                                    reply.body.find(key) != std::string::npos ||
                                    !reply.header("Set-Cookie").empty())) {
            // "state" is a field of the status JSON and is also in the body of the POST rows, so
            // an answer that repeats the request is caught as well.
            failures += row.what + ": the answer tells more: " + reply.head + reply.body + "\n";
        }
    }
    return failures;
}

// Connects and asks with all clients before reading a single reply, so they compete for the places
// at the same time.
CrowdResult OpenCrowd(std::uint16_t port, const std::string& key, int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = ConnectLocal(port);
        // A client that could not connect is in none of the three counts, so their sum shows how
        // many did.
        if (fd < 0) continue;
        const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + key + "\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    CrowdResult result;
    for (const int fd : fds) {
        // A served stream gives only its head here and stays open, still holding its place while
        // the others are counted.
        const HttpReply reply = ReadReply(fd, std::chrono::seconds(20));
        if (reply.status == 200) {
            ++result.served;
        } else if (reply.status == 503) {
            ++result.turnedAway;
        } else {
            ++result.other;
        }
    }
    // Closed only after the last reply has been read; closing earlier could free a place for a
    // client still waiting.
    for (const int fd : fds) ::close(fd);
    return result;
}

}  // namespace melotir::test
