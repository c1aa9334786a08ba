/*
 * Runs the main window: it opens pictures, shows them scaled, keeps their millimetre size, turns
 * them into engraving commands and exports those to a card. Most handlers work on the shared
 * `state_` and `imgBuffer_`: loading a picture fills both, the size fields and option marks edit
 * `state_`, and conversion reads everything back into one set of inputs. Construction builds the
 * widgets, wires them and loads the start data, while the saved settings are read only at the
 * first show, and nothing is saved before that. Command availability is not pushed by each handler
 * but worked out again from `state_` and the controller's status whenever the event loop goes
 * idle. Closing asks the controller first, then saves, then shuts it down.
 */
#include "ui/main_form.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHelpEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <functional>
#include <utility>

#include "common/clock.h"
#include "common/program_folder.h"
#include "engine/tone_bounds.h"
#include "journal/job_journal.h"
#include "journal/journal_recorder.h"
#include "shell/autostart.h"
#include "shell/conversion_driver.h"
#include "shell/picture_history.h"
#include "shell/picture_size.h"
#include "shell/sd_export.h"
#include "shell/settings.h"
#include "shell/status_texts.h"
#include "shell/window_placement.h"
#include "tones/motion_correction.h"
#include "tones/tone_files.h"
#include "ui/about_form.h"
#include "ui/sd_mode_dialog.h"
#include "watch/watch_service.h"
#include "ui/conversion_log_window.h"
#include "ui/motion_correction_dialog.h"
#include "ui/icons.h"
#include "ui/prepare_form.h"
#include "ui/qt_task_runner.h"
#include "ui/status_tips.h"
#include "picture/bitmap_reader.h"
#include "picture/qt/picture_loader.h"

namespace melotir {
namespace {

const QString kMainCaption = QStringLiteral("Мелотир-2-1");
// Eight seconds, given in milliseconds to the status bar notice that follows a card export.
constexpr int kSdExportNoticeMs = 8000;

// QString::fromStdString reads the bytes as UTF-8, so paths and messages passed through here have
// to be UTF-8 already.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// The tone table the program starts with: read without a dialog, checked and
// turned into device codes. Any message belongs to the tone code itself.
bool loadStartToneTable(const std::string& path, ToneSettings& block, OperatorPrompts& prompts) {
    // Each step works on what the one before left in `block`, so the first failure ends the chain
    // and device codes are not built from a table that did not pass the check.
    if (!ReadToneFile(block, path, nullptr)) return false;
    if (!ValidateToneTable(block)) return false;
    return BuildDeviceTones(block, prompts);
}

}  // namespace

// The order of the steps matters: the widgets must exist before anything is connected to them, and
// the controller must exist before `updateCommands` asks for its status at the end. A failed
// `startUp` still leaves a constructed window, but `startupFailed_` then keeps settings from being
// read or written.
T_FormMain::T_FormMain(OperatorPrompts& prompts, std::string programFolder, const Clock& clock, QWidget* parent)
    : QMainWindow(parent), prompts_(prompts), programFolder_(std::move(programFolder)), clock_(clock) {
    setObjectName(QStringLiteral("T_FormMain"));
    programFile_ = QCoreApplication::applicationFilePath().toStdString();
    buildWidgets(*this);
    connectWidgets();
    wireJobViews();
    wireJobController();
    wireGuidance();
    wireJournal();
    // Collects bursts of changes into one write. Each `start()` begins the 500 ms again, so
    // dragging the window or typing a size saves once, half a second after the last change.
    settingsSaver_ = new QTimer(this);
    settingsSaver_->setSingleShot(true);
    settingsSaver_->setInterval(500);
    connect(settingsSaver_, &QTimer::timeout, this, [this] { saveSettingsNow(); });

    // A main window too small to show its tool bar and status bar is no use.
    setMinimumSize(625, 135);
    resize(900, 640);

    // `startUp` sets the default picture folder, and `restorePlacement` may replace it with the
    // remembered one, so the placement has to come second.
    startupFailed_ = !startUp();
    if (!startupFailed_) {
        restorePlacement();
        wireWatch();
    }

    // The commands follow the state whenever the program has nothing else to do.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        // `aboutToBlock` comes each time the event loop is about to wait, which is often, so
        // `updateCommands` should stay quick and open no dialogs.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &T_FormMain::updateCommands);
    }
    updateCommands();
}

// The explicit resets fix the order of destruction here, whatever order the members are declared
// in.
T_FormMain::~T_FormMain() {
    // The watch lets go of the controller and says "offline", the journal's
    // observer goes; then the controller goes: it stops a job still being
    // sent while the window it reports to is whole.
    watch_.reset();
    journalRecorder_.reset();
    controller_.reset();
}

