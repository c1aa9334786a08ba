#pragma once
// The port and mode dialog shown before a job is converted and sent. The port
// choice is remembered in grawcomini.ini (see link/port_names.h); beside each
// choice the dialog shows the device it leads to on this computer.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/sd_mode_dialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace melotir {

struct PortAndMode {
    std::string portName;  // empty when cancelled
    JobRequest request{};  // byte 0 the mode (1, 2, 3; 255 cancelled), the rest 0xFF
};

class TChooseCom : public QDialog, private ModeChoice {
    Q_OBJECT
public:
    explicit TChooseCom(QWidget* parent = nullptr);

    // Shows the dialog modally with the remembered port; on OK remembers the
    // choice and returns it with the mode.
    PortAndMode ChoosePortAndMode();
    // The same for a job already converted: no mode to choose, its estimated
    // time shown instead. The port name, empty when cancelled.
    std::string ChoosePortForJob(const QString& estimate);

    // What a job of the picture in the window would take in a mode (1
    // classic, 2 segment), shown while that mode is chosen; empty when it
    // cannot be told. Without it the dialog shows no estimate.
    using Estimator = std::function<QString(std::uint8_t mode)>;
    void setEstimator(Estimator estimator) { estimator_ = std::move(estimator); }

    // The device text shown beside port index 1..5.
    QString deviceText(int index) const;

private:
    void OkButtonClick();
    void showDevices();
    void showEstimate(const QString& text);
    void estimateChosenMode();
    int checkedIndex() const;

    QLabel* devices_[5] = {};
    QString estimate_;
    Estimator estimator_;
    bool estimating_ = false;  // during a showing that chooses the mode

    // Controls, by their names in the window design.
    QGroupBox* GroupBoxCom = nullptr;
    QRadioButton* COM1 = nullptr;
    QRadioButton* COM2 = nullptr;
    QRadioButton* COM3 = nullptr;
    QRadioButton* COM4 = nullptr;
    QRadioButton* COMn = nullptr;
    QLineEdit* Edit = nullptr;
    QLabel* EstimateLabel = nullptr;
};

}  // namespace melotir
