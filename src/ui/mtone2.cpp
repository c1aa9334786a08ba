/*
 * Names and titles the dialog and locks its size at 520 by 150.
 */
#include "ui/mtone2.h"

namespace melotir {

TTone2::TTone2(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TTone2"));
    setWindowTitle(QStringLiteral("Настройка тонов изображения"));
    setFixedSize(520, 150);
}

}  // namespace melotir
