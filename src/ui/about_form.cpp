/*
 * Builds the About box in the constructor and lets its manual line be changed later. setManual
 * stores the callback, rewrites the label and shows or hides the button, whose click handler then
 * runs whatever callback is stored. The constructor calls setManual with empty arguments, so the
 * box is complete even if nobody supplies a manual.
 */
#include "ui/about_form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/icons.h"

#ifndef MELOTIR_VERSION
#error "the build names the program's version in MELOTIR_VERSION"
#endif

namespace melotir {

// QStringLiteral needs a string literal, so MELOTIR_VERSION has to be defined with its quotes.
QString ProgramVersion() { return QStringLiteral(MELOTIR_VERSION); }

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
    // Where the named font is not installed, the hint steers Qt towards another serif face.
    productFont.setStyleHint(QFont::Serif);
    productFont.setPixelSize(40);
    productFont.setBold(true);
    productFont.setItalic(true);
    productFont.setUnderline(true);
    product->setFont(productFont);

    auto* version = new QLabel(QStringLiteral("Версия ") + ProgramVersion(), this);
    version->setObjectName(QStringLiteral("VersionLabel"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* licence = new QLabel(
        QStringLiteral("Свободная программа: её можно распространять и изменять на условиях "
                       "GNU General Public License версии 3 или (по вашему выбору) любой более поздней "
                       "версии. Программа поставляется без каких-либо гарантий."),
        this);
    licence->setObjectName(QStringLiteral("LicenceLabel"));
    licence->setWordWrap(true);

    manualPlace_ = new QLabel(this);
    manualPlace_->setObjectName(QStringLiteral("ManualLabel"));
    manualPlace_->setWordWrap(true);
    // A path may contain characters such as & or <, which must appear as they are and not be taken
    // for markup.
    manualPlace_->setTextFormat(Qt::PlainText);
    manualPlace_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    manualButton_ = new QPushButton(QStringLiteral("Открыть руководство"), this);
    manualButton_->setObjectName(QStringLiteral("ManualButton"));
    // Push buttons in a QDialog are auto-default: without this, Enter would open the manual while
    // this button has the focus, instead of pressing OK.
    manualButton_->setAutoDefault(false);
    // The callback is looked up at the click, not captured here, so a later setManual needs no new
    // connection. The test covers an empty callback, which would throw when called.
    connect(manualButton_, &QPushButton::clicked, this, [this] {
        if (openManual_) openManual_();
    });
    // Has to come after the label and the button are created, since setManual uses both.
    setManual({}, {});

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
    texts->addWidget(version);
    texts->addSpacing(8);
    texts->addWidget(licence);
    texts->addSpacing(8);
    texts->addWidget(manualPlace_);
    auto* manualRow = new QHBoxLayout;
    manualRow->addWidget(manualButton_);
    manualRow->addStretch();
    texts->addLayout(manualRow);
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
    // Wrapped texts take the width of a readable line, not of one long one.
    licence->setMinimumWidth(380);
    manualPlace_->setMinimumWidth(380);
    // A fixed-size box: as large as its contents need, no larger.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The path is only displayed; opening the manual is entirely up to the callback. A further call
// replaces both.
void TAbout::setManual(const std::string& path, std::function<void()> open) {
    openManual_ = std::move(open);
    if (path.empty()) {
        manualPlace_->setText(QStringLiteral("Руководство оператора не установлено."));
    } else {
        manualPlace_->setText(QStringLiteral("Руководство оператора (F1): ") + QString::fromStdString(path));
    }
    // The button needs both parts: a path without a callback is still shown, but with nothing to
    // press.
    manualButton_->setVisible(!path.empty() && openManual_ != nullptr);
}

// OK is both the default and the cancel button: Enter, Escape and a click all
// close the box. QDialog already maps Escape to reject().
void TAbout::BitBtn1Click() { accept(); }

}  // namespace melotir
