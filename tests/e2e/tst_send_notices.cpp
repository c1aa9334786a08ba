// The main window's reading of the transport's notices, one notice at a time
// on a window that is sending: what each does to the send phase, the link
// picture, the error count, the power text, the boxes shown and the end timer.

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include "send_rig.h"

using namespace melotir;
using namespace melotir::test;

namespace {

// Both link failures start with this text: the bare string is expected when the second value is
// not 0, and "(?)" is added for a code the window doesn't know.
const std::string kLinkBroken = "Неисправимая ошибка передачи данных в выбранный порт";

// A window that believes a job of `commandLength` bytes is being sent.
void pretendSending(T_FormMain& form, std::int32_t sendPhase, std::int32_t commandLength = 100) {
    // The state is written directly, so the notice handlers can be called without a machine or a
    // running transport. Whatever a test wants different must be set after this call, because it
    // overwrites these fields.
    MainState& s = form.state();
    s.sessionState = kSending;
    s.sendPhase = static_cast<SendPhase>(sendPhase);
    s.commandLength = commandLength;
    s.linkState = linkStateOfPicture(8);
    s.errorCount = 0;
    s.machinePowered = true;
    // Stopped here so that a running ErTimer at the end of a test can only come from the notice
    // under test.
    named<QTimer>(form, "ErTimer")->stop();
}

}  // namespace

class SendNoticesTest : public QObject {
    Q_OBJECT

private slots:
    void errorNotices_data() {
        // An empty box means the job goes on: no message and the end timer still stopped. The
        // errors column starts from 0, so it holds what this one notice added.
        QTest::addColumn<int>("iconBefore");
        QTest::addColumn<bool>("machinePowered");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("errors");
        QTest::addColumn<QString>("box");
        QTest::newRow("accepted after waiting") << 9 << true << 11 << 0 << 8 << 0 << QString();
        QTest::newRow("the machine asks to wait") << 8 << true << 12 << 0 << 9 << 0 << QString();
        QTest::newRow("error after normal sending") << 8 << true << 13 << 0 << 10 << 1 << QString();
        QTest::newRow("error while waiting") << 9 << true << 16 << 0 << 11 << 1 << QString();
        QTest::newRow("error picture stays") << 10 << true << 18 << 0 << 10 << 1 << QString();
        // The picture still moves from 8 to 10; only the count depends on machinePowered.
        QTest::newRow("error without the go flag is not counted") << 8 << false << 17 << 0 << 10 << 0
                                                                   << QString();
        // Code 19 still moves the picture to 11 and counts one error before the job ends, unlike
        // the two rows below, which leave both alone.
        QTest::newRow("unknown code ends the job")
            << 8 << true << 19 << 0 << 11 << 1 << QString::fromStdString(kLinkBroken + "(?)");
        // Code 13 alone gives picture 10 and one error, as in the row above. With a second value
        // of 5 the code is not evaluated: the picture stays 8 and the count 0.
        QTest::newRow("a second value ends the job")
            << 8 << true << 13 << 5 << 8 << 0 << QString::fromStdString(kLinkBroken);
        QTest::newRow("no code ends the job")
            << 8 << true << 0 << 0 << 8 << 0 << QStringLiteral("Неизвестная ошибка транспорта.");
    }

