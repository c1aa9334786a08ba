/*
 * Runs a modal editor for two speeds on a private copy of a tone table, returned only on
 * acceptance. Typing changes just a field's look; leaving the field stores its text in block_, and
 * ShowTwoTones then rewrites both fields from the block. Focus changes and button handlers both
 * end in VEditExit, so a button acts on the text last typed. The prompts are borrowed from the
 * caller for the length of exec().
 */
#include "ui/tone2_editor.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ui/tone_editor_buttons.h"
#include "tones/tone_editing.h"
#include "tones/tone_files.h"
#include "tones/tone_values.h"

namespace melotir {

namespace {

constexpr int kButtonWidth = 115;

// Sets the colour both ways, so a field that was red returns to the application's normal text
// colour once its value is acceptable.
void setFieldLook(QLineEdit* field, bool red, bool bold) {
    QPalette palette = field->palette();
    const QColor normal = QApplication::palette().color(QPalette::WindowText);
    palette.setColor(QPalette::Text, red ? QColor(Qt::red) : normal);
    field->setPalette(palette);
    QFont font = field->font();
    font.setBold(bold);
    field->setFont(font);
}


}  // namespace

TTone2::TTone2(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TTone2"));
    setWindowTitle(QStringLiteral("Настройка тонов изображения"));
    setFixedSize(520, 150);

    // The member pointer is taken by reference, so BlackVEdit and WhiteVEdit are set here. The
    // connection uses textEdited, which fires for typing but not for setText; redrawing from the
    // block therefore never makes a field bold.
    auto field = [this](QLineEdit*& edit, const char* name, const QString& caption, int top) {
        auto* label = new QLabel(caption, this);
        label->setGeometry(40, top, 200, 21);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setGeometry(256, top, 121, 21);
        label->setBuddy(edit);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { VEditChange(edit); });
    };
    field(BlackVEdit, "BlackVEdit", QStringLiteral("Скорость на черном тоне:"), 24);
    field(WhiteVEdit, "WhiteVEdit", QStringLiteral("Скорость на белом тоне:"), 60);

    buttons_ = BuildToneEditorButtons(this, kButtonWidth, 112);

    ShowTwoTones();
}

bool TTone2::EditTwoToneTable(bool fromFile, ToneSettings& mainBlock, OperatorPrompts& prompts,
                              const std::string& toneFolder) {
    prompts_ = &prompts;
    toneFolder_ = toneFolder;
    if (fromFile) {
        if (!ReadTwoToneFile(block_, prompts, toneFolder)) {
            prompts_ = nullptr;
            return false;
        }
    } else {
        block_ = mainBlock;
    }
    ShowTwoTones();
    const bool accepted = exec() == QDialog::Accepted;
    prompts_ = nullptr;
    // A rejected window leaves mainBlock as it was, even if files were read meanwhile.
    if (accepted) mainBlock = block_;
    return accepted;
}

// Any field other than WhiteVEdit counts as the black one, so callers must pass one of the two.
int TTone2::toneOf(const QLineEdit* field) const {
    return field == WhiteVEdit ? kWhiteTone : kBlackTone;
}

void TTone2::ShowTwoTones() {
    for (QLineEdit* field : {BlackVEdit, WhiteVEdit}) {
        const double v = block_.tones[static_cast<std::size_t>(toneOf(field))].v;
        // setText also clears the modified flag, so a second exit from the same field stores
        // nothing again.
        field->setText(QString::fromStdString(FormatToneCell(v)));
        setFieldLook(field, !IsTwoToneSpeedAcceptable(v), false);
    }
}

void TTone2::VEditChange(QLineEdit* field) {
    setFieldLook(field, IsTwoToneSpeedTextRed(field->text().toStdString()), true);
}

// Both fields are redrawn even when nothing was typed, which ends the bold look and replaces text
// that was not stored with the block's value.
void TTone2::VEditExit(QLineEdit* field) {
    // Only a typed change is taken: leaving a field untouched keeps the
    // stored speed exactly, not the three decimals the field shows.
    if (field->isModified()) StoreTwoToneSpeed(block_, toneOf(field), field->text().toStdString());
    ShowTwoTones();
}

// Pressing a button need not move the focus, so the focus filter may not have run yet. If it has,
// the focused widget is no longer a field and nothing happens here.
void TTone2::leaveFocusedField() {
    QWidget* focused = focusWidget();
    if (focused == BlackVEdit || focused == WhiteVEdit) VEditExit(static_cast<QLineEdit*>(focused));
}

void TTone2::OkClick() {
    leaveFocusedField();
    if (!prompts_) return;
    // A refusal keeps the window open for correction.
    if (!AcceptTwoToneTable(block_, *prompts_)) return;
    accept();
}

void TTone2::ToFileButtonClick() {
    leaveFocusedField();
    if (!prompts_) return;
    if (!AcceptTwoToneTable(block_, *prompts_)) return;
    // Saving a table also puts it to use.
    if (WriteTwoToneFile(block_, *prompts_, toneFolder_)) accept();
}

void TTone2::FromFileButtonClick() {
    leaveFocusedField();
    if (!prompts_) return;
    // A failed read zeroes its target, so it goes into a scratch block and the
    // fields keep what they showed.
    ToneSettings scratch;
    if (!ReadTwoToneFile(scratch, *prompts_, toneFolder_)) return;
    // The whole block is replaced, not just the two speeds, so nothing of the previous table
    // remains.
    block_ = scratch;
    ShowTwoTones();
}

bool TTone2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && (watched == BlackVEdit || watched == WhiteVEdit)) {
        // A context menu or another program taking the focus is no leaving
        // of the field: the operator goes on typing afterwards.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Moving on by Tab or by a mouse click stores the text; the two excluded reasons leave it
        // unstored and still marked as modified.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            VEditExit(static_cast<QLineEdit*>(watched));
        }
    }
    // The event is passed on, so the field still handles its own loss of focus.
    return QDialog::eventFilter(watched, event);
}

void TTone2::keyPressEvent(QKeyEvent* event) {
    // Enter clicks a focused button and otherwise does nothing: in a field it neither stores the
    // text nor closes the window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) focused->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace melotir
