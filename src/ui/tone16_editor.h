#pragma once
// The sixteen-tone table editor of portraits: one speed and one P per tone in
// a two-row grid, one column per tone. The window edits its own copy of the
// tone block and hands it back only when the table has been checked and
// turned into device codes.

#include <QDialog>
#include <QStringList>

#include <string>

#include "common/operator_prompts.h"
#include "tones/tone_settings.h"
#include "ui/tone_editor_buttons.h"

class QTableWidget;

namespace melotir {

class ToneCellDelegate;

class TTone16 : public QDialog {
    Q_OBJECT
public:
    explicit TTone16(QWidget* parent = nullptr);

    // The entry from the main window. With `fromFile` it first asks for a
    // tone file and reads it into the window (a failed or cancelled read
    // returns false without showing the window); otherwise it starts from a
    // copy of `mainBlock`. While the window is shown, every file read or
    // written becomes `nameString`; cancelling puts back the name it had.
    // True when the operator accepted the table: `mainBlock` then holds it
    // with its device codes.
    bool EditToneTable(bool fromFile, ToneSettings& mainBlock, std::string& nameString,
                       OperatorPrompts& prompts, const std::string& toneFolder);

    // The window's working block.
    const ToneSettings& toneBlock() const { return block_; }

    // Button handlers.
    void OkClick();
    void ToFileButtonClick();
    void FromFileButtonClick();

    // Rewrites every cell from the working block.
    void ShowTones();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class ToneCellDelegate;
    // The end of a cell edit: store what parses, then show the stored value.
    void GridToneSetEditText(int column, int row, const std::string& text);
    void showCell(int column, int row);
    // An edit still open in the grid counts before a button acts.
    void finishCellEdit();
    // Column widths, row heights and the window's size from the captions.
    void layOutGrid(const QStringList& headers);

    // Controls, by their names in the window design.
    QTableWidget* GridTone = nullptr;
    ToneEditorButtons buttons_;

    ToneSettings block_{};
    std::string* nameLink_ = nullptr;
    OperatorPrompts* prompts_ = nullptr;
    std::string toneFolder_;
    ToneCellDelegate* delegate_ = nullptr;
};

}  // namespace melotir
