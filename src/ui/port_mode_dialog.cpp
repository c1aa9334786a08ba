/*
 * Asks for the serial port and, unless the job is already converted, the engraving mode.
 * ChoosePortAndMode loads the saved port into the controls, runs the dialog and writes the port
 * back on OK; ChoosePortForJob is the same showing with estimate_ filled in, which hides the mode
 * group. The mode controls and the OK and cancel buttons come from ModeChoice through
 * buildModeChoice. estimating_ is set for the length of a mode-choosing showing, and lets a change
 * of mode call the estimator.
 */
#include "ui/port_mode_dialog.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "link/port_names.h"
#include "ui/window_fit.h"

namespace melotir {
namespace {

// Long device paths keep their end, which is what tells them apart.
QString shortPath(const QString& path) {
    // The limit counts the ellipsis: a path of 30 characters becomes the ellipsis and its last 21,
    // 22 in all.
    constexpr int kShown = 22;
    if (path.size() <= kShown) return path;
    return QStringLiteral("…") + path.right(kShown - 1);
}

}  // namespace

TChooseCom::TChooseCom(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TChooseCom"));
    setWindowTitle(QStringLiteral("Выберете СОМ порт и режим гравировки"));

    GroupBoxCom = new QGroupBox(QStringLiteral("СОМ порт"), this);
    GroupBoxCom->setObjectName(QStringLiteral("GroupBoxCom"));
    // The button is taken by reference to the pointer, so the member itself is filled in. All five
    // share GroupBoxCom as parent, which makes them exclude one another.
    auto radio = [this](QRadioButton*& button, const char* name, const QString& caption) {
        button = new QRadioButton(caption, GroupBoxCom);
        button->setObjectName(QString::fromLatin1(name));
    };
    radio(COM1, "COM1", QStringLiteral("COM1"));
    radio(COM2, "COM2", QStringLiteral("COM2"));
    radio(COM3, "COM3", QStringLiteral("COM3"));
    radio(COM4, "COM4", QStringLiteral("COM4"));
    radio(COMn, "COMn", QStringLiteral("COM"));
    Edit = new QLineEdit(QStringLiteral("5"), GroupBoxCom);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setMaxLength(2);
    Edit->setFixedWidth(Edit->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 10);
    // Only digits can be typed.
    Edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,2}")), Edit));
    COM1->setChecked(true);

    auto* ports = new QGridLayout(GroupBoxCom);
    ports->setVerticalSpacing(2);
    QRadioButton* buttons[] = {COM1, COM2, COM3, COM4};
    // Rows 0 to 3 are the fixed ports, whose buttons span two columns; row 4 is the free number,
    // its button and Edit side by side. Label i belongs to port index i + 1.
    for (int i = 0; i < 5; ++i) {
        devices_[i] = new QLabel(GroupBoxCom);
        devices_[i]->setObjectName(QStringLiteral("Device%1").arg(i + 1));
        QFont small = devices_[i]->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        devices_[i]->setFont(small);
        if (i < 4) {
            ports->addWidget(buttons[i], i, 0, 1, 2);
        } else {
            ports->addWidget(COMn, i, 0);
            ports->addWidget(Edit, i, 1);
        }
        ports->addWidget(devices_[i], i, 2);
    }
    ports->setColumnStretch(2, 1);
    connect(Edit, &QLineEdit::textChanged, this, [this] { showDevices(); });

    // This has to come before the connections and layouts below, which use OkButton, EscButton and
    // the two mode groups.
    buildModeChoice(this);

    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });

    auto* groups = new QHBoxLayout;
    groups->addWidget(GroupBoxCom, 3);
    auto* right = new QVBoxLayout;
    right->addWidget(GroupBoxReg);
    right->addWidget(GroupBoxSeg);
    groups->addLayout(right, 2);
    EstimateLabel = new QLabel(this);
    EstimateLabel->setObjectName(QStringLiteral("EstimateLabel"));
    EstimateLabel->hide();
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(EstimateLabel);
    buttonRow->addStretch();
    buttonRow->addWidget(OkButton);
    buttonRow->addWidget(EscButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttonRow);
    // Opened from the preview the dialog has no mode to offer and would
    // shrink below its title; it keeps room for the title however it is opened.
    KeepRoomForTitle(this);
    showDevices();

    // A change of mode toggles two buttons, one off and one on; testing `on` makes one estimate of
    // it instead of two.
    for (QRadioButton* mode : {RadioButtonClassic, RadioButtonSeg}) {
        connect(mode, &QRadioButton::toggled, this, [this](bool on) {
            if (on && estimating_) estimateChosenMode();
        });
    }
}

