// The main window end to end: start-up, picture opening and sizing, the
// history menu, the settings file, the options, autostart, the availability
// of the commands and the status bar, on a temporary installation.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QGuiApplication>
#include <QCursor>
#include <QGroupBox>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "common/clock.h"
#include "common/cp1251.h"
#include "common/file_io.h"
#include "common/profile_file.h"
#include "shell/autostart.h"
#include "shell/conversion_log.h"
#include "tones/motion_correction.h"
#include "ui/app_windows.h"
#include "ui/about_form.h"
#include "ui/sd_mode_dialog.h"
#include "ui/motion_correction_dialog.h"
#include "ui/main_form.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

// A picture of two tones: black background with a lighter block.
std::string picture(const ProgramTree& tree, const std::string& name, int width, int height) {
    // The block keeps clear of its bounds: at 200 pixels wide it covers x from 51 to 149 with the
    // value 12, and the rest is 0.
    return writeGrayBmp(tree.file("Pictures/" + name), width, height, [=](int x, int y) {
        return (x > width / 4 && x < width * 3 / 4 && y > height / 4 && y < height * 3 / 4) ? 12
                                                                                            : 0;
    });
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Reads the file afresh. The odd fallback makes a missing key fail even where the expected value
// is 0, and a file that cannot be loaded fails as well.
bool iniHas(const std::string& path, const char* section, const char* key, int value) {
    ProfileFile ini(path);
    return ini.load() && ini.readInt(section, key, -12345) == value;
}

}  // namespace

