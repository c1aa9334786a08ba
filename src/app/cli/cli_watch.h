#pragma once
// The watch of `melotir-cli send` and `resume`: the status page
// (--watch [ADDR:]PORT) and MQTT (--mqtt HOST[:PORT], --mqtt-user NAME,
// --mqtt-password-file FILE), under the one machine identity (--machine NAME).
// Both observe the job controller; neither is there unless asked for, and
// neither can hold the job up.

#include <memory>
#include <optional>
#include <string>

#include "shell/job_controller.h"

namespace melotir::watch {
class Watch;
}

namespace melotir::cli {

struct WatchRequest {
    std::optional<std::string> page;  // [ADDR:]PORT as given
    std::string mqtt;                 // HOST[:PORT]; empty: no MQTT
    std::string mqttUser;
    std::string mqttPasswordFile;
    std::string machine;  // the operator's name for the machine
};

// The options' usage text, to add to send's and resume's.
inline constexpr const char* kWatchUsage =
    "       [--watch [ADDR:]PORT] [--mqtt HOST[:PORT] [--mqtt-user NAME] [--mqtt-password-file FILE]]\n"
    "       [--machine NAME]\n"
    "--watch serves the job's status page (ADDR 127.0.0.1 by default, 0.0.0.0 for the LAN);\n"
    "--mqtt publishes the job to an MQTT broker. A password is read from its file only.\n";

// Takes the watch's option at argv[i] ("--watch 8475" or "--watch=8475"),
// moving i to its last word; false when it is none of them. `error` is set
// when its value is missing.
bool TakeWatchOption(int argc, char** argv, int& i, WatchRequest& request, std::string& error);

class CliWatch {
public:
    // Starts what the request asks for, observing `controller`; false with
    // `error` when the request cannot be carried out at all (a usage error).
    // A page whose port is taken is said on standard error, and the job goes
    // on without it.
    CliWatch();
    ~CliWatch();
    bool start(const WatchRequest& request, JobController& controller, const std::string& programFolder,
               std::string& error);

private:
    std::unique_ptr<watch::Watch> watch_;
};

}  // namespace melotir::cli
