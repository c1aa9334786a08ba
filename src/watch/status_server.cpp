/*
 * Serves the status page, the status JSON, the plate picture and the event streams over
 * libmicrohttpd, all drawn from the board. A connection first passes notify(), which counts it in
 * or marks it refused; each request then goes through answer() to answerRequest(), which checks
 * place, key and method before the path. The library pulls an event stream through streamRead(),
 * which hands over a message or suspends the connection, and the waker thread resumes the sleepers
 * through wakeStreams(). Separate mutexes guard the key, the count of connections, the streams and
 * the plate, since the library's threads, the waker and the owner's thread meet there.
 */
#include "watch/status_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <microhttpd.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "watch/access_key.h"
#include "watch/status_page.h"

namespace melotir::watch {

// One event stream: what it has said and whether it sleeps (suspended)
// till the next change. Guarded by the server's streamsMutex_.
struct StatusServer::Stream {
    StatusServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    // All ones, so that the first snapshot's version differs and the stream opens with a full
    // status.
    std::uint64_t sentVersion = ~std::uint64_t{0};
    std::int64_t sentAtMs = 0;  // steady milliseconds
    // Set just before the connection is suspended and cleared just before it is resumed, so that
    // each suspend is matched by one resume.
    bool suspended = false;
    bool greeted = false;
    std::string pending;  // said, not yet handed to the server
};

// One connection: whether it was taken in or is to be turned away.
struct StatusServer::Peer {
    // Settled when the connection opens: a refused one stays refused even if a place frees up
    // later.
    bool served = false;
};

namespace {

// Steady time, so that setting the computer's clock neither holds back nor hurries a message or a
// new picture.
std::int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Queues a whole answer made in memory. The result goes back to the library through answer(),
// where MHD_NO makes it close the connection.
MHD_Result queueText(MHD_Connection* connection, unsigned status, const std::string& body,
                     const char* contentType, const std::vector<std::pair<const char*, std::string>>& headers = {}) {
    // The answer is sent after this function has returned, when `body`, often a temporary, may be
    // gone, so the library takes a copy.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    for (const auto& [name, value] : headers) MHD_add_response_header(response, name, value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // This drops our own reference; a queued response lives on until the library is done with it.
    MHD_destroy_response(response);
    return queued;
}

// The key offered in an Authorization header: "Bearer KEY".
std::string bearerKey(const char* header) {
    if (!header) return {};
    const std::string value = header;
    constexpr const char* kScheme = "Bearer ";
    // The scheme matches in any letter case and something must follow it: "bearer abc " gives
    // "abc", while "Bearer " alone, 7 characters, gives an empty key, which keyAccepted() refuses.
    if (value.size() <= std::strlen(kScheme) || strncasecmp(value.c_str(), kScheme, std::strlen(kScheme)) != 0) {
        return {};
    }
    std::string key = value.substr(std::strlen(kScheme));
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

}  // namespace

// libmicrohttpd calls these with the server as their closure.
struct ServerCallbacks {
    static MHD_Result answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char*, std::size_t* uploadSize, void** requestState) {
        auto* server = static_cast<StatusServer*>(cls);
        // Every answer is given at the first call, before any body is read:
        // a body is never wanted, and what it would be is not waited for.
        if (*requestState != nullptr) {
            *uploadSize = 0;
            return MHD_YES;
        }
        *requestState = server;
        return server->answerRequest(connection, url ? url : "", method ? method : "") == MHD_YES ? MHD_YES
                                                                                                  : MHD_NO;
    }

    // Runs when a connection opens and again when it closes. A place is held from the one to the
    // other, so an open event stream occupies one all the time. A connection past the limit gets a
    // Peer too, with `served` false, so that answerRequest() can tell it why: with 16 served, the
    // 17th is refused and served_ stays at 16.
    static void notify(void* cls, MHD_Connection*, void** socketContext, MHD_ConnectionNotificationCode code) {
        auto* server = static_cast<StatusServer*>(cls);
        std::lock_guard lock(server->peersMutex_);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* peer = new StatusServer::Peer;
            if (server->served_ < StatusServer::kMaxClients) {
                peer->served = true;
                ++server->served_;
            }
            *socketContext = peer;
        } else {
            auto* peer = static_cast<StatusServer::Peer*>(*socketContext);
            // A refused connection was never counted, so its going must not lower the count.
            if (peer && peer->served) --server->served_;
            delete peer;
            *socketContext = nullptr;
        }
    }