void T_FormMain::connectWidgets() {
    connect(PicOpen, &QAction::triggered, this, [this] { chooseAndOpenPicture(); });
    connect(PrepareImage, &QAction::triggered, this, [this] { openPhotoPreparation(); });
    connect(PicType, &QAction::triggered, this, [this] { switchPictureType(); });
    // "&Выход" closes the main window like its close box: the settings are
    // saved and the program ends.
    connect(Exit, &QAction::triggered, this, &QWidget::close);
    connect(ToneControl, &QAction::triggered, this, [this] { editToneTable(); });
    connect(ToneFromFile, &QAction::triggered, this, [this] { loadToneTableFromFile(); });
    connect(MoveCorrect, &QAction::triggered, this, [this] { editMotionCorrection(); });
    connect(Control, &QAction::triggered, this, [this] { openConversionControl(); });
    connect(Abaud, &QAction::triggered, this, [this] { showAbout(); });
    connect(SaveSdFile, &QAction::triggered, this, [this] { exportToSdCard(); });
    // `triggered` comes only from the operator, not from `setChecked`, unlike the `toggled`
    // signals of the options below, which also fire when code changes a mark.
    connect(AutoStart, &QAction::triggered, this, [this] { toggleAutostart(); });
    connect(AutoGravStart, &QAction::toggled, this, [this](bool on) {
        state_.options.autoGravStart = on;
        saveSettingsNow();
    });
    connect(CheckContur, &QAction::toggled, this, [this](bool on) {
        state_.options.checkContur = on;
        saveSettingsNow();
    });
    connect(ReturnToStart, &QAction::toggled, this, [this](bool on) {
        state_.options.returnToStart = on;
        saveSettingsNow();
    });
    connect(PowerOffOn, &QAction::toggled, this, [this](bool on) {
        state_.options.powerOffOn = on;
        saveSettingsNow();
    });
    // `d` is a position in the menu, not a slot of the history ring. The slot is looked up at the
    // click, so these connections stay right however the history is reordered.
    for (int d = 0; d < kHistorySize; ++d) {
        connect(historyItems[static_cast<std::size_t>(d)], &QAction::triggered, this,
                [this, d] { openHistoryPicture(d); });
    }

    connect(bPicType, &QComboBox::currentIndexChanged, this, [this] { pictureTypeChanged(); });
    // `textChanged` also fires when code sets the text, so code that must not count as an edit
    // blocks the field's signals first.
    connect(HEdit, &QLineEdit::textChanged, this, [this] { sizeFieldEdited(true); });
    connect(WEdit, &QLineEdit::textChanged, this, [this] { sizeFieldEdited(false); });
    connect(CheckHW, &QCheckBox::clicked, this, [this] { keepProportionsClicked(); });
    // Typed characters, leaving a size field and resizing the picture area.
    HEdit->installEventFilter(this);
    WEdit->installEventFilter(this);
    Panel->installEventFilter(this);
    menuPicture->installEventFilter(this);

    StatPanel1->setPainter([this](QPainter& p, const QRect& r) {
        drawStatusPanel(DrawnPanelKind::Link, p, r);
    });
    StatPanel2->setPainter([this](QPainter& p, const QRect& r) {
        drawStatusPanel(DrawnPanelKind::Progress, p, r);
    });
}

// Sets the state and controls to their starting values and loads what every conversion needs. It
// returns false, after a message, when the gray palette or the tone bounds cannot be had; the
// window then runs without settings, placement or watch.
bool T_FormMain::startUp() {
    state_.pictureShown = false;
    state_.heightMm = 0;
    state_.widthMm = 0;
    setWindowTitle(kMainCaption);
    {
        // Unblocked, `setText` could run `sizeFieldEdited` and treat the starting zeros as the
        // operator's input.
        const QSignalBlocker blockH(HEdit);
        const QSignalBlocker blockW(WEdit);
        HEdit->setText(QStringLiteral("0"));
        WEdit->setText(QStringLiteral("0"));
    }
    {
        // With the signal blocked `pictureTypeChanged` does not run, so `state_.pictureType` is
        // set by hand just below.
        const QSignalBlocker block(bPicType);
        bPicType->setCurrentIndex(kPortraitPicture);
    }
    state_.pictureType = kPortraitPicture;
    state_.toneTableReady = {false, false};
    state_.toneSettings = ToneSettings{};
    toneFolder_ = ToneFolder(programFolder_);

    const MotionCorrection correction = LoadMotionCorrection(programFolder_);
    state_.widthCorrection = correction.widthCorrection;
    state_.heightCorrection = correction.heightCorrection;

    pictureFolder_ = programPath(programFolder_, "..\\Pictures");

    // The file name is joined on directly, so `programFolder_` has to end with a path separator.
    const std::string grayPath = programFolder_ + "Gray16.bmp";
    QImage gray;
    std::string reason;
    // The palette is taken only from an image that loaded, as `||` stops at the first failure.
    // Both failures give the same message; `reason` is not shown.
    if (!LoadPictureImage(grayPath, gray, reason) ||
        !GrayPaletteOf(PixelSourceOfImage(gray), state_.grayPalette, reason)) {
        prompts_.error(GrayPaletteErrorText(grayPath));
        return false;
    }
    // Until a picture is opened the buffer holds the palette image. `pictureShown` stays false
    // meanwhile, so the buffer being filled does not mean that a picture is open.
    imgBuffer_ = gray;

    state_.segToneBounds = MakeSegToneBounds();
    // Written as a negated `<` so that a NaN bound is refused too; `>= 255.0f` would let it
    // through.
    if (!(state_.segToneBounds[15] < 255.0f)) {
        prompts_.error("Fill SegTone array error");
        return false;
    }
    ReleaseJob(state_);
    return true;
}

