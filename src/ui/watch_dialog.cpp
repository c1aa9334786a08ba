/*
 * Builds the form for the status page and the MQTT broker, fills it from given settings and reads
 * it back when the operator presses OK. EditWatch runs the whole course: showSettings stores the
 * hooks and fills the fields, exec waits for the operator, and chosen collects the values. While
 * the form is up, a change of the page, port or network choice goes through refreshAddress, which
 * asks the hooks for addresses and redraws the text and the QR code. The password travels apart
 * from WatchSettings.
 */
#include "ui/watch_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "watch/watch_service.h"

namespace melotir {
namespace {

// The QR code with a quiet zone of four modules, each module `scale` pixels.
QPixmap qrPixmap(const std::string& text, int scale) {
    const watch::QrCode code = watch::MakeQrCode(text);
    // A size of 0 means there is no code to draw; the caller gets a null pixmap.
    if (code.size == 0) return {};
    // The 8 is four light modules on either side: a code of 21 modules at scale 4 gives (21 + 8) *
    // 4 = 116 pixels.
    const int side = (code.size + 8) * scale;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code.size; ++y) {
        for (int x = 0; x < code.size; ++x) {
            // Modules lie row by row: with size 21, the module at x = 2, y = 1 is dark[23], and at
            // scale 4 its square starts at pixel (24, 20).
            if (code.dark[static_cast<std::size_t>(y * code.size + x)]) {
                painter.fillRect((x + 4) * scale, (y + 4) * scale, scale, scale, Qt::black);
            }
        }
    }
    return QPixmap::fromImage(image);
}

}  // namespace

TWatchDialog::TWatchDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TWatchDialog"));
    setWindowTitle(QStringLiteral("Наблюдение по сети"));
    auto* layout = new QVBoxLayout(this);

    auto* page = new QGroupBox(QStringLiteral("Страница состояния для телефона"), this);
    auto* pageLayout = new QVBoxLayout(page);
    PageOn = new QCheckBox(QStringLiteral("Включить страницу состояния"), page);
    PageOn->setObjectName(QStringLiteral("PageOn"));
    pageLayout->addWidget(PageOn);
    auto* portRow = new QHBoxLayout;
    auto* portLabel = new QLabel(QStringLiteral("Порт:"), page);
    PortEdit = new QSpinBox(page);
    PortEdit->setObjectName(QStringLiteral("PortEdit"));
    PortEdit->setRange(1, 65535);
    portLabel->setBuddy(PortEdit);
    portRow->addWidget(portLabel);
    portRow->addWidget(PortEdit);
    portRow->addStretch(1);
    pageLayout->addLayout(portRow);
    LocalOnly = new QRadioButton(QStringLiteral("Только с этого компьютера"), page);
    LocalOnly->setObjectName(QStringLiteral("LocalOnly"));
    Lan = new QRadioButton(QStringLiteral("Из локальной сети (телефоны в цехе)"), page);
    Lan->setObjectName(QStringLiteral("Lan"));
    pageLayout->addWidget(LocalOnly);
    pageLayout->addWidget(Lan);
    auto* addressRow = new QHBoxLayout;
    auto* addressColumn = new QVBoxLayout;
    auto* addressLabel = new QLabel(QStringLiteral("Адрес страницы с ключом доступа:"), page);
    AddressText = new QPlainTextEdit(page);
    AddressText->setObjectName(QStringLiteral("AddressText"));
    AddressText->setReadOnly(true);
    // Follows the platform's font: a line spacing of 16 pixels gives 16 * 4 + 12 = 76. Further
    // addresses are reached by scrolling.
    AddressText->setFixedHeight(AddressText->fontMetrics().lineSpacing() * 4 + 12);
    // Measured on a sample with a 15-character host, a five-digit port and a 32-digit key, so that
    // an address of that length has room on one line.
    AddressText->setMinimumWidth(AddressText->fontMetrics().horizontalAdvance(
                                     QStringLiteral("http://192.168.100.100:65535/?key=0123456789abcdef0123456789abcdef")) +
                                 24);
    NewKeyButton = new QPushButton(QStringLiteral("Новый ключ"), page);
    NewKeyButton->setObjectName(QStringLiteral("NewKeyButton"));
    NewKeyButton->setToolTip(QStringLiteral("Прежний адрес с ключом перестанет открывать страницу"));
    addressColumn->addWidget(addressLabel);
    addressColumn->addWidget(AddressText);
    addressColumn->addWidget(NewKeyButton, 0, Qt::AlignLeft);
    addressColumn->addStretch(1);
    QrImage = new QLabel(page);
    QrImage->setObjectName(QStringLiteral("QrImage"));
    QrImage->setToolTip(QStringLiteral("Наведите камеру телефона, чтобы открыть страницу"));
    addressRow->addLayout(addressColumn, 1);
    addressRow->addWidget(QrImage, 0, Qt::AlignTop);
    pageLayout->addLayout(addressRow);
    auto* note = new QLabel(QStringLiteral("Страница только показывает ход гравировки: станком с неё не управляют."), page);
    note->setWordWrap(true);
    pageLayout->addWidget(note);
    layout->addWidget(page);

    auto* mqtt = new QGroupBox(QStringLiteral("MQTT для панелей цеха (Home Assistant и другие)"), this);
    auto* form = new QFormLayout(mqtt);
    BrokerEdit = new QLineEdit(mqtt);
    BrokerEdit->setObjectName(QStringLiteral("BrokerEdit"));
    BrokerEdit->setPlaceholderText(QStringLiteral("адрес[:порт], пусто — не публиковать"));
    UserEdit = new QLineEdit(mqtt);
    UserEdit->setObjectName(QStringLiteral("UserEdit"));
    PasswordEdit = new QLineEdit(mqtt);
    PasswordEdit->setObjectName(QStringLiteral("PasswordEdit"));
    PasswordEdit->setEchoMode(QLineEdit::Password);
    MachineEdit = new QLineEdit(mqtt);
    MachineEdit->setObjectName(QStringLiteral("MachineEdit"));
    form->addRow(QStringLiteral("Брокер:"), BrokerEdit);
    form->addRow(QStringLiteral("Пользователь:"), UserEdit);
    form->addRow(QStringLiteral("Пароль:"), PasswordEdit);
    form->addRow(QStringLiteral("Название станка:"), MachineEdit);
    layout->addWidget(mqtt);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Connected only now that every widget exists, for refreshAddress reads and changes many of
    // them. setRange above already moves the spin box from 0 to 1, which would have called it too
    // early.
    connect(PageOn, &QCheckBox::toggled, this, [this] { refreshAddress(); });
    // The two radio buttons share a parent and exclude each other, so Lan toggles whichever one is
    // pressed and LocalOnly needs no connection.
    connect(Lan, &QRadioButton::toggled, this, [this] { refreshAddress(); });
    connect(PortEdit, &QSpinBox::valueChanged, this, [this] { refreshAddress(); });
    connect(NewKeyButton, &QPushButton::clicked, this, [this] {
        // The key is renewed at the click, without waiting for OK. When that fails, the address
        // and the code on show stay as they are.
        if (hooks_.renewKey && hooks_.renewKey()) refreshAddress();
    });
}