    // The library calls this whenever the stream can take more. It returns the number of bytes
    // copied, 0 once the connection is suspended, or an end code. It runs on one of the few pool
    // threads with streamsMutex_ held, so nothing here may wait on the client.
    static ssize_t streamRead(void* cls, std::uint64_t, char* buffer, std::size_t max) {
        auto* stream = static_cast<StatusServer::Stream*>(cls);
        StatusServer* server = stream->server;
        std::unique_lock lock(server->streamsMutex_);
        // Read under the lock that stop() sets it under, so no stream can fall asleep after stop()
        // has woken them all.
        if (server->closing_) return MHD_CONTENT_READER_END_OF_STREAM;
        // A new message is made up only when the last one has been handed over in full, so a slow
        // client skips the states between and gets the latest.
        if (stream->pending.empty()) {
            const std::int64_t now = steadyNowMs();
            const WatchSnapshot snapshot = server->board_.snapshot();
            if (!stream->greeted) {
                // Browsers try again this long after a lost stream.
                stream->pending = "retry: 3000\n\n";
                stream->greeted = true;
            }
            // The status goes out when the version has moved, or once a second while a job is
            // under way, because the times in the JSON move on even when the version does not. An
            // idle or ended job gets heartbeats instead.
            const bool fresh = snapshot.version != stream->sentVersion;
            const bool ticking = !WatchStateIsEnd(snapshot.state) && snapshot.state != WatchState::Idle &&
                                 now - stream->sentAtMs >= 1000;
            if (fresh || ticking) {
                // The blank line ends the event. StatusJson() escapes line breaks inside its
                // strings, so the whole JSON fits on one data line.
                stream->pending += "data: " + StatusJson(snapshot, server->board_.clock().nowMs()) + "\n\n";
                stream->sentVersion = snapshot.version;
                stream->sentAtMs = now;
            } else if (now - stream->sentAtMs >= server->settings_.heartbeatMs) {
                // A line that starts with a colon is a comment in an event stream: the page's
                // script is told nothing, but the connection is written to.
                stream->pending += ":\n\n";
                stream->sentAtMs = now;
            }
        }
        if (stream->pending.empty()) {
            // A client that has gone is found out here: the server reads
            // nothing from a stream, so it would see it only at the next write.
            const auto* info = MHD_get_connection_info(stream->connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (info) {
                // With a timeout of 0 poll() looks and returns at once.
                pollfd hangUp{info->connect_fd, POLLRDHUP, 0};
                if (::poll(&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                    // The library then closes the connection and lets go of the response, which
                    // leads to streamGone().
                    return MHD_CONTENT_READER_END_WITH_ERROR;
                }
            }
            // Nothing to say: the stream sleeps and holds no thread till the
            // waker sees a change or the heartbeat's time.
            stream->suspended = true;
            // Done with streamsMutex_ still held: wakeStreams() needs that lock to see the flag,
            // so the resume cannot come before the suspend.
            MHD_suspend_connection(stream->connection);
            return 0;
        }
        // A message longer than the buffer goes out in pieces: 5000 bytes with room for 4096 leave
        // 904 for the next call.
        const std::size_t n = std::min(max, stream->pending.size());
        std::memcpy(buffer, stream->pending.data(), n);
        stream->pending.erase(0, n);
        return static_cast<ssize_t>(n);
    }

    // The library calls this when the response is released, however the stream ended. The stream
    // leaves the list before it is deleted, so wakeStreams() cannot come upon a dead pointer.
    static void streamGone(void* cls) {
        auto* stream = static_cast<StatusServer::Stream*>(cls);
        StatusServer* server = stream->server;
        {
            std::lock_guard lock(server->streamsMutex_);
            auto& streams = server->streams_;
            streams.erase(std::remove(streams.begin(), streams.end(), stream), streams.end());
        }
        delete stream;
    }
};

StatusServer::StatusServer(StatusBoard& board) : board_(board) {}

StatusServer::~StatusServer() { stop(); }

// Holds from the next request on, since keyAccepted() copies the key afresh each time.
void StatusServer::setKey(const std::string& key) {
    std::lock_guard lock(keyMutex_);
    key_ = key;
}

// Stops a running server first, then brings up the socket, the daemon and the waker in that order.
// A failure on the way leaves the server stopped, with `error` filled in and the socket closed.
// daemon_ has no lock, so start() and stop() must not run at the same time.
bool StatusServer::start(const ServerSettings& settings, std::string& error) {
    stop();
    settings_ = settings;
    setKey(settings.key);
    if (settings.key.empty()) {
        error = "нет ключа доступа к странице";
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(settings.port);
    if (inet_pton(AF_INET, settings.address.c_str(), &address.sin_addr) != 1) {
        error = "адрес " + settings.address + " не годится (нужен адрес IPv4, например 127.0.0.1 или 0.0.0.0)";
        return false;
    }
    // The socket is ours, so a port in use is told as such.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        error = std::string("нельзя открыть сокет: ") + std::strerror(errno);
        return false;
    }
    // Lets a restart bind the port while connections of the previous run still linger in the
    // system.
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, static_cast<int>(kMaxConnections)) != 0) {
        // Kept at once, because close() may change errno.
        const int cause = errno;
        ::close(listener);
        const std::string where = settings.address + ":" + std::to_string(settings.port);
        if (cause == EADDRINUSE) {
            error = "порт " + std::to_string(settings.port) + " уже занят другой программой";
        } else if (cause == EADDRNOTAVAIL) {
            error = "адреса " + settings.address + " у этого компьютера нет";
        } else if (cause == EACCES) {
            error = "порт " + std::to_string(settings.port) + " доступен только администратору";
        } else {
            error = where + ": " + std::strerror(cause);
        }
        return false;
    }
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &boundSize);
    // Asked of the system, since with port 0 in the settings it is the system that picks one.
    port_ = ntohs(bound.sin_port);

    // An earlier stop() leaves both flags set. They are cleared before the daemon and the waker
    // exist, so no thread can read the old values.
    stopWaker_.store(false);
    closing_ = false;
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    // The options are variadic, so each value is cast to the very type the library reads. The
    // listening socket takes the place of the port argument, hence the 0 there. A timeout of 0
    // would mean none at all, so it is at least one second.
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &ServerCallbacks::answer, this,
        MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listener),
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(kThreads),
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(kMaxConnections),
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(std::max(1, settings.idleTimeoutS)),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(kRequestLimit),
        MHD_OPTION_NOTIFY_CONNECTION, &ServerCallbacks::notify, this,
        MHD_OPTION_END);
    if (!daemon_) {
        ::close(listener);
        error = "HTTP-сервер не запустился";
        return false;
    }
    // Started last, as it resumes connections of a running daemon. Each round wakes all the
    // sleepers, whether or not the version moved, and streamRead() decides which have something to
    // say; that is how ticks and heartbeats come due while the board stands still.
    waker_ = std::thread([this] {
        std::uint64_t seen = board_.snapshot().version;
        while (!stopWaker_.load()) {
            seen = board_.waitForChange(seen, 250);
            if (stopWaker_.load()) break;
            wakeStreams();
            // At most a few messages a second, however fast the job goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(kStreamIntervalMs));
        }
    });
    return true;
}

