#pragma once
// A diagnostic window with one picture control. The program creates it with
// the others but never shows it.

#include <QLabel>
#include <QWidget>

namespace melotir {

class TTestFormComRab : public QWidget {
    Q_OBJECT
public:
    explicit TTestFormComRab(QWidget* parent = nullptr);

private:
    // Controls, by their names in the window design.
    QLabel* Image1 = nullptr;
};

}  // namespace melotir
