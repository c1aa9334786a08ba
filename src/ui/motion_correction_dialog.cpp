/*
 * Asks for a machine number and its width and height corrections in a modal dialog. edit() copies
 * the caller's table, shows the pair of the given machine and waits; a change of the machine
 * number runs CSpinEdit1Change(), which loads that machine's pair into the two fields. Typed
 * corrections are not stored back in table_, so moving to another machine replaces them, and only
 * the pair on screen at acceptance is handed back.
 */
#include "ui/motion_correction_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>

namespace melotir {
namespace {

// A correction field: -500..500, a typed value out of range comes back to
// the nearest limit when the field is left (QSpinBox's own fix-up), and a
// text that is no number counts as the lowest value.
class CorrectionSpinBox final : public QSpinBox {
public:
    explicit CorrectionSpinBox(QWidget* parent) : QSpinBox(parent) {
        setRange(-500, 500);
        setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    }

protected:
    // Runs on text that validate() left Intermediate: "700" becomes "500", and a lone "-" becomes
    // "-500".
    void fixup(QString& input) const override {
        bool ok = false;
        const long long value = input.trimmed().toLongLong(&ok);
        if (!ok) {
            input = QString::number(minimum());
        } else {
            input = QString::number(std::clamp<long long>(value, minimum(), maximum()));
        }
    }
    QValidator::State validate(QString& input, int& pos) const override {
        // Any sign-and-digits text may be typed; fixup brings it into range.
        Q_UNUSED(pos);
        bool ok = false;
        const int value = input.trimmed().toInt(&ok);
        if (ok && value >= minimum() && value <= maximum()) return QValidator::Acceptable;
        // Out-of-range digits must stay Intermediate, since Invalid would refuse the keystroke and
        // fixup() would never see the number. "12a" is Invalid and cannot be typed.
        static const QRegularExpression digits(QStringLiteral("^-?\\d{0,9}$"));
        return digits.match(input.trimmed()).hasMatch() ? QValidator::Intermediate
                                                          : QValidator::Invalid;
    }
};

// The machine number: only its arrows and the arrow keys change it.
class MachineSpinBox final : public QSpinBox {
public:
    explicit MachineSpinBox(QWidget* parent) : QSpinBox(parent) {
        setRange(1, 20);
        // Only the inner line edit is read-only; setReadOnly() on the spin box itself would stop
        // the arrows too.
        lineEdit()->setReadOnly(true);
    }
};

}  // namespace

TCorrectHW::TCorrectHW(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TCorrectHW"));
    setWindowTitle(QStringLiteral("Коррекция перемещений"));

    CSpinEdit1 = new MachineSpinBox(this);
    CSpinEdit1->setObjectName(QStringLiteral("CSpinEdit1"));
    CSpinEdit1->setValue(1);

    SpinEdit2 = new CorrectionSpinBox(this);
    SpinEdit2->setObjectName(QStringLiteral("SpinEdit2"));
    SpinEdit1 = new CorrectionSpinBox(this);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));

    EscButton = new QPushButton(QStringLiteral("Отмена"), this);
    EscButton->setObjectName(QStringLiteral("EscButton"));
    OkButton = new QPushButton(QStringLiteral("Использовать"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    // Dialog buttons are auto-default unless told otherwise, and Enter in a field would then press
    // one and close the dialog.
    EscButton->setAutoDefault(false);
    OkButton->setAutoDefault(false);
    connect(EscButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CSpinEdit1, &QSpinBox::valueChanged, this, [this] { CSpinEdit1Change(); });

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Аппарат №"), this));
    top->addWidget(CSpinEdit1);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("Аппаратов  -  20"), this));
    top->addStretch();

    auto* middle = new QHBoxLayout;
    middle->addWidget(new QLabel(QStringLiteral("Ширина*(1 + 001*"), this));
    middle->addWidget(SpinEdit2);
    middle->addWidget(new QLabel(QStringLiteral(")"), this));
    middle->addSpacing(16);
    // By this label a height correction of 25 means a factor of 1.025.
    middle->addWidget(new QLabel(QStringLiteral("Высота*(1 +0,001*"), this));
    middle->addWidget(SpinEdit1);
    middle->addWidget(new QLabel(QStringLiteral(")"), this));
    middle->addStretch();

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(EscButton);
    bottom->addWidget(OkButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The pair's first number is the width and goes to SpinEdit2, the second is the height and goes to
// SpinEdit1; swapping them would exchange the corrections.
void TCorrectHW::CSpinEdit1Change() {
    const int index = CSpinEdit1->value() - 1;
    if (index < 0 || index >= static_cast<int>(table_.size())) return;
    SpinEdit2->setValue(table_[static_cast<std::size_t>(index)].first);
    SpinEdit1->setValue(table_[static_cast<std::size_t>(index)].second);
}

bool TCorrectHW::edit(const Table& table, int index, int& chosenIndex, int& widthCorrection,
                      int& heightCorrection) {
    table_ = table;
    // An index outside the table is pulled to its nearest end: 25 selects machine 20, -1 machine
    // 1.
    index = std::clamp(index, 0, 19);
    {
        // The signal is blocked because setValue() emits nothing when the number is unchanged; the
        // direct call below loads the fields exactly once in either case.
        const QSignalBlocker block(CSpinEdit1);
        CSpinEdit1->setValue(index + 1);
    }
    CSpinEdit1Change();
    EscButton->setFocus();
    // On cancel the three output arguments keep the caller's values.
    if (exec() != QDialog::Accepted) return false;
    // Let a half-typed value settle to its range before it is read.
    SpinEdit2->interpretText();
    SpinEdit1->interpretText();
    chosenIndex = CSpinEdit1->value() - 1;
    widthCorrection = SpinEdit2->value();
    heightCorrection = SpinEdit1->value();
    return true;
}

}  // namespace melotir
