// The window ended under a job and started again: the main window runs in a
// process of its own (window_job_driver), sending a picture on COM1 to the
// controller simulator, and is killed at a chosen frame (once told to end with
// SIGTERM, as a log-out does). Started again with "Автостарт гравировки", it
// announces the interrupted job, resumes it by itself, and the machine
// executes every command of the job exactly once. Its picture history and
// settings of the killed run are there at the next start.

#include <QProcess>

#include <signal.h>

#include <filesystem>
#include <mutex>

#include "common/file_io.h"
#include "link/port_lock.h"
#include "link/send_journal.h"
#include "send_rig.h"

using namespace melotir;
using namespace melotir::test;

namespace {

using Kind = sim::ReceivedFrame::Kind;

// The window is whoever has the machine's device open: known at the frame
// itself, however late the test's own thread gets to run.
struct Killer {
    std::mutex mutex;
    Kind kind = Kind::Data;
    int nth = 1;
    int signal = SIGKILL;
    std::string device;  // resolved
    int seen = 0;
    bool done = false;

    void onFrame(const sim::ReceivedFrame& frame) {
        std::lock_guard lock(mutex);
        if (done || frame.kind != kind) return;
        if (++seen == nth) {
            done = true;
            for (const DeviceHolder& holder : findDeviceHolders(device)) ::kill(holder.pid, signal);
        }
    }

    // The window may be reaped before this thread has let go of the lock it
    // killed under: asked without the lock, a kill looks as if it never came.
    bool fired() {
        std::lock_guard lock(mutex);
        return done;
    }
};

}  // namespace

class WindowCrashResumeTest : public QObject {
    Q_OBJECT

private slots:
    void killedStartedAgainResumed_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("nth");
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("inDataPhase");
        QTest::newRow("after the tone table") << static_cast<int>(Kind::ToneTable) << 1 << SIGKILL << false;
        QTest::newRow("at the first data frame") << static_cast<int>(Kind::Data) << 1 << SIGKILL << true;
        QTest::newRow("at the seventeenth data frame") << static_cast<int>(Kind::Data) << 17 << SIGKILL << true;
        QTest::newRow("after the end-of-job frame was taken") << static_cast<int>(Kind::EndOfJob) << 1 << SIGKILL
                                                              << true;
        QTest::newRow("a log-out (SIGTERM) mid-job") << static_cast<int>(Kind::Data) << 9 << SIGTERM << true;
    }

    void killedStartedAgainResumed() {
        QFETCH(int, kind);
        QFETCH(int, nth);
        QFETCH(int, signal);
        QFETCH(bool, inDataPhase);
        SendRig rig;
        Killer killer;
        killer.kind = static_cast<Kind>(kind);
        killer.nth = nth;
        killer.signal = signal;
        sim::SimulatorOptions options;
        options.onFrame = [&killer](const sim::ReceivedFrame& frame, std::size_t) { killer.onFrame(frame); };
        QVERIFY(rig.startMachine(options));
        killer.device = std::filesystem::canonical(rig.machine->devicePath()).string();
        const std::string picture = writeGrayBmp(rig.tree.file("Pictures/crash.bmp"), 23, 17, [](int x, int y) {
            return (x * 7 + y * 3) % 16;
        });

        // The first run: killed under its job.
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(MELOTIR_WINDOW_DRIVER),
                    {QString::fromStdString(rig.tree.bin()), QStringLiteral("send"), QString::fromStdString(picture),
                     QStringLiteral("5")});
        QVERIFY(first.waitForStarted());
        QVERIFY(first.waitForFinished(60000));
        QVERIFY2(killer.fired(), first.readAllStandardOutput().constData());
        QVERIFY(rig.machine->waitForHangUp(5000));
        const FoundJournal left = inspectSendJournal(rig.tree.bin());
        QCOMPARE(left.kind, FoundJournal::Kind::Resumable);
        // The whole job as the killed window sent it.
        const std::vector<std::uint8_t> job = left.contents.job->commands;
        QVERIFY(job.size() / 5 > 20);
        QCOMPARE(left.contents.description.pictureName, std::string("crash.bmp"));
        // What the killed run chose is kept: its picture in the history.
        const auto history = readWholeFile(rig.tree.bin() + "History.ini");
        QVERIFY2(history && history->find("crash.bmp") != std::string::npos, "the picture history of the killed run");
        const std::size_t framesBefore = rig.machine->frames().size();

        // The next start resumes it by itself.
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(MELOTIR_WINDOW_DRIVER), {QString::fromStdString(rig.tree.bin()), QStringLiteral("start")});
        QVERIFY(second.waitForStarted());
        QVERIFY(second.waitForFinished(60000));
        const QString told = QString::fromUtf8(second.readAllStandardOutput());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(told.contains(QStringLiteral("InterruptedJobFound")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("ResumeCountdown")), qPrintable(told));

        // Every command of the job once, in order.
        QVERIFY(rig.machine->jobEnded());
        QVERIFY(withoutSequence(rig.machine->executed()) == withoutSequence(job.data(), job.size()));
        bool positioned = false;
        const auto frames = rig.machine->frames();
        for (std::size_t i = framesBefore; i < frames.size(); ++i) {
            positioned = positioned || frames[i].kind == Kind::ToneTable || frames[i].kind == Kind::Position;
        }
        QCOMPARE(positioned, !inDataPhase);
        QCOMPARE(inspectSendJournal(rig.tree.bin()).kind, FoundJournal::Kind::None);
    }
};

QTEST_MAIN(WindowCrashResumeTest)
#include "tst_window_crash_resume.moc"