// Tests that open the main window build their own installation and prompts first and the window
// after them, so the window is destroyed before the things it uses and no test sees another's
// files.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsWithItsCaptionDefaultsAndTable() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(!form->startupFailed());
        QCOMPARE(form->windowTitle(), QStringLiteral("Мелотир-2-1"));
        QCOMPARE(named<QLineEdit>(*form, "HEdit")->text(), QStringLiteral("0"));
        QCOMPARE(named<QLineEdit>(*form, "WEdit")->text(), QStringLiteral("0"));
        QCOMPARE(named<QLabel>(*form, "StatPanel0")->text(), QStringLiteral("  Питание: ---"));
        const MainState& s = form->state();
        QCOMPARE(s.sessionState, 0);
        QCOMPARE(s.powerLossLimitMs, 1000);
        // Only the first of the two tables is loaded at start, and conversion depends on it:
        // without it the commands stay off even with a picture.
        QVERIFY(s.toneTableReady[0]);
        QVERIFY(!s.toneTableReady[1]);
        // A correction is kept as 1000 plus the entered value. Without a correction file the value
        // is -100, which gives 900 for both directions.
        QCOMPARE(s.widthCorrection, 900);
        QCOMPARE(s.heightCorrection, 900);
        // The last bound lies above the greatest 8-bit tone, 255, while the one before it stays
        // below, so the tone 255 falls into the last segment.
        QCOMPARE(s.segToneBounds[16], 256.0f);
        QVERIFY(s.segToneBounds[15] < 255.0f);
        for (int i = 0; i < 16; ++i) {
            // Sixteen even steps from black to white: 15 * 17 = 255. The same byte fills all three
            // colour channels, so entry 1 is 0x111111 and the order of the channels does not
            // matter.
            const std::uint32_t g = static_cast<std::uint32_t>(i * 17);
            QCOMPARE(s.grayPalette[static_cast<std::size_t>(i)], g | (g << 8) | (g << 16));
        }
        QVERIFY(prompts.messages.empty());

        // Before a picture: open, history, tone commands, power dialog,
        // correction, About, Exit and the check items enabled; sizes, send and
        // SD disabled; pause and stop hidden.
        for (QAction* a : actions(*form, {"PicOpen", "ToneControl", "ToneFromFile", "ExpPwDlg",
                                          "MoveCorrect", "Abaud", "Exit", "AutoStart",
                                          "AutoGravStart", "CheckContur", "ReturnToStart",
                                          "PowerOffOn"})) {
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        }
        QVERIFY(!action(*form, "ConvertToCom")->isEnabled());
        QVERIFY(!action(*form, "SaveSdFile")->isEnabled());
        QVERIFY(!action(*form, "Preview")->isEnabled());
        QVERIFY(!named<QLineEdit>(*form, "HEdit")->isEnabled());
        QVERIFY(!named<QLineEdit>(*form, "WEdit")->isEnabled());
        // Disabled, yet checked, as a later line shows: proportions are kept from the first
        // picture on.
        QVERIFY(!named<QCheckBox>(*form, "CheckHW")->isEnabled());
        QVERIFY(!action(*form, "SendPause")->isVisible());
        QVERIFY(!action(*form, "SendBreak")->isVisible());
        QVERIFY(!action(*form, "N1")->isVisible());
        QVERIFY(action(*form, "AutoGravStart")->isChecked());
        QVERIFY(!action(*form, "CheckContur")->isChecked());
        QVERIFY(!action(*form, "ReturnToStart")->isChecked());
        // No autostart entry exists in the fresh configuration folder.
        QVERIFY(!action(*form, "AutoStart")->isChecked());
        QVERIFY(named<QCheckBox>(*form, "CheckHW")->isChecked());

        // Too small a window is brought back to a usable size.
        form->resize(100, 100);
        // Gives the window the chance to handle the resize and correct its size before it is
        // measured.
        QApplication::processEvents();
        QVERIFY(form->width() >= 625);
        QVERIFY(form->height() >= 135);
    }

    void menusHoldTheirCommandsInOrder() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        auto texts = [](QMenu* menu) {
            QStringList list;
            for (QAction* a : menu->actions()) {
                // Separators are tested first and so are listed even when hidden, whereas hidden
                // commands are left out. That is why a menu's list may end in a dash.
                if (a->isSeparator()) {
                    list << QStringLiteral("-");
                } else if (a->isVisible()) {
                    list << a->text();
                }
            }
            return list;
        };
        QCOMPARE(texts(named<QMenu>(*form, "menuPicture")),
                 (QStringList{"&Открыть...", "Подготовка изображения...", "-", "&Выход", "-"}));
        QCOMPARE(texts(named<QMenu>(*form, "menuParameters")),
                 (QStringList{"Автостарт при включении питания", "Настройка тонов...",
                              "Ввод тонов из файла...", "Внешнее питание...",
                              "Наблюдение по сети...", "Автостарт гравировки", "Проверить контур гравировки",
                              "Вернуться к началу", "Коррекция перемещений...",
                              "Контроль...", "Журнал работ..."}));
        QCOMPARE(texts(named<QMenu>(*form, "menuEngraving")),
                 (QStringList{"Предпросмотр...", "Преобразовать и отправить ...",
                              "Сохранить в файл для  SD карты контроллера",
                              "Отключение питания компьютера"}));
        QCOMPARE(action(*form, "Abaud")->text(), QStringLiteral("О Про&грамме"));
        QVERIFY(!action(*form, "PicType")->isVisible());
        QCOMPARE(action(*form, "PicOpen")->toolTip(), QStringLiteral("Открыть..."));
        // Pause and stop are hidden at this moment, but they must have their icons all the same.
        for (QAction* a : actions(*form, {"PicOpen", "ToneControl", "ToneFromFile", "Preview", "ConvertToCom",
                                          "SaveSdFile", "SendPause", "SendBreak"})) {
            QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
        }
    }

    void missingGray16IsFatal() {
        ProgramTree tree(/*withGray16=*/false);
        ScriptedPrompts prompts;
        // The window is not shown; the failure is already known once it has been built.
        auto form = openMainWindow(tree, prompts, /*show=*/false);
        QVERIFY(form->startupFailed());
        QCOMPARE(prompts.messages.size(), std::size_t(1));
        QCOMPARE(qs(prompts.messages[0].text),
                 qs("Файл " + tree.bin() + "Gray16.bmp не найден, Фатальная ошибка."));
        QCOMPARE(prompts.messages[0].icon, PromptIcon::Error);
        QCOMPARE(prompts.messages[0].caption, std::string());
        // Nothing is saved by a program that did not start.
        form->close();
        form.reset();
        QVERIFY(!fileExists(tree.bin() + "History.ini"));
    }

    void aGray16ThatIsNoPictureIsFatalToo() {
        ProgramTree tree(false);
        // The first two bytes are those of a real bitmap, so a check of the signature alone would
        // not notice the damage.
        tree.dir().write("Bin/Gray16.bmp", "BM this is not a bitmap");
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts, false);
        QVERIFY(form->startupFailed());
        QCOMPARE(prompts.messages.size(), std::size_t(1));
    }

    void picturesProposeTheirSize_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("heightMm");
        QTest::addColumn<int>("widthMm");
        // Small enough for one millimetre per pixel. Note that the columns hold the height in
        // millimetres before the width, the reverse of the pixel columns.
        QTest::newRow("500 x 300") << 500 << 300 << 300 << 500;
        // The longer side is brought to 999 mm and the other follows, cut down to whole
        // millimetres: 999 * 1000 / 2000 = 499.5 becomes 499.
        QTest::newRow("2000 x 1000") << 2000 << 1000 << 499 << 999;
        QTest::newRow("3000 x 1000") << 3000 << 1000 << 333 << 999;
        // The same limit holds for an upright picture, where the height is the longer side: 999 *
        // 800 / 1200 = 666.
        QTest::newRow("800 x 1200") << 800 << 1200 << 999 << 666;
    }

    void picturesProposeTheirSize() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, heightMm);
        QFETCH(int, widthMm);
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        // A known size, with the layout settled by the next line, before the picture is fitted
        // into its area.
        form->resize(800, 600);
        QApplication::processEvents();
        const std::string path = picture(tree, "cat.bmp", width, height);
        QVERIFY(form->LoadPicture(path));
        const MainState& s = form->state();
        QCOMPARE(s.sessionState, 1);
        QVERIFY(s.pictureShown);
        QCOMPARE(s.heightMm, heightMm);
        QCOMPARE(s.widthMm, widthMm);
        QCOMPARE(named<QLineEdit>(*form, "HEdit")->text(), QString::number(heightMm));
        QCOMPARE(named<QLineEdit>(*form, "WEdit")->text(), QString::number(widthMm));
        QCOMPARE(qs(s.picturePath), qs(path));
        QCOMPARE(form->windowTitle(), QStringLiteral("Мелотир-2-1 (...cat.bmp)"));
        // The buffer keeps the picture's own pixels; only the view is scaled.
        QCOMPARE(form->ImgBuffer().size(), QSize(width, height));
        // The view fills the width of the picture area, or its height.
        const QSize area = named<QWidget>(*form, "Panel")->size();
        const QRect view = named<QLabel>(*form, "ImgView")->geometry();
        QCOMPARE(view.topLeft(), QPoint(1, 1));
        // One pixel is left free on each side, hence the 2. At least one direction is filled, and
        // the next line makes sure that neither goes beyond the area.
        QVERIFY(view.width() == area.width() - 2 || view.height() == area.height() - 2);
        QVERIFY(view.width() <= area.width() - 2 && view.height() <= area.height() - 2);
        QVERIFY(named<QLineEdit>(*form, "HEdit")->isEnabled());
        QVERIFY(action(*form, "ConvertToCom")->isEnabled());
        QVERIFY(action(*form, "SaveSdFile")->isEnabled());
        QVERIFY(action(*form, "Preview")->isEnabled());
    }

    void aFileThatIsNoPictureChangesNothing() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        const std::string good = picture(tree, "good.bmp", 500, 300);
        // A good picture comes first, so that there is a state the failed opening could damage.
        QVERIFY(form->LoadPicture(good));
        const std::string bad = tree.dir().write("Pictures/bad.bmp", "plain text, no bitmap");
        // Queued as the answer to the next file dialog, which chooseAndOpenPicture() then opens.
        prompts.files.push_back(bad);
        form->chooseAndOpenPicture();
        QCOMPARE(prompts.messages.size(), std::size_t(1));
        QCOMPARE(qs(prompts.messages[0].text), qs("Невозможно открыть файл \"" + bad + "\"!"));
        QCOMPARE(prompts.messages[0].icon, PromptIcon::Error);
        QCOMPARE(qs(form->state().picturePath), qs(good));
        QCOMPARE(form->state().heightMm, 300);
        QCOMPARE(form->ImgBuffer().size(), QSize(500, 300));
        QCOMPARE(form->windowTitle(), QStringLiteral("Мелотир-2-1 (...good.bmp)"));
        // LoadPicture() on its own adds no history entry, and the opening that failed must not add
        // one either.
        QCOMPARE(form->state().historyCount, 0);
        // The open dialog offered bitmaps from the pictures folder.
        QCOMPARE(prompts.dialogs.size(), std::size_t(1));
        QCOMPARE(qs(prompts.dialogs[0].choice.folder), qs(tree.bin() + "../Pictures"));
        QVERIFY(qs(prompts.dialogs[0].choice.filter).contains(QStringLiteral("*.bmp")));
    }

    void typingKeepsProportions() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        // Twice as wide as high, and small enough for 200 by 100 mm to be proposed.
        QVERIFY(form->LoadPicture(picture(tree, "wide.bmp", 200, 100)));
        QLineEdit* h = named<QLineEdit>(*form, "HEdit");
        QLineEdit* w = named<QLineEdit>(*form, "WEdit");
        h->setFocus();
        // The typed text has to replace the proposed 100 and not be added to it.
        h->selectAll();
        QTest::keyClicks(h, QStringLiteral("3x0-0"));  // letters and signs never arrive
        QCOMPARE(h->text(), QStringLiteral("300"));
        // The width follows each accepted digit: 300 * 200 / 100 = 600.
        QCOMPARE(w->text(), QStringLiteral("600"));
        QCOMPARE(form->state().heightMm, 300);
        QCOMPARE(form->state().widthMm, 600);
        // The field edited last is remembered, since switching the proportions on again computes
        // the other side from it.
        QVERIFY(form->state().lastEditedHeight);

        // 1501 is too large: red, the stored value stays; leaving the field
        // shows the stored value again.
        QTest::keyClick(h, Qt::Key_1);
        QCOMPARE(h->text(), QStringLiteral("3001"));
        QCOMPARE(h->palette().color(QPalette::Text), QColor(Qt::red));
        QCOMPARE(form->state().heightMm, 300);
        QCOMPARE(w->text(), QStringLiteral("600"));
        // Moving the focus makes the height field lose it, which is what brings the stored value
        // back.
        w->setFocus();
        QApplication::processEvents();
        QCOMPARE(h->text(), QStringLiteral("300"));
        QVERIFY(h->palette().color(QPalette::Text) != QColor(Qt::red));

        // Backspace reaches the field; an empty field is red until left.
        h->setFocus();
        // The cursor goes behind the last digit without selecting anything, so that three
        // backspaces remove the three digits one by one.
        h->end(false);
        for (int i = 0; i < 3; ++i) QTest::keyClick(h, Qt::Key_Backspace);
        QCOMPARE(h->text(), QString());
        QCOMPARE(h->palette().color(QPalette::Text), QColor(Qt::red));
        // Zero is accepted as a size, unlike an empty field, and the width becomes 0 with it.
        QTest::keyClicks(h, QStringLiteral("0"));
        QCOMPARE(form->state().heightMm, 0);
        QCOMPARE(w->text(), QStringLiteral("0"));
    }

    void proportionsOffAndOnAgain() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        // The picture starts at 200 mm wide and 100 mm high, with the proportions on.
        QVERIFY(form->LoadPicture(picture(tree, "wide.bmp", 200, 100)));
        QLineEdit* h = named<QLineEdit>(*form, "HEdit");
        QLineEdit* w = named<QLineEdit>(*form, "WEdit");
        QCheckBox* proportions = named<QCheckBox>(*form, "CheckHW");
        // A click goes through the same path as the operator's and switches the box off.
        proportions->click();
        QVERIFY(!proportions->isChecked());
        w->setFocus();
        w->selectAll();
        QTest::keyClicks(w, QStringLiteral("150"));
        QCOMPARE(form->state().widthMm, 150);
        QCOMPARE(form->state().heightMm, 100);  // unchanged without proportions
        QCOMPARE(h->text(), QStringLiteral("100"));
        // The width was edited last, so it stays and the height gives way: 150 * 100 / 200 = 75.
        proportions->click();  // checking recomputes from the last edited width
        QCOMPARE(form->state().heightMm, 75);
        QCOMPARE(h->text(), QStringLiteral("75"));
        QCOMPARE(w->text(), QStringLiteral("150"));
    }

    void historyRingThroughTheMenu() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        std::vector<std::string> paths;
        for (int i = 1; i <= 10; ++i) {
            // Picture pN lies at index N - 1 of paths; the checks below depend on that.
            paths.push_back(picture(tree, "p" + std::to_string(i) + ".bmp", 40 + i, 30));
            prompts.files.push_back(paths.back());
            form->chooseAndOpenPicture();
        }
        QVERIFY(prompts.messages.empty());
        // Ten pictures were opened and nine are kept: p10 is at the top, p2 at the bottom, and p1
        // has dropped out.
        QCOMPARE(form->state().historyCount, 9);
        QVERIFY(action(*form, "N1")->isVisible());
        QCOMPARE(historyItem(*form, 0)->text(), QStringLiteral("1. /.../p10.bmp"));
        QCOMPARE(historyItem(*form, 8)->text(), QStringLiteral("9. /.../p2.bmp"));
        for (int d = 0; d < kHistorySize; ++d) QVERIFY(historyItem(*form, d)->isVisible());

        // Entry 3 is loaded and becomes entry 1; entries 1 and 2 move down.
        historyItem(*form, 2)->trigger();
        QCOMPARE(qs(form->state().picturePath), qs(paths[7]));
        QCOMPARE(historyItem(*form, 0)->text(), QStringLiteral("1. /.../p8.bmp"));
        QCOMPARE(historyItem(*form, 1)->text(), QStringLiteral("2. /.../p10.bmp"));
        QCOMPARE(historyItem(*form, 2)->text(), QStringLiteral("3. /.../p9.bmp"));
        QCOMPARE(historyItem(*form, 3)->text(), QStringLiteral("4. /.../p7.bmp"));

        // Opening the same picture again keeps one entry, at the top.
        prompts.files.push_back(paths[5]);
        form->chooseAndOpenPicture();
        QCOMPARE(form->state().historyCount, 9);
        QCOMPARE(historyItem(*form, 0)->text(), QStringLiteral("1. /.../p6.bmp"));
        QCOMPARE(historyItem(*form, 1)->text(), QStringLiteral("2. /.../p8.bmp"));

        // A picture that has gone: the message, and the history stays.
        std::filesystem::remove(paths[9]);
        const QString before = historyItem(*form, 2)->text();
        QVERIFY(before.endsWith(QStringLiteral("p10.bmp")));
        historyItem(*form, 2)->trigger();
        QCOMPARE(prompts.messages.size(), std::size_t(1));
        QCOMPARE(historyItem(*form, 2)->text(), before);
        // The picture opened last, p6, is still the current one after the failed choice.
        QCOMPARE(qs(form->state().picturePath), qs(paths[5]));
    }

    void settingsSurviveARestart() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        std::vector<std::string> paths;
        {
            auto form = openMainWindow(tree, prompts);
            QVERIFY(!action(*form, "CheckContur")->isChecked());
            // Both marks are moved away from their defaults, one from off to on and the next from
            // on to off, so that values merely reset to their defaults cannot pass.
            action(*form, "CheckContur")->trigger();
            action(*form, "AutoGravStart")->trigger();
            for (int i = 1; i <= 5; ++i) {
                paths.push_back(picture(tree, "h" + std::to_string(i) + ".bmp", 30, 30));
                prompts.files.push_back(paths.back());
                form->chooseAndOpenPicture();
            }
            // Opening h1 to h5 leaves the order h5, h4, h3, h2, h1. Taking the third makes it h3,
            // h5, h4, h2, h1, and this order has to be saved.
            historyItem(*form, 2)->trigger();  // h3 to the front
            action(*form, "Exit")->trigger();             // closes and saves
            QVERIFY(!form->isVisible());
        }
        const std::string ini = tree.bin() + "History.ini";
        QVERIFY(iniHas(ini, "Parameters", "CheckContur", 1));
        // Never touched in this run, but written with its default.
        QVERIFY(iniHas(ini, "Parameters", "ReturnToStart", 0));
        QVERIFY(iniHas(ini, "Auto", "AutoGravStart", 0));
        QVERIFY(iniHas(ini, "Parameters", "HistoryFilesCnt", 5));
        QVERIFY(iniHas(ini, "PowerControl", "TimeMs", 1000));
        // An unreadable file counts as empty text, so the searches below fail and there is no
        // access to a missing value.
        const std::string bytes = readWholeFile(ini).value_or("");
        QVERIFY(bytes.find("\r\n") != std::string::npos);
        // The file holds Windows-1251 text, so the name is converted before its bytes are searched
        // for.
        QVERIFY(bytes.find(utf8ToCp1251("Портрет1.tn")) != std::string::npos);

        // Fresh prompts and a second window on the same installation: what it shows now can only
        // come from the saved files.
        ScriptedPrompts again;
        auto form = openMainWindow(tree, again);
        QVERIFY(action(*form, "CheckContur")->isChecked());
        QVERIFY(!action(*form, "AutoGravStart")->isChecked());
        QCOMPARE(form->state().historyCount, 5);
        QVERIFY(action(*form, "N1")->isVisible());
        QCOMPARE(historyItem(*form, 0)->text(), QStringLiteral("1. /.../h3.bmp"));
        QCOMPARE(historyItem(*form, 1)->text(), QStringLiteral("2. /.../h5.bmp"));
        QCOMPARE(historyItem(*form, 4)->text(), QStringLiteral("5. /.../h1.bmp"));
        // Five entries were saved, so the sixth menu item has nothing to show and stays hidden.
        QVERIFY(!historyItem(*form, 5)->isVisible());
    }

    void aBrokenDefaultToneTableLeavesConversionOff() {
        // Everything is installed except the default tone table.
        ProgramTree tree(true, /*withToneTable=*/false);
        ScriptedPrompts prompts;
        {
            auto form = openMainWindow(tree, prompts);
            QVERIFY(!form->state().toneTableReady[0]);
            QVERIFY(form->LoadPicture(picture(tree, "a.bmp", 50, 50)));
            // A picture alone is not enough for converting; the tone table must be ready as well.
            QVERIFY(!action(*form, "ConvertToCom")->isEnabled());
            QVERIFY(!action(*form, "SaveSdFile")->isEnabled());
            form->close();
        }
        ProfileFile ini(tree.bin() + "History.ini");
        QVERIFY(ini.load());
        // The key has to be written even though no table was loaded. The fallback x in the next
        // check differs from the expected value, so a missing key cannot pass there either.
        QVERIFY(ini.hasKey("Parameters", "ToneFileDef"));
        QCOMPARE(qs(ini.readString("Parameters", "ToneFileDef", "x")), QString());
    }

    void autostartFollowsTheCheckMark() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        const std::string entry = tree.configFolder() + "autostart/Pelmiro.desktop";
        // The entry belongs to the temporary configuration folder, so the tests leave the user's
        // own autostart alone.
        QCOMPARE(qs(AutostartEntryPath()), qs(entry));
        QVERIFY(!action(*form, "AutoStart")->isChecked());
        action(*form, "AutoStart")->trigger();
        QVERIFY(action(*form, "AutoStart")->isChecked());
        const auto text = readWholeFile(entry);
        QVERIFY(text.has_value());
        // The program's path stands in quotation marks, which keeps a path with spaces together as
        // one argument.
        QVERIFY(text->find("Exec=\"" + tree.bin() + "melotir\"") != std::string::npos);
        // The second trigger takes the mark away and deletes the file, rather than leaving a
        // disabled entry behind.
        action(*form, "AutoStart")->trigger();
        QVERIFY(!action(*form, "AutoStart")->isChecked());
        QVERIFY(!fileExists(entry));
        QVERIFY(prompts.messages.empty());

        // A restart shows what the entry says, whatever History.ini holds.
        action(*form, "AutoStart")->trigger();
        // Closing writes the mark to History.ini while the entry still exists. Only then is the
        // entry removed, so the two disagree when the second window starts.
        form->close();
        QVERIFY(iniHas(tree.bin() + "History.ini", "Auto", "AutoStart", 1));
        std::filesystem::remove(entry);
        ScriptedPrompts again;
        auto second = openMainWindow(tree, again);
        QVERIFY(!action(*second, "AutoStart")->isChecked());
    }

    void autostartFailureRestoresTheMark() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        std::filesystem::create_directories(tree.configFolder());
        // A plain file under the folder's name makes writing the entry fail for any user, which
        // withdrawn permissions would not do. The temporary stream is closed at the end of the
        // statement, so the file is complete before the command runs.
        std::ofstream(tree.configFolder() + "autostart") << "a file where the folder belongs";
        action(*form, "AutoStart")->trigger();
        // The trigger had already set the mark; after the failure it has to be taken back so that
        // it shows what is really installed.
        QVERIFY(!action(*form, "AutoStart")->isChecked());
        QCOMPARE(prompts.messages.size(), std::size_t(1));
        QCOMPARE(qs(prompts.messages[0].text),
                 QStringLiteral("Неожиданная ошибка (1) доступа к реестру.\n"
                                "Доступ к пораметру \"Автостарт при включении питания\" невозможен"));
        QCOMPARE(prompts.messages[0].icon, PromptIcon::Warning);
    }

    void sendingDisablesAlmostEverything() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(form->LoadPicture(picture(tree, "a.bmp", 50, 50)));
        // Declared after the window it refers to, and so destroyed before it.
        StandInJob job(*form);
        QVERIFY(job.start());
        // The rule runs when the event loop has nothing left to do.
        QEventLoop idle;
        QTimer::singleShot(30, &idle, &QEventLoop::quit);
        idle.exec();
        QList<QAction*> disabled = actions(*form, {"PicOpen", "ToneControl", "ToneFromFile",
                                                   "ExpPwDlg", "MoveCorrect", "ConvertToCom",
                                                   "SaveSdFile", "Preview"});
        disabled << historyItem(*form, 0);
        for (QAction* a : disabled) {
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        }
        // Leaving, the control window, the information box and the settings that do not disturb a
        // running job stay within reach.
        for (QAction* a : actions(*form, {"Abaud", "Exit", "Control", "AutoStart", "CheckContur",
                                          "PowerOffOn"})) {
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        }
        QVERIFY(!named<QLineEdit>(*form, "HEdit")->isEnabled());
        QVERIFY(!named<QCheckBox>(*form, "CheckHW")->isEnabled());
        QVERIFY(action(*form, "SendPause")->isVisible());
        QVERIFY(action(*form, "SendBreak")->isVisible());
        // Ends the job before the window is destroyed.
        QVERIFY(form->jobController().breakOff(false));
    }

    void statusPanelsAreDrawn() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        StandInJob job(*form);
        // 200 commands in all, of which the next line reports 50 as done: the bar must fill a
        // quarter of the panel.
        QVERIFY(job.start(200));
        job.execute(50);
        auto barColour = [&] {
            // grab() draws the panel at once into a picture, so there is no need to wait for a
            // repaint.
            const QImage image = named<QFrame>(*form, "StatPanel2")->grab().toImage();
            const QRect inner = named<QFrame>(*form, "StatPanel2")->contentsRect();
            // Two samples near the lower edge, one just inside the left border and one at half the
            // width. A bar of a quarter colours the first and does not reach the second.
            return std::pair{QColor(image.pixel(inner.left() + 2, inner.bottom() - 1)),
                             QColor(image.pixel(inner.left() + inner.width() / 2,
                                                inner.bottom() - 1))};
        };
        auto [left, middle] = barColour();
        QCOMPARE(left, QColor(0, 255, 0));
        QVERIFY(middle != QColor(0, 255, 0));  // a quarter, not half
        // The power loss changes the colour of the bar, from green to cyan, without any further
        // progress.
        job.post(notice::PowerLost{});
        std::tie(left, middle) = barColour();
        QCOMPARE(left, QColor(0, 255, 255));
        QVERIFY(form->jobController().breakOff(false));
        std::tie(left, middle) = barColour();
        // With the job broken off, the colour of the power loss must not remain.
        QVERIFY(left != QColor(0, 255, 255));
    }

    void sdExportWritesWhatTheCommandLineWrites() {
        const QString cli = qs(runTree()) + QStringLiteral("Bin/melotir-cli");
        // The comparison needs the command-line program; without it the test is skipped and not
        // failed.
        if (!QFile::exists(cli)) QSKIP("melotir-cli is not built");
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        const std::string path = tree.file("Pictures/Портрет.bmp");
        QVERIFY(form->LoadPicture(path));
        named<QLineEdit>(*form, "HEdit")->setFocus();
        named<QLineEdit>(*form, "HEdit")->selectAll();
        QTest::keyClicks(named<QLineEdit>(*form, "HEdit"), QStringLiteral("120"));
        // The width follows from the typed height of 120 and the proportions. It is passed on to
        // the command line below, so both convert to the same size.
        const int widthMm = form->state().widthMm;

        // Segment mode in the dialog, then any file name in DataFiles.
        TGrawModeForm* mode = form->windows().grawModeForm;
        // Arranged before the command is triggered, because the trigger does not return until the
        // mode dialog is closed.
        onNextModal([mode](QWidget*) {
            named<QRadioButton>(*mode, "RadioButtonSeg")->click();
            named<QPushButton>(*mode, "OkButton")->click();
        });
        // Only the folder of this answer counts: the files get their fixed names, and no
        // whatever.sd appears.
        prompts.files.push_back(tree.file("DataFiles/whatever.sd"));
        action(*form, "SaveSdFile")->trigger();
        QVERIFY2(prompts.messages.empty(),
                 prompts.messages.empty() ? "" : prompts.messages[0].text.c_str());
        QCOMPARE(prompts.dialogs.size(), std::size_t(1));
        QCOMPARE(qs(prompts.dialogs[0].choice.fileName), QStringLiteral("sd_head.sd"));
        QCOMPARE(qs(prompts.dialogs[0].choice.folder), qs(tree.bin() + "../DataFiles"));
        QVERIFY(!fileExists(tree.file("DataFiles/whatever.sd")));
        const auto head = readWholeFile(tree.file("DataFiles/sd_head.sd"));
        const auto data = readWholeFile(tree.file("DataFiles/sd_data.sd"));
        QVERIFY(head && data);
        QCOMPARE(head->size(), std::size_t(45));
        // The commands are released once they are written, so the window holds none of them
        // afterwards.
        QVERIFY(form->state().commandBuffer.empty());
        QCOMPARE(form->state().commandLength, 0);
        // The conversion was logged.
        const auto log = ReadConversionLog(tree.bin());
        QVERIFY(log && log->find(path) != std::string::npos);

        // The command-line converter installed beside the program reads the
        // same default tone table and correction file and logs to the same
        // folder.
        const std::string installedCli = tree.bin() + "melotir-cli";
        std::filesystem::copy_file(cli.toStdString(), installedCli);
        // A folder of its own keeps the second pair of files from overwriting the first.
        TempDir out;
        QProcess process;
        process.start(qs(installedCli),
                      {QStringLiteral("sd"), qs(path), QStringLiteral("--width"),
                       QString::number(widthMm), QStringLiteral("--height"), QStringLiteral("120"),
                       QStringLiteral("--out"), qs(out.path()), QStringLiteral("--mode"),
                       QStringLiteral("segment")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        // Both sides are optional values. The first pair was checked to exist above, so two
        // missing files cannot pass as equal.
        QVERIFY(readWholeFile(out.path() + "sd_head.sd") == head);
        QVERIFY(readWholeFile(out.path() + "sd_data.sd") == data);
    }

    void cancelledModeOrFolderWritesNothing() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(form->LoadPicture(tree.file("Pictures/Портрет.bmp")));
        TGrawModeForm* mode = form->windows().grawModeForm;
        // Escape in the mode dialog ends the export before any file dialog is opened or a
        // conversion is logged.
        onNextModal([mode](QWidget*) { named<QPushButton>(*mode, "EscButton")->click(); });
        form->exportToSdCard();
        QVERIFY(prompts.dialogs.empty());
        QVERIFY(!ReadConversionLog(tree.bin()).has_value());

        // This time the mode is accepted, but no file answer is queued, so the dialog that follows
        // counts as cancelled.
        onNextModal([mode](QWidget*) { named<QPushButton>(*mode, "OkButton")->click(); });
        form->exportToSdCard();  // the folder dialog is cancelled
        QCOMPARE(prompts.dialogs.size(), std::size_t(1));
        QVERIFY(!fileExists(tree.file("DataFiles/sd_head.sd")));
        // A cancelled export must leave no converted commands behind that a later one could pick
        // up.
        QVERIFY(form->state().commandBuffer.empty());
        QCOMPARE(form->state().commandLength, 0);
    }

    void conversionShowsABusyCursorAndLeavesNoneBehind() {
        // A picture in colours outside the sixteen grays: the conversion asks
        // whether to go on. The answer No ends it silently.
        struct CursorPrompts final : OperatorPrompts {
            // The cursor's shape at the moment of each question, since it can no longer be seen
            // once the export has returned.
            std::vector<Qt::CursorShape> shapes;
            std::vector<std::string> texts;
            PromptAnswer message(const std::string& text, const std::string&, PromptIcon,
                                 PromptButtons) override {
                texts.push_back(text);
                const QCursor* cursor = QGuiApplication::overrideCursor();
                // No override cursor means a null pointer. It is recorded as the normal arrow,
                // which then fails the comparison with the busy cursor.
                shapes.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
                return PromptAnswer::No;
            }
            // Every file or folder choice is a cancel. The question about the colours is still
            // reached, so it is asked before a file name is needed.
            std::optional<std::string> chooseOpenFile(const FileChoice&) override { return {}; }
            std::optional<std::string> chooseSaveFile(const FileChoice&) override { return {}; }
            std::optional<std::string> chooseFolder(const std::string&,
                                                    const std::string&) override {
                return {};
            }
        } prompts;
        ProgramTree tree;
        // Put together by hand, as the prompts are of a different kind here. The other windows
        // must be attached before form->windows() is used for the mode dialog.
        auto form = std::make_unique<T_FormMain>(prompts, tree.bin());
        form->attachWindows(CreateAppWindows(form.get()));
        form->show();
        QImage colours(40, 30, QImage::Format_RGB32);
        // One single colour, far from any gray, since its three channels differ.
        colours.fill(QColor(10, 200, 30));
        const std::string path = tree.file("Pictures/colours.bmp");
        QVERIFY(colours.save(qs(path), "BMP"));
        QVERIFY(form->LoadPicture(path));
        TGrawModeForm* mode = form->windows().grawModeForm;
        onNextModal([mode](QWidget*) { named<QPushButton>(*mode, "OkButton")->click(); });
        form->exportToSdCard();
        QCOMPARE(prompts.texts.size(), std::size_t(1));
        QCOMPARE(prompts.shapes.front(), Qt::BusyCursor);
        // Override cursors form a stack, and null means it is empty: each one that was set has
        // been taken off again, also on this early way out.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QVERIFY(!fileExists(tree.file("DataFiles/sd_head.sd")));
        QVERIFY(!ReadConversionLog(tree.bin()).has_value());
        QVERIFY(form->state().commandBuffer.empty());
    }

    void modeDialogCodes() {
        // The dialog works without a main window, so its codes are tested on their own.
        TGrawModeForm dialog;
        onNextModal([&](QWidget*) { named<QPushButton>(dialog, "OkButton")->click(); });
        // The first byte of the request tells the choice: 1 for classic, 2 for segments and 255
        // for a cancelled dialog.
        QCOMPARE(int(dialog.ChooseGrawMode()[0]), 1);
        onNextModal([&](QWidget*) {
            // Every showing starts classic.
            QVERIFY(named<QRadioButton>(dialog, "RadioButtonClassic")->isChecked());
            named<QRadioButton>(dialog, "RadioButtonSeg")->click();
            // Choosing segments does not bring up this group; it stays hidden in both modes.
            QVERIFY(!named<QGroupBox>(dialog, "GroupBoxSeg")->isVisible());
            named<QPushButton>(dialog, "OkButton")->click();
        });
        const JobRequest segment = dialog.ChooseGrawMode();
        QCOMPARE(int(segment[0]), 2);
        QCOMPARE(int(segment[16]), 0xFF);
        // Escape has to give the same answer as leaving the dialog without a choice, and not the
        // mode of the showing before.
        onNextModal([&](QWidget*) { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QCOMPARE(int(dialog.ChooseGrawMode()[0]), 255);
    }

    void motionCorrectionDialog() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        TCorrectHW* dialog = form->windows().correctHW;
        QSpinBox* machine = named<QSpinBox>(*dialog, "CSpinEdit1");  // 1..20
        // The numbers run crosswise: SpinEdit2 is the width and SpinEdit1 the height.
        QSpinBox* width = named<QSpinBox>(*dialog, "SpinEdit2");
        QSpinBox* height = named<QSpinBox>(*dialog, "SpinEdit1");
        QPushButton* use = named<QPushButton>(*dialog, "OkButton");
        QPushButton* cancel = named<QPushButton>(*dialog, "EscButton");

        // Without cor.cor: machine 1 with -100 / -100; machine 20 set to
        // 25 / -12 and used.
        onNextModal([=](QWidget*) {
            QCOMPARE(machine->value(), 1);
            QCOMPARE(width->value(), -100);
            QCOMPARE(height->value(), -100);
            QCOMPARE(dialog->focusWidget(), cancel);
            machine->setValue(20);
            width->setValue(25);
            height->setValue(-12);
            use->click();
        });
        action(*form, "MoveCorrect")->trigger();
        // 1000 + 25 = 1025 for the width, and 1000 - 12 = 988 for the height.
        QCOMPARE(form->state().widthCorrection, 1025);
        QCOMPARE(form->state().heightCorrection, 988);
        ProfileFile cor(tree.bin() + "cor.cor");
        QVERIFY(cor.load());
        // The dialog counts machines from 1 to 20, the file from 0 to 19, so machine 20 is stored
        // as 19 and its keys end in 19.
        QCOMPARE(cor.readInt("Use", "Ap", -1), 19);
        QCOMPARE(cor.readInt("Param", "Width19", 0), 25);
        QCOMPARE(cor.readInt("Param", "Height19", 0), -12);

        // A hand-written 700 shows as 500; switching machines shows stored
        // values, not typed ones; Cancel changes nothing.
        tree.dir().write("Bin/cor.cor", "[Use]\r\nAp=2\r\n[Param]\r\nWidth2=700\r\nHeight2=3\r\n"
                                        "Width3=40\r\nHeight3=41\r\n");
        onNextModal([=](QWidget*) {
            QCOMPARE(machine->value(), 3);
            QCOMPARE(width->value(), 500);
            // The typed 77 is given up on changing to machine 4, so coming back to machine 3 shows
            // its stored 3 again.
            height->setValue(77);
            machine->setValue(4);
            QCOMPARE(width->value(), 40);
            machine->setValue(3);
            QCOMPARE(height->value(), 3);
            cancel->click();
        });
        action(*form, "MoveCorrect")->trigger();
        // Still the value used the first time: neither the changed file nor the cancelled dialog
        // touches the running program.
        QCOMPARE(form->state().widthCorrection, 1025);
        // Loading does not limit the value: 700 gives 1000 + 700 = 1700. Only the dialog's field
        // holds it down to 500.
        QCOMPARE(LoadMotionCorrection(tree.bin()).widthCorrection, 1700);

        // A typed value beyond the range is brought to the limit; text that
        // is no number counts as the lowest value.
        onNextModal([=](QWidget*) {
            width->setFocus();
            width->selectAll();
            QTest::keyClicks(width, QStringLiteral("900"));
            height->setFocus();
            height->selectAll();
            QTest::keyClicks(height, QStringLiteral("-"));
            // Taking the focus from the height field makes it settle its unfinished text before
            // the values are used.
            use->setFocus();
            use->click();
        });
        action(*form, "MoveCorrect")->trigger();
        // The typed 900 is held at 500, which gives 1500; the lone minus sign counts as -500 and
        // gives 500.
        QCOMPARE(form->state().widthCorrection, 1500);
        QCOMPARE(form->state().heightCorrection, 500);
    }

    void aboutBoxClosesWithEnterEscapeAndItsButton() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        TAbout* about = form->windows().about;
        QCOMPARE(about->windowTitle(), QStringLiteral("О программе"));
        // Three ways of closing. Each one gets a fresh showing from the menu, because the dialog
        // is gone after the first.
        const std::function<void(QWidget*)> closers[] = {
            [about](QWidget*) { QTest::keyClick(about, Qt::Key_Return); },
            [about](QWidget*) { QTest::keyClick(about, Qt::Key_Escape); },
            [about](QWidget*) { named<QPushButton>(*about, "BitBtn1")->click(); },
        };
        for (const auto& close : closers) {
            // Must be set before the trigger, which waits until the box is closed.
            onNextModal(close);
            action(*form, "Abaud")->trigger();
            QVERIFY(!about->isVisible());
        }
        // All texts of the box are collected, so that the last check covers labels without a known
        // name too.
        const QList<QLabel*> labels = about->findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* l : labels) texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Мелотир-2")));
        // The version, the licence and the manual; no address that leads nowhere.
        QCOMPARE(named<QLabel>(*about, "VersionLabel")->text(), QStringLiteral("Версия ") + ProgramVersion());
        // Anchored at both ends: exactly three numbers with dots between them, and nothing before
        // or after.
        QVERIFY(ProgramVersion().contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"))));
        QVERIFY(named<QLabel>(*about, "LicenceLabel")->text().contains(QStringLiteral("GNU General Public License версии 3")));
        QVERIFY(!texts.join(QLatin1Char(' ')).contains(QStringLiteral("example")));
    }

    void windowsAreCreatedHiddenInOrder() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        const QStringList expected = {"TTone16",         "TAbout", "TConForm",
                                      "TCorrectHW",      "TExtPowerTime", "TTestFormComRab",
                                      "TTone2",          "TGrawModeForm", "TChooseCom"};
        QStringList created;
        // Qt keeps children in the order in which they were added, so this list shows the order of
        // creation. Only direct children that are windows of their own count; the panels inside
        // the main window are passed over.
        for (QObject* child : form->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (w && w->isWindow()) {
                created << w->objectName();
                QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
            }
        }
        // The whole list is compared, so a window that is missing, added or moved fails the test.
        QCOMPARE(created, expected);
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
