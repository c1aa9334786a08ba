#pragma once
// Dialogs as an operator meets them: sized to their texts in the platform's
// font, and showing where the keyboard focus is.

class QWidget;

namespace melotir {

// Makes `window` fixed at its layout's size, widened where the title bar
// needs more room to show the whole window title beside the window
// manager's icon and buttons.
void FixSizeToContentsAndTitle(QWidget* window);

// Keeps `window` (laid out in a QVBoxLayout) sized to its contents and at
// least as wide as its title needs, whatever it shows or hides later: the
// room goes into the layout itself. Called once, with the title set.
void KeepRoomForTitle(QWidget* window);

// Marks the control that has the focus from the moment `window` is shown,
// as after a Tab, so that the operator sees which button Enter will press.
void ShowFocusFromTheStart(QWidget* window);

}  // namespace melotir