// ---------------------------------------------------------------------------
// Showing and closing

void T_FormMain::showEvent(QShowEvent* event) {
    // A window can get several show events, for instance after being minimised. The flag lets the
    // settings be read once only, so a later show does not put the file's values over the
    // operator's changes.
    QMainWindow::showEvent(event);
    if (!shownOnce_ && !startupFailed_) {
        shownOnce_ = true;
        firstShow();
    }
}

void T_FormMain::firstShow() {
    // Settings first: they hand the controller its power loss limit and options before it
    // announces an interrupted job.
    LoadSettings();
    controller_->announceInterruptedJob();
}

void T_FormMain::LoadSettings() {
    // The `melotir::` is needed: the member function of the same name hides the free one inside
    // the class. The lambda lets the settings code load the start tone table without knowing about
    // the prompts.
    melotir::LoadSettings(state_, programFolder_,
                          [this](const std::string& path, ToneSettings& block) {
                              return loadStartToneTable(path, block, prompts_);
                          });
    // The check mark tells whether this program really starts at log-on.
    state_.options.autoStart = IsAutostartRegistered(programFile_);
    // The marks have to follow `state_` before anything can save, because saving copies the marks
    // back into `state_`.
    syncOptionChecks();
    controller_->setPowerLossLimit(state_.powerLossLimitMs);
    controller_->setAutoResume(state_.options.autoGravStart);
    controller_->setSwitchOffAfterJob(state_.options.powerOffOn);
    N1->setVisible(state_.historyCount > 0);
    RebuildHistoryMenu();
    updateCommands();
}

// The check marks win over `state_.options` here, so an option changed only in `state_` is lost at
// the next save unless its mark is changed too.
void T_FormMain::SaveSettings() {
    readOptionChecks();
    melotir::SaveSettings(state_, programFolder_);
    WindowPlacement placement;
    // The geometry is binary, so it is stored as hex text, two digits a byte; `restorePlacement`
    // turns it back with `fromHex`.
    placement.geometry = saveGeometry().toHex().toStdString();
    placement.pictureFolder = pictureFolder_;
    SaveWindowPlacement(programFolder_, placement);
}

void T_FormMain::saveSettingsNow() {
    // This write covers whatever the timer was waiting to save, so the pending one is dropped.
    settingsSaver_->stop();
    // Not before they have been read: that would write the defaults over them.
    if (!shownOnce_ || closed_ || startupFailed_) return;
    SaveSettings();
}

// Moves and resizes also arrive while the window is being set up, before the settings are read;
// the flags keep those from starting the timer.
void T_FormMain::saveSettingsSoon() {
    if (shownOnce_ && !closed_) settingsSaver_->start();
}

void T_FormMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    saveSettingsSoon();
}

void T_FormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    saveSettingsSoon();
}

void T_FormMain::restorePlacement() {
    const WindowPlacement placement = LoadWindowPlacement(programFolder_);
    if (!placement.geometry.empty()) {
        // Qt brings a window saved on a screen that has gone back onto one
        // that is there.
        restoreGeometry(QByteArray::fromHex(QByteArray::fromStdString(placement.geometry)));
    }
    // A remembered folder that has since gone is passed over, and the default from `startUp`
    // stays.
    if (!placement.pictureFolder.empty() && QFileInfo(qs(placement.pictureFolder)).isDir()) {
        pictureFolder_ = placement.pictureFolder;
    }
}

// After a completed close, a second close event is accepted without shutting down twice. When the
// start failed the event is accepted without saving, as the settings were never read and `state_`
// holds only defaults.
void T_FormMain::closeEvent(QCloseEvent* event) {
    if (!closed_ && !startupFailed_) {
        // A job under way is not ended by a stray click on the close box.
        if (!controller_->closeRequested()) {
            event->ignore();
            return;
        }
        // Set before `closeDown`, so a save asked for during the shutdown, or by a timer still
        // running, does nothing. `closeDown` calls `SaveSettings` directly, which does not look at
        // this flag.
        closed_ = true;
        closeDown();
    }
    event->accept();
}

// Saving comes before the controller is shut down, while the window and its check marks still show
// the operator's last choices.
void T_FormMain::closeDown() {
    restoreResumeCursor();
    SaveSettings();
    controller_->shutDown();
}

