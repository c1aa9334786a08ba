// The parts of the preview and of the progress on the picture, on small
// streams whose every dot is known: the travel map, the plate on screen at a
// zoom (the dot under the pointer stays under it, every screen pixel shows
// its dot's gray), and a resumed job's remaining plate with its progress.

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <set>
#include <utility>

#include "engine/command_stream.h"
#include "ui/picture_progress.h"
#include "ui/plate_canvas.h"
#include "ui/preview_window.h"
#include "ui_support.h"
#include "engine/stream_replay.h"

using namespace melotir;

namespace {

void put(std::vector<std::uint8_t>& stream, std::uint8_t tone, std::uint8_t code, int length) {
    stream.resize(stream.size() + kCommandSize);
    EncodeCommand(stream.data() + stream.size() - kCommandSize, tone, code, length);
}
void travel(std::vector<std::uint8_t>& s, int dx) { put(s, 0, dx < 0 ? kCodeMoveX | kCodeMoveXLeft : kCodeMoveX, std::abs(dx)); }
void engrave(std::vector<std::uint8_t>& s, std::uint8_t tone, int dx) {
    put(s, tone, (dx < 0 ? kCodeMoveX | kCodeMoveXLeft : kCodeMoveX) | kCodeEngrave, std::abs(dx));
}
void down(std::vector<std::uint8_t>& s) { put(s, 0, kCodeStepY, 1); }

std::set<std::pair<int, int>> marked(const TravelMap& map) {
    std::set<std::pair<int, int>> cells;
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.width; ++x)
            if (map.cells[static_cast<std::size_t>(y * map.width + x)]) cells.insert({x, y});
    return cells;
}

}  // namespace

