// The banner of an interrupted job over the picture: its lines wrap to the
// window however narrow, so the command the operator needs is never cut; it
// tells what the job is (picture, plate size, how far it got, when it
// stopped) and counts down to the resume with buttons to start now or later;
// and while no picture of this run is open, the title and the size fields
// show the interrupted job's.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/clock.h"
#include "common/file_io.h"
#include "link/send_journal.h"
#include "shell/send_texts.h"
#include "ui/main_form.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

// A journal a crash left in the tree's program folder: 20 commands, 7 executed.
void leaveJournal(const ProgramTree& tree) {
    std::vector<std::uint8_t> commands;
    for (int i = 0; i < 20; ++i) commands.insert(commands.end(), {0xFF, 0x01, 0x44, 0x01, 0x00});
    const SharedJob job = MakeTransportJob(MachineMode::Portrait, DeviceToneBytes{}, commands);
    JobDescription d;
    d.pictureName = "Портрет заказчика с очень длинным именем файла.bmp";
    d.widthMm = 300;
    d.heightMm = 400;
    JournalState state;
    state.phase = JournalPhase::Data;
    state.announced.kind = AnnouncedFrame::Kind::Data;
    state.announced.index = 8;
    state.announced.bytes = {0xA8, 0x01, 0x44, 0x01, 0x00};
    state.executedAnswered = 7;
    QVERIFY(writeFileAtomically(tree.bin() + kSendJournalFileName, buildSendJournal(*job, d, "COM1", state)));
}

bool wholeOnScreen(const QLabel* label) {
    return label->isVisible() && label->wordWrap() && label->heightForWidth(label->width()) <= label->height() &&
           label->mapTo(label->window(), QPoint(label->width(), 0)).x() <= label->window()->width();
}

}  // namespace

class ResumeBannerTest : public QObject {
    Q_OBJECT

private slots:
    void anInterruptedJobIsToldWholeAndCountedDown() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        leaveJournal(tree);
        // A second of the countdown lasts half a real one.
        const ScaledClock clock(0.5);
        auto form = openMainWindow(tree, prompts, false, clock);
        form->resize(1100, 700);
        form->show();
        QApplication::processEvents();
        QLabel* headline = named<QLabel>(*form, "LabelRestart");
        QLabel* details = named<QLabel>(*form, "ResumeDetails");
        QLabel* countdown = named<QLabel>(*form, "ResumeCountdown");
        QVERIFY(headline->isVisible());
        QCOMPARE(headline->text(), QStringLiteral("Продолжение прерванной гравировки!"));
        QVERIFY(wholeOnScreen(details));
        QVERIFY2(details->text().contains(QStringLiteral("«Портрет заказчика с очень длинным именем файла.bmp», "
                                                         "300×400 мм: выполнено 7 из 20 команд")),
                 qPrintable(details->text()));
        QVERIFY(countdown->isVisible());
        const auto secondsLeft = [countdown] {
            return countdown->text().section(QLatin1Char(' '), 2, 2).toInt();
        };
        QVERIFY(countdown->text().startsWith(QStringLiteral("Продолжение через ")));
        QVERIFY2(secondsLeft() > 15 && secondsLeft() <= 20, qPrintable(countdown->text()));
        // The title and the sizes are the interrupted job's.
        QVERIFY2(form->windowTitle().contains(QStringLiteral("Портрет заказчика")), qPrintable(form->windowTitle()));
        QCOMPARE(named<QLineEdit>(*form, "HEdit")->text(), QStringLiteral("400"));
        QCOMPARE(named<QLineEdit>(*form, "WEdit")->text(), QStringLiteral("300"));
        // The seconds go down.
        const int first = secondsLeft();
        QTRY_VERIFY_WITH_TIMEOUT(secondsLeft() < first, 5000);
        const QString shots = qEnvironmentVariable("MELOTIR_SCREENSHOTS");
        if (!shots.isEmpty()) {
            const QString problem = windowPictureProblem(form.get(), QStringLiteral("resume_banner"));
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }

        // "Позже": no resume now; it waits in the menu, told in full at this width too.
        named<QPushButton>(*form, "ResumeLaterButton")->click();
        QApplication::processEvents();
        QVERIFY(!form->jobController().resumeAnnounced());
        QVERIFY(!countdown->isVisible());
        QCOMPARE(headline->text(), QString::fromUtf8(kRestartWaitsText));
        QVERIFY(wholeOnScreen(headline));
        QVERIFY(action(*form, "ResumeJob")->isVisible());
        QVERIFY(prompts.messages.empty());
    }

    void theBannerWrapsInANarrowWindow() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        leaveJournal(tree);
        auto form = openMainWindow(tree, prompts);
        form->jobController().postponeResume();
        for (const int width : {1100, 800, 625}) {
            form->resize(width, 600);
            QApplication::processEvents();
            QLabel* headline = named<QLabel>(*form, "LabelRestart");
            QVERIFY2(wholeOnScreen(headline), qPrintable(QString::number(width)));
        }
    }
};

QTEST_MAIN(ResumeBannerTest)
#include "tst_resume_banner.moc"
