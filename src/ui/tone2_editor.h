#pragma once
// The two-tone table editor of text pictures: only the speed on the black
// tone and on the white tone are edited; the rest of the table is laid out
// from them when it is used or saved.

#include <QDialog>

#include <string>

#include "common/operator_prompts.h"
#include "tones/tone_settings.h"
#include "ui/tone_editor_buttons.h"

class QLineEdit;

namespace melotir {

class TTone2 : public QDialog {
    Q_OBJECT
public:
    explicit TTone2(QWidget* parent = nullptr);

    // The entry from the main window. With `fromFile` it first asks for a
    // two-tone file and reads it into the window (a failed or cancelled read
    // returns false without showing the window); otherwise it starts from a
    // copy of `mainBlock`. True when the operator accepted the table:
    // `mainBlock` then holds it, laid out, with its device codes.
    bool EditTwoToneTable(bool fromFile, ToneSettings& mainBlock, OperatorPrompts& prompts,
                          const std::string& toneFolder);

    // The window's working block.
    const ToneSettings& toneBlock() const { return block_; }

    // Writes both fields from the working block, red where a speed is not
    // acceptable, in normal weight.
    void ShowTwoTones();

    // Field and button handlers.
    void VEditChange(QLineEdit* field);
    void VEditExit(QLineEdit* field);
    void OkClick();
    void ToFileButtonClick();
    void FromFileButtonClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A field that still has the focus counts before a button acts.
    void leaveFocusedField();
    int toneOf(const QLineEdit* field) const;

    // Controls, by their names in the window design.
    QLineEdit* BlackVEdit = nullptr;
    QLineEdit* WhiteVEdit = nullptr;
    ToneEditorButtons buttons_;

    ToneSettings block_{};
    OperatorPrompts* prompts_ = nullptr;
    std::string toneFolder_;
};

}  // namespace melotir
