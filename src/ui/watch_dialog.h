#pragma once
// "Наблюдение по сети": whether the status page is on, its port, whether it
// is reached from this computer only or from the shop's network, the page's
// address with its key and a QR code of it for a phone, a new key; and the
// MQTT broker, its user and password, and the machine's name.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/watch_settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace melotir {

class TWatchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TWatchDialog(QWidget* parent = nullptr);

    // What the dialog asks of the window while it is shown.
    struct Hooks {
        // The page's addresses with the key for these choices ("http://…/?key=…").
        std::function<std::vector<std::string>(bool lan, int port)> addresses;
        // Makes a new key; false when it could not be kept.
        std::function<bool()> renewKey;
        // The machine's name when the operator gives none.
        std::string defaultMachine;
        bool passwordKept = false;  // an MQTT password file exists
    };

    // Shows `settings`; true when the operator took the dialog's values,
    // which are then in `settings`; `newPassword` is set when one was typed.
    bool EditWatch(WatchSettings& settings, std::optional<std::string>& newPassword, const Hooks& hooks);

    // For tests and the screenshots: fills the dialog without showing it.
    void showSettings(const WatchSettings& settings, const Hooks& hooks);

private:
    void refreshAddress();
    WatchSettings chosen() const;

    Hooks hooks_;
    QCheckBox* PageOn = nullptr;
    QSpinBox* PortEdit = nullptr;
    QRadioButton* LocalOnly = nullptr;
    QRadioButton* Lan = nullptr;
    QPlainTextEdit* AddressText = nullptr;
    QLabel* QrImage = nullptr;
    QPushButton* NewKeyButton = nullptr;
    QLineEdit* BrokerEdit = nullptr;
    QLineEdit* UserEdit = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QLineEdit* MachineEdit = nullptr;
};

}  // namespace melotir
