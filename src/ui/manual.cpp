/*
 * Locates the operator's manual beside the program and supplies the desktop opener and the
 * messages for a missing or unopened page.
 */
#include "ui/manual.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace melotir {

UrlOpener DesktopUrlOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

std::string ManualPathBeside(const std::string& binFolder) {
    const QString folder = QString::fromStdString(binFolder);
    // The path is resolved as text, without touching the disk: "/app/Bin" gives
    // "/app/Manual/index.html".
    return QDir::cleanPath(folder + QStringLiteral("/../Manual/index.html")).toStdString();
}

std::string FindManual(const std::string& programFolder, const std::string& executableFolder) {
    for (const std::string& bin : {programFolder, executableFolder}) {
        if (bin.empty()) continue;
        const std::string page = ManualPathBeside(bin);
        // The first existing page wins, so the program folder goes before the executable's. A
        // directory of that name does not count.
        if (QFileInfo(QString::fromStdString(page)).isFile()) return page;
    }
    return {};
}

std::string ManualMissingText(const std::string& expectedPath) {
    return "Руководство оператора не найдено: нет файла " + expectedPath +
           ".\nОно устанавливается вместе с программой.";
}

std::string ManualNotOpenedText(const std::string& path) {
    return "Не удалось открыть руководство оператора в браузере.\nОткройте файл " + path +
           " в любом браузере.";
}

}  // namespace melotir
