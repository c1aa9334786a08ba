/*
 * Turns command-line words into a WatchRequest, and the finished request into a running
 * watch::Watch. TakeWatchOption only stores text, one option per call; CliWatch::start then checks
 * that text, resolves the machine's identity and starts the page and MQTT. Unusable option text
 * makes start return false, while a page or MQTT that does not start is only reported on standard
 * error.
 */
#include "cli_watch.h"

#include <cstdio>

#include "shell/machine_identity.h"
#include "watch/access_key.h"
#include "watch/watch_service.h"

namespace melotir::cli {
namespace {

// "[ADDR:]PORT"; false when it is not that.
bool parsePage(const std::string& text, std::string& address, std::uint16_t& port) {
    address = "127.0.0.1";
    std::string digits = text;
    const auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        digits = text.substr(colon + 1);
    }
    // The five-digit limit keeps std::stoi within int: 99999 converts and is then refused by the
    // range check, and a longer number never reaches it. ":8475" is refused too, since its address
    // part is empty.
    if (address.empty() || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const int value = std::stoi(digits);
    if (value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

// True means the word was one of these options, even when its value is missing, so the caller has
// to look at `error` as well as the result.
bool TakeWatchOption(int argc, char** argv, int& i, WatchRequest& request, std::string& error) {
    const std::string word = argv[i];
    auto value = [&](const std::string& name, std::string& target) {
        if (word.rfind(name + "=", 0) == 0) {
            target = word.substr(name.size() + 1);
        } else if (i + 1 < argc) {
            // `i` is the caller's index, so "--mqtt host" steps over "host", while "--mqtt=host"
            // leaves `i` where it is.
            target = argv[++i];
        }
        if (target.empty()) error = name + " needs a value";
        return true;
    };
    const auto is = [&word](const char* name) {
        // The "=" is part of the comparison so that "--mqtt-user=ann" is not taken for "--mqtt".
        return word == name || word.rfind(std::string(name) + "=", 0) == 0;
    };
    if (is("--watch")) {
        std::string page;
        value("--watch", page);
        request.page = page;
        return true;
    }
    if (is("--mqtt")) return value("--mqtt", request.mqtt);
    if (is("--mqtt-user")) return value("--mqtt-user", request.mqttUser);
    if (is("--mqtt-password-file")) return value("--mqtt-password-file", request.mqttPasswordFile);
    if (is("--machine")) return value("--machine", request.machine);
    if (word == "--mqtt-password" || word.rfind("--mqtt-password=", 0) == 0) {
        error = "a password is never given on the command line: use --mqtt-password-file FILE";
        return true;
    }
    return false;
}

// Defined here, where watch_service.h is included, because destroying the unique_ptr needs the
// complete Watch type, which the header only declares.
CliWatch::CliWatch() = default;
CliWatch::~CliWatch() = default;

bool CliWatch::start(const WatchRequest& request, JobController& controller, const std::string& programFolder,
                     std::string& error) {
    if (request.mqtt.empty() && (!request.mqttUser.empty() || !request.mqttPasswordFile.empty())) {
        error = "--mqtt-user and --mqtt-password-file need --mqtt";
        return false;
    }
    // With nothing asked for, this succeeds without creating a Watch.
    if (!request.page && request.mqtt.empty()) return true;
    watch::WatchOptions options;
    if (request.page) {
        options.page = true;
        if (!parsePage(*request.page, options.address, options.port)) {
            error = "--watch: not [ADDR:]PORT: " + *request.page;
            return false;
        }
    }
    options.keyFolder = programFolder;
    const MachineIdentity machine = IdentifyMachine(programFolder, request.machine);
    if (!request.mqtt.empty()) {
        if (!watch::ParseBrokerAddress(request.mqtt, options.mqtt.host, options.mqtt.port)) {
            error = "--mqtt: not HOST[:PORT]: " + request.mqtt;
            return false;
        }
        options.mqtt.user = request.mqttUser;
        if (!request.mqttPasswordFile.empty()) {
            const auto password = watch::ReadSecretFile(request.mqttPasswordFile);
            if (!password) {
                error = "--mqtt-password-file: cannot read " + request.mqttPasswordFile;
                return false;
            }
            options.mqtt.password = *password;
        }
        options.mqtt.topicName = machine.topicName;
        options.mqtt.machineName = machine.name;
    }

    watch_ = std::make_unique<watch::Watch>(machine.name, controller.clock());
    watch_->attach(controller);
    const watch::WatchStart started = watch_->start(options);
    if (options.page && !started.pageUp) {
        std::fprintf(stderr, "melotir-cli: watch: the status page is off: %s\n", started.pageError.c_str());
    }
    for (const std::string& address : started.pageAddresses) std::printf("watch: %s\n", address.c_str());
    if (started.mqttStarted) {
        std::printf("mqtt: publishing melotir/%s/ to %s:%d\n", machine.topicName.c_str(), options.mqtt.host.c_str(),
                    options.mqtt.port);
    } else if (!options.mqtt.host.empty()) {
        // The host is filled in only when --mqtt was given, so a run without MQTT prints nothing
        // here.
        std::fprintf(stderr, "melotir-cli: mqtt: %s\n", started.mqttError.c_str());
    }
    // Standard output into a pipe or file is block-buffered; without the flush the addresses could
    // stay unseen while the job runs.
    std::fflush(stdout);
    return true;
}

}  // namespace melotir::cli
