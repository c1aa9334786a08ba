#pragma once
// The detail view of Qt's own file dialog as an operator of this program
// reads it: sizes and dates written the Russian way whatever the system's
// language (like the rest of the dialog's texts), and the size, type and date
// columns as wide as what they show.

class QFileDialog;

namespace melotir {

// Call once the dialog is built, before it is shown.
void FitFileDialogColumns(QFileDialog& dialog);

}  // namespace melotir
