#pragma once
// The About box.

#include <QDialog>

class QPushButton;

namespace melotir {

// Where operators get help. A placeholder domain until the project has a
// support site of its own.
inline constexpr const char* kSupportAddress = "https://melotir.example.org/support";

class TAbout : public QDialog {
    Q_OBJECT
public:
    explicit TAbout(QWidget* parent = nullptr);

private:
    void BitBtn1Click();

    // Controls, by their names in the window design.
    QPushButton* BitBtn1 = nullptr;
};

}  // namespace melotir
