#pragma once
// Qt's own texts in Russian: the buttons of message boxes, the file dialogs,
// the context menus of text fields. Every caption of the program is Russian,
// so these follow it whatever the system's language.

namespace melotir {

// Installs Qt's Russian translation into the running application, once;
// later calls do nothing. False when the translation is not installed on
// this computer (Qt's texts then stay English).
bool InstallRussianQtTexts();

}  // namespace melotir
