// The program's main window in a process of its own, driven as an operator
// would drive it, for the tests that end the program under a job: the test
// ends this process at a frame of its choice and starts it again.
//
//   window_job_driver PROGRAM_FOLDER send PICTURE HEIGHT_MM
//       opens the picture, sets its height and sends it on COM1 ("Пуск" in
//       the port dialog); ends with the job.
//   window_job_driver PROGRAM_FOLDER start
//       starts the window with "Автостарт гравировки" on, as after a crash:
//       an interrupted job is resumed by itself; ends with that job.
//
// Every timer runs at 2 % of its length. It prints what the window's job
// controller tells and each box the window shows, and exits 0 when the job
// finished, 3 when it could not be resumed exactly, 1 otherwise.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <string>

#include "common/clock.h"
#include "shell/job_controller.h"
#include "ui/app_windows.h"
#include "ui/main_form.h"
#include "ui/port_mode_dialog.h"
#include "ui_support.h"

namespace {

using namespace melotir;

// Answers every question Yes, as an operator who wants the job done, and
// tells every box on standard error.
class YesPrompts final : public OperatorPrompts {
public:
    PromptAnswer message(const std::string& text, const std::string&, PromptIcon, PromptButtons buttons) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoDefaultNo ? PromptAnswer::Yes
                                                                                            : PromptAnswer::Ok;
    }
    std::optional<std::string> chooseOpenFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PROGRAM_FOLDER send PICTURE HEIGHT_MM | start\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string what = argv[2];
    static const ScaledClock clock(0.02);
    YesPrompts prompts;
    T_FormMain form(prompts, folder, clock);
    if (form.startupFailed()) return 1;
    form.attachWindows(CreateAppWindows(&form));
    int result = 1;
    form.jobController().observe([&](const JobEvent& event) {
        std::printf("%s\n", JobEventName(event));
        std::fflush(stdout);
        if (std::holds_alternative<job_event::Finished>(event)) {
            result = 0;
            QTimer::singleShot(0, &app, &QApplication::quit);
        } else if (std::holds_alternative<job_event::ResumeRefused>(event)) {
            result = 3;
            QTimer::singleShot(0, &app, &QApplication::quit);
        } else if (std::holds_alternative<job_event::Failed>(event) ||
                   std::holds_alternative<job_event::BrokenOff>(event)) {
            QTimer::singleShot(0, &app, &QApplication::quit);
        }
    });
    form.setProgramEnd([&app] { app.quit(); });
    if (what == "start") {
        form.show();
        form.findChild<QAction*>(QStringLiteral("AutoGravStart"))->setChecked(true);
    } else if (what == "send" && argc >= 5) {
        form.show();
        if (!form.OpenPictureFile(argv[3])) return 1;
        form.findChild<QLineEdit*>(QStringLiteral("HEdit"))->setText(QString::fromUtf8(argv[4]));
        test::onNextModal([](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("OkButton"))->click(); });
        form.findChild<QAction*>(QStringLiteral("ConvertToCom"))->trigger();
        if (!form.jobController().status().sending) return 1;
    } else {
        return 2;
    }
    app.exec();
    return result;
}