class PreviewPartsTest : public QObject {
    Q_OBJECT

private slots:
    void travelMapMarksOnlyMovesWithoutTheTool() {
        std::vector<std::uint8_t> s;
        travel(s, 2);      // (0..2, 0)
        engrave(s, 9, 3);  // 2..5 engraved: not travel
        down(s);           // (5, 0) and (5, 1)
        engrave(s, 9, -2);
        travel(s, -3);     // (0..3, 1)
        const TravelMap map = MapTravel(s, 8, 3);
        QCOMPARE(map.scale, 1);
        const std::set<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 0}, {5, 0}, {5, 1},
                                                        {0, 1}, {1, 1}, {2, 1}, {3, 1}};
        QCOMPARE(marked(map), expected);

        // A wide grid is mapped coarser, never larger than asked.
        std::vector<std::uint8_t> wide;
        travel(wide, 4999);
        const TravelMap coarse = MapTravel(wide, 5000, 10, 2048);
        QCOMPARE(coarse.scale, 3);
        QVERIFY(coarse.width <= 2048);
        QVERIFY(coarse.at(4999, 0));
        QVERIFY(!coarse.at(0, 3));
    }

    void plateCanvasShowsEveryDotWhereItIs() {
        // 12 x 8 dots, dot (x, y) of tone (x + 2y) % 16, in gray 17 * tone.
        QImage plate(12, 8, QImage::Format_Indexed8);
        QList<QRgb> grays;
        for (int t = 0; t < 16; ++t) grays << qRgb(17 * t, 17 * t, 17 * t);
        plate.setColorTable(grays);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x) plate.scanLine(y)[x] = static_cast<uchar>((x + 2 * y) % 16);
        PlateCanvas canvas;
        canvas.resize(240, 240);
        canvas.setPlate(&plate, nullptr);
        canvas.fit();
        QCOMPARE(canvas.zoom(), 20.0);

        const QPointF pointer(130, 95);
        const QPointF dotBefore = (pointer - canvas.origin()) / canvas.zoom();
        canvas.zoomBy(1.5, pointer);
        QCOMPARE(canvas.zoom(), 30.0);
        const QPointF dotAfter = (pointer - canvas.origin()) / canvas.zoom();
        QVERIFY(std::abs(dotAfter.x() - dotBefore.x()) < 1e-9 && std::abs(dotAfter.y() - dotBefore.y()) < 1e-9);

        const QImage shown = canvas.grab().toImage();
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 12; ++x) {
                const QPointF centre = canvas.origin() + QPointF(x + 0.5, y + 0.5) * canvas.zoom();
                const QPoint at = centre.toPoint();
                if (!shown.rect().contains(at)) continue;
                QCOMPARE(shown.pixel(at), grays[(x + 2 * y) % 16]);
            }
        }
        // Dragged far away, some of the plate stays in sight.
        canvas.panBy(QPointF(-5000, -5000));
        QVERIFY(canvas.origin().x() + 12 * canvas.zoom() > 0);
        QVERIFY(canvas.origin().y() + 8 * canvas.zoom() > 0);
    }

    // The largest grid: the plate is the image's own memory, one byte a dot,
    // every dot where the stream put it; the travel map stays small.
    void largestGridPreviewed() {
        constexpr int kSide = 7500;
        std::vector<std::uint8_t> s;
        travel(s, kSide - 10);
        for (int row = 0; row < kSide - 1; ++row) down(s);
        engrave(s, 15, 10);  // the last row's last ten dots, white
        travel(s, -kSide);   // back along the bottom edge
        GrayPalette grays{};
        for (int t = 0; t < 16; ++t) grays[static_cast<std::size_t>(t)] = 0x111111u * static_cast<std::uint32_t>(t);
        DeviceToneTable tones{};
        for (auto& tone : tones) tone.vCode = 1000;
        TPreviewForm preview;
        QImage plate;
        TravelMap map;
        bool summaryShown = false;
        test::onNextModal([&](QWidget*) {
            QElapsedTimer clock;
            clock.start();
            while (!preview.plateReady() && clock.elapsed() < 30000) QTest::qWait(5);
            plate = preview.plate();
            summaryShown = preview.summaryReady();
            preview.findChild<QPushButton*>(QStringLiteral("CloseButton"))->click();
        });
        const PreviewChoice choice = preview.showJob(s, {kSide, kSide}, tones, grays);
        QCOMPARE(choice, PreviewChoice::Close);
        QVERIFY(summaryShown);
        QCOMPARE(preview.summary().rows, std::int64_t{1});
        QCOMPARE(plate.size(), QSize(kSide, kSide));
        QCOMPARE(plate.format(), QImage::Format_Indexed8);
        const uchar* last = plate.constScanLine(kSide - 1);
        QCOMPARE(int(last[kSide - 11]), 0);
        QCOMPARE(int(last[kSide - 10]), 15);
        QCOMPARE(int(last[kSide - 1]), 15);
        QCOMPARE(int(plate.constScanLine(0)[kSide - 1]), 0);
        QCOMPARE(plate.colorTable().value(15), qRgb(0xFF, 0xFF, 0xFF));
        const TravelMap travelled = MapTravel(s, kSide, kSide);
        QCOMPARE(travelled.scale, 4);
        QVERIFY(travelled.at(kSide - 10, kSide / 2));
        QVERIFY(!travelled.at(0, kSide / 2));
    }

    void resumedJobShowsWhatIsLeftAndItsProgress() {
        // What is left: two rows of four dots, white then mid gray, and a
        // return to the start row.
        std::vector<std::uint8_t> left;
        engrave(left, 15, 4);
        down(left);
        engrave(left, 8, -4);
        put(left, 0, kCodeStepY | kCodeStepYUp, 1);
        GrayPalette grays{};
        for (int t = 0; t < 16; ++t) grays[static_cast<std::size_t>(t)] = 0x111111u * static_cast<std::uint32_t>(t);
        QWidget panel;
        panel.resize(402, 202);
        auto* view = new QWidget(&panel);
        view->setGeometry(1, 1, 0, 0);
        PictureProgress progress(view, &panel);
        progress.startResumed(left, grays);
        QVERIFY(progress.resumed());
        // Four dots by two rows, as large as the panel holds them.
        QCOMPARE(progress.geometry(), QRect(1, 1, 400, 200));
        QCOMPARE(progress.doneLines(), 0);
        QCOMPARE(progress.headLine(), 0);

        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QImage shown = progress.grab().toImage();
        QCOMPARE(shown.pixel(200, 150), qRgb(0x88, 0x88, 0x88));
        progress.setExecuted(1);
        QCOMPARE(progress.doneLines(), 100);  // the first row done
        progress.setExecuted(3);
        QCOMPARE(progress.doneLines(), 200);
        progress.setExecuted(4);
        QCOMPARE(progress.headLine(), 0);  // back on the start row
        progress.finish();
        QVERIFY(progress.isHidden());
        QVERIFY(!progress.resumed());
    }
};

QTEST_MAIN(PreviewPartsTest)
#include "tst_preview_parts.moc"
