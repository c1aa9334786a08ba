// A long job sent without pause against the controller simulator, watching
// the sender's resident memory: it must stay flat while millions of commands
// and their notices go by. Two senders are measured, each against its own
// melotir-sim on a pseudo-terminal:
//   - melotir-cli send, as a separate process (its memory read under /proc);
//   - the main window in this process (offscreen), started through its own
//     port dialog.
// Each reports the resident memory when 20 % and when 90 % of the job has
// been executed, and the difference.
//
//   send_soak [ROWS]     ROWS of the picture (default 3000, about 1.2 million commands)
//
// The run tree is the one this benchmark was built beside (MELOTIR_TREE),
// or $MELOTIR_TREE.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "picture/bitmap_writer.h"
#include "ui/app_windows.h"
#include "ui/main_form.h"
#include "ui/port_mode_dialog.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A benchmark run asks nothing; a question means something went wrong.
class NoQuestions final : public melotir::OperatorPrompts {
public:
    melotir::PromptAnswer message(const std::string& text, const std::string&, melotir::PromptIcon,
                                  melotir::PromptButtons) override {
        std::fprintf(stderr, "send_soak: unexpected message: %s\n", text.c_str());
        return melotir::PromptAnswer::No;
    }
    std::optional<std::string> chooseOpenFile(const melotir::FileChoice&) override { return {}; }
    std::optional<std::string> chooseSaveFile(const melotir::FileChoice&) override { return {}; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return {}; }
};

// Resident memory of a process in kB (VmRSS), 0 when it cannot be read.
long residentKb(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

pid_t spawn(const std::vector<std::string>& args, int stdoutFd = -1) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool waitForFile(const std::string& path, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Columns of alternating tones, a run of one dot each: the classic job has
// about one command per dot, so the size sets the job's length.
bool writeStripes(const std::string& path, int rows) {
    melotir::Image image;
    image.width = 400;
    image.height = rows;
    for (std::uint32_t i = 0; i < 16; ++i) image.palette.push_back((i * 17) | ((i * 17) << 8) | ((i * 17) << 16));
    image.indices.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < image.width; ++x) image.indices[image.at(x, y)] = static_cast<std::uint8_t>(x % 2 ? 4 : 11);
    std::string reason;
    if (!melotir::WriteIndexedBitmap(path, image, reason)) {
        std::fprintf(stderr, "send_soak: %s\n", reason.c_str());
        return false;
    }
    return true;
}

struct Soak {
    long at20 = 0;
    long at90 = 0;
    long commands = 0;
    bool finished = false;
};

void report(const char* who, const Soak& soak) {
    std::printf("%-8s %ld commands, resident at 20 %%: %.1f MB, at 90 %%: %.1f MB, growth %+.2f MB%s\n", who,
                soak.commands, soak.at20 / 1024.0, soak.at90 / 1024.0, (soak.at90 - soak.at20) / 1024.0,
                soak.finished ? "" : " (the job did not finish)");
    std::fflush(stdout);
}

pid_t startSimulator(const std::string& tree, const std::string& link) {
    const pid_t sim = spawn({tree + "Bin/melotir-sim", "--link", link, "--exit-after-job"});
    if (sim > 0 && !waitForFile(link, 10)) {
        ::kill(sim, SIGTERM);
        return -1;
    }
    return sim;
}

void endSimulator(pid_t sim) {
    if (sim <= 0) return;
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(sim, nullptr, WNOHANG) == sim) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(sim, SIGTERM);
    ::waitpid(sim, nullptr, 0);
}

