/*
 * Asks the operator through modal Qt dialogs and turns the outcome into plain values: a
 * PromptAnswer for a message, an optional path for a file or folder. Every prompt first lifts the
 * busy cursors, then opens over parent_ under the given caption, and the cursors come back once
 * the dialog is gone. The two file prompts share one set-up helper and run a QFileDialog object,
 * while the folder prompt uses Qt's static call. Leaving a file or folder dialog without a choice
 * gives nullopt.
 */
#include "ui/qt_prompts.h"

#include <QCursor>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>

#include <vector>

#include "common/program_folder.h"
#include "ui/file_dialog_columns.h"

namespace melotir {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// An empty caption falls back to the program's title, so no dialog opens with a blank one.
QString captionOrTitle(const std::string& caption) {
    return caption.empty() ? qs(applicationTitle()) : qs(caption);
}

QMessageBox::Icon boxIcon(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::Error: return QMessageBox::Critical;
        case PromptIcon::Warning: return QMessageBox::Warning;
        case PromptIcon::Question: return QMessageBox::Question;
        case PromptIcon::Information: return QMessageBox::Information;
        case PromptIcon::None: return QMessageBox::NoIcon;
    }
    return QMessageBox::NoIcon;
}

// A question or a dialog during a busy period shows the normal arrow while
// the operator is asked, and the busy cursor again afterwards.
class NormalCursorWhileAsking {
public:
    // overrideCursor() points at the top of Qt's cursor stack, so the cursor is copied before
    // restoreOverrideCursor() pops it. The loop empties the stack, as a single pop could just
    // uncover another busy cursor below.
    NormalCursorWhileAsking() {
        while (QGuiApplication::overrideCursor()) {
            saved_.push_back(*QGuiApplication::overrideCursor());
            QGuiApplication::restoreOverrideCursor();
        }
    }
    // saved_ has the former top first, so it is walked backwards: with A set before B it holds B,
    // A, and setting A and then B rebuilds the old stack.
    ~NormalCursorWhileAsking() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            QGuiApplication::setOverrideCursor(*it);
        }
    }
    // A copy would push the same cursors a second time when destroyed.
    NormalCursorWhileAsking(const NormalCursorWhileAsking&) = delete;
    NormalCursorWhileAsking& operator=(const NormalCursorWhileAsking&) = delete;

private:
    std::vector<QCursor> saved_;
};

// Qt's own dialog rather than the desktop's: it speaks the program's
// language whatever the desktop's is, and it keeps the program's rules for a
// typed name (see FileChoice).
void useOwnDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Room for the name, size, type and date columns in the platform's font;
    // Qt's own first size cuts the last two short.
    const QFontMetrics metrics(dialog.font());
    dialog.resize(dialog.sizeHint().expandedTo(
        QSize(metrics.averageCharWidth() * 110, metrics.lineSpacing() * 30)));
    FitFileDialogColumns(dialog);
}

std::optional<std::string> chosen(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

}  // namespace

PromptAnswer QtOperatorPrompts::message(const std::string& text, const std::string& caption,
                                        PromptIcon icon, PromptButtons buttons) {
    // Declared before the box and so destroyed after it: the busy cursors return when the box is
    // gone.
    const NormalCursorWhileAsking arrow;
    QMessageBox box(boxIcon(icon), captionOrTitle(caption), qs(text), QMessageBox::NoButton,
                    parent_);
    switch (buttons) {
        case PromptButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case PromptButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case PromptButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case PromptButtons::YesNoDefaultNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // Enter answers No here, and so do Escape and the close box.
            box.setDefaultButton(QMessageBox::No);
            box.setEscapeButton(QMessageBox::No);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Yes: return PromptAnswer::Yes;
        case QMessageBox::No: return PromptAnswer::No;
        case QMessageBox::Cancel: return PromptAnswer::Cancel;
        // Ok has no case of its own; it leaves the switch here and gets its answer from the last
        // line.
        default: break;
    }
    // Closing a Yes/No box with its close box is no "Yes".
    return buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoDefaultNo ? PromptAnswer::No
                                                                                     : PromptAnswer::Ok;
}

std::optional<std::string> QtOperatorPrompts::chooseOpenFile(const FileChoice& choice) {
    const NormalCursorWhileAsking arrow;
    QFileDialog dialog(parent_, captionOrTitle(choice.caption), qs(choice.folder), qs(choice.filter));
    useOwnDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(choice.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!choice.defaultSuffix.empty()) dialog.setDefaultSuffix(qs(choice.defaultSuffix));
    if (!choice.fileName.empty()) dialog.selectFile(qs(choice.fileName));
    // first() needs a list with an entry, so an empty list counts as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return chosen(dialog.selectedFiles().first());
}

std::optional<std::string> QtOperatorPrompts::chooseSaveFile(const FileChoice& choice) {
    const NormalCursorWhileAsking arrow;
    QFileDialog dialog(parent_, captionOrTitle(choice.caption), qs(choice.folder), qs(choice.filter));
    useOwnDialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's option is worded the other way round: askBeforeReplacing true leaves it off, and Qt
    // asks before accepting an existing file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !choice.askBeforeReplacing);
    if (!choice.defaultSuffix.empty()) dialog.setDefaultSuffix(qs(choice.defaultSuffix));
    if (!choice.fileName.empty()) dialog.selectFile(qs(choice.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return chosen(dialog.selectedFiles().first());
}

std::optional<std::string> QtOperatorPrompts::chooseFolder(const std::string& caption,
                                                           const std::string& folder) {
    const NormalCursorWhileAsking arrow;
    // The static call gives an empty string when cancelled, which chosen() turns into nullopt. It
    // makes its own dialog, so the option for Qt's own dialog is passed here rather than set by
    // useOwnDialog().
    return chosen(QFileDialog::getExistingDirectory(parent_, captionOrTitle(caption), qs(folder),
                                                    QFileDialog::ShowDirsOnly |
                                                        QFileDialog::DontUseNativeDialog));
}

}  // namespace melotir
