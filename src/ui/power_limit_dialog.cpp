/*
 * Edits a time in milliseconds as hours, minutes and seconds. EditPowerLossLimit fills the fields,
 * runs the dialog and puts the time together again; while it is open, EditHMSChange checks a field
 * at each change of its text and setRed keeps the verdict. OkButtonClick goes by those verdicts
 * and not by the texts.
 */
#include "ui/power_limit_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace melotir {

// Fractions of a second are dropped and whole days fall away: 90061000 ms is 90061 s, or 25 h 1
// min 1 s, and gives 1, 1 and 1.
HoursMinutesSeconds SplitMs(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    return {static_cast<int>((s / 3600) % 24), static_cast<int>((s / 60) % 60),
            static_cast<int>(s % 60)};
}

TExtPowerTime::TExtPowerTime(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TExtPowerTime"));
    setWindowTitle(QStringLiteral("Внешнее питание"));

    Label1 = new QLabel(
        QStringLiteral("Максимальный итервал времени отсутствия внешнего питания"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label2 = new QLabel(QStringLiteral("Часы:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(QStringLiteral("Минуты:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4 = new QLabel(QStringLiteral("Секунды:"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    auto field = [this](QLineEdit*& edit, const char* name) {
        edit = new QLineEdit(QStringLiteral("0"), this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setMaxLength(4);
        edit->setFixedWidth(60);
        // `edit` is copied into the inner lambda after the field is made, so it holds the finished
        // pointer and tells the slot which field changed.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { EditHMSChange(edit); });
    };
    field(EditH, "EditH");
    field(EditM, "EditM");
    field(EditS, "EditS");

    OkButton = new QPushButton(QStringLiteral("Использовать"), this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    // Without this, Enter in one of the fields would press a button of the dialog.
    OkButton->setAutoDefault(false);
    EscButton = new QPushButton(QStringLiteral("Отмена"), this);
    EscButton->setObjectName(QStringLiteral("EscButton"));
    EscButton->setAutoDefault(false);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(EscButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(Label2, 0, 0);
    fields->addWidget(EditH, 0, 1);
    fields->addWidget(Label3, 1, 0);
    fields->addWidget(EditM, 1, 1);
    fields->addWidget(Label4, 2, 0);
    fields->addWidget(EditS, 2, 1);
    fields->setColumnStretch(2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    buttons->addWidget(EscButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(fields);
    layout->addStretch();
    layout->addLayout(buttons);
    setFixedSize(357, 184);
    // Tab order puts the fields first, but the dialog opens on its cancel button.
    setTabOrder(EscButton, EditH);
    setTabOrder(EditH, EditM);
    setTabOrder(EditM, EditS);
    setTabOrder(EditS, OkButton);
}

// Any pointer other than EditH and EditM is answered with the state of the seconds.
bool TExtPowerTime::isRed(const QLineEdit* field) const {
    if (field == EditH) return redH_;
    if (field == EditM) return redM_;
    return redS_;
}

void TExtPowerTime::setRed(QLineEdit* field, bool red) {
    (field == EditH ? redH_ : field == EditM ? redM_ : redS_) = red;
    // The normal colour is asked from the application's palette, since the field's own may hold
    // the red of an earlier call.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, red ? QColor(Qt::red)
                                         : QApplication::palette(field).color(QPalette::Text));
    field->setPalette(palette);
}

void TExtPowerTime::EditHMSChange(QLineEdit* field) {
    // Values put in while the dialog is hidden are the program's own.
    if (!isVisible()) return;
    // The ranges are 0 to 23 hours, 0 to 59 minutes and 1 to 59 seconds: a 0 typed as seconds
    // turns red. An empty text fails the conversion and turns red too.
    const int low = field == EditS ? 1 : 0;
    const int high = field == EditH ? 23 : 59;
    bool ok = false;
    const int value = field->text().toInt(&ok);
    setRed(field, !ok || value < low || value > high);
}

void TExtPowerTime::OkButtonClick() {
    // The first red field in the order seconds, minutes, hours gets the focus, and the dialog
    // stays open.
    for (QLineEdit* field : {EditS, EditM, EditH}) {
        if (isRed(field)) {
            field->setFocus();
            return;
        }
    }
    accept();
}

// Cancelling gives `ms` back untouched, while OK gives whole seconds: 1500 confirmed as it stands
// returns 1000. The fields 2, 30 and 5 make 7200000 + 1800000 + 5000 = 9005000. The largest time
// the ranges allow, 23:59:59, is 86399000 and fits 32 bits.
std::int32_t TExtPowerTime::EditPowerLossLimit(std::int32_t ms) {
    const HoursMinutesSeconds parts = SplitMs(ms);
    EditS->setText(QString::number(parts.seconds));
    EditM->setText(QString::number(parts.minutes));
    EditH->setText(QString::number(parts.hours));
    EscButton->setFocus();
    if (exec() != QDialog::Accepted) return ms;
    return EditH->text().toInt() * 3600000 + EditM->text().toInt() * 60000 +
           EditS->text().toInt() * 1000;
}

}  // namespace melotir