void StatusServer::wakeStreams() {
    // Woken outside the lock, so that no lock of ours is held while the
    // server takes its own; a stream marked awake here stays suspended, and
    // so alive, until it is resumed.
    std::vector<MHD_Connection*> sleeping;
    {
        std::lock_guard lock(streamsMutex_);
        for (Stream* stream : streams_) {
            if (stream->suspended) {
                // Cleared so that the next round does not resume the same connection twice;
                // streamRead() sets it again if there is still nothing to say.
                stream->suspended = false;
                sleeping.push_back(stream->connection);
            }
        }
    }
    for (MHD_Connection* connection : sleeping) MHD_resume_connection(connection);
}

// The waker is joined first, so that it cannot resume a connection of a daemon that is gone; the
// join may have to wait out its sleep. A second call finds no daemon and returns.
void StatusServer::stop() {
    if (!daemon_) return;
    stopWaker_.store(true);
    if (waker_.joinable()) waker_.join();
    {
        // Every stream ends at its next call, and none sleeps when the daemon stops.
        std::lock_guard lock(streamsMutex_);
        closing_ = true;
    }
    wakeStreams();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

// The address is tried first, because a key found there is what makes answerRequest() set the
// cookie. A wrong key in the address is not the end: the cookie and the header are still tried.
bool StatusServer::keyAccepted(MHD_Connection* connection, bool& fromQuery) {
    std::string key;
    {
        std::lock_guard lock(keyMutex_);
        key = key_;
    }
    fromQuery = false;
    const char* query = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "key");
    if (query && KeyMatches(key, query)) {
        fromQuery = true;
        return true;
    }
    const char* cookie = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, kCookieName);
    if (cookie && KeyMatches(key, cookie)) return true;
    const std::string bearer =
        bearerKey(MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION));
    return !bearer.empty() && KeyMatches(key, bearer);
}

