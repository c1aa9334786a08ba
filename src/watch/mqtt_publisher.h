#pragma once
// The job's status for the shop's dashboards over MQTT (libmosquitto):
//
//   melotir/<machine>/state         the status JSON, retained: at every change of
//                                   state, at most once a second while engraving
//   melotir/<machine>/event/<Name>  JobStarted, JobFinished, JobBrokenOff, JobFailed,
//                                   PowerLost, PowerBack, Paused, Resumed: the time and the status
//   melotir/<machine>/availability  "online" retained; "offline" as the last will and
//                                   at a clean end
//   homeassistant/...               discovery configs of the state, the percentage, the
//                                   time left and the external power, retained
//
// It runs on threads of its own (libmosquitto's network loop and a
// publisher that waits on the board), so a slow or missing broker never holds
// the job: it is tried again with a growing pause, events of the time
// without it are dropped, and the state is published anew once it is back.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "watch/status_board.h"

struct mosquitto;

namespace melotir::watch {

struct MqttSettings {
    std::string host;  // empty: MQTT is off
    int port = 1883;
    std::string user;
    std::string password;  // read from its file; never shown
    std::string topicName;  // the machine's topic-safe name
    std::string machineName;
    // The longest pause between two tries of an unreachable broker.
    int retryMaxS = 60;
};

// "HOST" or "HOST:PORT" into the settings; false when the port is no port.
bool ParseBrokerAddress(const std::string& text, std::string& host, int& port);

class MqttPublisher {
public:
    explicit MqttPublisher(StatusBoard& board);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Starts connecting (in the background); false with `error` only when
    // the settings cannot work at all.
    bool start(const MqttSettings& settings, std::string& error);
    // Says "offline" when connected (waiting a moment for the broker to take
    // it), disconnects and ends its threads.
    void stop();

    bool running() const { return mosq_ != nullptr; }
    bool connected() const { return connected_.load(); }
    // Why the broker is not reached, in the operator's words; empty when it is.
    std::string trouble() const;

    std::string topic(const std::string& leaf) const { return "melotir/" + settings_.topicName + "/" + leaf; }

private:
    StatusBoard& board_;
    MqttSettings settings_;
    mosquitto* mosq_ = nullptr;
    std::thread publisher_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> announce_{false};  // connected anew: say who we are and where we stand

    mutable std::mutex troubleMutex_;
    std::string trouble_;

    std::mutex publishedMutex_;
    std::condition_variable published_;
    std::optional<int> awaitedMid_;
    bool awaitedDone_ = false;

    void run();
    void announce();
    bool publish(const std::string& topic, const std::string& payload, bool retain, int* mid = nullptr);
    void setTrouble(std::string text);

    friend struct MqttCallbacks;
};

// The Home Assistant discovery configs: (topic, payload) pairs.
std::vector<std::pair<std::string, std::string>> DiscoveryConfigs(const std::string& topicName,
                                                                  const std::string& machineName);

}  // namespace melotir::watch
