#include "ui/about_form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/icons.h"

namespace melotir {

TAbout::TAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TAbout"));
    setWindowTitle(QStringLiteral("О программе"));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(QPixmap::fromImage(applicationImage(72)));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* product = new QLabel(QStringLiteral("Мелотир-2"), this);
    product->setObjectName(QStringLiteral("Label1"));
    QFont productFont(QStringLiteral("Times New Roman"));
    productFont.setStyleHint(QFont::Serif);
    productFont.setPixelSize(40);
    productFont.setBold(true);
    productFont.setItalic(true);
    productFont.setUnderline(true);
    product->setFont(productFont);

    auto* supportLabel = new QLabel(QStringLiteral("Техподдержка:"), this);
    supportLabel->setObjectName(QStringLiteral("Label2"));
    auto* address = new QLabel(QString::fromLatin1(kSupportAddress), this);
    address->setObjectName(QStringLiteral("Label3"));
    address->setStyleSheet(QStringLiteral("color: blue;"));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

    auto* texts = new QVBoxLayout;
    texts->addWidget(product);
    texts->addSpacing(8);
    texts->addWidget(supportLabel);
    texts->addWidget(address);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(6);
    layout->addWidget(bevel);
    layout->addLayout(buttons);
    // A fixed-size box: as large as its contents need, no larger.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// OK is both the default and the cancel button: Enter, Escape and a click all
// close the box. QDialog already maps Escape to reject().
void TAbout::BitBtn1Click() { accept(); }

}  // namespace melotir
