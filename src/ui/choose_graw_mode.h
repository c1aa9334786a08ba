#pragma once
// The engraving mode dialog shown before the SD card export.

#include <QDialog>

#include <array>
#include <cstdint>

#include "shell/conversion_driver.h"

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace melotir {

// What a mode dialog hands back: byte 0 is the engraving mode (1 classic,
// 2 segment, 255 cancelled); the rest stay 0xFF here.
using JobRequest = std::array<std::uint8_t, 17>;

// The border variant of the segment mode; its choice is never shown.
inline constexpr std::uint8_t kModeBorder = 3;

class TGrawModeForm : public QDialog {
    Q_OBJECT
public:
    explicit TGrawModeForm(QWidget* parent = nullptr);

    // Shows the dialog modally and returns the request.
    JobRequest ChooseGrawMode();

    QGroupBox* GroupBoxReg = nullptr;
    QRadioButton* RadioButtonClassic = nullptr;
    QRadioButton* RadioButtonSeg = nullptr;
    QGroupBox* GroupBoxSeg = nullptr;
    QRadioButton* RadioButtonSegText = nullptr;
    QRadioButton* RadioButtonBorder = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* EscButton = nullptr;
};

}  // namespace melotir
