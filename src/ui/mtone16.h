#pragma once
// The sixteen-tone table editor. Its grid and file commands are still to come.

#include <QDialog>

namespace melotir {

class TTone16 : public QDialog {
    Q_OBJECT
public:
    explicit TTone16(QWidget* parent = nullptr);
};

}  // namespace melotir
