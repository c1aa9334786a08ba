/*
 * Publishes the board's events and state to an MQTT broker and describes the machine to Home
 * Assistant. Three threads meet here: the caller's, in start and stop; the library's network
 * thread, which runs MqttCallbacks; and the publisher thread in run, which reads the board and
 * sends. The callbacks only set flags and the trouble text, and run acts on the flags in its next
 * pass. start must finish its setup before either thread begins, and stop ends the publisher
 * before the client it uses is destroyed.
 */
#include "watch/mqtt_publisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <mutex>

namespace melotir::watch {
namespace {

constexpr int kQos = 1;
constexpr int kKeepAliveS = 30;
// How long a clean end waits for the broker to take "offline".
constexpr auto kGoodbyeWait = std::chrono::seconds(2);

// The library is set up once per process, however many publishers start.
void libraryReady() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string eventPayload(const BoardEvent& event) {
    // The status is the snapshot taken with the event, not the board's present one, so a late
    // message still describes its own moment. StatusJson goes in unquoted, as a nested object.
    return "{\"event\":" + JsonString(event.name) + ",\"time\":" + JsonString(IsoTime(event.snapshot.updatedUnixMs)) +
           ",\"status\":" + StatusJson(event.snapshot, event.atMs) + "}";
}

}  // namespace

// Plain static functions, as the C library calls them; `object` is the publisher that start() gave
// to mosquitto_new.
struct MqttCallbacks {
    static void connected(mosquitto*, void* object, int code) {
        auto* self = static_cast<MqttPublisher*>(object);
        if (code == 0) {
            self->connected_.store(true);
            // Set on each successful connection, the first or a later one, since the broker may
            // have published the will "offline" in between and run() must put "online" back.
            self->announce_.store(true);
            self->setTrouble({});
        } else {
            self->setTrouble(std::string("брокер MQTT отказал: ") + mosquitto_connack_string(code));
        }
    }
    static void disconnected(mosquitto*, void* object, int) {
        auto* self = static_cast<MqttPublisher*>(object);
        self->connected_.store(false);
        // An end asked for by stop() is no trouble to report. settings_ is read without a lock
        // because start() writes it only while no network thread runs.
        if (!self->stopping_.load()) {
            self->setTrouble("нет связи с брокером MQTT " + self->settings_.host + ":" +
                             std::to_string(self->settings_.port) + ", повтор");
        }
    }
    static void published(mosquitto*, void* object, int mid) {
        auto* self = static_cast<MqttPublisher*>(object);
        std::lock_guard lock(self->publishedMutex_);
        // With QoS 1 this comes once the broker has confirmed a message. Only the "offline" of
        // stop() is waited for; other ids pass by.
        if (self->awaitedMid_ && *self->awaitedMid_ == mid) {
            self->awaitedDone_ = true;
            self->published_.notify_all();
        }
    }
};

bool ParseBrokerAddress(const std::string& text, std::string& host, int& port) {
    host = text;
    port = 1883;
    const auto colon = text.rfind(':');
    // Only a single colon separates a port: "shop:8883" gives "shop" and 8883. A text with more
    // colons, such as a bare IPv6 address, is taken whole as the host, with port 1883.
    if (colon != std::string::npos && text.find(':') == colon) {
        host = text.substr(0, colon);
        const std::string digits = text.substr(colon + 1);
        // At most five digits, so stoi cannot overflow; 99999 gets through here and fails the
        // range check. `host` and `port` may already be changed when false is returned.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        port = std::stoi(digits);
        if (port < 1 || port > 65535) return false;
    }
    return !host.empty();
}

std::vector<std::pair<std::string, std::string>> DiscoveryConfigs(const std::string& topicName,
                                                                  const std::string& machineName) {
    // These must be the topics that run() and announce() publish to, or the dashboard's entities
    // would stay without values.
    const std::string base = "melotir/" + topicName + "/";
    const std::string node = "melotir_" + topicName;
    const std::string device = ",\"device\":{\"identifiers\":[" + JsonString(node) + "],\"name\":" +
                               JsonString(machineName) + ",\"manufacturer\":\"Melotir\",\"model\":\"Гравировальный станок\"}";
    // This piece, `device` and each `rest` begin with a comma, so they can be joined after the
    // first fields of the object.
    const std::string common = ",\"state_topic\":" + JsonString(base + "state") + ",\"availability_topic\":" +
                               JsonString(base + "availability") +
                               ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"" + device;
    struct Entity {
        const char* component;
        const char* id;
        const char* name;
        std::string rest;
    };
    const Entity entities[] = {
        {"sensor", "state", "Состояние", ",\"value_template\":\"{{ value_json.state }}\",\"icon\":\"mdi:printer-3d-nozzle\""},
        {"sensor", "percent", "Выполнено",
         ",\"value_template\":\"{{ value_json.percent }}\",\"unit_of_measurement\":\"%\",\"state_class\":\"measurement\""},
        {"sensor", "left", "Осталось",
         ",\"value_template\":\"{{ value_json.left_s }}\",\"unit_of_measurement\":\"s\",\"device_class\":\"duration\""},
        {"binary_sensor", "power", "Питание станка",
         ",\"value_template\":\"{{ 'ON' if value_json.powered else 'OFF' }}\",\"payload_on\":\"ON\","
         "\"payload_off\":\"OFF\",\"device_class\":\"power\""},
    };
    std::vector<std::pair<std::string, std::string>> configs;
    for (const Entity& e : entities) {
        // For the topic name "m1" the third entry goes to
        // "homeassistant/sensor/melotir_m1/left/config" with the id "melotir_m1_left". Home
        // Assistant knows an entity again by its unique_id, so changing how it is built makes new
        // entities.
        configs.emplace_back("homeassistant/" + std::string(e.component) + "/" + node + "/" + e.id + "/config",
                             "{\"name\":" + JsonString(e.name) + ",\"unique_id\":" + JsonString(node + "_" + e.id) +
                                 ",\"object_id\":" + JsonString(node + "_" + e.id) + common + e.rest + "}");
    }
    return configs;
}

MqttPublisher::MqttPublisher(StatusBoard& board) : board_(board) {}

MqttPublisher::~MqttPublisher() { stop(); }

void MqttPublisher::setTrouble(std::string text) {
    std::lock_guard lock(troubleMutex_);
    trouble_ = std::move(text);
}

// Returns a copy made under the lock, as the network thread may replace the text at any moment.
std::string MqttPublisher::trouble() const {
    std::lock_guard lock(troubleMutex_);
    return trouble_;
}

// True means that the threads run, not that the broker answered; trouble() tells how the
// connection stands. A publisher already running is stopped first.
bool MqttPublisher::start(const MqttSettings& settings, std::string& error) {
    stop();
    if (settings.host.empty()) {
        error = "не указан брокер MQTT";
        return false;
    }
    libraryReady();
    settings_ = settings;
    stopping_.store(false);
    connected_.store(false);
    announce_.store(false);
    // A broker drops the older of two clients with one id; the process number keeps two running
    // copies on a computer apart.
    const std::string clientId = "melotir-" + settings.topicName + "-" + std::to_string(::getpid());
    mosq_ = mosquitto_new(clientId.c_str(), true, this);
    if (!mosq_) {
        error = "клиент MQTT не создан";
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MqttCallbacks::connected);
    mosquitto_disconnect_callback_set(mosq_, &MqttCallbacks::disconnected);
    mosquitto_publish_callback_set(mosq_, &MqttCallbacks::published);
    // The pause between tries grows from 1 second up to retryMaxS, which is raised to 1 when
    // smaller.
    mosquitto_reconnect_delay_set(mosq_, 1, static_cast<unsigned>(std::max(1, settings.retryMaxS)), true);
    const std::string offline = "offline";
    // The broker itself publishes this when the connection is lost without a goodbye. It is sent
    // along with the connect request, so it must be set before connecting.
    mosquitto_will_set(mosq_, topic("availability").c_str(), static_cast<int>(offline.size()), offline.data(), kQos,
                       true);
    if (!settings.user.empty()) {
        mosquitto_username_pw_set(mosq_, settings.user.c_str(),
                                  settings.password.empty() ? nullptr : settings.password.c_str());
    }
    setTrouble("подключение к брокеру MQTT " + settings.host + ":" + std::to_string(settings.port) + "...");
    const int rc = mosquitto_connect_async(mosq_, settings.host.c_str(), settings.port, kKeepAliveS);
    if (rc != MOSQ_ERR_SUCCESS) {
        setTrouble("нет связи с брокером MQTT " + settings.host + ":" + std::to_string(settings.port) + " (" +
                   mosquitto_strerror(rc) + "), повтор");
    }
    // The network loop tries the broker again with a growing pause, whether
    // this first try failed at once or fails later.
    if (mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(mosq_);
        mosq_ = nullptr;
        error = "поток клиента MQTT не запустился";
        return false;
    }
    publisher_ = std::thread([this] { run(); });
    return true;
}

// True means that the library accepted the message, not that the broker has it. `mid` may be null
// when the caller does not follow the delivery.
bool MqttPublisher::publish(const std::string& topicName, const std::string& payload, bool retain, int* mid) {
    return mosquitto_publish(mosq_, mid, topicName.c_str(), static_cast<int>(payload.size()), payload.data(), kQos,
                             retain) == MOSQ_ERR_SUCCESS;
}

void MqttPublisher::announce() {
    publish(topic("availability"), "online", true);
    for (const auto& [configTopic, payload] : DiscoveryConfigs(settings_.topicName, settings_.machineName)) {
        publish(configTopic, payload, true);
    }
}

void MqttPublisher::run() {
    std::uint64_t lastEvent = 0;
    // Starts after the events already on the board, so that a new start does not send old ones as
    // news.
    for (const BoardEvent& e : board_.eventsAfter(0)) lastEvent = e.sequence;
    std::uint64_t seenVersion = ~std::uint64_t{0};
    int sentState = -1;  // the WatchState last published; -1 none
    auto sentAt = std::chrono::steady_clock::time_point{};
    for (;;) {
        // Read before the board, so the pass that sees the stop still sends what is waiting and
        // only then ends.
        const bool last = stopping_.load();
        // The flag is taken only while connected. Resetting the two values below makes the state
        // go out again in this same pass.
        if (connected_.load() && announce_.exchange(false)) {
            announce();
            seenVersion = ~std::uint64_t{0};
            sentState = -1;
        }
        const std::vector<BoardEvent> events = board_.eventsAfter(lastEvent);
        // Moves on even without a connection: events from an outage are not sent afterwards, only
        // the current state is.
        if (!events.empty()) lastEvent = events.back().sequence;
        const WatchSnapshot now = board_.snapshot();
        if (connected_.load()) {
            // The state of each event with it, so the retained state never
            // passes a change a dashboard must see.
            for (const BoardEvent& event : events) {
                publish(topic("event/" + event.name), eventPayload(event), false);
                // If sentState is 2 and two events carry the states 3 and 2, both are published in
                // turn; the snapshot alone would show only the last 2.
                if (sentState != static_cast<int>(event.snapshot.state)) {
                    publish(topic("state"), StatusJson(event.snapshot, event.atMs), true);
                    sentState = static_cast<int>(event.snapshot.state);
                    sentAt = std::chrono::steady_clock::now();
                }
            }
            const bool newState = sentState != static_cast<int>(now.state);
            const bool due = std::chrono::steady_clock::now() - sentAt >= std::chrono::seconds(1);
            // A new state goes at once, other changes at most once a second. A version arriving
            // 0.3 s after the last sending is held back, and as seenVersion stays behind, a later
            // pass sends it. The last pass does not wait.
            if (now.version != seenVersion && (newState || due || last)) {
                publish(topic("state"), StatusJson(now, board_.clock().nowMs()), true);
                seenVersion = now.version;
                sentState = static_cast<int>(now.state);
                sentAt = std::chrono::steady_clock::now();
            }
        }
        if (last) return;
        // stopping_ is looked at only at the top of the loop, so stop() waits until this call
        // returns.
        board_.waitForChange(now.version, 200);
    }
}

void MqttPublisher::stop() {
    // Nothing to do before a start or after an earlier stop, so start() and the destructor can
    // call this freely.
    if (!mosq_) return;
    stopping_.store(true);
    // Joined first, so that no "online" or state follows the "offline" below and nobody uses mosq_
    // when it is destroyed.
    if (publisher_.joinable()) publisher_.join();
    if (connected_.load()) {
        // Held from the publish on, so the broker's answer cannot come
        // before it is awaited.
        std::unique_lock lock(publishedMutex_);
        awaitedDone_ = false;
        int mid = 0;
        // Sent explicitly because a broker discards the will after a proper disconnect.
        if (publish(topic("availability"), "offline", true, &mid)) {
            awaitedMid_ = mid;
            published_.wait_for(lock, kGoodbyeWait, [this] { return awaitedDone_; });
        }
        awaitedMid_.reset();
        // Released before the network thread is waited for: published() may need this mutex, and
        // the two would wait for each other.
        lock.unlock();
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
    } else {
        mosquitto_disconnect(mosq_);
        // The loop may be in the middle of a try that waits on the network.
        mosquitto_loop_stop(mosq_, true);
    }
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    connected_.store(false);
}

}  // namespace melotir::watch
