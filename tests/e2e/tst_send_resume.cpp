// What becomes of a job interrupted earlier, in the real window against the
// simulator: a table of restart files and starts, each with what the
// operator is asked and what reaches the machine; the menu command that
// resumes a job left waiting; and two windows started on one program folder,
// of which only the first runs.

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>

#include "common/file_io.h"
#include "link/restart_file.h"
#include "send_rig.h"
#include "shell/program_lock.h"
#include "shell/send_texts.h"

using namespace melotir;
using namespace melotir::test;

namespace {

// Six commands the conversion could have written: runs of tones, a move and a
// Y step.
std::vector<std::uint8_t> leftCommands() {
    // Thirty bytes, five to a command, which is where the 6 in the expected texts comes from. The
    // second byte of a command is its tone: the third command starts at offset 10, so its tone is
    // the 9 at offset 11.
    return {0xFF, 5, 0x44, 10, 0,  0xFF, 0, 0x01, 1, 0, 0xFF, 9,  0x4C, 10, 0,
            0xFF, 0, 0x0C, 4,  0,  0xFF, 0, 0x01, 1, 0, 0xFF, 15, 0x44, 3,  0};
}

// Neighbouring entries differ (1, 4, 7, 10 and so on, wrapping at 256), so a table that arrives
// shifted or zeroed fails the comparison.
DeviceToneBytes someTones() {
    DeviceToneBytes tones{};
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>(3 * i + 1);
    return tones;
}

// 12.03.2025 14:05 on this computer's clock.
std::time_t writtenAt() {
    std::tm local{};
    // std::tm counts years from 1900 and months from zero, so the 2 below is March.
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 12;
    local.tm_hour = 14;
    local.tm_min = 5;
    // With -1, mktime works out for itself whether summer time applies. A fixed 0 or 1 could move
    // the result by an hour and break the expected 14:05.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The data table carries these values as int, and the test casts them back.
enum class FileKind {
    LastJobs,     // written by the last job this folder ran
    OtherJobs,    // a job has been started since it was written
    BadCommand,   // the third command's tone is 31
    DamagedHead,  // one byte of the head text is wrong
    Finished,     // the fixed part alone
};

// Writes the restart file of `kind` into `folder` and dates it.
std::string writeRestart(const std::string& folder, FileKind kind) {
    const auto tones = someTones();
    const auto commands = leftCommands();
    std::string bytes = buildRestartFile(tones.data(), 0x35, commands.data(), commands.size());
    switch (kind) {
        case FileKind::LastJobs:
            // Only this kind goes through writeRestartFile. OtherJobs puts down bytes built from
            // the same arguments with the plain file writer, and the table expects a question
            // there where this kind resumes unasked.
            writeRestartFile(folder, tones.data(), 0x35, commands.data(), commands.size());
            break;
        case FileKind::OtherJobs:
            writeFileAtomically(restartFilePath(folder), bytes);
            break;
        case FileKind::BadCommand:
            // Skips the fixed part, two whole commands and one byte, so the third command's tone
            // turns from 9 into 31. The refusal counts commands from one and names it "команда 3".
            bytes[kRestartFixedSize + 2 * 5 + 1] = 31;
            writeFileAtomically(restartFilePath(folder), bytes);
            break;
        case FileKind::DamagedHead:
            bytes[3] = 'X';
            writeFileAtomically(restartFilePath(folder), bytes);
            break;
        case FileKind::Finished:
            // Cutting everything past the fixed part leaves no command to resume.
            bytes.resize(kRestartFixedSize);
            writeFileAtomically(restartFilePath(folder), bytes);
            break;
    }
    // Sets access and modification time alike. This has to follow the writing, which stamps the
    // file with the current time; the date in the questions and in the name of the file put aside
    // is expected to be this one.
    const utimbuf times{writtenAt(), writtenAt()};
    ::utime(restartFilePath(folder).c_str(), &times);
    // Read back from disk, so that later comparisons are against what was really written, also for
    // LastJobs, where the local bytes were not used.
    return *readWholeFile(restartFilePath(folder));
}

// Gone means no file under the restart name. Stays means it is there with its bytes unchanged.
// Aside means the same bytes are found under kAsideName instead.
enum class FileAfter { Gone, Stays, Aside };

// Looks only at the announced resume, so it is also true before anything has been announced.
bool timersIdle(const T_FormMain& form) { return !form.jobController().resumeAnnounced(); }

// This text and the name below both spell out the moment writtenAt() returns, the name down to the
// seconds (14:05:00 gives 140500). Change all three together.
const std::string kDate = "12.03.2025 14:05";
const std::string kAsideName = "restart-20250312-140500";

}  // namespace

// Each test builds its own program tree, alone or inside a SendRig, so no files or windows carry
// over from one row or test to the next.
class SendResumeTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs restartFilesAndStarts() once for each row added here, matching the two by the
    // _data suffix. Columns must keep the names and types that QFETCH asks for there.
    void restartFilesAndStarts_data() {
        QTest::addColumn<int>("file");
        QTest::addColumn<bool>("autoGravStart");
        QTest::addColumn<bool>("portThere");
        QTest::addColumn<QList<int>>("answers");
        // What the operator is asked or told, in order; each text starts with
        // the first line given here and holds the second when there is one.
        QTest::addColumn<QList<QStringList>>("told");
        QTest::addColumn<bool>("sent");  // the machine executes exactly what the file held
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("waitsInMenu");

        const int yes = static_cast<int>(PromptAnswer::Yes);
        const int no = static_cast<int>(PromptAnswer::No);
        const auto asText = [](const std::string& s) { return QString::fromStdString(s); };
        const QStringList foreign{QStringLiteral("Найдены данные прерванной гравировки от ") + asText(kDate),
                                  QStringLiteral("(осталось команд: 6)")};
        // An empty list of texts is a check too: the number of prompts is compared, so a single
        // unexpected question fails the row.
        QTest::newRow("the last job's, Автостарт: resumed unasked")
            << int(FileKind::LastJobs) << true << true << QList<int>{} << QList<QStringList>{} << true
            << int(FileAfter::Gone) << false;
        QTest::newRow("another job's, Автостарт: asked with its date and size, yes")
            << int(FileKind::OtherJobs) << true << true << QList<int>{yes} << QList<QStringList>{foreign} << true
            << int(FileAfter::Gone) << false;
        QTest::newRow("another job's, Автостарт: no keeps it aside, nothing sent")
            << int(FileKind::OtherJobs) << true << true << QList<int>{no} << QList<QStringList>{foreign} << false
            << int(FileAfter::Aside) << false;
        // Two messages are expected in this order: the port error, then the notice that the job is
        // kept. The second entry has one element, so only its beginning is compared.
        QTest::newRow("the last job's, no port yet: kept, and waits in the menu")
            << int(FileKind::LastJobs) << true << false << QList<int>{}
            << QList<QStringList>{{QStringLiteral("Передача данных в выбранный порт невозможна"),
                                   QStringLiteral("такого устройства нет")},
                                  {asText(kRestartKeptText)}}
            << false << int(FileAfter::Stays) << true;
        QTest::newRow("a command the conversion cannot write: refused, kept aside")
            << int(FileKind::BadCommand) << true << true << QList<int>{}
            << QList<QStringList>{{QStringLiteral("В данных прерванной гравировки неверная команда (команда 3: тон 31)"),
                                   asText("«" + kAsideName + "»")}}
            << false << int(FileAfter::Aside) << false;
        QTest::newRow("a damaged head: refused, kept aside")
            << int(FileKind::DamagedHead) << true << true << QList<int>{}
            << QList<QStringList>{{QStringLiteral("Данные прерванной гравировки испорчены (заголовок испорчен)"),
                                   asText("«" + kAsideName + "»")}}
            << false << int(FileAfter::Aside) << false;
        QTest::newRow("a finished job's: deleted without a word")
            << int(FileKind::Finished) << true << true << QList<int>{} << QList<QStringList>{} << false
            << int(FileAfter::Gone) << false;
    }

