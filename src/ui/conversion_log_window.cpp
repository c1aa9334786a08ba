/*
 * Shows the conversion log behind a password typed as a fixed number of keystrokes.
 * OpenControlWindow must be the way in, because it sets the folder and the prompts that the
 * handlers use. Keys typed into the entry field go through eventFilter to Memo2KeyPress, which
 * gathers them until the password is complete. logUnlocked_ then decides what the entry means: an
 * attempt to open the log, or a new password for takeNewPassword. Both uses share the same field,
 * counter and label.
 */
#include "ui/conversion_log_window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/conversion_log.h"
#include "shell/password_file.h"

namespace melotir {

TConForm::TConForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TConForm"));
    setWindowTitle(QStringLiteral("Контоль конвертирования"));

    ClearButtom = new QPushButton(QStringLiteral("Очистить"), this);
    ClearButtom->setObjectName(QStringLiteral("ClearButtom"));
    CloseButtom = new QPushButton(QStringLiteral("Закрыть"), this);
    CloseButtom->setObjectName(QStringLiteral("CloseButtom"));
    PasswordButtom = new QPushButton(QStringLiteral("Изменить пароль"), this);
    PasswordButtom->setObjectName(QStringLiteral("PasswordButtom"));
    // With no auto-default button, Enter in the dialog does not press one of these by accident.
    for (QPushButton* button : {ClearButtom, CloseButtom, PasswordButtom}) {
        button->setAutoDefault(false);
    }

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->hide();

