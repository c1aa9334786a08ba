// The main window's side of watching a job from elsewhere: the settings of
// "Наблюдение по сети...", the watch they start (the status page and MQTT,
// observers of the window's job controller), and the status bar's note of
// how it stands. The job goes on whether the watch starts or not.

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "common/file_io.h"
#include "shell/machine_identity.h"
#include "shell/settings.h"
#include "ui/main_form.h"
#include "ui/watch_dialog.h"
#include "watch/access_key.h"
#include "watch/watch_service.h"

namespace melotir {
namespace {

// Cuts the address at the first "/?key=", so "page/?key=abc" gives "page" and the access key stays
// out of the status bar. An address without that text comes back whole.
std::string pageAddressWithoutKey(const std::string& address) {
    const auto query = address.find("/?key=");
    return query == std::string::npos ? address : address.substr(0, query);
}

}  // namespace

// The label and the timer must exist before startWatch, which ends in showWatchNote: that method
// checks the label for null, but not the timer. The controls and controller_ must be there already
// too.
void T_FormMain::wireWatch() {
    watchNote_ = new QLabel(statusBar());
    watchNote_->setObjectName(QStringLiteral("WatchNote"));
    watchNote_->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(watchNote_);
    watchNote_->hide();
    watchTimer_ = new QTimer(this);
    connect(watchTimer_, &QTimer::timeout, this, [this] { showWatchNote(); });
    connect(WatchDlg, &QAction::triggered, this, [this] { editWatch(); });
    watchSettings_ = LoadWatchSettings(programFolder_);
    startWatch();
}

// Replaces the running watch by one built from watchSettings_. The old addresses and error are
// cleared first, so that no early return leaves them in the note.
void T_FormMain::startWatch() {
    watchAddresses_.clear();
    watchPageError_.clear();
    // A broker alone is reason enough for a watch; the page may be off.
    const bool wanted = watchSettings_.page || !watchSettings_.broker.empty();
    if (!wanted) {
        watch_.reset();
        showWatchNote();
        return;
    }
    const MachineIdentity machine = IdentifyMachine(programFolder_, watchSettings_.machine);
    watch::WatchOptions options;
    options.page = watchSettings_.page;
    options.address = watchSettings_.lan ? "0.0.0.0" : "127.0.0.1";
    options.port = static_cast<std::uint16_t>(watchSettings_.port);
    options.keyFolder = programFolder_;
    if (!watchSettings_.broker.empty()) {
        // A broker address that cannot be parsed leaves the host empty. That does not stop the
        // page from starting, and the empty host is what the check after start() recognises.
        if (!watch::ParseBrokerAddress(watchSettings_.broker, options.mqtt.host, options.mqtt.port)) {
            options.mqtt.host.clear();
        }
        options.mqtt.user = watchSettings_.mqttUser;
        options.mqtt.password =
            watch::ReadSecretFile(programFolder_ + watch::kMqttPasswordFileName).value_or(std::string());
        options.mqtt.topicName = machine.topicName;
        options.mqtt.machineName = machine.name;
    }
    // A new machine name is a new watch; the page's key stays.
    watch_.reset();
    // Without the reset above, the new watch would be constructed while the old one still existed.
    watch_ = std::make_unique<watch::Watch>(machine.name, clock_);
    watch_->attach(*controller_);
    const watch::WatchStart started = watch_->start(options);
    watchAddresses_ = started.pageAddresses;
    watchPageError_ = started.pageError;
    // Joined to a page error with "; ", or standing alone when there is none.
    if (!watchSettings_.broker.empty() && options.mqtt.host.empty()) {
        watchPageError_ += (watchPageError_.empty() ? "" : "; ") + std::string("адрес брокера MQTT не годится");
    }
    showWatchNote();
}

// Composes the note anew from the current state, both after a start and on each timer tick: the
// page first, then MQTT.
void T_FormMain::showWatchNote() {
    if (!watchNote_) return;
    std::string note;
    if (watchSettings_.page) {
        if (!watchAddresses_.empty()) {
            note = "Наблюдение: " + pageAddressWithoutKey(watchAddresses_.front());
        } else {
            note = "Страница наблюдения не запущена: " + watchPageError_;
        }
    }
    const bool mqtt = watch_ && watch_->mqttStarted();
    if (mqtt) {
        if (!note.empty()) note += "   ";
        note += watch_->mqttConnected() ? "MQTT: подключено" : "MQTT: " + watch_->mqttTrouble();
    } else if (!watchSettings_.broker.empty() && !watchSettings_.page && !watchPageError_.empty()) {
        // Reached only with the page off, so the note is still empty and nothing is overwritten.
        note = "MQTT: " + watchPageError_;
    }
    watchNote_->setText(QString::fromStdString(note));
    watchNote_->setVisible(!note.empty());
    // The broker's state changes on its own: looked at once a second.
    if (mqtt && !watchTimer_->isActive()) watchTimer_->start(1000);
    // Without a started MQTT the note changes only through startWatch, so polling ends.
    if (!mqtt) watchTimer_->stop();
}

void T_FormMain::editWatch() {
    const MachineIdentity defaultMachine = IdentifyMachine(programFolder_, {});
    TWatchDialog::Hooks hooks;
    hooks.defaultMachine = defaultMachine.name;
    hooks.passwordKept = fileExists(programFolder_ + watch::kMqttPasswordFileName);
    hooks.addresses = [this](bool lan, int port) {
        std::vector<std::string> addresses;
        // A running watch's key comes first; otherwise the key is loaded from the program folder,
        // or made there. Without a key the list stays empty.
        const std::optional<std::string> key = watch_ && !watch_->key().empty()
                                                   ? std::optional<std::string>(watch_->key())
                                                   : watch::LoadOrMakeAccessKey(programFolder_);
        if (!key) return addresses;
        for (const std::string& address : watch::ReachableAddresses(lan ? "0.0.0.0" : "127.0.0.1")) {
            addresses.push_back(watch::PageAddress(address, static_cast<std::uint16_t>(port), *key));
        }
        return addresses;
    };
    hooks.renewKey = [this] {
        if (watch_) return watch_->renewKey().has_value();
        return watch::RenewAccessKey(programFolder_).has_value();
    };
    TWatchDialog dialog(this);
    // The dialog edits a copy, so cancelling leaves watchSettings_ as it was. A key renewed
    // through the hook meanwhile is not taken back.
    WatchSettings settings = watchSettings_;
    // Unset means the password is left alone; an empty one is still written, as a lone newline.
    std::optional<std::string> password;
    if (!dialog.EditWatch(settings, password, hooks)) return;
    const std::string passwordFile = programFolder_ + watch::kMqttPasswordFileName;
    if (password && !watch::WritePrivateFile(passwordFile, *password + "\n")) {
        prompts_.message("Пароль MQTT не сохранён: нельзя записать файл " + passwordFile, {}, PromptIcon::Error,
                         PromptButtons::Ok);
    }
    if (settings != watchSettings_) {
        // Taken over before saving, so that the settings apply to this run even if the file cannot
        // be written.
        watchSettings_ = settings;
        if (!SaveWatchSettings(programFolder_, watchSettings_)) {
            prompts_.message("Настройки наблюдения не сохранены в " + programFolder_ + kSettingsFileName +
                                 "; они действуют до выхода из программы",
                             {}, PromptIcon::Error, PromptButtons::Ok);
        }
    } else if (!password) {
        // Nothing changed, so the running watch is not interrupted. A new password alone does need
        // a restart, because startWatch is where its file is read.
        return;
    }
    startWatch();
}

}  // namespace melotir
