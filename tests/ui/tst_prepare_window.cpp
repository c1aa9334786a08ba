// The preparation window end to end, offscreen, on a temporary installation:
// a phone photo written by the test is opened (the dialog starting in the
// user's pictures folder), a slider moves (the preview follows it at once,
// the full-size picture and the time estimate come once it rests, with
// progress shown), the crop is dragged on the preview in the plate's shape,
// and "save and open" hands the picture, made on the plate's grid and
// recording its plate, to the main window, which shows it at the plate's
// size. The crop keeps its place through turns and is resized by its
// handles; the gamma slider moves evenly; the window keeps its size. Bad
// photos and results that cannot be made are refused with a Russian message
// and nothing lost.

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <set>

#include "engine/crc32.h"
#include "picture/bitmap_reader.h"
#include "picture/jpeg/jpeg_photo.h"
#include "picture/picture_file.h"
#include "picture/prepare.h"
#include "picture/prepare_settings.h"
#include "picture/qt/photo_loader.h"
#include "shell/picture_size.h"
#include "shell/settings.h"
#include "ui/main_form.h"
#include "ui/prepare_form.h"
#include "ui/prepare_views.h"
#include "ui_photos.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool writeBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(qs(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

std::uint64_t pixelsCounted(const ToneHistogram& histogram) {
    std::uint64_t total = 0;
    for (auto c : histogram.counts()) total += c;
    return total;
}

double meanTone(const ToneHistogram& histogram) {
    double sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<double>(histogram.counts()[static_cast<std::size_t>(i)]) * i;
    const auto total = pixelsCounted(histogram);
    return total ? sum / static_cast<double>(total) : -1;
}

// Drags the mouse over the preview between two points given as fractions of
// the drawn frame.
void dragOnPreview(const TPrepareForm& prepare, QPointF from, QPointF to) {
    auto* preview = named<PreparePreview>(prepare, "Preview");
    dragAcross(preview, preview->frameArea(), from, to);
}

// Every message box shown, one a line, for a failure's report.
QString shownTexts(const ScriptedPrompts& prompts) {
    QString all;
    for (const std::string& text : prompts.texts()) all += QString::fromStdString(text) + '\n';
    return all;
}

QString canonical(const std::string& folder) { return QDir(qs(folder)).canonicalPath(); }

}  // namespace

class PrepareWindowTest : public QObject {
    Q_OBJECT

    // The main window of a fresh tree and its preparation window, opened
    // from the picture menu.
    struct Rig {
        ProgramTree tree;
        ScriptedPrompts prompts;
        std::unique_ptr<T_FormMain> form;
        TPrepareForm* prepare = nullptr;
        std::string photo;
    };

    std::unique_ptr<Rig> openRig() {
        auto rig = std::make_unique<Rig>();
        rig->form = openMainWindow(rig->tree, rig->prompts);
        if (rig->form->startupFailed()) return {};
        // A phone's photo lying on its side: stored 900 x 600, seen 600 x 900.
        rig->photo = rig->tree.file("portrait.jpg");
        if (!writeBytes(rig->photo, jpegWithOrientation(portraitImage(900, 600), 6))) return {};
        QAction* command = action(*rig->form, "PrepareImage");
        // Reachable with no picture open.
        if (!command->isEnabled()) return {};
        command->trigger();
        rig->prepare = named<TPrepareForm>(*rig->form, "TPrepareForm");
        rig->prepare->resize(1100, 760);
        if (!QTest::qWaitForWindowExposed(rig->prepare)) return {};
        return rig;
    }

    static bool openPhoto(Rig& rig, const std::string& path) {
        rig.prompts.files.push_back(path);
        named<QPushButton>(*rig.prepare, "OpenButton")->click();
        return QTest::qWaitFor([&] { return !rig.prepare->busy(); }, 60000);
    }

private slots:
    void aPhotoBecomesThePictureOfTheMainWindow() {
        auto rig = openRig();
        QVERIFY(rig);
        TPrepareForm* prepare = rig->prepare;
        const auto* histogram = named<ToneHistogram>(*prepare, "Histogram");
        // The user's pictures folder, as the desktop names it.
        const QString pictures = qs(rig->tree.configFolder()) + "../Фото";
        QVERIFY(QDir().mkpath(pictures));
        QFile dirs(qs(rig->tree.configFolder()) + "user-dirs.dirs");
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_PICTURES_DIR=\"$HOME/Фото\"\n");
        dirs.close();
        QVERIFY(openPhoto(*rig, rig->photo));
        QVERIFY2(rig->prompts.messages.empty(), qPrintable(shownTexts(rig->prompts)));
        QCOMPARE(rig->prompts.dialogs.front().kind, ShownFileDialog::Kind::Open);
        QCOMPARE(canonical(rig->prompts.dialogs.front().choice.folder), QDir(pictures).canonicalPath());
        // Turned upright by its orientation mark.
        QVERIFY2(named<QLabel>(*prepare, "PhotoLabel")->text().contains("600 x 900"),
                 qPrintable(named<QLabel>(*prepare, "PhotoLabel")->text()));
        QVERIFY(pixelsCounted(*histogram) > 0);

