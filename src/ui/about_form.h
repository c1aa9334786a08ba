#pragma once
// The About box: the program, its version, its licence and where its manual
// is installed.

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace melotir {

// The version the build was made as.
QString ProgramVersion();

class TAbout : public QDialog {
    Q_OBJECT
public:
    explicit TAbout(QWidget* parent = nullptr);

    // The installed manual (empty when there is none) and what opens it;
    // shown from the next showing on.
    void setManual(const std::string& path, std::function<void()> open);

private:
    void BitBtn1Click();

    std::function<void()> openManual_;
    QLabel* manualPlace_ = nullptr;
    QPushButton* manualButton_ = nullptr;

    // Controls, by their names in the window design.
    QPushButton* BitBtn1 = nullptr;
};

}  // namespace melotir
