/*
 * Asks for the engraving mode in a modal dialog and returns the answer as a job request. The mode
 * controls and the chosen value come from the ModeChoice base; the constructor here arranges them
 * and fixes the window's size once the layout is complete.
 */
#include "ui/sd_mode_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/window_fit.h"

namespace melotir {

TGrawModeForm::TGrawModeForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TGrawModeForm"));
    setWindowTitle(QStringLiteral("Выберете режим гравировки"));

    // Comes before the rest, as the connection and the layouts below use the base's controls.
    buildModeChoice(this);

    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);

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
    FixSizeToContentsAndTitle(this);
    ShowFocusFromTheStart(this);
}

JobRequest TGrawModeForm::ChooseGrawMode() {
    JobRequest request;
    // Byte 0 is overwritten only on acceptance, so a cancelled dialog returns 255 there.
    request.fill(0xFF);
    resetModeChoice();
    if (exec() == QDialog::Accepted) request[0] = chosenMode();
    return request;
}

}  // namespace melotir
