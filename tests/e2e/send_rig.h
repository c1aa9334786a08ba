#pragma once
// The rig of the sending tests: a temporary installation with the main
// window shown offscreen, the controller simulator on a real pseudo-terminal
// reached as COM1, a recording switch-off, and a log of the job controller's
// events as the window receives them.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <array>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/sim/controller_simulator.h"
#include "common/clock.h"
#include "shell/job_controller.h"
#include "support/fake_clock.h"
#include "ui/app_windows.h"
#include "ui/port_mode_dialog.h"
#include "ui/icons.h"
#include "ui/main_form.h"
#include "ui/system_shutdown.h"
#include "ui_support.h"

namespace melotir::test {

// Timers and waits at 2 % of their real length, and the window's clock 50
// times as fast: a second becomes 20 ms.
inline constexpr double kTimeScale = 0.02;

using Command = std::array<std::uint8_t, 5>;

// Runs the event loop until `condition` holds; false when it did not within the time.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(2);
    }
    return true;
}

// The frames the machine has taken once the line has gone quiet: a frame
// written just before a job stopped may still be on its way through the
// pseudo-terminal, and counts as sent before the stop.
inline std::size_t framesWhenQuiet(const sim::ControllerSimulator& machine) {
    std::size_t frames = machine.frames().size();
    for (int quiet = 0, waited = 0; quiet < 100 && waited < 3000; waited += 10) {
        QTest::qWait(10);
        const std::size_t now = machine.frames().size();
        quiet = now == frames ? quiet + 10 : 0;
        frames = now;
    }
    return frames;
}

// Bytes 1 to 4 of each command: byte 0 carries the sequence number of the
// frame that sent it.
inline std::vector<std::array<std::uint8_t, 4>> withoutSequence(const std::vector<Command>& commands) {
    std::vector<std::array<std::uint8_t, 4>> out;
    for (const Command& c : commands) out.push_back({c[1], c[2], c[3], c[4]});
    return out;
}
inline std::vector<std::array<std::uint8_t, 4>> withoutSequence(const std::uint8_t* stream, std::size_t length) {
    std::vector<std::array<std::uint8_t, 4>> out;
    for (std::size_t i = 0; i + 5 <= length; i += 5) {
        out.push_back({stream[i + 1], stream[i + 2], stream[i + 3], stream[i + 4]});
    }
    return out;
}

// The send phase by its number, and the link picture the window draws: what
// the window shows, compared with the numbers it is known by.
inline std::int32_t phaseNumber(SendPhase phase) { return static_cast<std::int32_t>(phase); }
inline std::int32_t linkPicture(LinkState link) { return linkImage(link); }
inline LinkState linkStateOfPicture(std::int32_t picture) {
    for (LinkState s : {LinkState::Idle, LinkState::Sending, LinkState::Waiting, LinkState::ErrorAfterSending,
                        LinkState::Error}) {
        if (linkImage(s) == picture) return s;
    }
    return LinkState::Idle;
}

// Every event of the window's job controller, with the job's status after it.
struct SeenEvent {
    std::string name;
    JobEvent event;
    JobStatus after;
};

class EventLog {
public:
    explicit EventLog(JobController& controller) : controller_(controller) {
        id_ = controller.observe([this](const JobEvent& e) { seen.push_back({JobEventName(e), e, controller_.status()}); });
    }
    ~EventLog() { controller_.forget(id_); }
    std::vector<SeenEvent> seen;

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const SeenEvent& s : seen) out.push_back(s.name);
        return out;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const SeenEvent& s : seen) n += s.name == name;
        return n;
    }
    bool saw(const std::string& name) const { return count(name) > 0; }
    // The send phases the job went through, in order.
    std::vector<std::int32_t> phases() const {
        std::vector<std::int32_t> out;
        for (const SeenEvent& s : seen) {
            const std::int32_t phase = phaseNumber(s.after.sendPhase);
            if (phase != 0 && (out.empty() || out.back() != phase)) out.push_back(phase);
        }
        return out;
    }

