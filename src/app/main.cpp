// melotir: the control program of the picture-engraving machine.

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <exception>
#include <string>

#include "common/program_folder.h"
#include "shell/program_lock.h"
#include "shell/send_texts.h"
#include "ui/app_windows.h"
#include "ui/icons.h"
#include "ui/main_form.h"
#include "ui/qt_prompts.h"
#include "ui/russian_qt.h"
#include "ui/system_shutdown.h"

int main(int argc, char** argv) {
    // Stays outside the try block so that it still exists when the handler below shows its message
    // box.
    QApplication app(argc, argv);
    // The desktop entry's name, so that a desktop shows the window under the
    // entry's icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("melotir"));
    QApplication::setWindowIcon(melotir::applicationIcon());
    melotir::InstallRussianQtTexts();
    try {
        const std::string folder = melotir::programFolder();
        // Held until the try block is left, so the folder stays locked for the whole event loop.
        const melotir::ProgramFolderLock folderLock(folder);
        if (!folderLock.taken()) {
            const std::string text = melotir::AlreadyRunningText(folderLock.holderPid());
            std::fprintf(stderr, "%s\n", text.c_str());
            // A run without a screen has nobody to click the box away.
            const QString platform = QGuiApplication::platformName();
            if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
                QMessageBox::warning(nullptr, QString::fromStdString(melotir::applicationTitle()),
                                     QString::fromStdString(text));
            }
            return 1;
        }
        // The prompts and the shutdown object are declared before the form that is given them, so
        // they are destroyed after it.
        melotir::QtOperatorPrompts prompts;
        const auto shutdown = melotir::MakeSystemShutdown();
        melotir::T_FormMain mainForm(prompts, folder);
        if (mainForm.startupFailed()) return 1;
        // Only possible now: the form's constructor needs the prompts, so they had to exist before
        // their parent window.
        prompts.setParent(&mainForm);
        mainForm.setShutdown(shutdown.get());
        mainForm.attachWindows(melotir::CreateAppWindows(&mainForm));
        mainForm.show();
        return app.exec();
    } catch (const std::exception& error) {
        // By now the form and the folder lock are already destroyed, so the box has no parent
        // window. The exception's text is read in the system's local 8-bit encoding.
        QMessageBox::critical(nullptr, QString::fromStdString(melotir::applicationTitle()),
                              QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