        // The full size and the time the job will take, once the window rests.
        auto* estimate = named<QLabel>(*prepare, "EstimateLabel");
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
        QVERIFY2(estimate->text().startsWith("Оценка времени: "), qPrintable(estimate->text()));
        // A slider on the move: the screen-sized preview follows it at once.
        auto* brightness = named<QSlider>(*prepare, "BrightnessSlider");
        const double darker = meanTone(*histogram);
        QSignalSpy progress(named<QProgressBar>(*prepare, "ProgressBar"), &QProgressBar::valueChanged);
        const QString before = estimate->text();
        brightness->setSliderDown(true);
        brightness->setValue(50);
        QCOMPARE(named<QSpinBox>(*prepare, "BrightnessSpin")->value(), 50);
        QTRY_VERIFY_WITH_TIMEOUT(meanTone(*histogram) > darker + 1, 20000);
        // Resting on the slider: the full size and the time follow, progress shown.
        QVERIFY(prepare->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QVERIFY2(estimate->text() != before && estimate->text().startsWith("Оценка времени: "),
                 qPrintable(before + " / " + estimate->text()));
        brightness->setSliderDown(false);
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
        QVERIFY(!named<QProgressBar>(*prepare, "ProgressBar")->isVisible());
        QCOMPARE(prepare->settings().brightness, 50);

        // The crop in the shape of a 100 x 150 mm plate, dragged wider than
        // that shape: its height follows the width.
        named<QSpinBox>(*prepare, "PlateWidthEdit")->setValue(100);
        named<QSpinBox>(*prepare, "PlateHeightEdit")->setValue(150);
        dragOnPreview(*prepare, {0.2, 0.2}, {0.7, 0.6});
        QVERIFY(prepare->settings().crop.has_value());
        const PixelRect crop = *prepare->settings().crop;
        QVERIFY2(std::abs(crop.x - 120) <= 3 && std::abs(crop.y - 180) <= 3 && std::abs(crop.width - 300) <= 3,
                 qPrintable(QString("%1,%2 %3 x %4").arg(crop.x).arg(crop.y).arg(crop.width).arg(crop.height)));
        QVERIFY(std::abs(crop.width * 3 - crop.height * 2) <= 3);
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);

