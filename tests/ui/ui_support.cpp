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

#include "picture/bitmap_writer.h"
#include "picture/image.h"
#include "ui/app_windows.h"
#include "ui/main_form.h"

namespace melotir::test {
namespace {

void copyFile(const std::string& from, const std::string& to) {
    // copy_file does not create folders, so the target's parent has to exist first.
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

std::string runTree() {
    const char* tree = std::getenv("MELOTIR_TREE");
    // An unset and an empty variable both fall back to the path compiled in.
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
    // Only the direct entries of Pictures are copied; the walk does not go down into subfolders.
    for (const auto& entry : std::filesystem::directory_iterator(built + "Pictures")) {
        copyFile(entry.path().string(), file("Pictures/" + entry.path().filename().string()));
    }
}

std::string writeGrayBmp(const std::string& path, int width, int height,
                         const std::function<int(int, int)>& tone) {
    Image image;
    image.width = width;
    image.height = height;
    // Times 17 spreads 0..15 over 0..255, and 0x010101 repeats the byte in all three channels:
    // tone 1 gives 0x111111, tone 15 gives 0xFFFFFF.
    for (std::uint32_t g = 0; g < 16; ++g) image.palette.push_back(g * 17 * 0x010101u);
    image.indices.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Indices go in row by row from y = 0. The mask keeps each one inside the palette: a tone
        // of 16 wraps to 0.
        for (int x = 0; x < width; ++x) image.indices.push_back(static_cast<std::uint8_t>(tone(x, y) & 0x0F));
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string reason;
    if (!WriteIndexedBitmap(path, image, reason)) throw std::runtime_error(reason + ": " + path);
    return path;
}

std::unique_ptr<T_FormMain> openMainWindow(const ProgramTree& tree, ScriptedPrompts& prompts,
                                           bool show, const Clock& clock) {
    auto form = std::make_unique<T_FormMain>(prompts, tree.bin(), clock);
    form->setProgramFile(tree.bin() + "melotir");
    form->setUrlOpener([](const QUrl& page) {
        openedPages().push_back(page);
        return true;
    });
    // After a failed start the form comes back without its windows and not shown, so a caller
    // expecting success has to ask startupFailed().
    if (form->startupFailed()) return form;
    form->attachWindows(CreateAppWindows(form.get()));
    if (show) {
        form->show();
        QApplication::processEvents();
    }
    return form;
}

StandInJob::StandInJob(T_FormMain& form) : form_(form) {
    form_.jobController().useTransport(transports_.factory(), transports_.ports());
}

bool StandInJob::start(int commands, MachineMode mode, bool handOver) {
    std::vector<std::uint8_t> stream;
    // Each command is five bytes, so the default 200 commands make a stream of 1000 bytes.
    for (int i = 0; i < commands; ++i) stream.insert(stream.end(), {0xFF, 0x01, 0x44, 0x01, 0x00});
    JobController& controller = form_.jobController();
    if (controller.start(MakeTransportJob(mode, DeviceToneBytes{}, std::move(stream)), "stand-in") !=
        StartResult::Started) {
        return false;
    }
    // The order matters: the machine reports ready before it answers for the tone table, and that
    // answer has to fit the job's mode.
    if (handOver) {
        post(notice::MachineReady{});
        post(notice::ToneTableTaken{modeAnswer(mode)});
    }
    return true;
}

void StandInJob::post(const TransportNotice& notice) {
    // With no current transport the notice is dropped silently.
    if (!transports_.current) return;
    transports_.current->settings.notices->postNotice(notice);
    QApplication::processEvents();
}

std::vector<QUrl>& openedPages() {
    // One list for the whole program: pages recorded by an earlier test stay in it until a test
    // clears them.
    static std::vector<QUrl> pages;
    return pages;
}

void onNextModal(std::function<void(QWidget*)> action) {
    auto shared = std::make_shared<std::function<void(QWidget*)>>(std::move(action));
    // The poll needs a handle on itself to set the next timer, and it has to outlive the call to
    // onNextModal.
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
    // A zero delay means the first look comes when the event loop next runs, not inside this call.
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
    // Names run from N11 for position 0 to N91 for position 8.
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
    // Every second pixel in both directions is enough to count colours and reads a quarter of the
    // picture.
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    }
    if (colours.size() <= 8) return name + QStringLiteral(": hardly drawn");
    // Saving comes after both checks, so a picture that fails them is not written.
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
