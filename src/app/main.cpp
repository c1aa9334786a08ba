// melotir: the control program of the picture-engraving machine.

#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "common/program_folder.h"
#include "ui/app_windows.h"
#include "ui/icons.h"
#include "ui/main_form.h"
#include "ui/qt_prompts.h"
#include "ui/system_shutdown.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The desktop entry's name, so that a desktop shows the window under the
    // entry's icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("melotir"));
    QApplication::setWindowIcon(melotir::applicationIcon());
    try {
        melotir::QtOperatorPrompts prompts;
        const auto shutdown = melotir::MakeSystemShutdown();
        melotir::T_FormMain mainForm(prompts, melotir::programFolder());
        if (mainForm.startupFailed()) return 1;
        prompts.setParent(&mainForm);
        mainForm.setShutdown(shutdown.get());
        mainForm.attachWindows(melotir::CreateAppWindows(&mainForm));
        mainForm.show();
        return app.exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QString::fromStdString(melotir::applicationTitle()),
                              QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
