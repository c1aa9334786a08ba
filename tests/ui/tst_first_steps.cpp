// The main window as a newcomer meets it: the empty picture area that says
// what to do first, tool buttons that say what they are, status tips that
// never hide the job's panels and end with the pointer, the reasons of
// disabled menu entries, dialogs as wide as their titles however they are
// opened, the estimate before every job, and the manual behind F1 and the
// About box.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "common/file_io.h"
#include "engine/job_summary.h"
#include "shell/conversion_log.h"
#include "tones/tone_files.h"
#include "tones/tone_settings.h"
#include "ui/about_form.h"
#include "ui/main_form.h"
#include "ui/manual.h"
#include "ui/port_mode_dialog.h"
#include "ui/prepare_form.h"
#include "ui/preview_window.h"
#include "ui/sd_mode_dialog.h"
#include "ui/tone2_editor.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QToolButton* toolButton(T_FormMain& form, const char* actionName) {
    auto* bar = named<QToolBar>(form, "ToolBar1");
    return qobject_cast<QToolButton*>(bar->widgetForAction(action(form, actionName)));
}

QString tipShown(T_FormMain& form) {
    QLabel* tip = named<QLabel>(form, "StatPanelTip");
    return tip->isVisible() ? tip->text() : QString();
}

// Runs the event loop until the window has been idle once: the command
// states and the guide follow the state then.
void idle() {
    QEventLoop loop;
    QTimer::singleShot(30, &loop, &QEventLoop::quit);
    loop.exec();
}

// The width a window's title bar needs for the whole title in the bold face
// window managers use, beside an icon and three buttons.
int titleNeeds(const QWidget* window) {
    QFont bold = QApplication::font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + 100;
}

// A manual page laid out beside the tree's Bin folder.
std::string layOutManual(const ProgramTree& tree) {
    std::filesystem::create_directories(tree.file("Manual"));
    const std::string page = tree.file("Manual/index.html");
    if (!writeFileAtomically(page, "<html><body>Руководство</body></html>")) return {};
    return page;
}

}  // namespace

class FirstStepsTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { openedPages().clear(); }

    // The first start: what to do first, one click from each first step.
    void theEmptyWindowSaysWhatToDoFirst() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        idle();
        QFrame* guide = named<QFrame>(*form, "StartGuide");
        QVERIFY(guide->isVisible());
        QCOMPARE(named<QLabel>(*guide, "GuideTitle")->text(), QStringLiteral("С чего начать"));
        QCOMPARE(named<QPushButton>(*guide, "GuideOpenPicture")->text(), QStringLiteral("Открыть изображение"));
        QCOMPARE(named<QPushButton>(*guide, "GuidePreparePhoto")->text(), QStringLiteral("Подготовить фотографию"));
        // Over the picture area, whole.
        const QRect area = named<QWidget>(*form, "Panel")->rect();
        QVERIFY(area.contains(guide->geometry()));
        // The sample pictures of the tree, each with a picture of itself.
        QStringList samples;
        for (QToolButton* sample : guide->findChildren<QToolButton*>()) {
            samples << sample->text();
            QVERIFY(!sample->icon().isNull());
        }
        samples.sort();
        QCOMPARE(samples, (QStringList{QStringLiteral("Надпись"), QStringLiteral("Портрет")}));

        // A sample opens at once, as "&Открыть..." would open it.
        QToolButton* portrait = nullptr;
        for (QToolButton* sample : guide->findChildren<QToolButton*>()) {
            if (sample->text() == QStringLiteral("Портрет")) portrait = sample;
        }
        QVERIFY(portrait);
        QTest::mouseClick(portrait, Qt::LeftButton);
        QCOMPARE(qs(form->state().picturePath), qs(tree.file("Pictures/Портрет.bmp")));
        QCOMPARE(form->state().historyCount, 1);
        QVERIFY(prompts.messages.empty());
        idle();
        QVERIFY(!guide->isVisible());
    }

    void theGuidesButtonsOpenAPictureOrThePreparation() {
        ProgramTree tree;
        {
            ScriptedPrompts prompts;
            auto form = openMainWindow(tree, prompts);
            idle();
            prompts.files.push_back(tree.file("Pictures/Надпись.bmp"));
            QTest::mouseClick(named<QPushButton>(*form, "GuideOpenPicture"), Qt::LeftButton);
            QCOMPARE(prompts.dialogs.size(), std::size_t(1));
            QCOMPARE(prompts.dialogs[0].kind, ShownFileDialog::Kind::Open);
            QCOMPARE(qs(form->state().picturePath), qs(tree.file("Pictures/Надпись.bmp")));
        }
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        idle();
        // The last session's picture is not open again: the guide is back.
        QVERIFY(named<QFrame>(*form, "StartGuide")->isVisible());
        QTest::mouseClick(named<QPushButton>(*form, "GuidePreparePhoto"), Qt::LeftButton);
        auto* prepare = named<TPrepareForm>(*form, "TPrepareForm");
        QVERIFY(QTest::qWaitForWindowExposed(prepare));
        prepare->close();
    }

    // The guide steps aside while a job is sent, even one resumed without a
    // picture, and comes back when it ends with none.
    void theGuideIsNotShownWhileAJobIsSent() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        idle();
        QFrame* guide = named<QFrame>(*form, "StartGuide");
        QVERIFY(guide->isVisible());
        StandInJob job(*form);
        QVERIFY(job.start());
        idle();
        QVERIFY(!guide->isVisible());
        QVERIFY(form->jobController().breakOff(false));
        idle();
        QVERIFY(guide->isVisible());
    }

    // The first commands a newcomer looks for carry their names beside
    // their pictures; the size fields stay on the tool bar all the same.
    void toolButtonsSayWhatTheyAre() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        idle();
        const struct {
            const char* action;
            const char* text;
        } rows[] = {
            {"PicOpen", "Открыть"},
            {"Preview", "Предпросмотр"},
            {"ConvertToCom", "Отправить"},
            {"SaveSdFile", "На SD карту"},
        };
        form->resize(1000, 500);
        idle();
        for (const auto& row : rows) {
            QToolButton* button = toolButton(*form, row.action);
            QVERIFY2(button, row.action);
            QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
            QCOMPARE(button->text(), QString::fromUtf8(row.text));
        }
        // The menus keep the commands' own captions.
        QCOMPARE(action(*form, "ConvertToCom")->text(), QStringLiteral("Преобразовать и отправить ..."));

        // However narrow the window, the size fields stay on the bar: the
        // names give way to them, and come back when there is room.
        auto* bar = named<QToolBar>(*form, "ToolBar1");
        for (const int width : {1000, 625, 1000}) {
            form->resize(width, 500);
            idle();
            idle();
            const QString at = QStringLiteral("%1 px").arg(width);
            for (const char* field : {"HEdit", "WEdit", "CheckHW"}) {
                QWidget* control = named<QWidget>(*form, field);
                QVERIFY2(control->isVisible(), qPrintable(at + QLatin1Char(' ') + QLatin1String(field)));
                const QRect onBar(control->mapTo(bar, QPoint(0, 0)), control->size());
                QVERIFY2(bar->rect().contains(onBar), qPrintable(at + QLatin1Char(' ') + QLatin1String(field)));
            }
            QVERIFY2(bar->sizeHint().width() <= bar->width(), qPrintable(at));
            const Qt::ToolButtonStyle style = toolButton(*form, "ConvertToCom")->toolButtonStyle();
            QCOMPARE(style, width == 1000 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        }
    }

    // Hovering a tool button while a job is sent shows why it cannot be
    // used beside the power, link and progress panels; when the job ends
    // the tip goes and the status bar tells how the job ended.
    void aTipDuringAJobKeepsThePanelsAndEndsWithIt() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(form->LoadPicture(tree.file("Pictures/Портрет.bmp")));
        StandInJob job(*form);
        QVERIFY(job.start(200));
        job.execute(50);
        idle();
        QToolButton* send = toolButton(*form, "ConvertToCom");
        QVERIFY(!send->isEnabled());
        QTest::mouseMove(send, send->rect().center());
        idle();
        QCOMPARE(tipShown(*form), QStringLiteral("Недоступно: идёт отправка задания"));
        for (const char* panel : {"StatPanel0", "StatPanel1", "StatPanel2"}) {
            QVERIFY2(named<QWidget>(*form, panel)->isVisible(), panel);
        }
        QVERIFY(form->statusBar()->currentMessage().isEmpty());

        // The job ends with the pointer still on the button.
        job.execute(200);
        job.execute(200);  // the end of the job taken
        QTRY_VERIFY(!form->jobController().status().sending);
        idle();
        QCOMPARE(tipShown(*form), QString());
        QLabel* message = named<QLabel>(*form, "StatPanel3");
        QVERIFY(message->isVisible());
        QVERIFY(message->text().startsWith(QStringLiteral("Гравировка завершена")));

        // A tip ends when the pointer leaves the button.
        StandInJob next(*form);
        QVERIFY(next.start(200));
        idle();
        QTest::mouseMove(named<QWidget>(*form, "Panel"), QPoint(5, 5));
        QTest::mouseMove(send, send->rect().center());
        idle();
        QCOMPARE(tipShown(*form), QStringLiteral("Недоступно: идёт отправка задания"));
        QVERIFY(!message->isVisible());
        QTest::mouseMove(named<QWidget>(*form, "Panel"), QPoint(5, 5));
        idle();
        QCOMPARE(tipShown(*form), QString());
        QVERIFY(message->isVisible());
        QVERIFY(form->jobController().breakOff(false));
    }

    // A disabled menu entry gives the same reason as its tool button, while
    // the pointer is on it.
    void disabledMenuEntriesSayWhy() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        idle();
        auto* menu = named<QMenu>(*form, "menuEngraving");
        menu->popup(form->mapToGlobal(QPoint(10, 30)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        struct Row {
            const char* entry;
            QString tip;
        } rows[] = {
            {"ConvertToCom", QStringLiteral("Недоступно: не открыто изображение")},
            {"PowerOffOn", QString()},  // enabled: nothing to explain
            {"SaveSdFile", QStringLiteral("Недоступно: не открыто изображение")},
        };
        for (const Row& row : rows) {
            QAction* entry = action(*form, row.entry);
            QCOMPARE(entry->statusTip(), row.tip);
            QTest::mouseMove(menu, menu->actionGeometry(entry).center());
            idle();
            QCOMPARE(tipShown(*form), row.tip);
        }
        menu->hide();
        idle();
        QCOMPARE(tipShown(*form), QString());
    }

    // Every dialog leaves room for its whole title, however it is opened.
    void dialogsAreAsWideAsTheirTitles() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(form->LoadPicture(tree.file("Pictures/Портрет.bmp")));
        const AppWindows& w = form->windows();
        struct Row {
            const char* how;
            std::function<void()> open;
        } rows[] = {
            {"port and mode, from the main window", [&] { w.chooseCom->ChoosePortAndMode(); }},
            {"port, from the preview", [&] { w.chooseCom->ChoosePortForJob(QStringLiteral("Оценка времени: 1 мин 0 с")); }},
            {"mode before the SD export", [&] { w.grawModeForm->ChooseGrawMode(); }},
            {"external power", [&] { action(*form, "ExpPwDlg")->trigger(); }},
            {"motion correction", [&] { action(*form, "MoveCorrect")->trigger(); }},
            {"conversion control", [&] { action(*form, "Control")->trigger(); }},
            {"about", [&] { action(*form, "Abaud")->trigger(); }},
            {"sixteen tones", [&] { action(*form, "ToneControl")->trigger(); }},
            {"two tones",
             [&] {
                 ToneSettings block = MakeTwoToneTable(20, 100);
                 w.tone2->EditTwoToneTable(false, block, prompts, ToneFolder(tree.bin()));
             }},
        };
        for (const Row& row : rows) {
            int width = 0;
            int needs = 0;
            onNextModal([&](QWidget* dialog) {
                width = dialog->width();
                needs = titleNeeds(dialog);
                static_cast<QDialog*>(dialog)->reject();
            });
            row.open();
            QVERIFY2(needs > 100, row.how);
            QVERIFY2(width >= needs, qPrintable(QStringLiteral("%1: %2 px, the title needs %3")
                                                    .arg(QString::fromLatin1(row.how))
                                                    .arg(width)
                                                    .arg(needs)));
        }
    }

    // The port dialog opened from the main window tells how long the job
    // will take, for the mode chosen, as the preview and the command line
    // do; looking does not log a conversion.
    void thePortDialogShowsTheEstimateOfTheModeChosen() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(form->LoadPicture(tree.file("Pictures/Портрет.bmp")));
        TChooseCom* dialog = form->windows().chooseCom;
        const QString classic = form->JobEstimateText(kModeClassic);
        const QString segment = form->JobEstimateText(kModeSegment);
        QVERIFY(classic.startsWith(QStringLiteral("Оценка времени: ")));
        QVERIFY(segment.startsWith(QStringLiteral("Оценка времени: ")));
        QString shownClassic, shownSegment;
        int widthClassic = 0;
        onNextModal([&](QWidget*) {
            QLabel* estimate = named<QLabel>(*dialog, "EstimateLabel");
            QVERIFY(estimate->isVisible());
            shownClassic = estimate->text();
            widthClassic = dialog->width();
            named<QRadioButton>(*dialog, "RadioButtonSeg")->click();
            shownSegment = estimate->text();
            QVERIFY(dialog->width() >= estimate->sizeHint().width());
            dialog->reject();
        });
        dialog->ChoosePortAndMode();
        QCOMPARE(shownClassic, classic);
        QCOMPARE(shownSegment, segment);
        QVERIFY(widthClassic > 0);
        QVERIFY(!ReadConversionLog(tree.bin()).has_value());
        QVERIFY(prompts.messages.empty());

        // The command-line converter beside the program estimates the same.
        const QString cli = qs(runTree()) + QStringLiteral("Bin/melotir-cli");
        if (!QFile::exists(cli)) QSKIP("melotir-cli is not built");
        const std::string installedCli = tree.bin() + "melotir-cli";
        std::filesystem::copy_file(cli.toStdString(), installedCli);
        for (const auto& [mode, shown] : {std::pair{"classic", shownClassic}, std::pair{"segment", shownSegment}}) {
            QProcess process;
            process.start(qs(installedCli),
                          {QStringLiteral("estimate"), qs(form->state().picturePath), QStringLiteral("--width"),
                           QString::number(form->state().widthMm), QStringLiteral("--height"),
                           QString::number(form->state().heightMm), QStringLiteral("--mode"),
                           QString::fromLatin1(mode)});
            QVERIFY(process.waitForFinished(60000));
            QCOMPARE(process.exitCode(), 0);
            const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
            QCOMPARE(lines.last(), shown);
        }
    }

    // "Справка" -> "Руководство оператора", F1: the manual in the browser;
    // without one, or without a browser, the operator is told where it is.
    void f1OpensTheManual() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QCOMPARE(action(*form, "Manual")->text(), QStringLiteral("Руководство оператора"));
        QCOMPARE(named<QMenu>(*form, "menuHelp")->title(), QStringLiteral("&Справка"));

        QTest::keyClick(form.get(), Qt::Key_F1);
        QVERIFY(openedPages().empty());
        QCOMPARE(prompts.messages.size(), std::size_t(1));
        QVERIFY(qs(prompts.messages[0].text).startsWith(QStringLiteral("Руководство оператора не найдено")));
        QCOMPARE(prompts.messages[0].icon, PromptIcon::Error);

        const std::string page = layOutManual(tree);
        QVERIFY(!page.empty());
        QTest::keyClick(form.get(), Qt::Key_F1);
        QCOMPARE(openedPages().size(), std::size_t(1));
        QCOMPARE(openedPages()[0], QUrl::fromLocalFile(qs(page)));
        QCOMPARE(prompts.messages.size(), std::size_t(1));

        form->setUrlOpener([](const QUrl&) { return false; });
        action(*form, "Manual")->trigger();
        QCOMPARE(prompts.messages.size(), std::size_t(2));
        QCOMPARE(qs(prompts.messages[1].text), qs(ManualNotOpenedText(page)));
    }

    // About names the installed manual and opens it.
    void aboutNamesTheManual() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        TAbout* about = form->windows().about;
        QString without;
        onNextModal([&](QWidget*) {
            without = named<QLabel>(*about, "ManualLabel")->text();
            QVERIFY(!named<QPushButton>(*about, "ManualButton")->isVisible());
            about->reject();
        });
        action(*form, "Abaud")->trigger();
        QCOMPARE(without, QStringLiteral("Руководство оператора не установлено."));

        const std::string page = layOutManual(tree);
        QString with;
        onNextModal([&](QWidget*) {
            with = named<QLabel>(*about, "ManualLabel")->text();
            named<QPushButton>(*about, "ManualButton")->click();
            about->reject();
        });
        action(*form, "Abaud")->trigger();
        QVERIFY(with.endsWith(qs(page)));
        QCOMPARE(openedPages().size(), std::size_t(1));
        QCOMPARE(openedPages()[0], QUrl::fromLocalFile(qs(page)));
    }
};

QTEST_MAIN(FirstStepsTest)
#include "tst_first_steps.moc"
