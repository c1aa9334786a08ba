#pragma once
// The watch of one front end (the window or melotir-cli send/resume): the
// status board observing its job controller, the status page's server and
// the MQTT publisher, each off until asked for. Starting or stopping any of
// them never touches the job.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "shell/job_controller.h"
#include "watch/mqtt_publisher.h"
#include "watch/status_board.h"
#include "watch/status_server.h"

namespace melotir::watch {

inline constexpr std::uint16_t kDefaultPort = 8475;

struct WatchOptions {
    bool page = false;
    std::string address = "127.0.0.1";  // "0.0.0.0": the LAN too
    std::uint16_t port = kDefaultPort;
    std::string keyFolder;  // where the page's key is kept (the per-user program folder)
    MqttSettings mqtt;      // host empty: no MQTT
};

// What came of a start, for the front end to show.
struct WatchStart {
    bool pageUp = false;
    std::string pageError;  // why the page is not up, when it was asked for
    std::vector<std::string> pageAddresses;  // "http://ADDR:PORT/?key=KEY", one per address
    bool mqttStarted = false;
    std::string mqttError;
};

class Watch {
public:
    // `machineName`: the one machine identity's name, shown on the page.
    Watch(std::string machineName, const Clock& clock);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Observes the controller (on its thread) until the watch goes.
    void attach(JobController& controller) { board_.attach(controller); }

    // (Re)starts what the options ask for and stops the rest.
    WatchStart start(const WatchOptions& options);
    void stop();

    // A new key for the page, kept in place of the old one; none when it
    // could not be written. A page that is up takes it at once.
    std::optional<std::string> renewKey();
    const std::string& key() const { return key_; }

    bool pageUp() const { return server_.running(); }
    std::uint16_t pagePort() const { return server_.port(); }
    bool mqttStarted() const { return publisher_.running(); }
    bool mqttConnected() const { return publisher_.connected(); }
    std::string mqttTrouble() const { return publisher_.trouble(); }

    StatusBoard& board() { return board_; }

private:
    StatusBoard board_;
    StatusServer server_;
    MqttPublisher publisher_;
    WatchOptions options_;
    std::string key_;
};

// The page's QR code: `size` x `size` modules, row by row, true for dark;
// empty when the text does not fit one.
struct QrCode {
    int size = 0;
    std::vector<bool> dark;
};
QrCode MakeQrCode(const std::string& text);

}  // namespace melotir::watch