void T_FormMain::syncOptionChecks() {
    // Without the blockers the first changed mark would save at once, and saving reads all the
    // marks back. If `autoGravStart` and `checkContur` were both loaded as true, ticking the first
    // would copy the second's still empty mark into `state_`, and `checkContur` would be lost.
    const QSignalBlocker b1(AutoStart), b2(AutoGravStart), b3(CheckContur), b4(ReturnToStart),
        b5(PowerOffOn);
    AutoStart->setChecked(state_.options.autoStart);
    AutoGravStart->setChecked(state_.options.autoGravStart);
    CheckContur->setChecked(state_.options.checkContur);
    ReturnToStart->setChecked(state_.options.returnToStart);
    PowerOffOn->setChecked(state_.options.powerOffOn);
}

// The reverse of `syncOptionChecks`. It runs before a save and before a conversion, so both use
// what the menu shows.
void T_FormMain::readOptionChecks() {
    state_.options.autoStart = AutoStart->isChecked();
    state_.options.autoGravStart = AutoGravStart->isChecked();
    state_.options.checkContur = CheckContur->isChecked();
    state_.options.returnToStart = ReturnToStart->isChecked();
    state_.options.powerOffOn = PowerOffOn->isChecked();
}

// ---------------------------------------------------------------------------
// Availability and the status bar

void T_FormMain::updateCommands() {
    const Availability a = ComputeAvailability(state_, controller_->status());
    // If `kCommandCount` grows, a row has to be added here: `std::array` fills a missing one with
    // a null action, and the loop below dereferences every action.
    const std::array<std::pair<Command, QAction*>, kCommandCount> actions = {{
        {Command::PicOpen, PicOpen},
        {Command::PicType, PicType},
        {Command::Exit, Exit},
        {Command::ToneControl, ToneControl},
        {Command::ToneFromFile, ToneFromFile},
        {Command::MoveCorrect, MoveCorrect},
        {Command::Control, Control},
        {Command::ConvertToCom, ConvertToCom},
        {Command::Abaud, Abaud},
        {Command::SendPause, SendPause},
        {Command::SendBreak, SendBreak},
        {Command::ExpPwDlg, ExpPwDlg},
        {Command::SaveSdFile, SaveSdFile},
        {Command::Preview, Preview},
        {Command::ResumeJob, ResumeJob},
    }};
    for (const auto& [command, action] : actions) {
        const CommandState& s = a[command];
        // `enabled` and `visible` are optional. An empty one means the rules have no say in it,
        // and the action keeps the state it has.
        if (s.enabled) action->setEnabled(*s.enabled);
        if (s.visible) action->setVisible(*s.visible);
        // Menu entries and tool buttons show why they cannot be used.
        action->setStatusTip(qs(s.why));
    }
    N1->setEnabled(a.historyEnabled);
    for (int d = 0; d < kHistorySize && d < state_.historyCount; ++d) {
        historyItems[static_cast<std::size_t>(d)]->setEnabled(a.historyEnabled);
    }
    bPicType->setEnabled(a.picTypeSelectorEnabled);
    ToolBar2->setEnabled(a.sizeGroupEnabled);
    HEdit->setEnabled(a.sizeGroupEnabled);
    WEdit->setEnabled(a.sizeGroupEnabled);
    CheckHW->setEnabled(a.sizeGroupEnabled);
}

// Called from the panels' own painting. It works everything out from the controller's status at
// that moment and keeps nothing, so a repaint is all that is needed to bring a panel up to date.
void T_FormMain::drawStatusPanel(DrawnPanelKind panel, QPainter& painter, const QRect& rect) {
    if (panel == DrawnPanelKind::Link) {
        const LinkPanel link = ComputeLinkPanel(controller_->status());
        painter.drawPixmap(rect.topLeft(), imageListPixmap(linkImage(link.link), 16));
        if (link.text) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(QRect(rect.left() + 23, rect.top() + 1, rect.width() - 23,
                                   rect.height() - 1),
                             Qt::AlignLeft | Qt::AlignTop, qs(*link.text));
        }
        return;
    }
    const ProgressPanel progress = ComputeProgressPanel(controller_->status(), clock_.nowMs(), rect.width());
    if (!progress.drawn) return;
    if (progress.barWidth > 0) {
        // Green while the job is powered, cyan while it is not.
        painter.fillRect(QRect(rect.left(), rect.top(), progress.barWidth, rect.height()),
                         progress.powered ? QColor(0, 255, 0) : QColor(0, 255, 255));
    }
    // `QRect::right()` is the last column inside the rectangle. With left 0, width 100 and a bar
    // of 40, the bar covers columns 0 to 39, the rest covers 41 to 99 (59 wide), and column 40
    // between them is left as it was. A bar that fills the panel leaves no rest to paint.
    const int restLeft = rect.left() + progress.barWidth + 1;
    if (restLeft <= rect.right()) {
        painter.fillRect(QRect(restLeft, rect.top(), rect.right() - restLeft + 1, rect.height()),
                         palette().color(QPalette::Button));
    }
    const QString text = qs(progress.text);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.setBackgroundMode(Qt::TransparentMode);
    // Centres the text by whole-number halves: in a panel 200 wide starting at 0, a text 61 wide
    // begins at 100 - 30 + 1 = 71. It is drawn last so that it lies over the bar.
    const int x = rect.left() + rect.width() / 2 - textWidth / 2 + 1;
    painter.drawText(QRect(x, rect.top() + 1, textWidth + 2, rect.height() - 1),
                     Qt::AlignLeft | Qt::AlignTop, text);
}

