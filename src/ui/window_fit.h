#pragma once
// Dialogs as an operator meets them: sized to their texts in the platform's
// font, and showing where the keyboard focus is.

class QWidget;

namespace melotir {

// Makes `window` fixed at its layout's size, widened where the title bar
// needs more room to show the whole window title beside the window
// manager's icon and buttons.
void FixSizeToContentsAndTitle(QWidget* window);

// Marks the control that has the focus from the moment `window` is shown,
// as after a Tab, so that the operator sees which button Enter will press.
void ShowFocusFromTheStart(QWidget* window);

}  // namespace melotir
