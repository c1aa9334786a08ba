/*
 * Names and titles the dialog and locks its size at 855 by 131.
 */
#include "ui/mtone16.h"

namespace melotir {

TTone16::TTone16(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TTone16"));
    setWindowTitle(QStringLiteral("Настройка тонов изображения"));
    setFixedSize(855, 131);
}

}  // namespace melotir
