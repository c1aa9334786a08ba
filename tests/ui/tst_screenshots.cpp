// Pictures of the windows as an operator sees them. With MELOTIR_SCREENSHOTS
// set to a folder, each one is saved there as PNG (scripts/screenshots runs
// this under a real X server); without it the windows are still rendered and
// checked for being drawn at all.

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTransform>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

#include "shell/conversion_log.h"
#include "support/fake_clock.h"
#include "ui/about_form.h"
#include "ui/sd_mode_dialog.h"
#include "ui/conversion_log_window.h"
#include "ui/motion_correction_dialog.h"
#include "ui/port_mode_dialog.h"
#include "ui/main_form.h"
#include "ui/prepare_form.h"
#include "ui/prepare_views.h"
#include "ui/start_guide.h"
#include "ui_photos.h"
#include "ui/qt_prompts.h"
#include "ui/russian_qt.h"
#include "tones/tone_files.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

class ScreenshotTest : public QObject {
    Q_OBJECT

    // The clock of the status bar's time left, so that every run draws the same.
    FakeClock clock_{3600000};
    ProgramTree* tree_ = nullptr;
    ScriptedPrompts prompts_;
    std::unique_ptr<T_FormMain> form_;

    void save(QWidget* widget, const QString& name) {
        const QString problem = test::windowPictureProblem(widget, name);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private slots:
    void initTestCase() {
        QVERIFY(InstallRussianQtTexts());
        tree_ = new ProgramTree;
        LogTime when{2026, 12, 15, 3, 4, 5};
        AppendConversionLog(tree_->bin(), tree_->file("Pictures/Портрет.bmp"), when);
        AppendConversionLog(tree_->bin(), tree_->file("Pictures/Надпись.bmp"), when);
        form_ = openMainWindow(*tree_, prompts_, true, clock_);
        QVERIFY(!form_->startupFailed());
        form_->resize(1000, 720);
    }

    void cleanupTestCase() {
        form_.reset();
        delete tree_;
    }

    // The first start: no picture yet, the guide over the picture area.
    void firstStart() {
        QEventLoop idle;
        QTimer::singleShot(30, &idle, &QEventLoop::quit);
        idle.exec();
        save(form_.get(), QStringLiteral("first_start"));
    }

    void mainWindowWithPicture() {
        AddToHistoryForShot();
        save(form_.get(), QStringLiteral("main_window"));
    }

    void mainWindowSending() {
        // How the status bar looks in the middle of a job, ten minutes in,
        // after three errors.
        StandInJob job(*form_);
        QVERIFY(job.start(200000));
        for (int i = 0; i < 3; ++i) job.post(notice::Trouble{TransportError::ShortAnswer});
        clock_.advance(600 * 1000);
        job.execute(84000);
        form_->updateCommands();
        save(form_.get(), QStringLiteral("main_window_sending"));
        save(form_->statusBar(), QStringLiteral("status_bar_sending"));
        QVERIFY(form_->jobController().breakOff(false));
        form_->updateCommands();
    }

    // The port and mode dialog before a job of the open picture, with its estimate.
    void portDialog() {
        TChooseCom* dialog = form_->windows().chooseCom;
        onNextModal([this, dialog](QWidget*) {
            save(dialog, QStringLiteral("port_dialog"));
            named<QPushButton>(*dialog, "EscButton")->click();
        });
        dialog->ChoosePortAndMode();
    }

    void menus() {
        const std::pair<QMenu*, const char*> menus[] = {
            {named<QMenu>(*form_, "menuPicture"), "menu_picture"},
            {named<QMenu>(*form_, "menuParameters"), "menu_parameters"},
            {named<QMenu>(*form_, "menuEngraving"), "menu_engraving"},
        };
        for (const auto& [menu, name] : menus) {
            menu->popup(form_->mapToGlobal(QPoint(10, 30)));
            QTest::qWait(50);
            save(menu, QString::fromLatin1(name));
            menu->hide();
        }
    }

    void modeDialog() {
        TGrawModeForm* dialog = form_->windows().grawModeForm;
        onNextModal([this, dialog](QWidget*) {
            save(dialog, QStringLiteral("mode_dialog"));
            named<QPushButton>(*dialog, "EscButton")->click();
        });
        dialog->ChooseGrawMode();
    }

    void correctionDialog() {
        TCorrectHW* dialog = form_->windows().correctHW;
        onNextModal([this, dialog](QWidget*) {
            save(dialog, QStringLiteral("motion_correction_dialog"));
            named<QPushButton>(*dialog, "EscButton")->click();
        });
        TCorrectHW::Table table{};
        for (auto& pair : table) pair = {-100, -100};
        table[2] = {25, -12};
        int index = 0, width = 0, height = 0;
        dialog->edit(table, 2, index, width, height);
    }

    void controlWindow() {
        TConForm* dialog = form_->windows().conForm;
        onNextModal([this, dialog](QWidget*) {
            save(dialog, QStringLiteral("control_window"));
            named<QPushButton>(*dialog, "PasswordButtom")->click();
            QApplication::processEvents();
            save(dialog, QStringLiteral("control_window_password"));
            dialog->reject();
        });
        dialog->OpenControlWindow(tree_->bin(), prompts_);
    }

    void aboutBox() {
        TAbout* about = form_->windows().about;
        onNextModal([this, about](QWidget*) {
            save(about, QStringLiteral("about_box"));
            named<QPushButton>(*about, "BitBtn1")->click();
        });
        form_->showAbout();
    }

    void prepareWindow() {
        // A phone's portrait lying on its side, opened, lightened a little,
        // then cropped to a 200 x 300 mm plate.
        const std::string photo = tree_->file("photo.jpg");
        QFile file(QString::fromStdString(photo));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpegWithOrientation(portraitImage(1200, 1800).transformed(QTransform().rotate(-90)), 6));
        file.close();
        // A main window of its own, as at a fresh start: the jobs drawn in
        // the pictures before leave their word in the shared one's status bar.
        const std::unique_ptr<T_FormMain> form = openMainWindow(*tree_, prompts_);
        QVERIFY(!form->startupFailed());
        form->resize(1000, 720);
        action(*form, "PrepareImage")->trigger();
        auto* prepare = named<TPrepareForm>(*form, "TPrepareForm");
        prepare->resize(1100, 800);
        QVERIFY(QTest::qWaitForWindowExposed(prepare));
        prompts_.files.push_back(photo);
        named<QPushButton>(*prepare, "OpenButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
        named<QSlider>(*prepare, "BrightnessSlider")->setValue(10);
        named<QSlider>(*prepare, "ContrastSlider")->setValue(15);
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
        QTest::qWait(100);
        save(prepare, QStringLiteral("prepare_window"));

        named<QSpinBox>(*prepare, "PlateWidthEdit")->setValue(200);
        named<QSpinBox>(*prepare, "PlateHeightEdit")->setValue(300);
        auto* preview = named<PreparePreview>(*prepare, "Preview");
        dragAcross(preview, preview->frameArea(), {0.15, 0.03}, {0.85, 0.6});
        QVERIFY(prepare->settings().crop.has_value());
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
        QTest::qWait(100);
        save(prepare, QStringLiteral("prepare_window_crop"));

        // A stone portrait: automatic levels, a little sharpening, the oval
        // fade to bare stone; the time of the job beside the preview.
        named<QCheckBox>(*prepare, "AutoLevelsCheck")->setChecked(true);
        named<QDoubleSpinBox>(*prepare, "SharpenSpin")->setValue(0.8);
        auto* fade = named<QComboBox>(*prepare, "FadeBox");
        fade->setCurrentIndex(fade->findData(static_cast<int>(Fade::Oval)));
        named<QSpinBox>(*prepare, "FeatherSpin")->setValue(12);
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(named<QLabel>(*prepare, "EstimateLabel")->text().startsWith("Оценка времени: "), 20000);
        QTest::qWait(100);
        save(prepare, QStringLiteral("prepare_window_oval"));

        // Saved and opened: the main window proposes the plate the file records.
        prompts_.files.push_back(tree_->file("Pictures/portrait-oval.bmp"));
        named<QPushButton>(*prepare, "SaveOpenButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->isVisible(), 60000);
        QCOMPARE(named<QLineEdit>(*form, "WEdit")->text(), QStringLiteral("200"));
        QCOMPARE(named<QLineEdit>(*form, "HEdit")->text(), QStringLiteral("300"));
        // The first start's guide gives way to the picture when the program
        // would wait, which a test's own event processing never does.
        emit QAbstractEventDispatcher::instance()->aboutToBlock();
        QVERIFY(!form->findChild<StartGuide*>() || !form->findChild<StartGuide*>()->isVisible());
        QTest::qWait(100);
        save(form.get(), QStringLiteral("main_window_prepared"));
    }

    // Qt's own dialogs as the program shows them, in Russian.
    void fileDialog() {
        QtOperatorPrompts prompts(form_.get());
        onNextModal([this](QWidget* dialog) {
            dialog->resize(dialog->sizeHint().expandedTo(dialog->size()));
            QTest::qWait(100);
            save(dialog, QStringLiteral("file_dialog"));
            static_cast<QDialog*>(dialog)->reject();
        });
        std::string name;
        ToneSettings block;
        ReadToneFile(block, prompts, ToneFolder(tree_->bin()), &name);
    }

    void questionBox() {
        QtOperatorPrompts prompts(form_.get());
        onNextModal([this](QWidget* box) {
            QTest::qWait(50);
            save(box, QStringLiteral("question_box"));
            static_cast<QDialog*>(box)->reject();
        });
        prompts.message("Прервать отправку задания?", "", PromptIcon::Question, PromptButtons::YesNo);
    }

    void fieldContextMenu() {
        std::unique_ptr<QMenu> menu(named<QLineEdit>(*form_, "HEdit")->createStandardContextMenu());
        menu->popup(form_->mapToGlobal(QPoint(300, 60)));
        QTest::qWait(50);
        save(menu.get(), QStringLiteral("field_context_menu"));
        menu->hide();
    }

private:
    void AddToHistoryForShot() {
        // Two pictures opened, the portrait last: both in the history menu.
        for (const char* name : {"Pictures/Надпись.bmp", "Pictures/Портрет.bmp"}) {
            prompts_.files.push_back(tree_->file(name));
            form_->chooseAndOpenPicture();
        }
        QCOMPARE(form_->state().historyCount, 2);
    }
};

QTEST_MAIN(ScreenshotTest)
#include "tst_screenshots.moc"
