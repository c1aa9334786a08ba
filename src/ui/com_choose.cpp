/*
 * Sets up a dialog of fixed size with its object name and title.
 */
#include "ui/com_choose.h"

namespace melotir {

TChooseCom::TChooseCom(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TChooseCom"));
    setWindowTitle(QStringLiteral("Выберете СОМ порт и режим гравировки"));
    setFixedSize(341, 213);
}

}  // namespace melotir