        // Save and open.
        const std::string saved = rig->tree.file("Pictures/prepared.bmp");
        rig->prompts.files.push_back(saved);
        named<QPushButton>(*prepare, "SaveOpenButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->isVisible(), 60000);
        QVERIFY2(rig->prompts.messages.empty(), qPrintable(shownTexts(rig->prompts)));
        const ShownFileDialog& save = rig->prompts.dialogs.back();
        QCOMPARE(save.kind, ShownFileDialog::Kind::Save);
        QCOMPARE(canonical(save.choice.folder), canonical(rig->tree.file("Pictures")));
        QCOMPARE(qs(save.choice.fileName), QStringLiteral("portrait.bmp"));

        // The file holds what the preparation makes of the photo with the
        // window's choices, in the sixteen reference grays: a JPEG decoded in
        // gray by libjpeg-turbo, upright by its mark, on the plate's grid
        // under the machine's correction (no cor.cor: 900/900).
        GrayPhoto photo;
        std::string reason;
        QVERIFY(DecodeJpegGray(rig->photo, 8, std::nullopt, kJpegMemoryBound, photo, reason));
        QCOMPARE(QSize(photo.width, photo.height), QSize(600, 900));
        GrayPalette palette{};
        QVERIFY(ReadGrayPalette(rig->tree.bin() + "Gray16.bmp", palette, reason));
        PrepareSettings settings = prepare->settings();
        settings.size = PlateGrid(100, 150, 900, 900);
        PreparedPicture expected;
        QVERIFY(PreparePicture(photo.view(), settings, ToneLevelsOf(palette), expected, reason));
        QCOMPARE(QSize(expected.width, expected.height), QSize(555, 833));
        const QImage written(qs(saved));
        QCOMPARE(written.format(), QImage::Format_Indexed8);
        QCOMPARE(written.size(), QSize(expected.width, expected.height));
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t c = palette[static_cast<std::size_t>(i)];
            QCOMPARE(written.color(i), qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
        for (int y = 0; y < written.height(); ++y)
            QVERIFY2(std::memcmp(written.constScanLine(y), expected.tones.data() + y * expected.width,
                                 static_cast<std::size_t>(expected.width)) == 0,
                     qPrintable(QString("row %1").arg(y)));
        PlateRecord plate;
        QVERIFY(ReadPlateRecord(saved, plate));
        QCOMPARE(plate, (PlateRecord{100, 150, 900, 900}));

        // The main window shows it as "&Открыть..." would have.
        T_FormMain& form = *rig->form;
        QCOMPARE(qs(form.state().picturePath), qs(saved));
        QCOMPARE(form.ImgBuffer().size(), QSize(555, 833));
        QCOMPARE(form.windowTitle(), QStringLiteral("Мелотир-2-1 (...prepared.bmp)"));
        // Cut to the plate's shape, it is proposed at the plate's size.
        QCOMPARE(named<QLineEdit>(form, "HEdit")->text(), QStringLiteral("150"));
        QCOMPARE(named<QLineEdit>(form, "WEdit")->text(), QStringLiteral("100"));
        QCOMPARE(form.state().heightMm, 150);
        QCOMPARE(form.state().widthMm, 100);
        QVERIFY(historyItem(form, 0)->text().endsWith("prepared.bmp"));
        QVERIFY(historyItem(form, 0)->isVisible());

        // The choices are remembered beside the main window's settings, and
        // stay when the main window writes its own.
        form.close();
        PrepareChoices remembered;
        QVERIFY(LoadPrepareChoices(rig->tree.bin() + kSettingsFileName, remembered));
        QCOMPARE(remembered.settings.brightness, 50);
        QCOMPARE(remembered.plateWidthMm, 100);
        QCOMPARE(remembered.plateHeightMm, 150);
        QVERIFY(remembered.plateShape);
        QCOMPARE(canonical(remembered.photoFolder), canonical(rig->tree.root()));
    }

    void badPhotosAreRefusedAndTheOpenOneStays_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QByteArray jpeg = jpegWithOrientation(portraitImage(120, 90), 1);
        // A PNG header announcing 50000 x 50000 pixels, its check sum mended:
        // refused from the header, before any decoding.
        QByteArray huge = pngOf(portraitImage(120, 90));
        huge.replace(16, 8, QByteArray("\x00\x00\xC3\x50\x00\x00\xC3\x50", 8));
        const std::string ihdr = huge.mid(12, 17).toStdString();
        const quint32 crc = Crc32Update(0, ihdr.data(), static_cast<std::int32_t>(ihdr.size()));
        for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
        QTest::newRow("empty file") << QByteArray() << "file" << "файл пуст";
        QTest::newRow("not a picture") << QByteArray("a letter, not a photo\n") << "file"
                                       << "файл не является изображением";
        QTest::newRow("JPEG cut in half") << jpeg.left(jpeg.size() / 2) << "file" << "повреждён или обрезан";
        QTest::newRow("too many pixels") << huge << "file" << "изображение слишком велико (50000 x 50000 точек)";
        QTest::newRow("a folder") << QByteArray() << "folder" << "это папка, а не файл";
        QTest::newRow("gone") << QByteArray() << "missing" << "файл не найден";
    }
    void badPhotosAreRefusedAndTheOpenOneStays() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        auto rig = openRig();
        QVERIFY(rig);
        QVERIFY(openPhoto(*rig, rig->photo));
        const QString shown = named<QLabel>(*rig->prepare, "PhotoLabel")->text();
        const std::string bad = rig->tree.file("bad");
        if (kind == "file") QVERIFY(writeBytes(bad, bytes));
        if (kind == "folder") QVERIFY(QDir().mkpath(qs(bad)));
        QVERIFY(openPhoto(*rig, bad));
        QCOMPARE(rig->prompts.messages.size(), std::size_t{1});
        const QString message = qs(rig->prompts.messages.front().text);
        QVERIFY2(message.startsWith(qs(PictureOpenErrorText(bad))) && message.contains(reason), qPrintable(message));
        QCOMPARE(named<QLabel>(*rig->prepare, "PhotoLabel")->text(), shown);
        QVERIFY(named<QPushButton>(*rig->prepare, "SaveButton")->isEnabled());
    }

    void resultsTooLargeAreRefusedAndResetBringsTheDefaultsBack() {
        auto rig = openRig();
        QVERIFY(rig);
        TPrepareForm* prepare = rig->prepare;
        QVERIFY(openPhoto(*rig, rig->photo));
        // A plate of 1500 x 1500 mm is 8333 x 8333 dots: above the limit.
        named<QSpinBox>(*prepare, "PlateWidthEdit")->setValue(1500);
        named<QSpinBox>(*prepare, "PlateHeightEdit")->setValue(1500);
        const QString info = named<QLabel>(*prepare, "InfoLabel")->text();
        QVERIFY2(info.startsWith("Нельзя подготовить:") && info.contains("40 000 000"), qPrintable(info));
        named<QSlider>(*prepare, "ContrastSlider")->setValue(-30);
        named<QCheckBox>(*prepare, "InvertCheck")->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);

        const std::size_t dialogs = rig->prompts.dialogs.size();
        rig->prompts.files.push_back(rig->tree.file("Pictures/too-large.bmp"));
        named<QPushButton>(*prepare, "SaveButton")->click();
        QCOMPARE(rig->prompts.dialogs.size(), dialogs);  // refused before asking where
        QCOMPARE(rig->prompts.messages.size(), std::size_t{1});
        QVERIFY2(rig->prompts.messages.front().text.starts_with("Нельзя подготовить изображение:"),
                 qPrintable(shownTexts(rig->prompts)));
        QVERIFY(!QFile::exists(qs(rig->tree.file("Pictures/too-large.bmp"))));

        named<QSpinBox>(*prepare, "PlateWidthEdit")->setValue(300);
        named<QSpinBox>(*prepare, "PlateHeightEdit")->setValue(400);
        dragOnPreview(*prepare, {0.1, 0.1}, {0.5, 0.5});
        const PixelRect dragged = *prepare->settings().crop;
        named<QPushButton>(*prepare, "ResetButton")->click();
        const PrepareSettings defaults;
        QCOMPARE(prepare->settings().contrast, defaults.contrast);
        QCOMPARE(prepare->settings().invert, defaults.invert);
        // The crop goes back to the largest in the plate's shape.
        QVERIFY(prepare->settings().crop.has_value());
        QVERIFY(!(*prepare->settings().crop == dragged));
        QCOMPARE(prepare->settings().crop->width, 600);
        QCOMPARE(named<QSlider>(*prepare, "ContrastSlider")->value(), 0);
        QVERIFY(!named<QCheckBox>(*prepare, "InvertCheck")->isChecked());
        QVERIFY2(named<QLabel>(*prepare, "InfoLabel")->text().contains("результат 1666 x 2222 точек"),
                 qPrintable(named<QLabel>(*prepare, "InfoLabel")->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
    }

    void theCropKeepsItsPlaceThroughTurnsAndIsResizedByItsHandles() {
        auto rig = openRig();
        QVERIFY(rig);
        TPrepareForm* prepare = rig->prepare;
        QVERIFY(openPhoto(*rig, rig->photo));
        auto* preview = named<PreparePreview>(*prepare, "Preview");
        QVERIFY(!named<QLabel>(*prepare, "CropHint")->text().isEmpty());
        QVERIFY(named<QLabel>(*prepare, "CropHint")->isVisible());
        // A tight crop around the head, at the top of the 600 x 900 photo,
        // started outside the present crop (600 x 800 in the middle).
        dragOnPreview(*prepare, {0.25, 0.01}, {0.75, 0.4});
        const PixelRect head = *prepare->settings().crop;
        QVERIFY2(head.y < 20 && head.width < 400, qPrintable(QString("%1,%2 %3").arg(head.x).arg(head.y).arg(head.width)));
        // Turned a quarter and back: the same part of the photo.
        auto* rotate = named<QComboBox>(*prepare, "RotateBox");
        rotate->setCurrentIndex(rotate->findData(90));
        const PixelRect turned = *prepare->settings().crop;
        QVERIFY(std::abs((turned.x + turned.width / 2) - (head.x + head.width / 2)) <= 2);
        QVERIFY(std::abs((turned.y + turned.height / 2) - (head.y + head.height / 2)) <= 20);
        rotate->setCurrentIndex(rotate->findData(0));
        const PixelRect back = *prepare->settings().crop;
        QVERIFY2(std::abs(back.x - head.x) <= 1 && std::abs(back.y - head.y) <= 1 && std::abs(back.width - head.width) <= 1,
                 qPrintable(QString("%1,%2 %3 x %4").arg(back.x).arg(back.y).arg(back.width).arg(back.height)));
        // The bottom right handle, dragged in: smaller, the top left corner stays.
        const QRect handle = preview->handles()[2];
        const QRect area = preview->frameArea();
        const QPointF from((handle.center().x() - area.x()) / double(area.width()),
                           (handle.center().y() - area.y()) / double(area.height()));
        dragAcross(preview, area, from, from - QPointF(0.1, 0.1));
        const PixelRect smaller = *prepare->settings().crop;
        QVERIFY2(smaller.width < back.width - 30, qPrintable(QString::number(smaller.width)));
        QVERIFY(std::abs(smaller.x - back.x) <= 2 && std::abs(smaller.y - back.y) <= 2);
        QVERIFY(std::abs(smaller.width * 4 - smaller.height * 3) <= 4);  // the plate's shape, 300 x 400
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
    }

    void slidersMoveEvenlyAndTheWindowKeepsItsSize() {
        auto rig = openRig();
        QVERIFY(rig);
        TPrepareForm* prepare = rig->prepare;
        const QSize before = prepare->size();
        // A photo with a long name: the window does not grow to show it.
        const std::string longName = rig->tree.file(std::string(120, 'x') + ".jpg");
        QVERIFY(QFile::copy(qs(rig->photo), qs(longName)));
        QVERIFY(openPhoto(*rig, longName));
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
        QCoreApplication::processEvents();
        QCOMPARE(prepare->size(), before);
        // Every step of the gamma slider changes the gamma by the same small
        // share, from 1.00 a step either way stays near 1.
        auto* gamma = named<QSlider>(*prepare, "GammaSlider");
        auto* field = named<QDoubleSpinBox>(*prepare, "GammaSpin");
        gamma->setValue(0);
        QCOMPARE(field->value(), 1.0);
        gamma->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QVERIFY2(field->value() > 1.0 && field->value() <= 1.03, qPrintable(QString::number(field->value())));
        gamma->setValue(0);
        gamma->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QVERIFY2(field->value() <= 1.13, qPrintable(QString::number(field->value())));
        // A tenth of the slider's length is a fifth more or less gamma at most.
        const int tenth = (gamma->maximum() - gamma->minimum()) / 10;
        gamma->setValue(tenth);
        QVERIFY2(field->value() <= 1.35, qPrintable(QString::number(field->value())));
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
    }

    void thePhotoFilterFitsTheDialogsField() {
        // The dialog as the program shows it, with the window's filter.
        QFileDialog dialog(nullptr, "Открыть фото", QDir::tempPath(),
                           "Фотографии (*.jpg *.jpeg *.png *.tif *.tiff *.webp *.bmp *.gif);;Все файлы (*)");
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* types = dialog.findChild<QComboBox*>("fileTypeCombo");
        QVERIFY(types);
        const int needed = types->fontMetrics().horizontalAdvance(types->currentText()) + 30;
        QVERIFY2(needed <= types->width(), qPrintable(QString("%1 > %2").arg(needed).arg(types->width())));
    }

    void savedButNotOpenedWhileAJobIsSent() {
        auto rig = openRig();
        QVERIFY(rig);
        QVERIFY(openPhoto(*rig, rig->photo));
        StandInJob job(*rig->form);
        QVERIFY(job.start());
        rig->form->updateCommands();
        const std::string saved = rig->tree.file("Pictures/later.bmp");
        rig->prompts.files.push_back(saved);
        named<QPushButton>(*rig->prepare, "SaveOpenButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!rig->prompts.messages.empty(), 60000);
        QVERIFY2(rig->prompts.messages.front().text.find("идёт гравировка") != std::string::npos,
                 qPrintable(shownTexts(rig->prompts)));
        QVERIFY(QFile::exists(qs(saved)));
        QVERIFY(rig->form->state().picturePath.empty());
        QVERIFY(rig->prepare->isVisible());
        QVERIFY(rig->form->jobController().breakOff(false));
    }
};

QTEST_MAIN(PrepareWindowTest)
#include "tst_prepare_window.moc"
