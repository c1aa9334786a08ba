#pragma once
// The dialog of the longest time the machine may stay without external power
// before the computer is switched off: hours, minutes and seconds, each field
// red while its text is no valid value.

#include <QDialog>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace melotir {

class TExtPowerTime : public QDialog {
    Q_OBJECT
public:
    explicit TExtPowerTime(QWidget* parent = nullptr);

    // Shows the dialog for `ms` and returns the new value, or `ms` when cancelled.
    std::int32_t EditPowerLossLimit(std::int32_t ms);

    // Whether a field shows its text in red.
    bool isRed(const QLineEdit* field) const;

private:
    void EditHMSChange(QLineEdit* field);
    void OkButtonClick();
    void setRed(QLineEdit* field, bool red);

    bool redH_ = false;
    bool redM_ = false;
    bool redS_ = false;

    // Controls, by their names in the window design.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* EditH = nullptr;
    QLineEdit* EditM = nullptr;
    QLineEdit* EditS = nullptr;
    QPushButton* EscButton = nullptr;
    QPushButton* OkButton = nullptr;
};

// Hours (mod 24), minutes and seconds of a millisecond value.
struct HoursMinutesSeconds {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
HoursMinutesSeconds SplitMs(std::int64_t ms);

}  // namespace melotir