void TChooseCom::showEstimate(const QString& text) {
    EstimateLabel->setText(text);
    EstimateLabel->setVisible(!text.isEmpty());
}

// Calls estimator_ without testing it, so callers must have seen estimating_ true, which
// ChoosePortAndMode sets only when there is an estimator.
void TChooseCom::estimateChosenMode() {
    // A large picture takes a moment to convert.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    const QString text = estimator_(chosenMode());
    QGuiApplication::restoreOverrideCursor();
    showEstimate(text);
}

// The order of the tests matters: a problem with the assignment is told before a missing path, and
// the file is looked up only when there is a path. The text in Edit goes along for every index,
// though it is the fifth that shows it.
QString TChooseCom::deviceText(int index) const {
    const PortDevice device = FindPortDevice(PortNameFromIndex(index, Edit->text().toStdString()));
    if (!device.problem.empty()) return QStringLiteral("→ ошибка назначения");
    if (device.path.empty()) return QStringLiteral("→ нет устройства");
    const QString path = QString::fromStdString(device.path);
    QString text = QStringLiteral("→ ") + shortPath(path);
    if (!QFileInfo::exists(path)) text += QStringLiteral(" (нет)");
    return text;
}

void TChooseCom::showDevices() {
    for (int i = 0; i < 5; ++i) {
        const QString text = deviceText(i + 1);
        devices_[i]->setText(text);
        const PortDevice device = FindPortDevice(PortNameFromIndex(i + 1, Edit->text().toStdString()));
        devices_[i]->setToolTip(QString::fromStdString(device.problem.empty() ? device.path : device.problem));
        // The ending deviceText adds for a path that does not exist decides whether the label is
        // grayed, so the two texts must stay the same.
        devices_[i]->setEnabled(text.endsWith(QStringLiteral(" (нет)")) ? false : true);
    }
}

int TChooseCom::checkedIndex() const {
    if (COM1->isChecked()) return 1;
    if (COM2->isChecked()) return 2;
    if (COM3->isChecked()) return 3;
    if (COM4->isChecked()) return 4;
    if (COMn->isChecked()) return 5;
    return 1;
}

// The validator lets through nothing but up to two digits, so it is an empty field that fails
// here; the dialog then simply stays open. With COM1 to COM4 the field is not looked at.
void TChooseCom::OkButtonClick() {
    if (COMn->isChecked()) {
        bool ok = false;
        Edit->text().toInt(&ok);
        if (!ok) return;
    }
    accept();
}

PortAndMode TChooseCom::ChoosePortAndMode() {
    PortAndMode result;
    // Byte 0 stays 0xFF, the mark of a cancelled dialog, until the mode is put in after OK.
    result.request.fill(0xFF);
    const PortSettings saved = ReadPortSettings();
    // Edit is filled whatever the saved index is, so the number is there when the operator turns
    // to the free port.
    Edit->setText(QString::fromStdString(saved.text));
    switch (saved.index) {
        case 1: COM1->setChecked(true); break;
        case 2: COM2->setChecked(true); break;
        case 3: COM3->setChecked(true); break;
        case 4: COM4->setChecked(true); break;
        case 5: COMn->setChecked(true); break;
        default: break;
    }
    // estimating_ is still false here, so the buttons this may toggle do not call the estimator;
    // the one estimate is made below.
    resetModeChoice();
    GroupBoxReg->setVisible(estimate_.isEmpty());
    // A job about to start shows how long it will take: the one converted
    // already, or the picture's in the mode chosen.
    estimating_ = estimate_.isEmpty() && estimator_ != nullptr;
    if (estimating_) {
        estimateChosenMode();
    } else {
        showEstimate(estimate_);
    }
    // The devices may have come or gone since the last showing.
    showDevices();
    const int answer = exec();
    // Cleared before the answer is looked at, so that no later toggle of a mode button starts an
    // estimate, on cancel as on OK.
    estimating_ = false;
    if (answer != QDialog::Accepted) return result;
    const int index = checkedIndex();
    const std::string text = Edit->text().toStdString();
    result.portName = PortNameFromIndex(index, text);
    WritePortSettings(index, text);
    result.request[0] = chosenMode();
    return result;
}

// estimate_ carries the text into ChoosePortAndMode and must be cleared afterwards, or the next
// ordinary showing would hide the modes. An empty `estimate` counts as none, and the mode group is
// then shown.
std::string TChooseCom::ChoosePortForJob(const QString& estimate) {
    estimate_ = estimate;
    const PortAndMode choice = ChoosePortAndMode();
    estimate_.clear();
    GroupBoxReg->show();
    EstimateLabel->hide();
    return choice.portName;
}

}  // namespace melotir