// `update()` only asks for a repaint; the drawing happens later through `drawStatusPanel`. The
// third panel is plain text and is set directly.
void T_FormMain::repaintStatusBar() {
    StatPanel1->update();
    StatPanel2->update();
    StatPanel3->setText(qs(SendStatusText(controller_->status())));
}

// ---------------------------------------------------------------------------
// Picture, view, size and history

bool T_FormMain::LoadPicture(const std::string& path, bool remembered) {
    // The file is read into a local image, so one that cannot be opened leaves the current
    // picture, its size and the caption as they were.
    QImage image;
    std::string reason;
    if (!LoadPictureImage(path, image, reason) || image.width() <= 0 || image.height() <= 0) {
        prompts_.error(PictureOpenErrorText(path));
        return false;
    }
    imgBuffer_ = std::move(image);
    state_.picturePath = path;
    // The ratios must be set before `FitView`, which takes the view's shape from them and its
    // pixels from `imgBuffer_`.
    const PictureRatios ratios = RatiosOfPicture(imgBuffer_.height(), imgBuffer_.width());
    state_.heightPerWidth = ratios.heightPerWidth;
    state_.widthPerHeight = ratios.widthPerHeight;
    FitView();
    state_.sessionState = kPictureLoaded;
    // A picture prepared for a plate records it; one opened from the history
    // comes back at the size last used for it; any other at a millimetre per pixel.
    PlateRecord plate;
    const bool recorded = ReadPlateRecord(path, plate);
    // Mind the argument orders: the proposal takes the pixel height first, `RememberedPictureSize`
    // the width first. Swapped numbers would still compile.
    const SizeProposal proposal = ProposeOpenedPictureSize(
        imgBuffer_.height(), imgBuffer_.width(), recorded ? std::optional<PlateRecord>(plate) : std::nullopt,
        remembered ? RememberedPictureSize(programFolder_, path, imgBuffer_.width(), imgBuffer_.height())
                   : std::nullopt,
        state_.widthCorrection, state_.heightCorrection);
    state_.heightMm = proposal.size.height;
    state_.widthMm = proposal.size.width;
    showSizes();
    setWindowTitle(kMainCaption + QStringLiteral(" (...%1)").arg(qs(FileNamePart(path))));
    state_.pictureShown = true;
    updateCommands();
    // The message comes last, when the picture, its sizes and the commands are already in place
    // behind it.
    if (!proposal.notice.empty()) prompts_.warning(proposal.notice);
    return true;
}

