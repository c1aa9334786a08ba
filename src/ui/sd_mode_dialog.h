#pragma once
// The engraving mode dialog shown before the SD card export.

#include <QDialog>

#include <array>
#include <cstdint>

#include "shell/conversion_driver.h"
#include "ui/mode_choice.h"

class QPushButton;

namespace melotir {

// What a mode dialog hands back: byte 0 is the engraving mode (1 classic,
// 2 segment, 255 cancelled); the rest stay 0xFF here.
using JobRequest = std::array<std::uint8_t, 17>;

class TGrawModeForm : public QDialog, private ModeChoice {
    Q_OBJECT
public:
    explicit TGrawModeForm(QWidget* parent = nullptr);

    // Shows the dialog modally and returns the request.
    JobRequest ChooseGrawMode();

private:
    // Controls, by their names in the window design.
};

}  // namespace melotir