    void restartFilesAndStarts() {
        QFETCH(int, file);
        QFETCH(bool, autoGravStart);
        QFETCH(bool, portThere);
        QFETCH(QList<int>, answers);
        QFETCH(QList<QStringList>, told);
        QFETCH(bool, sent);
        QFETCH(int, after);
        QFETCH(bool, waitsInMenu);

        SendRig rig;
        QVERIFY(rig.startMachine());
        // COM1 leads to a path that does not exist while the simulator keeps running, so that
        // mapCom1() further down can bring the two together.
        if (!portThere) rig.mapCom1(rig.tree.file("no-such-device"));
        const std::string folder = rig.tree.bin();
        const std::string bytes = writeRestart(folder, static_cast<FileKind>(file));
        // Answers are queued before the window opens, so that they are ready whenever the start
        // asks its question.
        for (int a : answers) rig.prompts.answers.push_back(static_cast<PromptAnswer>(a));
        QVERIFY(rig.openWindow());
        T_FormMain& form = *rig.form;
        // The action belongs to the window, so it can be set only after opening; the start's
        // decision about the file has to come later than this for the setting to count.
        action(form, "AutoGravStart")->setChecked(autoGravStart);

        if (sent) {
            QVERIFY(waitUntil([&] { return rig.machine->jobEnded(); }));
            QVERIFY(rig.waitIdle());
        } else {
            // When nothing is to be sent there is no end of job to wait for. Once no resume is
            // announced, a further 100 ms gives a wrongly started job time to show up as frames.
            QVERIFY(waitUntil([&] { return timersIdle(form); }));
            QTest::qWait(100);
        }
        const std::vector<std::string> texts = rig.prompts.texts();
        // QCOMPARE leaves the function on a mismatch, so the loop below cannot index past either
        // list.
        QCOMPARE(static_cast<int>(texts.size()), told.size());
        for (int i = 0; i < told.size(); ++i) {
            const QString text = QString::fromStdString(texts[static_cast<std::size_t>(i)]);
            QVERIFY2(text.startsWith(told[i][0]), qPrintable(text));
            if (told[i].size() > 1) QVERIFY2(text.contains(told[i][1]), qPrintable(text));
        }

        const auto commands = leftCommands();
        if (sent) {
            // Exactly the commands that were left, with the file's tones and shift.
            QCOMPARE(withoutSequence(rig.machine->executed()), withoutSequence(commands.data(), commands.size()));
            const auto tones = someTones();
            QCOMPARE(rig.machine->lastToneTable(), std::vector<std::uint8_t>(tones.begin(), tones.end()));
            QCOMPARE(rig.machine->xyShift(), std::uint8_t{0x35});
            // The file is gone from its own name after the job, but the .bak beside it holds the
            // bytes the start found.
            QCOMPARE(readWholeFile(restartFilePath(folder) + ".bak"), std::optional<std::string>(bytes));
        } else {
            // Not one frame of any sort may have arrived, not merely no commands.
            QVERIFY(rig.machine->frames().empty());
            QVERIFY(!form.jobController().status().sending);
        }
        const bool there = QFile::exists(QString::fromStdString(restartFilePath(folder)));
        switch (static_cast<FileAfter>(after)) {
            case FileAfter::Gone:
                QVERIFY(!there);
                break;
            case FileAfter::Stays:
                QCOMPARE(readWholeFile(restartFilePath(folder)), std::optional<std::string>(bytes));
                break;
            case FileAfter::Aside:
                QVERIFY(!there);
                QCOMPARE(readWholeFile(folder + kAsideName), std::optional<std::string>(bytes));
                break;
        }
        QAction* resumeJob = action(form, "ResumeJob");
        QCOMPARE(resumeJob->isVisible(), waitsInMenu);
        QCOMPARE(resumeJob->isEnabled(), waitsInMenu);
        QLabel* label = named<QLabel>(form, "LabelRestart");
        QCOMPARE(label->isVisible(), waitsInMenu);
        if (waitsInMenu) QCOMPARE(label->text(), QString::fromUtf8(kRestartWaitsText));
        // Only the row without a port goes on from here.
        if (!waitsInMenu) return;

        // The adapter is plugged in: the menu command resumes the job, asking first.
        rig.mapCom1();
        // Drops the two messages from the start, so that the comparison below sees the menu
        // command's question alone.
        rig.prompts.messages.clear();
        rig.prompts.answers.push_back(PromptAnswer::Yes);
        // The checks that follow do not wait, so the question must have been asked and sending
        // begun by the time trigger() returns.
        resumeJob->trigger();
        QCOMPARE(rig.prompts.texts(),
                 std::vector<std::string>{"Продолжить прерванную гравировку от " + kDate + " (осталось команд: 6)?"});
        QVERIFY(form.jobController().status().sending);
        QVERIFY(!resumeJob->isEnabled());
        QCOMPARE(label->text(), QStringLiteral("Продолжение прерванной гравировки!"));
        QVERIFY(rig.waitIdle());
        QVERIFY(rig.machine->jobEnded());
        QCOMPARE(withoutSequence(rig.machine->executed()), withoutSequence(commands.data(), commands.size()));
        QVERIFY(!QFile::exists(QString::fromStdString(restartFilePath(folder))));
        QVERIFY(!resumeJob->isVisible());
        // isHidden() asks about the label itself, whereas isVisible() would also be false if
        // merely a parent were not shown.
        QVERIFY(label->isHidden());
    }