Soak soakCli(const std::string& tree, const std::string& work, const std::string& picture, const std::string& height) {
    Soak soak;
    const std::string link = work + "cli-link";
    const pid_t sim = startSimulator(tree, link);
    if (sim <= 0) return soak;
    int out[2];
    if (::pipe(out) != 0) return soak;
    const pid_t cli = spawn({tree + "Bin/melotir-cli", "send", picture, "--height", height, "--width", "80", "--port",
                             link, "--folder", work},
                            out[1]);
    ::close(out[1]);
    const std::string pid = std::to_string(cli);
    std::FILE* lines = ::fdopen(out[0], "r");
    char line[256];
    while (lines && std::fgets(line, sizeof line, lines)) {
        long long executed = 0, total = 0;
        if (std::sscanf(line, "progress %lld/%lld", &executed, &total) == 2 && total > 0) {
            soak.commands = static_cast<long>(total);
            if (soak.at20 == 0 && executed * 5 >= total) soak.at20 = residentKb(pid);
            if (soak.at90 == 0 && executed * 10 >= total * 9) soak.at90 = residentKb(pid);
        }
        if (std::strncmp(line, "done:", 5) == 0) soak.finished = true;
    }
    if (lines) std::fclose(lines);
    ::waitpid(cli, nullptr, 0);
    endSimulator(sim);
    return soak;
}

// Clicks the port dialog's "Пуск" as soon as it shows.
void startFromThePortDialog() {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) return;
        if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("OkButton"))) ok->click();
        poll->deleteLater();
    });
    poll->start(10);
}

Soak soakWindow(const std::string& tree, const std::string& work, const std::string& picture,
                const std::string& height) {
    Soak soak;
    // The window's own program folder, and its port choice: COM1 leads to the simulator.
    const std::string bin = work + "window/Bin/";
    fs::create_directories(bin);
    fs::copy_file(tree + "Bin/Gray16.bmp", bin + "Gray16.bmp");
    fs::copy(tree + "Parameters", work + "window/Parameters", fs::copy_options::recursive);
    const std::string link = work + "window-link";
    fs::create_directories(work + "config");
    std::ofstream(work + "config/grawcomini.ini", std::ios::binary)
        << "[1]\r\nCOM=1\r\nCOMSTR=5\r\n\r\n[Ports]\r\nCOM1=" << link << "\r\n";
    const pid_t sim = startSimulator(tree, link);
    if (sim <= 0) return soak;

    NoQuestions prompts;
    melotir::T_FormMain form(prompts, bin);
    if (form.startupFailed()) return soak;
    form.attachWindows(melotir::CreateAppWindows(&form));
    form.show();
    QApplication::processEvents();
    if (!form.OpenPictureFile(picture)) return soak;
    form.findChild<QLineEdit*>(QStringLiteral("HEdit"))->setText(QString::fromStdString(height));
    startFromThePortDialog();
    form.convertAndSend();
    const melotir::JobStatus& job = form.jobController().status();
    const long total = job.commandLength / 5;
    soak.commands = total;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        const long executed = job.sentBytes / 5;
        if (soak.at20 == 0 && executed * 5 >= total) soak.at20 = residentKb("self");
        if (soak.at90 == 0 && executed * 10 >= total * 9) soak.at90 = residentKb("self");
        if (!job.sending) {
            soak.finished = job.lastJobEnd.known && job.lastJobEnd.finished;
            QApplication::quit();
        }
    });
    watch.start(20);
    QApplication::exec();
    endSimulator(sim);
    return soak;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 3000;
    const char* fromEnvironment = std::getenv("MELOTIR_TREE");
    const std::string tree = std::string(fromEnvironment ? fromEnvironment : MELOTIR_TREE) + "/";
    char pattern[] = "/tmp/melotir-soak.XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::string work = std::string(pattern) + "/";
    // The senders' settings, restart files and autostart entries stay in here.
    ::setenv("HOME", work.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (work + "config").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string picture = work + "stripes.bmp";
    if (rows <= 0 || !writeStripes(picture, rows)) return 1;
    // One 0.2 mm dot per picture pixel: 400 pixels across 80 mm.
    const std::string height = std::to_string(rows / 5);

    std::printf("send_soak: %d x 400 stripes, unpaced simulator\n", rows);
    const Soak cli = soakCli(tree, work, picture, height);
    report("cli", cli);
    QApplication app(argc, argv);
    const Soak window = soakWindow(tree, work, picture, height);
    report("window", window);
    fs::remove_all(work);
    return cli.finished && window.finished ? 0 : 1;
}
