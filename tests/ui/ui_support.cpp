#include "ui_support.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QTimer>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "ui/app_windows.h"
#include "ui/main_form.h"

namespace melotir::test {
namespace {

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

std::string runTree() {
    const char* tree = std::getenv("MELOTIR_TREE");
    std::string path = tree && *tree ? tree : MELOTIR_TREE;
    if (path.back() != '/') path += '/';
    return path;
}

ProgramTree::ProgramTree(bool withGray16, bool withToneTable) {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(file("Pictures"));
    std::filesystem::create_directories(file("DataFiles"));
    std::filesystem::create_directories(file("Parameters"));
    const std::string built = runTree();
    if (withGray16) copyFile(built + "Bin/Gray16.bmp", bin() + "Gray16.bmp");
    if (withToneTable) {
        copyFile(built + "Parameters/Портрет1.tn", file("Parameters/Портрет1.tn"));
    }
    for (const auto& entry : std::filesystem::directory_iterator(built + "Pictures")) {
        copyFile(entry.path().string(), file("Pictures/" + entry.path().filename().string()));
    }
}

std::string writeGrayBmp(const std::string& path, int width, int height,
                         const std::function<int(int, int)>& tone) {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) + 3u) & ~3u;
    const std::uint32_t paletteBytes = 256 * 4;
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    std::string out;
    out.reserve(offset + imageBytes);
    out += "BM";
    put32(out, offset + imageBytes);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);
    put32(out, imageBytes);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 256);
    put32(out, 0);
    for (int i = 0; i < 256; ++i) {
        const char g = static_cast<char>(i < 16 ? i * 17 : 0);
        out += g;
        out += g;
        out += g;
        out += '\0';
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) out += static_cast<char>(tone(x, y) & 0x0F);
        for (std::uint32_t pad = static_cast<std::uint32_t>(width); pad < rowBytes; ++pad) {
            out += '\0';
        }
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
    return path;
}

std::unique_ptr<T_FormMain> openMainWindow(const ProgramTree& tree, ScriptedPrompts& prompts,
                                           bool show) {
    auto form = std::make_unique<T_FormMain>(prompts, tree.bin());
    form->setProgramFile(tree.bin() + "melotir");
    if (form->startupFailed()) return form;
    form->attachWindows(CreateAppWindows(form.get()));
    if (show) {
        form->show();
        QApplication::processEvents();
    }
    return form;
}

void onNextModal(std::function<void(QWidget*)> action) {
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(action));
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [shared, poll] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            (*shared)(modal);
            // A failed check inside the action returns early: close the
            // dialog anyway so that the test reports instead of hanging.
            if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible()) {
                dialog->reject();
            }
            return;
        }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

void failNamedChild(const QObject& owner, const char* type, const char* name, qsizetype found) {
    qFatal("%s: %lld controls %s named %s, not one", qPrintable(owner.objectName()),
           static_cast<long long>(found), type, name);
}

QAction* action(const QObject& window, const char* name) { return named<QAction>(window, name); }

QList<QAction*> actions(const QObject& window, std::initializer_list<const char*> names) {
    QList<QAction*> list;
    for (const char* name : names) list << action(window, name);
    return list;
}

QAction* historyItem(const QObject& form, int displayPosition) {
    const QByteArray name = "N" + QByteArray::number(displayPosition + 1) + "1";
    return action(form, name.constData());
}

QString windowPictureProblem(QWidget* widget, const QString& name) {
    QApplication::processEvents();
    const QPixmap picture = widget->grab();
    if (picture.isNull() || picture.width() <= 50 || picture.height() <= 20) {
        return name + QStringLiteral(": no picture of a fair size");
    }
    const QImage image = picture.toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    }
    if (colours.size() <= 8) return name + QStringLiteral(": hardly drawn");
    const QString folder = qEnvironmentVariable("MELOTIR_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        if (!picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) {
            return name + QStringLiteral(": cannot be saved in ") + folder;
        }
    }
    return {};
}

}  // namespace melotir::test
