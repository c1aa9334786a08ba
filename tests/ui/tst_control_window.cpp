// The conversion control window: the log behind a password, the password
// file in its digest and plain forms, clearing the log.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

#include "common/cp1251.h"
#include "common/file_io.h"
#include "shell/conversion_log.h"
#include "shell/password_file.h"
#include "ui/conversion_log_window.h"
#include "ui/qt_prompts.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

const LogTime kWhen{2026, 12, 15, 14, 5, 9};

// Types characters into the password entry as a keyboard would deliver them,
// Cyrillic ones included.
void type(TConForm* form, const QString& keys) {
    // Events go straight to the entry, whichever control has the focus.
    QLineEdit* entry = named<QLineEdit>(*form, "Memo2");
    for (const QChar c : keys) {
        // The character travels as the event's text with no key code, which lets Cyrillic letters
        // through. sendEvent returns after the event is handled, so whatever the sixth key causes
        // has happened by the time this function returns.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(entry, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(entry, &release);
    }
}

// Runs `answer` on the next message box as soon as it is shown over the
// window that is open.
void answerNextBox(std::function<void(QMessageBox*)> answer) {
    // Held by pointer so that the body can schedule itself again after this function has returned.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [answer, poll] {
        // At the first tries the active modal widget can still be the control window; the cast
        // passes it over until a message box is on top.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            answer(box);
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    // Call this before the click that opens the box. The click does not return until the box is
    // answered, and the timer fires in the box's own event loop.
    QTimer::singleShot(0, *poll);
}

}  // namespace

// Every test gets a fresh folder, prompt script and window from init(). A test usually prepares
// files, passes open() a callback that acts on the shown window, and checks messages and files
// once open() has returned. A failed QVERIFY inside a callback leaves only that callback, not the
// test.
class ControlWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> folder_;
    // Stands in for the message boxes: it takes its replies from `answers` and records what was
    // shown in `messages`.
    std::unique_ptr<ScriptedPrompts> prompts_;
    std::unique_ptr<TConForm> form_;

    // The log and password paths are both built from this folder, so tests share no files.
    std::string bin() const { return folder_->path(); }

    // The window's controls, by their names in its design.
    QPlainTextEdit* Memo1() const { return named<QPlainTextEdit>(*form_, "Memo1"); }
    QLineEdit* Memo2() const { return named<QLineEdit>(*form_, "Memo2"); }
    QLabel* Label1() const { return named<QLabel>(*form_, "Label1"); }
    QPushButton* ClearButtom() const { return named<QPushButton>(*form_, "ClearButtom"); }
    QPushButton* CloseButtom() const { return named<QPushButton>(*form_, "CloseButtom"); }
    QPushButton* PasswordButtom() const { return named<QPushButton>(*form_, "PasswordButtom"); }

    // Opens the window; `whileOpen` runs once it is shown and must close it.
    int open(std::function<void()> whileOpen) {
        // Registered first, because OpenControlWindow returns only after the window has closed.
        // Its return value is the dialog's result.
        onNextModal([whileOpen](QWidget*) { whileOpen(); });
        return form_->OpenControlWindow(bin(), *prompts_);
    }