    void theMenuCommandAnsweredNoLeavesTheJobWaiting() {
        SendRig rig;
        QVERIFY(rig.startMachine());
        rig.mapCom1(rig.tree.file("no-such-device"));
        const std::string bytes = writeRestart(rig.tree.bin(), FileKind::LastJobs);
        QVERIFY(rig.openWindow());
        action(*rig.form, "AutoGravStart")->setChecked(true);
        // Both conditions are needed: no resume is announced before the start has dealt with the
        // file either, while the visible command shows that the job was put back to wait.
        QVERIFY(waitUntil([&] { return timersIdle(*rig.form) && action(*rig.form, "ResumeJob")->isVisible(); }));
        rig.mapCom1();
        rig.prompts.messages.clear();
        action(*rig.form, "ResumeJob")->trigger();  // the script answers No
        QCOMPARE(rig.prompts.messages.size(), std::size_t{1});
        QVERIFY(!rig.status().sending);
        QCOMPARE(readWholeFile(restartFilePath(rig.tree.bin())), std::optional<std::string>(bytes));
        QVERIFY(action(*rig.form, "ResumeJob")->isVisible());
        // Lets the event loop run for a moment, so that a job started late despite the No would
        // reach the simulator.
        QTest::qWait(50);
        QVERIFY(rig.machine->frames().empty());
    }

