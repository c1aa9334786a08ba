/*
 * Ties the board, the page's server and the MQTT publisher together for a front end, and makes QR
 * codes. start() loads the key, hands it to the server and lists the addresses to open; the
 * publisher is started separately, so a failure of one does not keep the other down.
 */
#include "watch/watch_service.h"

#include <qrencode.h>

#include "watch/access_key.h"

namespace melotir::watch {

Watch::Watch(std::string machineName, const Clock& clock)
    : board_(std::move(machineName), clock), server_(board_), publisher_(board_) {}

// The server and the publisher work from the board, so they stop before it is detached.
Watch::~Watch() {
    stop();
    board_.detach();
}

WatchStart Watch::start(const WatchOptions& options) {
    options_ = options;
    WatchStart result;
    server_.stop();
    if (options.page) {
        const std::optional<std::string> key = LoadOrMakeAccessKey(options.keyFolder);
        if (!key) {
            result.pageError = "ключ доступа нельзя сохранить в " + options.keyFolder;
        } else {
            key_ = *key;
            ServerSettings settings;
            settings.address = options.address;
            settings.port = options.port;
            settings.key = key_;
            if (server_.start(settings, result.pageError)) {
                result.pageUp = true;
                for (const std::string& address : ReachableAddresses(options.address)) {
                    // The port is asked of the server, since the options may say 0.
                    result.pageAddresses.push_back(PageAddress(address, server_.port(), key_));
                }
            }
        }
    }
    publisher_.stop();
    if (!options.mqtt.host.empty()) result.mqttStarted = publisher_.start(options.mqtt, result.mqttError);
    return result;
}

void Watch::stop() {
    server_.stop();
    publisher_.stop();
}

// Uses the folder given to the last start(). If writing fails, the old key stays in force.
std::optional<std::string> Watch::renewKey() {
    std::optional<std::string> key = RenewAccessKey(options_.keyFolder);
    if (key) {
        key_ = *key;
        server_.setKey(key_);
    }
    return key;
}

QrCode MakeQrCode(const std::string& text) {
    QrCode code;
    // Version 0 lets the library pick the smallest size that fits.
    QRcode* made = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
    if (!made) return code;
    code.size = made->width;
    code.dark.resize(static_cast<std::size_t>(made->width) * static_cast<std::size_t>(made->width));
    // The lowest bit of each byte is the module's colour.
    for (std::size_t i = 0; i < code.dark.size(); ++i) code.dark[i] = (made->data[i] & 1) != 0;
    QRcode_free(made);
    return code;
}

}  // namespace melotir::watch
