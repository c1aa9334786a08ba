#pragma once
// The dialog of the longest time without external power. Its fields are still to come.

#include <QDialog>

namespace melotir {

class TExtPowerTime : public QDialog {
    Q_OBJECT
public:
    explicit TExtPowerTime(QWidget* parent = nullptr);
};

}  // namespace melotir