// Reads the fields as they stand, so refreshAddress can use it for choices not yet confirmed.
// Blanks around the typed texts are cut: a broker of spaces only comes out empty.
WatchSettings TWatchDialog::chosen() const {
    WatchSettings s;
    s.page = PageOn->isChecked();
    s.port = PortEdit->value();
    s.lan = Lan->isChecked();
    s.broker = BrokerEdit->text().trimmed().toStdString();
    s.mqttUser = UserEdit->text().trimmed().toStdString();
    s.machine = MachineEdit->text().trimmed().toStdString();
    return s;
}

void TWatchDialog::refreshAddress() {
    const WatchSettings s = chosen();
    std::vector<std::string> addresses;
    if (hooks_.addresses) addresses = hooks_.addresses(s.lan, s.port);
    QString text;
    for (const std::string& address : addresses) text += QString::fromStdString(address) + QLatin1Char('\n');
    AddressText->setPlainText(text.trimmed());
    // The address text is filled in even with the page off, only greyed. The code needs the page
    // on and at least one address, which also keeps front() off an empty list.
    const bool on = s.page && !addresses.empty();
    AddressText->setEnabled(on);
    QrImage->setPixmap(on ? qrPixmap(addresses.front(), 4) : QPixmap());
    QrImage->setVisible(on);
    // PageOn is not in this list, or the page could not be switched on again here.
    for (QWidget* w : {static_cast<QWidget*>(PortEdit), static_cast<QWidget*>(LocalOnly), static_cast<QWidget*>(Lan),
                       static_cast<QWidget*>(NewKeyButton)}) {
        w->setEnabled(s.page);
    }
    // The QR label comes and goes, so the window is fitted to its contents anew.
    adjustSize();
}

void TWatchDialog::showSettings(const WatchSettings& settings, const Hooks& hooks) {
    // Stored before the fields are filled: the setters below can fire toggled and valueChanged,
    // and refreshAddress then calls these hooks.
    hooks_ = hooks;
    PageOn->setChecked(settings.page);
    // The spin box holds to its range, so a port of 0 is shown, and later returned, as 1.
    PortEdit->setValue(settings.port);
    (settings.lan ? Lan : LocalOnly)->setChecked(true);
    BrokerEdit->setText(QString::fromStdString(settings.broker));
    UserEdit->setText(QString::fromStdString(settings.mqttUser));
    // A kept password is not shown; only the placeholder tells that there is one.
    PasswordEdit->clear();
    PasswordEdit->setPlaceholderText(hooks.passwordKept ? QStringLiteral("сохранён; введите, чтобы заменить")
                                                        : QStringLiteral("нет"));
    MachineEdit->setText(QString::fromStdString(settings.machine));
    MachineEdit->setPlaceholderText(QString::fromStdString(hooks.defaultMachine));
    // The setters signal only real changes, so fields that already held these values would leave
    // the address of the earlier hooks on show.
    refreshAddress();
}

bool TWatchDialog::EditWatch(WatchSettings& settings, std::optional<std::string>& newPassword, const Hooks& hooks) {
    showSettings(settings, hooks);
    // On Cancel both of the caller's variables keep what they held.
    if (exec() != QDialog::Accepted) return false;
    settings = chosen();
    // None tells the caller that the field was left empty, which is not the same as a new
    // password. The typed text is not trimmed, since blanks may belong to it.
    newPassword.reset();
    if (!PasswordEdit->text().isEmpty()) newPassword = PasswordEdit->text().toStdString();
    PasswordEdit->clear();
    return true;
}

}  // namespace melotir