private slots:
    void init() {
        folder_ = std::make_unique<TempDir>();
        prompts_ = std::make_unique<ScriptedPrompts>();
        form_ = std::make_unique<TConForm>();
        // Two entries give the log known numbers, 1 and 2, and the second has a Cyrillic name to
        // carry through the file's encoding.
        AppendConversionLog(bin(), "/pictures/cat.bmp", kWhen);
        AppendConversionLog(bin(), "/pictures/кот.bmp", kWhen);
    }

    void cleanup() {
        // The window goes before the prompts it was handed by reference, and the folder goes last.
        form_.reset();
        prompts_.reset();
        folder_.reset();
    }

    void withoutPasswordTheLogOpensAtOnce() {
        QCOMPARE(form_->windowTitle(), QStringLiteral("Контоль конвертирования"));
        // No password file exists yet, so nothing is asked.
        open([this] {
            QVERIFY(form_->logUnlocked());
            QVERIFY(Memo1()->isVisible());
            QVERIFY(Memo1()->isReadOnly());
            QVERIFY(Memo1()->toPlainText().contains(QStringLiteral("2.  /pictures/кот.bmp")));
            QVERIFY(!Memo2()->isVisible());
            QVERIFY(!Label1()->isVisible());
            for (QPushButton* b : {ClearButtom(), CloseButtom(), PasswordButtom()}) {
                QVERIFY(b->isVisible() && b->isEnabled());
            }
            CloseButtom()->click();
        });
        QVERIFY(prompts_->messages.empty());
    }

    void settingAPasswordThenOpeningWithIt() {
        open([this] {
            // The entry takes the place of the log, and closing is disabled until the new password
            // has been typed twice.
            PasswordButtom()->click();
            QVERIFY(Memo2()->isVisible());
            QVERIFY(Label1()->isVisible());
            QVERIFY(!Memo1()->isVisible());
            QVERIFY(!CloseButtom()->isEnabled());
            // Escape outside the entry does nothing while "Закрыть" is off.
            QTest::keyClick(form_.get(), Qt::Key_Escape);
            QVERIFY(form_->isVisible());
            // Backspace is a password character too, shown as a star.
            type(form_.get(), QStringLiteral("ab"));
            // Three keys so far, a, b and Backspace, give three stars; Backspace erases nothing.
            QTest::keyClick(Memo2(), Qt::Key_Backspace);
            QCOMPARE(Memo2()->text(), QStringLiteral("***"));
            type(form_.get(), QStringLiteral("Юя1"));
            // The same six characters once more set it.
            QVERIFY(!Memo1()->isVisible());
            QCOMPARE(Label1()->text(), QStringLiteral("Повторите новый пароль"));
            // The first entry alone writes no file.
            QVERIFY(!ReadPasswordFile(bin()).has_value());
            type(form_.get(), QStringLiteral("ab"));
            QTest::keyClick(Memo2(), Qt::Key_Backspace);
            type(form_.get(), QStringLiteral("Юя1"));
            QVERIFY(Memo1()->isVisible());
            QVERIFY(CloseButtom()->isEnabled());
            CloseButtom()->click();
        });
        QCOMPARE(prompts_->texts(), std::vector<std::string>{"Новый пароль установлен"});
        QCOMPARE(prompts_->messages[0].icon, PromptIcon::Information);
        // Emptied so that the check at the end covers only the two later openings.
        prompts_->messages.clear();
        const auto stored = ReadPasswordFile(bin());
        QVERIFY(stored.has_value());
        // Six keys saved as typed would take six bytes in cp1251, so a longer content shows that
        // the plain form was not written.
        QVERIFY(stored->size() > 6);
        // The Backspace key is kept as the character \b, which makes this string six characters
        // long.
        QVERIFY(PasswordMatches(*stored, "ab\bЮя1"));

        // The next opening asks for it; five characters, closing, then the
        // right six open the log.
        open([this] {
            QVERIFY(!form_->logUnlocked());
            QVERIFY(Memo2()->isVisible());
            QVERIFY(!Memo1()->isVisible());
            // When the password is asked at opening the button is hidden, not just disabled as it
            // is while a new password is set. The test therefore leaves through reject().
            QVERIFY(!CloseButtom()->isVisible());
            type(form_.get(), QStringLiteral("ab"));
            QTest::keyClick(Memo2(), Qt::Key_Backspace);
            type(form_.get(), QStringLiteral("Юя"));
            QCOMPARE(form_->typedCount(), 5);
            form_->reject();
        });
        open([this] {
            // The window object is the same one as before, so this shows that the five keys of the
            // abandoned attempt are forgotten.
            QCOMPARE(form_->typedCount(), 0);
            type(form_.get(), QStringLiteral("ab"));
            QTest::keyClick(Memo2(), Qt::Key_Backspace);
            type(form_.get(), QStringLiteral("Юя1"));
            QVERIFY(form_->logUnlocked());
            QVERIFY(Memo1()->toPlainText().contains(QStringLiteral("cat.bmp")));
            QCOMPARE(form_->focusWidget(), CloseButtom());
            CloseButtom()->click();
        });
        QVERIFY(prompts_->messages.empty());
    }

    void aWrongPasswordIsToldAndClosesTheWindow() {
        // Writing the digest directly sets a password without going through the window.
        QVERIFY(writeFileAtomically(PasswordFilePath(bin()), PasswordDigest("secret")));
        const int result = open([this] {
            // Only the case of the last letter differs. The sixth key closes the window before
            // type() returns, so this callback has nothing to close.
            type(form_.get(), QStringLiteral("secreT"));
            QVERIFY(!form_->isVisible());
        });
        // A refused password still ends with Accepted, so the result does not tell whether the log
        // was opened.
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(prompts_->messages.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(prompts_->messages[0].text),
                 QStringLiteral("Пароль введен неверно"));
        QCOMPARE(QString::fromStdString(prompts_->messages[0].caption), QStringLiteral("Ошибка"));
        QCOMPARE(prompts_->messages[0].icon, PromptIcon::Error);
        // The log text must not reach the control, even a hidden one, after a wrong password.
        QVERIFY(Memo1()->toPlainText().isEmpty());
    }

    void escapeAndEnterAreCharactersOfThePassword() {
        // The literal is split because a hex escape takes in every hex digit after it, and the b
        // would become part of \x1b. The six keys are a, Escape, b, Enter, c and d.
        QVERIFY(writeFileAtomically(PasswordFilePath(bin()), PasswordDigest("a\x1b" "b\rcd")));
        open([this] {
            type(form_.get(), QStringLiteral("a"));
            QTest::keyClick(Memo2(), Qt::Key_Escape);
            QVERIFY(form_->isVisible());  // Escape did not close the window
            type(form_.get(), QStringLiteral("b"));
            QTest::keyClick(Memo2(), Qt::Key_Return);
            type(form_.get(), QStringLiteral("cd"));
            QVERIFY(form_->logUnlocked());
            CloseButtom()->click();
        });
        QVERIFY(prompts_->messages.empty());
    }

    void thePlainFormIsAcceptedUntilThePasswordChanges() {
        // The plain form is the password itself in cp1251, one byte a letter: six bytes here,
        // where UTF-8 would take twelve.
        folder_->write("grpass.pgr", utf8ToCp1251("Пароль"));
        open([this] {
            type(form_.get(), QStringLiteral("Пароль"));
            QVERIFY(form_->logUnlocked());
            PasswordButtom()->click();
            // Twelve keys in one run: the first six are the new password, the other six its
            // repetition.
            type(form_.get(), QStringLiteral("новый1новый1"));
            CloseButtom()->click();
        });
        const auto stored = ReadPasswordFile(bin());
        QVERIFY(stored && stored->size() > 6);
        // Changing the password also replaces the plain form, so the new one cannot be found in
        // the file's bytes.
        QVERIFY(stored->find(utf8ToCp1251("новый1")) == std::string::npos);
        QVERIFY(PasswordMatches(*stored, "новый1"));
        QVERIFY(!PasswordMatches(*stored, "Пароль"));
    }

    void clearingEmptiesTheLog() {
        prompts_->answers = {PromptAnswer::Yes};
        // The callback only presses the button: a confirmed clearing closes the window by itself,
        // with Accepted.
        const int result = open([this] { ClearButtom()->click(); });
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(prompts_->messages.size(), std::size_t(1));
        QCOMPARE(prompts_->messages[0].icon, PromptIcon::Question);
        // The log is left as an empty file and not removed; a missing file would give no value
        // instead of "".
        QCOMPARE(readWholeFile(ConversionLogPath(bin())), std::optional<std::string>(""));
        open([this] {
            QVERIFY(Memo1()->toPlainText().isEmpty());
            CloseButtom()->click();
        });
        // The next conversion starts the numbering afresh.
        AppendConversionLog(bin(), "/p.bmp", kWhen);
        // rfind from position 0 matches only at the start of the text, so the new entry must be
        // the first and carry number 1.
        QVERIFY(ReadConversionLog(bin())->rfind("1.  /p.bmp", 0) == 0);
    }

    void aLogThatCannotBeClearedIsReportedAndTheWindowStays() {
        std::filesystem::remove(ConversionLogPath(bin()));
        // A folder with something in it takes the log's place, so it can be neither written as a
        // file nor removed by a plain delete.
        std::filesystem::create_directories(ConversionLogPath(bin()) + "/x");
        prompts_->answers = {PromptAnswer::Yes};
        open([this] {
            ClearButtom()->click();
            QVERIFY(form_->isVisible());
            CloseButtom()->click();
        });
        // The question comes first and the error after it.
        QCOMPARE(prompts_->messages.size(), std::size_t(2));
        QCOMPARE(prompts_->messages[1].icon, PromptIcon::Error);
    }

    void aPasswordThatCannotBeSavedIsReported() {
        // A folder where the password file belongs cannot be replaced.
        std::filesystem::create_directories(PasswordFilePath(bin()) + "/x");
        open([this] {
            // The folder cannot be read as a password: no password is set.
            QVERIFY(form_->logUnlocked());
            PasswordButtom()->click();
            type(form_.get(), QStringLiteral("123456123456"));
            // The log comes back although saving failed, and the single message below is the
            // warning, without the one that reports success.
            QVERIFY(Memo1()->isVisible());
            CloseButtom()->click();
        });
        QCOMPARE(prompts_->messages.size(), std::size_t(1));
        QCOMPARE(prompts_->messages[0].icon, PromptIcon::Warning);
    }

    // A new password typed differently the second time changes nothing and
    // says so; the old password still opens the log.
    void twoDifferentEntriesKeepTheOldPassword() {
        QVERIFY(writeFileAtomically(PasswordFilePath(bin()), PasswordDigest("старый")));
        open([this] {
            type(form_.get(), QStringLiteral("старый"));
            PasswordButtom()->click();
            QCOMPARE(Label1()->text(), QStringLiteral("Введите новый пароль"));
            // The two entries differ only at the twelfth key, so the whole repetition has to be
            // compared.
            type(form_.get(), QStringLiteral("новый1новый2"));
            QVERIFY(Memo1()->isVisible());
            CloseButtom()->click();
        });
        QCOMPARE(prompts_->texts(), std::vector<std::string>{"Пароли не совпадают. Пароль не изменен"});
        QCOMPARE(prompts_->messages[0].icon, PromptIcon::Warning);
        const auto stored = ReadPasswordFile(bin());
        QVERIFY(stored && PasswordMatches(*stored, "старый"));
        QVERIFY(!PasswordMatches(*stored, "новый1") && !PasswordMatches(*stored, "новый2"));
    }

    // "Очистить" answered No leaves the log and the window as they were.
    void clearingAnsweredNoKeepsTheLog() {
        const auto before = readWholeFile(ConversionLogPath(bin()));
        QVERIFY(before && !before->empty());
        open([this] {
            ClearButtom()->click();  // the script answers No
            QVERIFY(form_->isVisible());
            QVERIFY(Memo1()->toPlainText().contains(QStringLiteral("cat.bmp")));
            CloseButtom()->click();
        });
        QCOMPARE(prompts_->messages.size(), std::size_t(1));
        // The box must be asked for with No as its default; the test with real boxes below checks
        // what that means for the keys.
        QCOMPARE(prompts_->messages[0].buttons, PromptButtons::YesNoDefaultNo);
        QCOMPARE(readWholeFile(ConversionLogPath(bin())), before);
    }

    // The question before the log is emptied, as the operator meets it: Enter
    // and Escape keep the log, only "Да" empties it.
    void theClearQuestionKeepsTheLogUnlessYesIsChosen() {
        const auto before = readWholeFile(ConversionLogPath(bin()));
        QVERIFY(before && !before->empty());
        // Real message boxes are used here, since a script cannot show what Enter and Escape do.
        QtOperatorPrompts real;
        struct Row {
            const char* what;
            std::function<void(QMessageBox*)> answer;
            bool emptied;
        } rows[] = {
            {"Enter", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
            {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
            {"Да", [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); }, true},
        };
        // The row that empties the log has to stay last, because the others compare the file with
        // `before`.
        for (const Row& row : rows) {
            // Reset for each row, so a row whose box never appeared fails.
            bool defaultIsNo = false;
            // The callbacks hold references to the row and the flag. These stay valid because
            // OpenControlWindow returns only after the window, and the box above it, have closed.
            onNextModal([&](QWidget*) {
                answerNextBox([&](QMessageBox* box) {
                    // The default button is tested for null first; otherwise a box with neither a
                    // default nor a No button would pass as two equal null pointers.
                    defaultIsNo = box->defaultButton() && box->defaultButton() == box->button(QMessageBox::No);
                    row.answer(box);
                });
                ClearButtom()->click();
                // After "Да" the window has already closed itself; after Enter or Escape it is
                // still open and would keep OpenControlWindow from returning.
                if (form_->isVisible()) CloseButtom()->click();
            });
            form_->OpenControlWindow(bin(), real);
            QVERIFY2(defaultIsNo, row.what);
            const auto after = readWholeFile(ConversionLogPath(bin()));
            QVERIFY2(row.emptied ? after == std::optional<std::string>("") : after == before, row.what);
        }
    }

    // The entry says that it takes six keystrokes, each key counting, and
    // how many are still to come; Enter and Backspace count like letters.
    void theEntryCountsDownTheKeysLeft() {
        QVERIFY(writeFileAtomically(PasswordFilePath(bin()), PasswordDigest("ab\r\bcd")));
        // Reads the number after the last space of the label, so the text has to end with the
        // count. Anything else there reads as 0.
        auto left = [this] {
            const QString text = named<QLabel>(*form_, "KeysLeft")->text();
            return text.mid(text.lastIndexOf(QLatin1Char(' ')) + 1).toInt();
        };
        open([&] {
            QLabel* keys = named<QLabel>(*form_, "KeysLeft");
            QVERIFY(keys->isVisible());
            QVERIFY(keys->text().contains(QStringLiteral("ровно 6 нажатий")));
            QVERIFY(keys->text().contains(QStringLiteral("Enter")));
            QCOMPARE(left(), 6);
            type(form_.get(), QStringLiteral("ab"));
            QCOMPARE(left(), 4);
            QTest::keyClick(Memo2(), Qt::Key_Return);
            QCOMPARE(left(), 3);
            QVERIFY(form_->isVisible());  // Enter is a key of the password, not the end of it
            QTest::keyClick(Memo2(), Qt::Key_Backspace);
            QCOMPARE(left(), 2);
            type(form_.get(), QStringLiteral("c"));
            QCOMPARE(left(), 1);
            type(form_.get(), QStringLiteral("d"));
            QVERIFY(form_->logUnlocked());
            // The hint goes away with the entry once the log is open.
            QVERIFY(!keys->isVisible());

            // Setting a new one counts afresh, and again for the repetition.
            PasswordButtom()->click();
            QVERIFY(keys->isVisible());
            QCOMPARE(left(), 6);
            // The sixth key ends the first entry and starts the repetition, so the count goes from
            // 1 back to 6 and never shows 0 here.
            type(form_.get(), QStringLiteral("123456"));
            QCOMPARE(Label1()->text(), QStringLiteral("Повторите новый пароль"));
            QCOMPARE(left(), 6);
            type(form_.get(), QStringLiteral("12"));
            QCOMPARE(left(), 4);
            // Leaving with four keys of the repetition still to come gives up the change without a
            // message.
            form_->reject();
        });
        QVERIFY(prompts_->messages.empty());
    }
};

// Supplies main() with a QApplication and runs the private slots as tests, with init() before and
// cleanup() after each.
QTEST_MAIN(ControlWindowTest)
#include "tst_control_window.moc"