    Label1 = new QLabel(QStringLiteral("Введите пароль"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont promptFont = Label1->font();
    promptFont.setPixelSize(24);
    promptFont.setBold(true);
    Label1->setFont(promptFont);
    Label1->setAlignment(Qt::AlignCenter);

    Memo2 = new QLineEdit(QStringLiteral("****"), this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    QFont entryFont = Memo2->font();
    entryFont.setPixelSize(20);
    Memo2->setFont(entryFont);
    Memo2->setAlignment(Qt::AlignCenter);
    Memo2->setFixedWidth(160);
    // Pasting from the context menu would change the field without passing through Memo2KeyPress,
    // and the stars would no longer match the count.
    Memo2->setContextMenuPolicy(Qt::NoContextMenu);
    Memo2->installEventFilter(this);

    KeysLeft = new QLabel(this);
    KeysLeft->setObjectName(QStringLiteral("KeysLeft"));
    KeysLeft->setAlignment(Qt::AlignCenter);
    KeysLeft->setTextFormat(Qt::PlainText);

    connect(CloseButtom, &QPushButton::clicked, this, &QDialog::reject);
    connect(ClearButtom, &QPushButton::clicked, this, [this] { ClearButtomClick(); });
    connect(PasswordButtom, &QPushButton::clicked, this, [this] { PasswordButtomClick(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ClearButtom);
    buttons->addWidget(PasswordButtom);
    buttons->addStretch();
    buttons->addWidget(CloseButtom);

    auto* entry = new QVBoxLayout;
    entry->addStretch();
    entry->addWidget(Label1, 0, Qt::AlignHCenter);
    entry->addWidget(Memo2, 0, Qt::AlignHCenter);
    entry->addWidget(KeysLeft, 0, Qt::AlignHCenter);
    entry->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(entry);
    layout->addWidget(Memo1, 1);
    setFixedSize(640, 420);
}

// The gathered text, the count and the stars describe one entry and have to be reset together.
void TConForm::startEntryAfresh() {
    typedPassword_.clear();
    typedCount_ = 0;
    Memo2->clear();
    showKeysLeft();
}

void TConForm::showKeysLeft() {
    KeysLeft->setText(QStringLiteral("Пароль — ровно %1 нажатий клавиш: считается каждая клавиша,\n"
                                     "в том числе Enter, Backspace и пробел. Осталось нажать: %2")
                          .arg(kPasswordLength)
                          .arg(kPasswordLength - typedCount_));
}

// Only brings the controls back; callers follow it with startEntryAfresh to reset the count.
// Enabling the field matters, as Memo2KeyPress ignores keys while it is disabled.
void TConForm::showEntry() {
    Memo2->clear();
    Memo2->setEnabled(true);
    Memo2->show();
    Label1->show();
    KeysLeft->show();
}

// With reload the text is read from the log file, and a log that cannot be read shows as empty.
// Without it, the text already in Memo1 is simply shown again. Enabling the close button also
// makes Escape work again, see keyPressEvent.
void TConForm::showLog(bool reload) {
    Memo2->setEnabled(false);
    Memo2->hide();
    Label1->hide();
    KeysLeft->hide();
    if (reload) {
        Memo1->setPlainText(QString::fromStdString(ReadConversionLog(programFolder_).value_or("")));
    }
    Memo1->setEnabled(true);
    Memo1->show();
    for (QPushButton* button : {ClearButtom, CloseButtom, PasswordButtom}) {
        button->setEnabled(true);
        button->show();
    }
}

// The window is reused, so anything left from the last showing is cleared first: log text,
// half-typed entry, first copy of a new password. Only a pointer to prompts is kept, so the object
// must outlive the modal loop.
QDialog::DialogCode TConForm::OpenControlWindow(const std::string& programFolder, OperatorPrompts& prompts) {
    programFolder_ = programFolder;
    prompts_ = &prompts;
    Memo1->hide();
    Memo1->clear();
    for (QPushButton* button : {ClearButtom, CloseButtom, PasswordButtom}) {
        button->setEnabled(false);
        button->hide();
    }
    showEntry();
    startEntryAfresh();
    firstNewPassword_.reset();
    Label1->setText(QStringLiteral("Введите пароль"));

    storedPassword_ = ReadPasswordFile(programFolder_);
    // When no stored password is returned, there is nothing to compare with and the log opens at
    // once.
    if (storedPassword_) {
        logUnlocked_ = false;
        Memo2->setFocus();
    } else {
        showLog(true);
        logUnlocked_ = true;
        CloseButtom->setFocus();
    }
    // Accepted does not mean the password was right: a wrong password and a cleared log both end
    // in accept(), while the close button gives Rejected.
    return static_cast<QDialog::DialogCode>(exec());
}

// Character keys are consumed here, so Enter and Escape reach neither the field nor the dialog.
// Keys without text, such as the arrows, go on to the field.
bool TConForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo2 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Every keystroke that is a character is one password character,
        // Backspace, Enter and Escape included.
        if (!text.isEmpty()) {
            // One keystroke yields one character: a surrogate pair keeps both its halves, since
            // half a pair cannot be converted to UTF-8, and any longer text is cut to its first
            // unit.
            Memo2KeyPress(text.left(text.size() > 1 && text[0].isHighSurrogate() ? 2 : 1));
            return true;
        }
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

// Escape typed into Memo2 never gets here, because the filter takes it as a password character;
// this handles it when the focus is elsewhere.
void TConForm::keyPressEvent(QKeyEvent* event) {
    // Escape presses "Закрыть", and only while that button can be pressed.
    if (event->key() == Qt::Key_Escape && !CloseButtom->isEnabled()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The count goes by keystrokes, not bytes: a Cyrillic letter adds two bytes to the UTF-8 text but
// one to the count. The field itself only ever receives stars.
void TConForm::Memo2KeyPress(const QString& character) {
    if (!Memo2->isEnabled()) return;
    typedPassword_ += character.toStdString();
    ++typedCount_;
    Memo2->setText(QString(typedCount_, QLatin1Char('*')));
    showKeysLeft();
    if (typedCount_ < kPasswordLength) return;

    // The copy has to be taken first, because startEntryAfresh clears the gathered text. Resetting
    // before the outcome is handled leaves the field blank behind a message box and ready for a
    // second entry.
    const std::string typed = typedPassword_;
    startEntryAfresh();
    if (!logUnlocked_) {
        if (storedPassword_ && PasswordMatches(*storedPassword_, typed)) {
            showLog(true);
            logUnlocked_ = true;
            CloseButtom->setFocus();
        } else {
            prompts_->message("Пароль введен неверно", "Ошибка", PromptIcon::Error,
                              PromptButtons::Ok);
            // One wrong password closes the window; another try needs a new OpenControlWindow.
            accept();
        }
        return;
    }
    takeNewPassword(typed);
}

void TConForm::takeNewPassword(const std::string& typed) {
    // One typo in a password typed once would lock the log for good: the new
    // password is asked for twice.
    if (!firstNewPassword_) {
        // The count is already back at zero, so the next full entry arrives here again and is
        // compared with this one.
        firstNewPassword_ = typed;
        Label1->setText(QStringLiteral("Повторите новый пароль"));
        return;
    }
    // Compared before the reset, which discards the first entry. From here on, a further change
    // starts from the beginning whatever the result.
    const bool same = *firstNewPassword_ == typed;
    firstNewPassword_.reset();
    Label1->setText(QStringLiteral("Введите пароль"));
    // A mismatch writes nothing, so the old password stays in force. A new one is picked up from
    // the file at the next OpenControlWindow; storedPassword_ is not updated here.
    if (!same) {
        prompts_->warning("Пароли не совпадают. Пароль не изменен");
    } else if (!WritePasswordFile(programFolder_, typed)) {
        // Saying nothing would leave the operator trusting a password that
        // does not protect anything.
        prompts_->warning("Не удалось сохранить пароль в файл " + PasswordFilePath(programFolder_));
    } else {
        prompts_->message("Новый пароль установлен", {}, PromptIcon::Information, PromptButtons::Ok);
    }
    // The log text was only hidden during the entry, so it need not be read again.
    showLog(false);
    CloseButtom->setFocus();
}

// logUnlocked_ stays true, which is what sends the completed entry to takeNewPassword. The buttons
// remain visible but disabled, and with the close button disabled Escape does not close the window
// during the entry.
void TConForm::PasswordButtomClick() {
    Memo1->setEnabled(false);
    Memo1->hide();
    for (QPushButton* button : {ClearButtom, CloseButtom, PasswordButtom}) {
        button->setEnabled(false);
    }
    showEntry();
    startEntryAfresh();
    // Drops a first entry left over from before, which would otherwise be compared with the new
    // one.
    firstNewPassword_.reset();
    Label1->setText(QStringLiteral("Введите новый пароль"));
    Memo2->setFocus();
}

void TConForm::ClearButtomClick() {
    // The log is the only record of the conversions: it goes only when the
    // operator says so.
    if (prompts_->message("Очистить журнал конвертирования? Записи будут удалены без возврата.", {},
                          PromptIcon::Question, PromptButtons::YesNoDefaultNo) != PromptAnswer::Yes) {
        return;
    }
    Memo1->clear();
    // If the file cannot be cleared, the window stays open after the error; on success it closes
    // with Accepted.
    if (!ClearConversionLog(programFolder_)) {
        prompts_->error("Не могу записать файл " + ConversionLogPath(programFolder_));
        return;
    }
    accept();
}

}  // namespace melotir
