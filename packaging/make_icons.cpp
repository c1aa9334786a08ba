// Renders the program's own picture as the desktop icon: a PNG for each
// hicolor size and a scalable SVG, from the same drawing the window uses.
//   make_icons FOLDER  ->  FOLDER/hicolor/<n>x<n>/apps/melotir.png,
//                          FOLDER/hicolor/scalable/apps/melotir.svg

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "ui/icons.h"

// Stops at the first failure, leaving the icons already written in place: status 2 means a wrong
// argument count, 1 a folder or picture that could not be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_icons FOLDER\n", stderr);
        return 2;
    }
    // Must come before the QGuiApplication, which picks its platform plugin as it is constructed;
    // offscreen lets the icons render without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor/");

    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // Both %1 marks take the same size, so 16 gives 16x16/apps.
        const QString folder = root + QStringLiteral("%1x%1/apps").arg(size);
        if (!QDir().mkpath(folder) ||
            !melotir::applicationImage(size).save(folder + QStringLiteral("/melotir.png"))) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }

    const QString scalable = root + QStringLiteral("scalable/apps");
    if (!QDir().mkpath(scalable)) return 1;
    QSvgGenerator svg;
    svg.setFileName(scalable + QStringLiteral("/melotir.svg"));
    svg.setSize(QSize(72, 72));
    // Same extent as the size, so one painter unit is one SVG unit.
    svg.setViewBox(QRect(0, 0, 72, 72));
    svg.setTitle(QStringLiteral("Melotir"));
    QPainter painter;
    if (!painter.begin(&svg)) {
        std::fputs("make_icons: cannot write the SVG icon\n", stderr);
        return 1;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    melotir::drawApplicationPicture(painter);
    // Ending the painter completes the SVG, so its result decides the exit status.
    return painter.end() ? 0 : 1;
}
