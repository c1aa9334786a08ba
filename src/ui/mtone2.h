#pragma once
// The two-tone table editor for text pictures. Its fields and file commands are still to come.

#include <QDialog>

namespace melotir {

class TTone2 : public QDialog {
    Q_OBJECT
public:
    explicit TTone2(QWidget* parent = nullptr);
};

}  // namespace melotir