    void twoWindowsOnOneProgramFolder() {
        // The real program, twice, on a copy of the run tree with a restart
        // file in it: the second start says the program is running and ends.
        ProgramTree tree;
        // The program gets no arguments, so the place of this copy is what ties both processes to
        // the temporary tree.
        const std::string program = tree.bin() + "melotir";
        std::filesystem::copy_file(runTree() + "Bin/melotir", program);
        writeRestart(tree.bin(), FileKind::LastJobs);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets both processes run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(QString::fromStdString(program), {});
        QVERIFY(first.waitForStarted());
        const QString lock = QString::fromStdString(tree.bin() + kProgramLockFileName);
        // The lock file holds the owner's process id as text. Waiting for the first one's id, not
        // just for the file, rules out a file still empty, which reads as 0, and settles which
        // process is first before the other starts.
        QVERIFY(waitUntil([&] {
            QFile file(lock);
            return file.open(QIODevice::ReadOnly) && file.readAll().trimmed().toLongLong() == first.processId();
        }));

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QString::fromStdString(program), {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 1);
        // Only the last line is compared, as Qt may print messages of its own before it. Trimming
        // removes the final line break, which would otherwise make the last element empty.
        const QStringList said = QString::fromUtf8(second.readAllStandardError()).trimmed().split(QLatin1Char('\n'));
        QCOMPARE(said.last(), QStringLiteral("Программа уже запущена (процесс %1).").arg(first.processId()));
        QCOMPARE(first.state(), QProcess::Running);
        // The interrupted job is still the first window's to resume.
        QVERIFY(QFile::exists(QString::fromStdString(restartFilePath(tree.bin()))));

        // On Unix this is SIGKILL, so the process cannot tidy up after itself; anything it leaves
        // in the folder must not keep the next owner out.
        first.kill();
        QVERIFY(first.waitForFinished());
        // Whatever way the first one ended, the folder is free again.
        const ProgramFolderLock again(tree.bin());
        QVERIFY(again.taken());
    }
};

// The class is declared in this source file, so the moc output included below is needed for its
// Q_OBJECT code to be compiled in.
QTEST_MAIN(SendResumeTest)
#include "tst_send_resume.moc"