// Fits the view to the panel and draws the picture into it again. An empty area or image clears
// the view instead of scaling to nothing. `IgnoreAspectRatio` does no harm, since the view size
// was already worked out from the picture's ratios.
void T_FormMain::FitView() {
    const PictureRatios ratios{state_.heightPerWidth, state_.widthPerHeight};
    const ViewSize view = FitViewSize(Panel->width(), Panel->height(), ratios);
    ImgView->setGeometry(1, 1, view.width, view.height);
    if (view.width <= 0 || view.height <= 0 || imgBuffer_.isNull()) {
        ImgView->clear();
        return;
    }
    // Pixels are copied, never blended: the view shows the grays the machine
    // will engrave.
    ImgView->setPixmap(QPixmap::fromImage(imgBuffer_.scaled(
        view.width, view.height, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

void T_FormMain::pictureAreaResized() {
    if (ShouldRefitView(state_.pictureShown, Panel->width(), Panel->height())) FitView();
}

void T_FormMain::chooseAndOpenPicture() {
    FileChoice choice;
    choice.caption = "Открыть";
    choice.folder = pictureFolder_;
    choice.filter = "*.bmp (*.bmp)";
    const auto path = prompts_.chooseOpenFile(choice);
    if (!path) return;
    // The next opening starts where this one ended.
    const QFileInfo chosen(qs(*path));
    // The folder is taken over before the picture is read, so the next choice starts there even if
    // this file cannot be opened.
    if (chosen.absoluteDir().exists()) pictureFolder_ = chosen.absolutePath().toStdString();
    OpenPictureFile(*path);
}

// The way in for newly chosen or prepared pictures. Only a picture that really loaded enters the
// history, and the settings are saved at once so that the entry is kept.
bool T_FormMain::OpenPictureFile(const std::string& path) {
    if (!LoadPicture(path)) return false;
    AddToHistory(state_, path);
    N1->setVisible(true);
    RebuildHistoryMenu();
    saveSettingsNow();
    return true;
}

void T_FormMain::openPhotoPreparation() {
    // The form is made at the first use and kept; the window is its parent and deletes it.
    if (!prepareForm_) {
        // A prepared picture opens as "&Открыть..." would open it, and only
        // when that command could run: not while a job is being sent.
        prepareForm_ = new TPrepareForm(
            prompts_, programFolder_,
            [this](const std::string& path, std::optional<SizeMm> plate) {
                // Opening must come first: `LoadPicture` puts its own proposal into the sizes, and
                // the plate's size then replaces it.
                if (!OpenPictureFile(path)) return false;
                // The picture was cut to the plate's shape: its size is the plate's.
                if (plate) {
                    state_.heightMm = plate->height;
                    state_.widthMm = plate->width;
                    showSizes();
                }
                return true;
            },
            [this] { return PicOpen->isEnabled(); }, this);
    }
    prepareForm_->PrepareExecute();
}

// `d` counts places in the menu, `j` is the slot in the ring that holds the path for that place. A
// negative slot means there is no such entry, and the filling stops.
void T_FormMain::RebuildHistoryMenu() {
    for (int d = 0; d < state_.historyCount && d < kHistorySize; ++d) {
        const int j = HistoryRingIndex(state_, d);
        if (j < 0) break;
        QAction* item = historyItems[static_cast<std::size_t>(d)];
        const std::string& path = state_.historyPaths[static_cast<std::size_t>(j)];
        item->setText(qs(HistoryCaption(d, path)));
        // The caption shows only the start and the name; the tip the path.
        item->setToolTip(qs(path));
        item->setVisible(true);
    }
}

void T_FormMain::openHistoryPicture(int displayPosition) {
    const int j = HistoryRingIndex(state_, displayPosition);
    if (j < 0) return;
    // `true` asks for the size last used with this picture. If the file cannot be opened, the
    // history keeps its order and nothing is saved.
    if (!LoadPicture(state_.historyPaths[static_cast<std::size_t>(j)], true)) return;
    if (j != state_.historyFirst) {
        MoveHistoryToFront(state_, j);
        RebuildHistoryMenu();
    }
    saveSettingsNow();
}

// Writes the sizes from `state_` into the fields with signals blocked, so the numbers are not
// taken for an edit and the proportions are not worked out again. The fields then match `state_`,
// so neither stays red.
void T_FormMain::showSizes() {
    const QSignalBlocker blockH(HEdit);
    const QSignalBlocker blockW(WEdit);
    HEdit->setText(QString::number(state_.heightMm));
    WEdit->setText(QString::number(state_.widthMm));
    setFieldRed(HEdit, false);
    setFieldRed(WEdit, false);
}

// Keeps the flag beside the colour, because `sizeFieldLeft` decides by the flag. The normal colour
// is fetched from the application's palette for this field, so it need not be remembered from
// before.
void T_FormMain::setFieldRed(QLineEdit* field, bool red) {
    (field == HEdit ? heightRed_ : widthRed_) = red;
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, red ? QColor(Qt::red)
                                         : QApplication::palette(field).color(QPalette::Text));
    field->setPalette(palette);
}

void T_FormMain::sizeFieldEdited(bool heightField) {
    QLineEdit* field = heightField ? HEdit : WEdit;
    QLineEdit* other = heightField ? WEdit : HEdit;
    // Noted even when the text turns out to be no size; `keepProportionsClicked` uses it to choose
    // which of the two sizes to keep.
    state_.lastEditedHeight = heightField;
    // Setting the other field would otherwise call this method for that field, which would work
    // out this size from it and could overwrite what the operator is typing.
    const QSignalBlocker blockOther(other);
    const auto value = ParseSizeField(field->text().toStdString());
    // Bad text only turns the field red. `state_` keeps the last good size, which conversion goes
    // on using and `sizeFieldLeft` puts back.
    if (!value) {
        setFieldRed(field, true);
        return;
    }
    setFieldRed(field, false);
    if (heightField) {
        state_.heightMm = *value;
    } else {
        state_.widthMm = *value;
    }
    if (CheckHW->isChecked()) {
        if (heightField) {
            state_.widthMm = WidthForHeight(state_.heightMm, state_.widthPerHeight);
            other->setText(QString::number(state_.widthMm));
        } else {
            state_.heightMm = HeightForWidth(state_.widthMm, state_.heightPerWidth);
            other->setText(QString::number(state_.heightMm));
        }
        // The other field may still be red from an earlier bad entry; it has just received a
        // computed number.
        setFieldRed(other, false);
    }
    saveSettingsSoon();
}

// Puts the last good size back into a field left red. If 120 was accepted and the text then became
// unreadable, `state_` still holds 120 and the field shows 120 again. The signals are not blocked,
// so `sizeFieldEdited` runs as for typing; the call after it clears the red whatever that made of
// the text.
void T_FormMain::sizeFieldLeft(bool heightField) {
    QLineEdit* field = heightField ? HEdit : WEdit;
    if (!(heightField ? heightRed_ : widthRed_)) return;
    field->setText(QString::number(heightField ? state_.heightMm : state_.widthMm));
    setFieldRed(field, false);
}

// Returns true for a key the field must not get; `eventFilter` then swallows it. False lets the
// field handle the key as usual.
bool T_FormMain::sizeFieldKeyPress(QLineEdit* field, QKeyEvent* event) {
    Q_UNUSED(field);
    const QString text = event->text();
    if (text.isEmpty()) return false;  // arrows, Delete and the like are no characters
    // Editing shortcuts (select all, copy, paste, undo) are commands, not
    // typed characters; pasted text that is no size shows red like any other.
    if (event->modifiers() & Qt::ControlModifier) return false;
    // Backspace carries a control character as its text, so the empty-text test does not catch it
    // and the character test below could refuse it.
    if (event->key() == Qt::Key_Backspace) return false;
    // Tab and Shift+Tab move the focus on, as in every other field.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) return false;
    // Tests the first whole code point, so a character stored as a surrogate pair is judged as one
    // character.
    return !IsSizeFieldCharacter(text.toUcs4().value(0));
}

// Ticking the box keeps the size edited last and works out the other from the picture's ratio.
// Unticking changes nothing.
void T_FormMain::keepProportionsClicked() {
    if (!CheckHW->isChecked()) return;
    if (state_.lastEditedHeight) {
        state_.widthMm = WidthForHeight(state_.heightMm, state_.widthPerHeight);
    } else {
        state_.heightMm = HeightForWidth(state_.widthMm, state_.heightPerWidth);
    }
    showSizes();
}

void T_FormMain::pictureTypeChanged() {
    // Any index other than the portrait one counts as text, so a third entry in the list would
    // need its own branch here.
    if (bPicType->currentIndex() == kPortraitPicture) {
        state_.pictureType = kPortraitPicture;
        PicType->setText(PicTypeCaption(true));
    } else {
        state_.pictureType = kTextPicture;
        PicType->setText(PicTypeCaption(false));
    }
}

void T_FormMain::switchPictureType() {
    // The signal is blocked and `pictureTypeChanged` called by hand, so the change is handled
    // exactly once.
    const QSignalBlocker block(bPicType);
    if (bPicType->currentIndex() == kTextPicture) {
        bPicType->setCurrentIndex(kPortraitPicture);
    } else {
        bPicType->setCurrentIndex(kTextPicture);
    }
    pictureTypeChanged();
}

bool T_FormMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == menuPicture && event->type() == QEvent::ToolTip) {
        // Of the menu's entries only the history shows a tip: its full path.
        auto* help = static_cast<QHelpEvent*>(event);
        // The position is relative to the menu, which is the watched widget. Between entries
        // `actionAt` gives null, and the tip is hidden.
        QAction* item = menuPicture->actionAt(help->pos());
        const bool history =
            item && std::find(historyItems.begin(), historyItems.end(), item) != historyItems.end();
        if (history) {
            QToolTip::showText(help->globalPos(), item->toolTip(), menuPicture);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    // The resize is not swallowed: control goes on to the last line, so the panel still handles
    // its own event. The same holds for a size field losing the focus.
    if (watched == Panel && event->type() == QEvent::Resize) {
        pictureAreaResized();
    } else if (watched == HEdit || watched == WEdit) {
        auto* field = static_cast<QLineEdit*>(watched);
        if (event->type() == QEvent::KeyPress &&
            sizeFieldKeyPress(field, static_cast<QKeyEvent*>(event))) {
            return true;
        }
        if (event->type() == QEvent::FocusOut) sizeFieldLeft(field == HEdit);
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Options, About

void T_FormMain::toggleAutostart() {
    // The item has already toggled its mark: it shows what the operator wants.
    const bool wanted = AutoStart->isChecked();
    const bool done = wanted ? RegisterAutostart(programFile_) : UnregisterAutostart();
    if (!done) {
        const QSignalBlocker block(AutoStart);
        AutoStart->setChecked(!wanted);
        prompts_.warning(
            "Неожиданная ошибка (1) доступа к реестру.\n"
            "Доступ к пораметру \"Автостарт при включении питания\" невозможен");
    }
    // Read from the mark after a possible step back: if switching on was wanted and failed, the
    // mark is off again and `state_` gets false. `LoadSettings` asks for the registration afresh
    // at each start.
    state_.options.autoStart = AutoStart->isChecked();
}

void T_FormMain::showAbout() {
    if (!windows_.about) return;
    // The manual is looked for at each opening, so one added while the program runs is found.
    windows_.about->setManual(FindManual(programFolder_, executableFolder()), [this] { openManual(); });
    windows_.about->exec();
}

// ---------------------------------------------------------------------------
// Conversion, SD export, motion correction, control window

bool T_FormMain::ConvertPicture(std::uint8_t mode) {
    // Qt stacks override cursors, so this one needs exactly one restore, and that has to come
    // before the early return below. `processEvents` lets the cursor show before the conversion
    // occupies the thread.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    const PixelSource picture = PixelSourceOfImage(imgBuffer_);
    // The conversion follows the marks as they stand now, and `conversionInputs` takes them from
    // `state_`, so this has to run first.
    readOptionChecks();
    ConvertedJob job;
    const bool converted = melotir::ConvertPicture(mode, conversionInputs(picture), job, prompts_);
    QGuiApplication::restoreOverrideCursor();
    QCoreApplication::processEvents();
    if (!converted) return false;
    // The size used, proposed again when the picture is opened from the history.
    RememberPictureSize(programFolder_, state_.picturePath, {state_.heightMm, state_.widthMm}, imgBuffer_.width(),
                        imgBuffer_.height());
    // The finished job is taken over only here, after success; a failed conversion leaves the
    // buffer, length, grid and mode as they were.
    state_.commandBuffer = std::move(job.commandBuffer);
    state_.commandLength = job.commandLength;
    jobGrid_ = job.grid;
    convertedMode_ = mode;
    return true;
}

ConversionInputs T_FormMain::conversionInputs(const PixelSource& picture) const {
    ConversionInputs inputs;
    // Only the address is stored, so the caller's `picture` has to outlive the inputs. In
    // `ConvertPicture` it is a local that lasts for the whole call.
    inputs.picture = &picture;
    inputs.segToneBounds = state_.segToneBounds;
    inputs.grayPalette = state_.grayPalette;
    inputs.widthMm = state_.widthMm;
    inputs.heightMm = state_.heightMm;
    inputs.widthCorrection = state_.widthCorrection;
    inputs.heightCorrection = state_.heightCorrection;
    inputs.checkContur = state_.options.checkContur;
    inputs.returnToStart = state_.options.returnToStart;
    inputs.picturePath = state_.picturePath;
    inputs.programFolder = programFolder_;
    // Without a clock of its own the window leaves `now` as `ConversionInputs` sets it up.
    if (logClock_) inputs.now = logClock_;
    return inputs;
}

void T_FormMain::exportToSdCard() {
    // The job is released before and after, since the export uses the same command buffer as
    // sending does: no earlier job can be exported by mistake, and the exported one does not stay
    // behind as a job to send.
    ReleaseJob(state_);
    if (!windows_.grawModeForm) return;
    const JobRequest request = windows_.grawModeForm->ChooseGrawMode();
    if (ConvertPicture(request[0])) SaveConvertedJobToSd();
    ReleaseJob(state_);
}

void T_FormMain::SaveConvertedJobToSd() {
    // The recorded length has to match the buffer exactly, and the job has to be of a kind a card
    // can take; otherwise nothing is written and no message comes from here.
    if (state_.commandLength == static_cast<std::int32_t>(state_.commandBuffer.size()) &&
        IsSdExportableJob(state_.commandBuffer)) {
        // The tones are encoded from the table in use at this moment and go to the card together
        // with the commands.
        const DeviceToneBytes tones = EncodeDeviceTones(state_.toneSettings.deviceTones);
        SdWritten written;
        if (SaveSdJob(state_.commandBuffer, tones, programFolder_, prompts_, &written)) {
            recordCardJob();
            // The files are written without a box to click away; the status
            // bar says where, and how large each file is, for a while.
            statusTips_->showNotice(qs(SdExportDoneText(written.folder, written.headBytes, written.dataBytes,
                                                        written.commands)),
                                    kSdExportNoticeMs);
        }
    }
}

void T_FormMain::editMotionCorrection() {
    if (!windows_.correctHW) return;
    MotionCorrectionTable table;
    if (!ReadMotionCorrectionTable(programFolder_, table)) return;
    TCorrectHW::Table pairs{};
    for (int k = 0; k < kMachineCount; ++k) {
        pairs[static_cast<std::size_t>(k)] = {table.machines[static_cast<std::size_t>(k)].width,
                                              table.machines[static_cast<std::size_t>(k)].height};
    }
    int index = 0;
    int width = 0;
    int height = 0;
    // The stored selection comes from a file, so it is clamped before the dialog gets it. The
    // three results are used only when the dialog returns true; otherwise nothing changes.
    if (!windows_.correctHW->edit(pairs, ClampMachineIndex(table.selected), index, width, height)) {
        return;
    }
    // Width comes first in this pair, while the size that `ConvertPicture` remembers is given
    // height first.
    const MachineCorrection chosen{width, height};
    const MotionCorrection correction = CorrectionOf(chosen);
    // `conversionInputs` copies these at each conversion, so the next one uses them; commands
    // already converted are not changed.
    state_.widthCorrection = correction.widthCorrection;
    state_.heightCorrection = correction.heightCorrection;
    // The values are in use from now on; if they cannot be kept, the operator
    // is told so rather than finding the old machine at the next start.
    WriteSelectedMachineCorrection(programFolder_, index, chosen, &prompts_);
}

void T_FormMain::openConversionControl() {
    if (windows_.conForm) windows_.conForm->OpenControlWindow(programFolder_, prompts_);
}

}  // namespace melotir
