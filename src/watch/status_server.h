#pragma once
// The status page's HTTP server (libmicrohttpd). Every client, event
// streams included, is served by a small fixed pool of threads that never
// wait on a client: an event stream between two messages is a suspended
// connection, woken by the board's changes. At most kMaxClients connections
// are served at once; the next ones are answered 503 by the server and
// closed; past kMaxConnections a connection is closed unanswered. Idle
// connections time out.
//
// What a request gets, in this order:
//   - 503 when the server already serves its clients;
//   - 401 without the right key (`?key=`, the cookie it sets, or
//     `Authorization: Bearer`), with nothing else said;
//   - 405 for any method but GET and HEAD;
//   - 404 for any path but /, /status.json, /events, /plate.png (nothing is
//     served from files, so no path reaches one);
//   - 414 or 431 from the server itself when the request line or the
//     headers pass kRequestLimit bytes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "watch/plate_picture.h"
#include "watch/status_board.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace melotir::watch {

struct ServerSettings {
    std::string address = "127.0.0.1";  // "0.0.0.0": every address of the computer
    std::uint16_t port = 8475;          // 0: any free port (tests)
    std::string key;
    int idleTimeoutS = 30;
    // How often an event stream that has nothing new says it is alive (so a
    // client gone meanwhile is found out).
    int heartbeatMs = 15000;
};

class StatusServer {
public:
    static constexpr unsigned kMaxClients = 16;
    static constexpr unsigned kMaxConnections = 64;
    static constexpr std::size_t kRequestLimit = 16 * 1024;
    static constexpr unsigned kThreads = 2;
    // Event stream messages come at most this often.
    static constexpr int kStreamIntervalMs = 250;
    static constexpr const char* kCookieName = "melotir_key";

    explicit StatusServer(StatusBoard& board);
    ~StatusServer();
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    // Starts listening; false with `error` (in the operator's words) when the
    // address cannot be had.
    bool start(const ServerSettings& settings, std::string& error);
    void stop();
    bool running() const { return daemon_ != nullptr; }
    std::uint16_t port() const { return port_; }
    void setKey(const std::string& key);

    struct Stream;
    struct Peer;

private:
    StatusBoard& board_;
    ServerSettings settings_;
    MHD_Daemon* daemon_ = nullptr;
    std::uint16_t port_ = 0;

    std::mutex keyMutex_;
    std::string key_;

    std::mutex peersMutex_;
    unsigned served_ = 0;  // connections taken in, of kMaxClients

    std::mutex streamsMutex_;
    std::vector<Stream*> streams_;
    bool closing_ = false;

    std::thread waker_;  // wakes the suspended event streams
    std::atomic<bool> stopWaker_{false};

    std::mutex plateMutex_;
    PlatePicture plate_;
    std::string platePng_;
    SharedJob plateJob_;
    std::int64_t plateExecuted_ = -1;
    std::int64_t plateMadeMs_ = 0;

    void wakeStreams();
    std::string plateNow();

    friend struct ServerCallbacks;
    int answerRequest(MHD_Connection* connection, const std::string& url, const std::string& method);
    bool keyAccepted(MHD_Connection* connection, bool& fromQuery);
};

// The addresses a page on `address` is reached at: the address itself, or
// for 0.0.0.0 every IPv4 address of the computer's network interfaces other
// than the loopback one (the loopback one when there is no other).
std::vector<std::string> ReachableAddresses(const std::string& address);

// "http://ADDR:PORT/?key=KEY".
std::string PageAddress(const std::string& address, std::uint16_t port, const std::string& key);

}  // namespace melotir::watch
