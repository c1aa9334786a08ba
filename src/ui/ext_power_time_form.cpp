/*
 * Sets the title and a fixed 357 by 184 size for a dialog without controls.
 */
#include "ui/ext_power_time_form.h"

namespace melotir {

TExtPowerTime::TExtPowerTime(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TExtPowerTime"));
    setWindowTitle(QStringLiteral("Внешнее питание"));
    setFixedSize(357, 184);
}

}  // namespace melotir