private:
    JobController& controller_;
    int id_ = 0;
};

class SendRig {
public:
    // The window's clock at the pace of its timers.
    ScaledClock clock{kTimeScale};
    ProgramTree tree;
    ScriptedPrompts prompts;
    RecordingShutdown shutdown;
    int programEnds = 0;
    std::unique_ptr<sim::ControllerSimulator> machine;
    std::unique_ptr<T_FormMain> form;
    std::unique_ptr<EventLog> events;
    std::vector<std::uint8_t> job;  // the stream as converted, taken when sending started

    std::string linkPath() const { return tree.file("com1"); }

    // COM1 leads to `device` (the simulator's link unless given); the dialog
    // remembers COM1.
    void mapCom1(const std::string& device = {}) {
        std::filesystem::create_directories(tree.configFolder());
        std::ofstream ini(tree.configFolder() + "grawcomini.ini", std::ios::binary | std::ios::trunc);
        ini << "[1]\r\nCOM=1\r\nCOMSTR=5\r\n\r\n[Ports]\r\nCOM1=" << (device.empty() ? linkPath() : device)
            << "\r\n";
    }

    bool startMachine(sim::SimulatorOptions options = {}) {
        machine.reset();
        options.linkPath = linkPath();
        machine = std::make_unique<sim::ControllerSimulator>(options);
        mapCom1();
        return machine->start();
    }

    bool openWindow() { return openWindowOn(clock); }
    // The window with its jobs timed by `windowClock` (it must outlive the window).
    bool openWindowOn(const Clock& windowClock) {
        events.reset();
        form.reset();
        form = openMainWindow(tree, prompts, true, windowClock);
        if (form->startupFailed()) return false;
        form->setShutdown(&shutdown);
        form->setProgramEnd([this] { ++programEnds; });
        events = std::make_unique<EventLog>(form->jobController());
        return true;
    }
    JobController& controller() { return form->jobController(); }
    const JobStatus& status() const { return form->jobController().status(); }

    // A small picture: a lighter block on black, engraved 10 mm high.
    bool openPicture() {
        const std::string path = writeGrayBmp(tree.file("Pictures/small.bmp"), 12, 10, [](int x, int y) {
            return (x >= 3 && x < 9 && y >= 2 && y < 8) ? (x + y) % 2 ? 12 : 6 : 0;
        });
        prompts.files.push_back(path);
        form->chooseAndOpenPicture();
        named<QLineEdit>(*form, "HEdit")->setText(QStringLiteral("10"));
        return form->state().sessionState == kPictureLoaded && form->state().heightMm == 10;
    }

    // "Преобразовать и отправить ..." with the port dialog answered by `answer`.
    void send(std::function<void(TChooseCom*)> answer = {}) {
        TChooseCom* dialog = form->windows().chooseCom;
        onNextModal([dialog, answer](QWidget*) {
            if (answer) {
                answer(dialog);
            } else {
                named<QPushButton>(*dialog, "OkButton")->click();
            }
        });
        action(*form, "ConvertToCom")->trigger();
        // The controller holds the job while it is being sent.
        job.clear();
        if (const SharedJob& sent = form->jobController().job()) job = sent->commands;
    }

    std::size_t jobCommands() const { return job.size() / 5; }

    // send() while another program holds COM1's device: a `sleep` with the
    // device as its input, as a terminal program left open would. The
    // holder's process id; 0 when it could not be started.
    qint64 sendWhilePortHeld() {
        QProcess holder;
        holder.setStandardInputFile(QString::fromStdString(linkPath()));
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        if (!holder.waitForStarted()) return 0;
        const qint64 pid = holder.processId();
        send();
        holder.kill();
        holder.waitForFinished();
        return pid;
    }

    // Waits for the window to return from sending.
    bool waitIdle(int timeoutMs = 10000) {
        return waitUntil([this] { return !status().sending; }, timeoutMs);
    }

    ~SendRig() {
        events.reset();
        form.reset();
        machine.reset();
    }
};

}  // namespace melotir::test
