#pragma once
// The main window: menus, tool bar, picture view and status bar over the
// session state record. The window keeps no session data of its own: the
// picture side lives in `state()`, a job's life in the job controller, which
// the window gives its commands and whose events it shows; the command
// states come from the availability rule whenever the window is idle.

#include <QImage>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/operator_prompts.h"
#include "engine/job_summary.h"
#include "journal/machine_pace.h"
#include "shell/availability.h"
#include "shell/conversion_driver.h"
#include "shell/conversion_log.h"
#include "shell/job_controller.h"
#include "shell/machine_identity.h"
#include "shell/main_state.h"
#include "shell/watch_settings.h"
#include "tones/tone_settings.h"
#include "ui/app_windows.h"
#include "ui/main_form_widgets.h"
#include "ui/manual.h"

class QLabel;
class QLineEdit;
class QPainter;
class QTimer;
class QWidget;

namespace melotir {

class JobJournal;
class JournalRecorder;
class Shutdown;
class TJournalForm;
class PictureProgress;
class QtTaskRunner;
class ResumeBanner;
class StartGuide;
class StatusTips;
class TPrepareForm;
class TPreviewForm;
namespace watch {
class Watch;
}

// The controls come from MainFormWidgets (main_form_widgets.h), inherited
// privately: the handlers use them by their design names, and nothing
// outside reaches them. Tests find them by their object names.
class T_FormMain : public QMainWindow, private MainFormWidgets {
    Q_OBJECT
public:
    // `programFolder` ends in '/'; the program's own folder in use, a
    // temporary one in tests. `clock` times every timer and wait of a job
    // (a test's runs faster); it must outlive the window.
    T_FormMain(OperatorPrompts& prompts, std::string programFolder, const Clock& clock = programClock(),
               QWidget* parent = nullptr);
    ~T_FormMain() override;

    // The start-up could not read its reference grays: the fatal message has
    // been shown and the program is to end.
    bool startupFailed() const { return startupFailed_; }

    // The auxiliary windows, created after the main window.
    void attachWindows(const AppWindows& windows) {
        windows_ = windows;
        wireAttachedWindows();
    }
    const AppWindows& windows() const { return windows_; }

    MainState& state() { return state_; }
    const MainState& state() const { return state_; }
    const std::string& programFolder() const { return programFolder_; }
    OperatorPrompts& prompts() { return prompts_; }

    // The program file that autostart registers (the running program unless
    // set otherwise).
    void setProgramFile(std::string path) { programFile_ = std::move(path); }
    const std::string& programFile() const { return programFile_; }
    // The moment conversion log lines name; the system clock unless set.
    void setLogClock(std::function<LogTime()> clock) { logClock_ = std::move(clock); }

    // Picture, size and history.
    // `remembered`: opened from the history, at the size last used for it.
    bool LoadPicture(const std::string& path, bool remembered = false);
    void chooseAndOpenPicture();
    // LoadPicture and, when it succeeds, the history: what "&Открыть..."
    // does with the chosen file.
    bool OpenPictureFile(const std::string& path);
    // The picture preparation window (prepare_form.h).
    void openPhotoPreparation();
    void RebuildHistoryMenu();
    void openHistoryPicture(int displayPosition);
    void keepProportionsClicked();
    void switchPictureType();
    void pictureTypeChanged();

    // Commands.
    void showAbout();
    void toggleAutostart();
    void exportToSdCard();
    // Writes the converted job for the SD card.
    void SaveConvertedJobToSd();
    bool ConvertPicture(std::uint8_t mode);
    void editMotionCorrection();
    void openConversionControl();
    // The tone editors for the current picture type (main_form_tones.cpp).
    void editToneTable();
    void loadToneTableFromFile();

    // A job's life: the controller the window gives its commands to and
    // whose events it shows (main_form_job.cpp).
    JobController& jobController() { return *controller_; }
    const JobController& jobController() const { return *controller_; }
    // "Преобразовать и отправить ...": the port dialog, the conversion, the start.
    void convertAndSend();
    // Sends the job converted last on `portName`; `known` is its summary
    // when already made.
    void SendConvertedJob(const std::string& portName, const JobSummary* known = nullptr);
    // The pause button: pauses a job being sent, or lets it go on.
    void togglePause();
    // "Прекратить": breaks the job off when the operator says so.
    void breakOffJob();
    // "Продолжить прерванную гравировку": resumes a job that waits, asking first.
    void resumeWaitingJob();

    // Before and while a job runs (main_form_preview.cpp): "Предпросмотр...",
    // the estimate of a job about to start, asked about when it is over a
    // day, and the progress drawn on the picture.
    void previewJob();
    // True when the job may start: at most a day, or the operator agreed.
    bool ConfirmJobEstimate(const JobSummary& summary);

    // The job journal (main_form_journal.cpp): "Журнал работ...", and this
    // machine's pace as its finished jobs measured it.
    void JobJournalExecute();
    MachinePace learnedPace();
    JobJournal* jobJournal() { return journal_.get(); }

    // "Внешнее питание...": the longest time without external power.
    void editPowerLossLimit();
    // "Наблюдение по сети...": the status page and MQTT (main_form_watch.cpp).
    void editWatch();
    // The watch of this window's jobs; none until the operator turns it on.
    const watch::Watch* jobWatch() const { return watch_.get(); }
    // Who switches the computer off; nothing is switched off without one.
    void setShutdown(Shutdown* shutdown) { shutdown_ = shutdown; }
    // How the program ends once the computer has been asked to switch off;
    // the application quits unless set otherwise.
    void setProgramEnd(std::function<void()> end) { programEnd_ = std::move(end); }

