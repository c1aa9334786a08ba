#pragma once
// The conversion control window: the conversion log, shown and cleared
// behind a six-character password that is set in the same window.
//
// A password is six keystrokes, whatever the keys: Enter and Backspace are
// characters of it like any letter, so that a password stored by any earlier
// version of the window is typed the same way. The entry says so and counts
// the keys still to come, since an operator expects Enter to end an entry.

#include <QDialog>

#include <optional>
#include <string>

#include "common/operator_prompts.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace melotir {

class TConForm : public QDialog {
    Q_OBJECT
public:
    explicit TConForm(QWidget* parent = nullptr);

    // Prepares the window for the log and password of `programFolder` and
    // shows it modally: the log at once when no password is set, else the
    // password entry first. Accepted when it ends by clearing the log or by a
    // wrong password, rejected when closed.
    QDialog::DialogCode OpenControlWindow(const std::string& programFolder,
                                          OperatorPrompts& prompts);

    bool logUnlocked() const { return logUnlocked_; }
    int typedCount() const { return typedCount_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Memo2KeyPress(const QString& character);
    void PasswordButtomClick();
    void ClearButtomClick();
    void startEntryAfresh();
    void showEntry();
    void showLog(bool reload);
    void takeNewPassword(const std::string& typed);
    void showKeysLeft();

    std::string programFolder_;
    OperatorPrompts* prompts_ = nullptr;
    bool logUnlocked_ = false;
    std::string typedPassword_;
    int typedCount_ = 0;
    std::optional<std::string> storedPassword_;
    // A new password typed once, waiting for the same six characters again.
    std::optional<std::string> firstNewPassword_;

    // Controls, by their names in the window design.
    QPushButton* ClearButtom = nullptr;
    QPushButton* CloseButtom = nullptr;
    QPushButton* PasswordButtom = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Memo2 = nullptr;
    // Under the entry: that the password is six keystrokes, each key
    // counting, and how many are still to come.
    QLabel* KeysLeft = nullptr;
};

}  // namespace melotir
