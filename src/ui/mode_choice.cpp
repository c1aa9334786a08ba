/*
 * Builds the mode controls for a dialog and translates the checked buttons into the mode byte.
 * buildModeChoice has to run first, since the other two methods use its pointers unchecked.
 * resetModeChoice then prepares a showing, and chosenMode reads the result.
 */
#include "ui/mode_choice.h"

#include <QDialog>
#include <QGroupBox>
#include <QObject>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "shell/conversion_driver.h"

namespace melotir {

void ModeChoice::buildModeChoice(QDialog* dialog) {
    GroupBoxReg = new QGroupBox(QStringLiteral("Режим гравировки "), dialog);
    GroupBoxReg->setObjectName(QStringLiteral("GroupBoxReg"));
    RadioButtonClassic = new QRadioButton(QStringLiteral("Классический"), GroupBoxReg);
    RadioButtonClassic->setObjectName(QStringLiteral("RadioButtonClassic"));
    RadioButtonSeg = new QRadioButton(QStringLiteral("Сегментный"), GroupBoxReg);
    RadioButtonSeg->setObjectName(QStringLiteral("RadioButtonSeg"));
    auto* modes = new QVBoxLayout(GroupBoxReg);
    modes->addWidget(RadioButtonClassic);
    modes->addWidget(RadioButtonSeg);
    modes->addStretch();

    // The border mode is not offered: its group exists but stays hidden.
    GroupBoxSeg = new QGroupBox(QStringLiteral("Сегментный режим"), dialog);
    GroupBoxSeg->setObjectName(QStringLiteral("GroupBoxSeg"));
    // Radio buttons exclude each other only within one parent, so the variant here is independent
    // of the mode chosen in the first group.
    RadioButtonSegText = new QRadioButton(QStringLiteral("Текст"), GroupBoxSeg);
    RadioButtonSegText->setObjectName(QStringLiteral("RadioButtonSegText"));
    RadioButtonSegText->setChecked(true);
    RadioButtonBorder = new QRadioButton(QStringLiteral("Рамка"), GroupBoxSeg);
    RadioButtonBorder->setObjectName(QStringLiteral("RadioButtonBorder"));
    auto* segment = new QVBoxLayout(GroupBoxSeg);
    segment->addWidget(RadioButtonSegText);
    segment->addWidget(RadioButtonBorder);
    GroupBoxSeg->hide();

    // The handlers capture copies of the pointers instead of this, so they depend on the controls
    // and not on the ModeChoice object.
    QGroupBox* segmentGroup = GroupBoxSeg;
    QRadioButton* segmentText = RadioButtonSegText;
    QObject::connect(RadioButtonClassic, &QRadioButton::clicked, dialog,
                     [segmentGroup] { segmentGroup->hide(); });
    // Choosing the segment mode puts the variant back to text. The signal clicked does not fire on
    // setChecked, which is why resetModeChoice hides the group itself.
    QObject::connect(RadioButtonSeg, &QRadioButton::clicked, dialog,
                     [segmentText] { segmentText->setChecked(true); });

    OkButton = new QPushButton(QStringLiteral("Пуск"), dialog);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    EscButton = new QPushButton(QStringLiteral("Отмена"), dialog);
    EscButton->setObjectName(QStringLiteral("EscButton"));
    QObject::connect(EscButton, &QPushButton::clicked, dialog, &QDialog::reject);
}

void ModeChoice::resetModeChoice() {
    RadioButtonClassic->setChecked(true);
    RadioButtonSeg->setChecked(false);
    GroupBoxSeg->hide();
}

std::uint8_t ModeChoice::chosenMode() const {
    // The mode is tested before the variant, so a border button left checked has no effect in
    // classic mode. With neither mode checked the result is classic too.
    if (!RadioButtonSeg->isChecked()) return kModeClassic;
    if (RadioButtonBorder->isChecked()) return kModeBorder;
    return kModeSegment;
}

}  // namespace melotir
