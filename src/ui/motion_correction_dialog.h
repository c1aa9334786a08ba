#pragma once
// The motion correction dialog: the width and height corrections of each of
// the twenty machines, and which machine is in use.

#include <QDialog>

#include <array>
#include <utility>

class QPushButton;
class QSpinBox;

namespace melotir {

class TCorrectHW : public QDialog {
    Q_OBJECT
public:
    explicit TCorrectHW(QWidget* parent = nullptr);

    // The working table: (width, height) correction of each machine.
    using Table = std::array<std::pair<int, int>, 20>;

    // Shows the dialog for `table` with machine `index` (0..19) selected.
    // On "Использовать" returns true with the selected index and its pair.
    bool edit(const Table& table, int index, int& chosenIndex, int& widthCorrection,
              int& heightCorrection);

private:
    void CSpinEdit1Change();
    Table table_{};

    // Controls, by their names in the window design.
    QSpinBox* CSpinEdit1 = nullptr;  // machine number 1..20
    QSpinBox* SpinEdit2 = nullptr;   // width correction
    QSpinBox* SpinEdit1 = nullptr;   // height correction
    QPushButton* OkButton = nullptr;
    QPushButton* EscButton = nullptr;
};

}  // namespace melotir
