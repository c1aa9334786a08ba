#pragma once
// The port and mode dialog shown before sending. Its port list is still to come.

#include <QDialog>

namespace melotir {

class TChooseCom : public QDialog {
    Q_OBJECT
public:
    explicit TChooseCom(QWidget* parent = nullptr);
};

}  // namespace melotir
