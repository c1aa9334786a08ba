#include "ui/tone_editor_buttons.h"

#include <algorithm>

namespace melotir {

namespace {

constexpr int kButtonHeight = 22;
constexpr int kLeastGap = 8;

}  // namespace

QPushButton* MakeToneEditorButton(QDialog* dialog, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, dialog);
    button->setObjectName(QString::fromLatin1(name));
    // Enter acts on the button that has the focus only: a default button
    // behind a grid cell or a field would cancel the window and lose the edits.
    button->setAutoDefault(false);
    return button;
}

void LayOutToneEditorButtons(QDialog* dialog, const std::array<QPushButton*, 4>& buttons,
                             int buttonWidth, int top) {
    int width = buttonWidth;
    int height = kButtonHeight;
    for (QPushButton* button : buttons) {
        width = std::max(width, button->sizeHint().width());
        height = std::max(height, button->sizeHint().height());
    }
    const int below = std::max(0, dialog->height() - top - kButtonHeight);
    const int dialogWidth = std::max(dialog->width(), 4 * width + 5 * kLeastGap);
    dialog->setFixedSize(dialogWidth, top + height + below);
    const int gap = (dialogWidth - 4 * width) / 5;
    for (int index = 0; index < 4; ++index) {
        buttons[static_cast<std::size_t>(index)]->setGeometry(gap + index * (width + gap), top, width,
                                                              height);
    }
}

}  // namespace melotir
