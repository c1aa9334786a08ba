// The run tree a newcomer gets: the reference grays and the sample pictures
// must read back through QImage exactly as the program will see them.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

namespace {

// Checks the laid-out tree at MELOTIR_TREE, a path set at build time. Each bitmap is looked at
// twice: its raw header bytes for depth and compression, then its pixels as QImage decodes them.
// referenceGrays() is the one palette that both the strip and the pictures are held to.
QString tree() { return QString::fromUtf8(MELOTIR_TREE); }

// Reads from the highest byte down, so 01 02 00 00 gives 0x0201, or 513. The quint8 cast keeps a
// byte of 0x80 or more from being sign-extended over the others. The caller ensures offset + 3 is
// inside the array.
quint32 le32(const QByteArray& bytes, int offset) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<quint8>(bytes[offset + i]);
    return v;
}

QVector<QRgb> referenceGrays() {
    QVector<QRgb> grays;
    // Steps of 17 spread sixteen tones over the full range: tone 1 is 17, tone 15 is 255.
    for (int tone = 0; tone < 16; ++tone) grays.push_back(qRgb(tone * 17, tone * 17, tone * 17));
    return grays;
}

}  // namespace

class RunTree : public QObject {
    Q_OBJECT
private slots:
    void grayStripHoldsTheSixteenGraysInRowZero() {
        QImage image(tree() + "/Bin/Gray16.bmp");
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 16);
        const auto grays = referenceGrays();
        for (int x = 0; x < 16; ++x) QCOMPARE(image.pixel(x, 0), grays[x]);
    }

    void picturesAreUncompressedEightBitBitmapsInTheSixteenGrays_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("Gray16") << tree() + "/Bin/Gray16.bmp";
        const QDir pictures(tree() + "/Pictures");
        const auto names = pictures.entryList({"*.bmp"}, QDir::Files);
        QVERIFY2(names.size() >= 2, "the sample pictures are missing");
        for (const auto& name : names) QTest::newRow(name.toUtf8().constData()) << pictures.filePath(name);
    }
    void picturesAreUncompressedEightBitBitmapsInTheSixteenGrays() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The two BMP headers take 14 + 40 bytes, so this also covers the reads at offsets 28 and
        // 30 below.
        QVERIFY(bytes.size() > 54);
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        QCOMPARE(static_cast<quint8>(bytes[28]), quint8(8));  // bits per pixel
        QCOMPARE(le32(bytes, 30), quint32(0));                  // BI_RGB: no RLE

        const QImage image = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!image.isNull());
        const auto grays = referenceGrays();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QVERIFY2(grays.contains(image.pixel(x, y)),
                         qPrintable(QString("pixel %1,%2 is not one of the grays").arg(x).arg(y)));
    }

    void dataFilesFolderExists() { QVERIFY(QDir(tree() + "/DataFiles").exists()); }
};

QTEST_GUILESS_MAIN(RunTree)
#include "tst_run_tree.moc"
