#pragma once
// The engraving-mode choice that both mode dialogs show (before the SD export
// and before sending): "Классический" or "Сегментный", and the segment
// variant group, which exists but is never offered.

#include <cstdint>

class QDialog;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QWidget;

namespace melotir {

// The border variant of the segment mode; its choice is never shown.
inline constexpr std::uint8_t kModeBorder = 3;

// Mixed privately into a dialog, so the controls keep the dialog's own
// names and stay its own.
struct ModeChoice {
    QGroupBox* GroupBoxReg = nullptr;
    QRadioButton* RadioButtonClassic = nullptr;
    QRadioButton* RadioButtonSeg = nullptr;
    QGroupBox* GroupBoxSeg = nullptr;
    QRadioButton* RadioButtonSegText = nullptr;
    QRadioButton* RadioButtonBorder = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* EscButton = nullptr;

    // Creates both groups in `dialog`, with their click rules, and the
    // "Пуск" (default) and "Отмена" buttons; "Отмена" rejects the dialog,
    // what "Пуск" does is the dialog's own.
    void buildModeChoice(QDialog* dialog);
    // Every showing starts from the classic mode.
    void resetModeChoice();
    // Byte 0 of the job request: 1 classic, 2 segment, 3 border.
    std::uint8_t chosenMode() const;
};

}  // namespace melotir
