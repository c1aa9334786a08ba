/*
 * Builds a top-level window whose layout holds one label, which gets neither text nor picture
 * here.
 */
#include "ui/diagnostic_window.h"

#include <QVBoxLayout>

namespace melotir {

TTestFormComRab::TTestFormComRab(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TTestFormComRab"));
    setWindowTitle(QStringLiteral("TestFormComRab"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
}

}  // namespace melotir
