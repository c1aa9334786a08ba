#include "ui/tone_editor_buttons.h"

#include <QFontMetrics>

namespace melotir {

namespace {
constexpr int kButtonHeight = 22;
}

QFont FittingFont(QFont font, const QString& text, int room) {
    while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(text) > room) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    return font;
}

QPushButton* MakeToneEditorButton(QDialog* dialog, const char* name, const QString& caption,
                                  int index, int buttonWidth, int top) {
    auto* button = new QPushButton(caption, dialog);
    button->setObjectName(QString::fromLatin1(name));
    // Enter acts on the button that has the focus only: a default button
    // behind a grid cell or a field would cancel the window and lose the edits.
    button->setAutoDefault(false);
    button->setFont(FittingFont(button->font(), caption, buttonWidth - 6));
    const int gap = (dialog->width() - 4 * buttonWidth) / 5;
    button->setGeometry(gap + index * (buttonWidth + gap), top, buttonWidth, kButtonHeight);
    return button;
}

}  // namespace melotir
