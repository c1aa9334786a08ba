/*
 * Asks for the engraving mode and returns it as byte 0 of a job request. The constructor builds
 * the controls once; ChooseGrawMode puts the choice back to classic, runs the dialog and reads the
 * radio buttons after it closes. The request starts out as cancelled, and only an accepted dialog
 * changes it.
 */
#include "ui/choose_graw_mode.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace melotir {

TGrawModeForm::TGrawModeForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TGrawModeForm"));
    setWindowTitle(QStringLiteral("Выберете режим гравировки"));

    GroupBoxReg = new QGroupBox(QStringLiteral("Режим гравировки "), this);
    GroupBoxReg->setObjectName(QStringLiteral("GroupBoxReg"));
    // Radio buttons exclude one another among siblings, so giving each pair its own group box as
    // parent keeps the two choices independent.
    RadioButtonClassic = new QRadioButton(QStringLiteral("Классический"), GroupBoxReg);
    RadioButtonClassic->setObjectName(QStringLiteral("RadioButtonClassic"));
    RadioButtonSeg = new QRadioButton(QStringLiteral("Сегментный"), GroupBoxReg);
    RadioButtonSeg->setObjectName(QStringLiteral("RadioButtonSeg"));
    auto* regLayout = new QVBoxLayout(GroupBoxReg);
    regLayout->addWidget(RadioButtonClassic);
    regLayout->addWidget(RadioButtonSeg);

    // The border mode is not offered: its group exists but stays hidden.
    GroupBoxSeg = new QGroupBox(QStringLiteral("Сегментный режим"), this);
    GroupBoxSeg->setObjectName(QStringLiteral("GroupBoxSeg"));
    RadioButtonSegText = new QRadioButton(QStringLiteral("Текст"), GroupBoxSeg);
    RadioButtonSegText->setObjectName(QStringLiteral("RadioButtonSegText"));
    RadioButtonSegText->setChecked(true);
    RadioButtonBorder = new QRadioButton(QStringLiteral("Рамка"), GroupBoxSeg);
    RadioButtonBorder->setObjectName(QStringLiteral("RadioButtonBorder"));
    auto* segLayout = new QVBoxLayout(GroupBoxSeg);
    segLayout->addWidget(RadioButtonSegText);
    segLayout->addWidget(RadioButtonBorder);
    GroupBoxSeg->hide();

    OkButton = new QPushButton(QStringLiteral("Пуск"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    EscButton = new QPushButton(QStringLiteral("Отмена"), this);
    EscButton->setObjectName(QStringLiteral("EscButton"));
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(EscButton, &QPushButton::clicked, this, &QDialog::reject);

    connect(RadioButtonClassic, &QRadioButton::clicked, this, [this] { GroupBoxSeg->hide(); });
    // Choosing the segment mode also returns its variant to text, so an earlier border choice does
    // not carry over.
    connect(RadioButtonSeg, &QRadioButton::clicked, this,
            [this] { RadioButtonSegText->setChecked(true); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(EscButton);
    auto* layout = new QVBoxLayout(this);
    auto* groups = new QHBoxLayout;
    groups->addWidget(GroupBoxReg);
    groups->addWidget(GroupBoxSeg);
    layout->addLayout(groups);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The dialog object is reused, so the previous choice is undone before it is shown again.
JobRequest TGrawModeForm::ChooseGrawMode() {
    JobRequest request;
    request.fill(0xFF);
    // setChecked does not emit clicked, so the handlers from the constructor stay silent and the
    // group is hidden explicitly below.
    RadioButtonClassic->setChecked(true);
    RadioButtonSeg->setChecked(false);
    GroupBoxSeg->hide();
    if (exec() == QDialog::Accepted) {
        // With segment and text checked, byte 0 becomes kModeSegment and bytes 1 to 16 stay 0xFF;
        // after a cancel, byte 0 is 0xFF as well.
        if (!RadioButtonSeg->isChecked()) {
            request[0] = kModeClassic;
        } else if (RadioButtonBorder->isChecked()) {
            request[0] = kModeBorder;
        } else {
            request[0] = kModeSegment;
        }
    }
    return request;
}

}  // namespace melotir
