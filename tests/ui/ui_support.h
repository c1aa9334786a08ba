#pragma once
// Helpers of the window tests: a program tree in a temporary folder, real
// bitmap files, answers to modal dialogs, and the controls of a window by
// their names.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "link/frame_codec.h"
#include "link/transport_notices.h"
#include "support/scripted_prompts.h"
#include "support/stand_in_transport.h"
#include "support/temp_dir.h"

class QAction;

namespace melotir {
class T_FormMain;
}

namespace melotir::test {

// A temporary installation: Bin/ (the program folder, with Gray16.bmp),
// Parameters/ with the default tone table, Pictures/ and DataFiles/, copied
// from the built run tree. HOME and XDG_CONFIG_HOME point into it as well.
class ProgramTree {
public:
    explicit ProgramTree(bool withGray16 = true, bool withToneTable = true);
    const std::string& root() const { return dir_.path(); }
    std::string bin() const { return dir_.path() + "Bin/"; }
    std::string file(const std::string& relative) const { return dir_.path() + relative; }
    const TempDir& dir() const { return dir_; }
    std::string configFolder() const { return home_.path() + ".config/"; }

private:
    TempDir dir_;
    ScopedHome home_;
};

// The built run tree (MELOTIR_TREE), ending in '/'.
std::string runTree();

// Writes an 8-bit palette bitmap of the sixteen grays; `tone(x, y)` gives
// each pixel's tone 0..15.
std::string writeGrayBmp(const std::string& path, int width, int height,
                         const std::function<int(int, int)>& tone);

// The main window on the tree's program folder, with the nine windows, shown.
// `clock` times its jobs (it must outlive the window). Pages it would open
// in a browser (the manual) are only recorded in openedPages(): a test never
// starts a browser.
std::unique_ptr<T_FormMain> openMainWindow(const ProgramTree& tree, ScriptedPrompts& prompts,
                                           bool show = true, const Clock& clock = programClock());
std::vector<QUrl>& openedPages();

// A job on a window's own job controller, carried by a stand-in transport:
// the test starts it and posts the notices the transport would; the window
// shows whatever the controller's events make of them.
class StandInJob {
public:
    explicit StandInJob(T_FormMain& form);
    // Starts a job of `commands` commands, as "Пуск" does once the picture
    // is converted; `handOver`: the machine then reports itself ready and
    // takes the tone table. False when it did not start.
    bool start(int commands = 200, MachineMode mode = MachineMode::Portrait, bool handOver = true);
    // Posts a notice as the transport would and lets the window handle it.
    void post(const TransportNotice& notice);
    // Every command up to `executed` reported executed.
    void execute(std::int64_t executed) { post(notice::Executed{executed}); }

private:
    T_FormMain& form_;
    StandInTransports transports_;
};

// Runs `action` on the next modal dialog as soon as it is shown (polling the
// event loop), e.g. to click its buttons.
void onNextModal(std::function<void(QWidget*)> action);

// Fails the test program, naming what is missing: a test never acts on a
// control it did not find, nor on the wrong one of two.
[[noreturn]] void failNamedChild(const QObject& owner, const char* type, const char* name,
                                 qsizetype found);

// The control of `owner` (a window or dialog) named `name` in the window
// design, of type T, found among all its descendants. The test program stops
// when there is none or more than one.
template <class T>
T* named(const QObject& owner, const char* name) {
    const QList<T*> found = owner.findChildren<T*>(QString::fromLatin1(name));
    if (found.size() != 1) {
        failNamedChild(owner, T::staticMetaObject.className(), name, found.size());
    }
    return found.front();
}

// The command `name` of a window.
QAction* action(const QObject& window, const char* name);
// The commands `names` of a window, in that order.
QList<QAction*> actions(const QObject& window, std::initializer_list<const char*> names);

// History entry `displayPosition` (0..8) of the main window's picture menu.
QAction* historyItem(const QObject& form, int displayPosition);

// Grabs a window as the operator would see it and checks that it was drawn at
// all (a fair size, text and frames in a fair number of colours); saves it as
// NAME.png in $MELOTIR_SCREENSHOTS when that is set. Empty when all is well,
// else what went wrong.
QString windowPictureProblem(QWidget* widget, const QString& name);

}  // namespace melotir::test