    // The first steps, the status tips and the manual (main_form_guide.cpp).
    // "Справка" -> "Руководство оператора" (F1): the manual in the browser.
    void openManual();
    // What opens the manual; the desktop's browser unless set otherwise.
    void setUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }
    // How long a job of the open picture would take in `mode`, for the port
    // dialog; empty when it cannot be converted as it stands.
    QString JobEstimateText(std::uint8_t mode);
    StatusTips& statusTips() { return *statusTips_; }

    // Settings.
    void LoadSettings();
    void SaveSettings();
    // History.ini is written whenever what it keeps changes, so that a crash
    // or a kill loses none of it: at once for a choice (a picture, a tone
    // table, an option), half a second after the last keystroke or move.
    void saveSettingsNow();
    void saveSettingsSoon();

    // Sets every command from the availability rule; runs whenever the
    // event loop is about to wait.
    void updateCommands();

    // The status bar panels the window draws itself: 1, the link picture and
    // the error count; 2, the progress bar with the time left.
    enum class DrawnPanelKind { Link = 1, Progress = 2 };
    // Draws one of them into `rect`.
    void drawStatusPanel(DrawnPanelKind panel, QPainter& painter, const QRect& rect);
    void repaintStatusBar();

    // The picture buffer: the picture at full size (Gray16.bmp until the
    // first picture is opened).
    const QImage& ImgBuffer() const { return imgBuffer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectWidgets();
    void wireJobViews();
    void wireGuidance();
    void wireAttachedWindows();
    // What a conversion of `picture` reads from the window now.
    ConversionInputs conversionInputs(const PixelSource& picture) const;
    // The window's place and the picture folder of the last session.
    void restorePlacement();
    bool startUp();
    void firstShow();
    void closeDown();
    void FitView();
    void pictureAreaResized();
    void sizeFieldEdited(bool heightField);
    void sizeFieldLeft(bool heightField);
    bool sizeFieldKeyPress(QLineEdit* field, QKeyEvent* event);
    void showSizes();
    void setFieldRed(QLineEdit* field, bool red);
    void syncOptionChecks();
    void readOptionChecks();
    void wireJobController();
    void wireJournal();
    // The SD export of the job converted last, written: its journal record.
    void recordCardJob();
    MachineMode pictureMachineMode() const;
    // What the window shows of each job event (main_form_job.cpp).
    void showJobEvent(const JobEvent& event);
    void showJobStarted(const job_event::Started& started);
    void showJobEnded();
    void showPauseButton(bool paused);
    void showWaitingJob(bool waits);
    void restoreResumeCursor();
    void showRestartLabel(const char* text);
    // The interrupted job found at start, on the banner over the picture.
    void showInterruptedJob(const job_event::InterruptedJobFound& found);
    // While a resumed job runs without a picture of this run: its picture's
    // name in the title and its plate size in the size fields.
    void showResumedJobLabel(const JobDescription& description);
    // The job converted last as the controller's observers learn of it.
    JobDescription describeConvertedJob() const;
    // The estimate of the job being sent in the status bar, its progress on the picture.
    void ShowJobStarted(const TransportJob& job, bool resumed);
    void ShowJobStopped();
    void ShowJobExecuted();

    OperatorPrompts& prompts_;
    std::string programFolder_;
    std::string programFile_;
    std::string toneFolder_;
    std::string pictureFolder_;
    std::function<LogTime()> logClock_;
    const Clock& clock_;
    MainState state_;
    AppWindows windows_;
    TPrepareForm* prepareForm_ = nullptr;  // made when first asked for
    TPreviewForm* previewForm_ = nullptr;  // made when first asked for
    PictureProgress* pictureProgress_ = nullptr;
    QLabel* StatPanelEstimate = nullptr;
    StatusTips* statusTips_ = nullptr;
    StartGuide* startGuide_ = nullptr;
    UrlOpener urlOpener_;
    JobGrid jobGrid_;  // of the job converted last
    std::uint8_t convertedMode_ = 0;  // the mode of the job converted last
    std::optional<JobSummary> startingSummary_;  // of the job about to start
    QImage imgBuffer_;
    bool startupFailed_ = false;
    bool shownOnce_ = false;
    bool closed_ = false;
    bool heightRed_ = false;
    bool widthRed_ = false;

    // Sending.
    std::unique_ptr<QtTaskRunner> runner_;
    ResumeBanner* resumeBanner_ = nullptr;
    std::unique_ptr<JobController> controller_;
    Shutdown* shutdown_ = nullptr;
    std::function<void()> programEnd_;
    bool resumeCursor_ = false;
    QTimer* settingsSaver_ = nullptr;

    // The job journal.
    MachineIdentity machine_;
    std::unique_ptr<JobJournal> journal_;
    std::unique_ptr<JournalRecorder> journalRecorder_;
    TJournalForm* journalForm_ = nullptr;
    QAction* JobJournalAction = nullptr;

    // Watching from elsewhere (main_form_watch.cpp); after the controller,
    // so that it goes first.
    void wireWatch();
    void startWatch();
    void showWatchNote();
    WatchSettings watchSettings_;
    std::unique_ptr<watch::Watch> watch_;
    std::string watchPageError_;
    std::vector<std::string> watchAddresses_;
    QLabel* watchNote_ = nullptr;
    QTimer* watchTimer_ = nullptr;
};

}  // namespace melotir