    void errorNotices() {
        QFETCH(int, iconBefore);
        QFETCH(bool, machinePowered);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, icon);
        QFETCH(int, errors);
        QFETCH(QString, box);
        SendRig rig;
        QVERIFY(rig.openWindow());
        T_FormMain& form = *rig.form;
        pretendSending(form, 2);
        // Has to follow pretendSending, which sets picture 8 and machinePowered to true for every
        // row.
        form.state().linkState = linkStateOfPicture(iconBefore);
        form.state().machinePowered = machinePowered;
        form.OnTransportError(first, second);
        QCOMPARE(linkPicture(form.state().linkState), icon);
        QCOMPARE(form.state().errorCount, errors);
        QCOMPARE(named<QTimer>(form, "ErTimer")->isActive(), !box.isEmpty());
        if (box.isEmpty()) {
            QVERIFY(rig.prompts.messages.empty());
        } else {
            QCOMPARE(rig.prompts.texts(), std::vector<std::string>{box.toStdString()});
            QCOMPARE(rig.prompts.messages[0].icon, PromptIcon::None);
        }
    }

    void progressNotices_data() {
        // The sentBytes column is 7 wherever the notice must leave the count alone, since the test
        // puts 7 there beforehand.
        QTest::addColumn<int>("phaseBefore");
        QTest::addColumn<int>("pictureType");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("sentBytes");
        QTest::addColumn<QString>("box");
        const QString portraitMismatch = QStringLiteral(
            "Режим работы станка не соответствует режиму ПОРТРЕТ. Передача данных остановлена.");
        // The expected first value depends on the picture type: 0xA3 for index 0 (portrait) and
        // 0xA9 for index 1 (text). Together with 80 as the second value it moves phase 1 to 2.
        QTest::newRow("tone table taken in portrait mode") << 1 << 0 << 0xA3 << 80 << 2 << 7 << QString();
        QTest::newRow("tone table taken in text mode") << 1 << 1 << 0xA9 << 80 << 2 << 7 << QString();
        QTest::newRow("tone table answer without 80")
            << 1 << 0 << 0xA3 << 7 << 1 << 7 << QStringLiteral("Send ToneTable Error");
        QTest::newRow("a text machine for a portrait") << 1 << 0 << -1 << 80 << 1 << 7 << portraitMismatch;
        QTest::newRow("a portrait machine for a text")
            << 1 << 1 << 0xA3 << 80 << 1 << 7
            << QStringLiteral("Режим работы станка не соответствует режиму ТЕКСТ. Передача данных остановлена.");
        // The second value counts commands of 5 bytes, so 10 commands give 50 of the 100 bytes and
        // phase 2 goes on.
        QTest::newRow("progress") << 2 << 0 << 0 << 10 << 2 << 50 << QString();
        // 20 commands times 5 bytes equals the commandLength of 100, which is what moves phase 2
        // to 4.
        QTest::newRow("every command executed") << 2 << 0 << 0 << 20 << 4 << 100 << QString();
        QTest::newRow("the tone table again after the power came back") << 2 << 0 << 0xA3 << 80 << 2 << 7
                                                                       << QString();
        // The phase stays 2 although the job ends; the box and the started end timer are what show
        // the end.
        QTest::newRow("the other mode after the power came back") << 2 << 0 << -1 << 80 << 2 << 7
                                                                  << portraitMismatch;
        // The same values that finish phase 2 move phase 4 to 5 here, and sentBytes is no longer
        // updated.
        QTest::newRow("the end of the job taken") << 4 << 0 << 0 << 20 << 5 << 7 << QString();
        QTest::newRow("an unknown phase") << 3 << 0 << 0 << 20 << 3 << 7 << QStringLiteral(" Uknown send mode! ");
    }

    void progressNotices() {
        QFETCH(int, phaseBefore);
        QFETCH(int, pictureType);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, phase);
        QFETCH(int, sentBytes);
        QFETCH(QString, box);
        SendRig rig;
        QVERIFY(rig.openWindow());
        T_FormMain& form = *rig.form;
        named<QComboBox>(form, "bPicType")->setCurrentIndex(pictureType);
        pretendSending(form, phaseBefore);
        // 7 is not a multiple of 5, so it can't be mistaken for a count worked out from a notice.
        form.state().sentBytes = 7;
        form.state().linkState = linkStateOfPicture(9);
        // Shown first, so that a hidden label proves the notice hid it.
        named<QLabel>(form, "LabelRestart")->show();
        form.OnTransportProgress(first, second);
        QCOMPARE(phaseNumber(form.state().sendPhase), phase);
        QCOMPARE(form.state().sentBytes, sentBytes);
        // Progress in phase 2 puts the picture back to normal sending.
        QCOMPARE(linkPicture(form.state().linkState), phaseBefore == 2 && first == 0 && phase == 2 ? 8 : 9);
        QCOMPARE(named<QLabel>(form, "LabelRestart")->isHidden(), phase == 4);
        // Phase 5 is the one end without a message, so the end timer can't be judged by the box
        // alone.
        const bool ends = !box.isEmpty() || phase == 5;
        QCOMPARE(named<QTimer>(form, "ErTimer")->isActive(), ends);
        if (box.isEmpty()) {
            QVERIFY(rig.prompts.messages.empty());
        } else {
            QCOMPARE(rig.prompts.texts(), std::vector<std::string>{box.toStdString()});
            // Both mode mismatch texts begin with this word, and they alone carry the error icon.
            const bool mismatch = box.startsWith(QStringLiteral("Режим"));
            QCOMPARE(rig.prompts.messages[0].icon, mismatch ? PromptIcon::Error : PromptIcon::None);
        }
    }

    void powerNotices() {
        SendRig rig;
        QVERIFY(rig.openWindow());
        T_FormMain& form = *rig.form;
        pretendSending(form, 2);
        // 3723000 ms is 1 h, 2 min and 3 s (3600 + 120 + 3 seconds), so each field of the
        // countdown text has a different value.
        form.state().powerLossLimitMs = 3723000;
        form.OnTransportPower(0, 1);
        QCOMPARE(named<QLabel>(form, "StatPanel0")->text(), QStringLiteral(" Пит: Откл (таймер 01:02:03)"));
        QVERIFY(!form.state().externalPowerOn);
        QVERIFY(!form.state().machinePowered);
        QCOMPARE(form.state().powerLossLeftMs, 3723000);
        QVERIFY(named<QTimer>(form, "ExtPowerTimer")->isActive());
        // Calling the timer's handler directly takes one second off the countdown without waiting
        // for it.
        form.ExtPowerTimerTimer();
        QCOMPARE(named<QLabel>(form, "StatPanel0")->text(), QStringLiteral(" Пит: Откл (таймер 01:02:02)"));

        // A second value of 2 reports the power back, where 1 reported it lost. The text and both
        // flags change at once, before the countdown timer stops.
        form.OnTransportPower(0, 2);
        QCOMPARE(named<QLabel>(form, "StatPanel0")->text(), QStringLiteral(" Пит: Вкл"));
        QVERIFY(form.state().externalPowerOn);
        QVERIFY(form.state().machinePowered);
        // The next step of the countdown turns it off and changes nothing else.
        QVERIFY(waitUntil([&] { return !named<QTimer>(form, "ExtPowerTimer")->isActive(); }, 2000));
        QCOMPARE(named<QLabel>(form, "StatPanel0")->text(), QStringLiteral(" Пит: Вкл"));
        QCOMPARE(rig.shutdown.requests(), 0);
    }

    void noticesOfAStoppedJobAreDropped() {
        // The power-off notice of a job broken off must not start a countdown
        // that switches the computer off afterwards.
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        rig.send();
        QVERIFY(rig.form->sendSession().active());
        auto* bridge = rig.form->findChild<TransportNoticeBridge*>();
        QVERIFY(bridge);
        // Posted by the thread just before the break, handled after it.
        bridge->postNotice({NoticeKind::Power, 0, 1});
        // Queued before the trigger, because the question comes up while the action is being
        // handled.
        rig.prompts.answers.push_back(PromptAnswer::Yes);  // yes, break it off
        action(*rig.form, "SendBreak")->trigger();
        // Runs the event loop so that the posted notice is really delivered; without it the checks
        // below would pass before the notice was handled.
        QTest::qWait(200);
        QVERIFY(!named<QTimer>(*rig.form, "ExtPowerTimer")->isActive());
        QCOMPARE(named<QLabel>(*rig.form, "StatPanel0")->text(), QStringLiteral(" Пит: ---"));
        QCOMPARE(rig.shutdown.requests(), 0);
    }
};

// QTEST_MAIN supplies the main function and the application object the widgets need. The moc
// include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(SendNoticesTest)
#include "tst_send_notices.moc"