// The lock is held while the picture is drawn, so requests that come together wait for one drawing
// and share it.
std::string StatusServer::plateNow() {
    const WatchSnapshot snapshot = board_.snapshot();
    std::lock_guard lock(plateMutex_);
    const std::int64_t now = steadyNowMs();
    // A picture a second at most: every client between gets the last one.
    const bool same = snapshot.job == plateJob_ && snapshot.executed == plateExecuted_;
    // With a picture made at 500 executed, a call 400 ms later at 520 gets the old one, and a call
    // after 1000 ms has it redrawn. Another job makes both flags false and is drawn at once.
    const bool recent = snapshot.job == plateJob_ && now - plateMadeMs_ < 1000;
    if (platePng_.empty() || (!same && !recent)) {
        platePng_ = plate_.png(snapshot.job, snapshot.executed);
        plateJob_ = snapshot.job;
        plateExecuted_ = snapshot.executed;
        plateMadeMs_ = now;
    }
    return platePng_;
}

int StatusServer::answerRequest(MHD_Connection* connection, const std::string& url, const std::string& method) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    const auto* peer = info ? static_cast<const Peer*>(info->socket_context) : nullptr;
    if (!peer || !peer->served) {
        // The refusal belongs to the connection, so the client is told to close it and has to open
        // a new one to be counted in.
        return queueText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "Слишком много подключений. Повторите позже.\n",
                         "text/plain; charset=utf-8", {{"Retry-After", "10"}, {"Connection", "close"}});
    }
    bool fromQuery = false;
    if (!keyAccepted(connection, fromQuery)) {
        return queueText(connection, MHD_HTTP_UNAUTHORIZED, "Нужен ключ доступа.\n", "text/plain; charset=utf-8",
                         {{"WWW-Authenticate", "Bearer"}});
    }
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD) {
        return queueText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Страница только для просмотра.\n",
                         "text/plain; charset=utf-8", {{"Allow", "GET, HEAD"}});
    }
    std::vector<std::pair<const char*, std::string>> headers;
    // A client that came with the cookie or the header is not sent the cookie again.
    if (fromQuery) {
        std::string key;
        {
            std::lock_guard lock(keyMutex_);
            key = key_;
        }
        // The key once in the address, then in a cookie that scripts cannot
        // read and no other site's page sends.
        headers.emplace_back(MHD_HTTP_HEADER_SET_COOKIE, std::string(kCookieName) + "=" + key +
                                                             "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Strict");
    }
    // The library has already split off the query, so "/?key=KEY" arrives here as "/".
    if (url == "/") {
        // Keeps the page's address, which may carry the key, out of the Referer header.
        headers.emplace_back("Referrer-Policy", "no-referrer");
        // One snapshot for both the title and the JSON, so that they agree.
        const WatchSnapshot snapshot = board_.snapshot();
        return queueText(connection, MHD_HTTP_OK,
                         StatusPageHtml(snapshot.machine, StatusJson(snapshot, board_.clock().nowMs())),
                         "text/html; charset=utf-8", headers);
    }
    if (url == "/status.json") {
        return queueText(connection, MHD_HTTP_OK, StatusJson(board_.snapshot(), board_.clock().nowMs()),
                         "application/json; charset=utf-8", headers);
    }
    if (url == "/plate.png") return queueText(connection, MHD_HTTP_OK, plateNow(), "image/png", headers);
    if (url == "/events") {
        auto* stream = new Stream;
        stream->server = this;
        stream->connection = connection;
        // Once made, the response owns the stream and streamGone() frees it, also when queueing
        // fails and MHD_destroy_response() drops the last reference. Without a response nobody
        // else would free it, so it is deleted by hand below.
        MHD_Response* response =
            MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &ServerCallbacks::streamRead, stream,
                                              &ServerCallbacks::streamGone);
        if (!response) {
            delete stream;
            return MHD_NO;
        }
        {
            // Listed before the response is queued, so that wakeStreams() can find the stream from
            // its first sleep on.
            std::lock_guard lock(streamsMutex_);
            streams_.push_back(stream);
        }
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream; charset=utf-8");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
        MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
        for (const auto& [name, value] : headers) MHD_add_response_header(response, name, value.c_str());
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }
    return queueText(connection, MHD_HTTP_NOT_FOUND, "Нет такой страницы.\n", "text/plain; charset=utf-8");
}

std::vector<std::string> ReachableAddresses(const std::string& address) {
    if (address != "0.0.0.0") return {address};
    std::vector<std::string> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            // An interface may come without an address, so the pointer is tested before the
            // family.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
            if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
                if (std::find(found.begin(), found.end(), text) == found.end()) found.emplace_back(text);
            }
        }
        ::freeifaddrs(list);
    }
    // Also what comes out when getifaddrs() fails, so the list is never empty.
    if (found.empty()) found.emplace_back("127.0.0.1");
    return found;
}

// The key goes in unescaped, so it must hold no character with a meaning of its own in a query.
std::string PageAddress(const std::string& address, std::uint16_t port, const std::string& key) {
    return "http://" + address + ":" + std::to_string(port) + "/?key=" + key;
}

}  // namespace melotir::watch
