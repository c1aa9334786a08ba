#pragma once
// The main window: menus, tool bar, picture view and status bar over the
// session state record. The window keeps no session data of its own: every
// handler reads and writes `state()`, and the command states come from the
// availability rule whenever the window is idle.

#include <QImage>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/operator_prompts.h"
#include "engine/job_summary.h"
#include "shell/availability.h"
#include "shell/conversion_log.h"
#include "shell/main_state.h"
#include "shell/send_session.h"
#include "tones/tone_settings.h"
#include "ui/app_windows.h"
#include "ui/main_form_widgets.h"

class QLabel;
class QLineEdit;
class QPainter;
class QTimer;
class QWidget;

namespace melotir {

class Shutdown;
class PictureProgress;
class TPrepareForm;
class TPreviewForm;
struct NoticeReaction;

// The controls come from MainFormWidgets (main_form_widgets.h), inherited
// privately: the handlers use them by their design names, and nothing
// outside reaches them. Tests find them by their object names.
class T_FormMain : public QMainWindow, private MainFormWidgets {
    Q_OBJECT
public:
    // `programFolder` ends in '/'; the program's own folder in use, a
    // temporary one in tests.
    T_FormMain(OperatorPrompts& prompts, std::string programFolder, QWidget* parent = nullptr);
    ~T_FormMain() override;

    // The start-up could not read its reference grays: the fatal message has
    // been shown and the program is to end.
    bool startupFailed() const { return startupFailed_; }

    // The auxiliary windows, created after the main window.
    void attachWindows(const AppWindows& windows) { windows_ = windows; }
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
    // The clock of the start of a job and of the time left; the program's
    // clock unless set otherwise. It must outlive the window.
    void setClock(const Clock& clock) { clock_ = &clock; }

    // Picture, size and history.
    // `remembered`: opened from the history, at the size last used for it.
    bool LoadPicture(const std::string& path, bool remembered = false);
    void PicOpenExecute();
    // LoadPicture and, when it succeeds, the history: what "&Открыть..."
    // does with the chosen file.
    bool OpenPictureFile(const std::string& path);
    // The picture preparation window (prepare_form.h).
    void PrepareImageExecute();
    void RebuildHistoryMenu();
    void N11Click(int displayPosition);
    void CheckHWClick();
    void PicTypeExecute();
    void bPicTypeChange();

    // Commands.
    void AbaudExecute();
    void AutoStartClick();
    void SaveSdFileExecute();
    // Writes the converted job for the SD card.
    void SaveConvertedJobToSd();
    bool ConvertPicture(std::uint8_t mode);
    void MoveCorrectExecute();
    void ControlExecute();
    // The tone editors for the current picture type (main_form_tones.cpp).
    void ToneControlExecute();
    void ToneFromFileExecute();

    // Sending a job (main_form_send.cpp), through the send session.
    SendSession& sendSession() { return *session_; }
    const SendSession& sendSession() const { return *session_; }
    void ConvertToComExecute();
    // Hands the converted job to the session and shows why it did not start.
    StartResult StartTransport(const std::string& portName);
    void BeginSendState();
    void StopTransport();
    void StopSending();
    void SendPauseExecute();
    void SendBreakExecute();
    // Before a job being sent is broken off (by "Прекратить" or by closing
    // the window): true when there is none or the operator says so.
    bool ConfirmBreak(bool closing);
    void ErTimerTimer();
    void TerminateTimerTimer();
    void OnTransportNotice(const TransportNotice& notice);
    void OnTransportProgress(std::int32_t first, std::int32_t second);
    void OnTransportError(std::int32_t first, std::int32_t second);
    void OnTransportPower(std::int32_t first, std::int32_t second);

    // Before and while a job runs (main_form_preview.cpp): "Предпросмотр...",
    // the estimate of a job about to start, asked about when it is over a
    // day, and the progress drawn on the picture.
    void PreviewExecute();
    // Sends the job converted last on `portName`; `known` is its summary
    // when already made.
    void SendConvertedJob(const std::string& portName, const JobSummary* known = nullptr);
    // True when the job may start: at most a day, or the operator agreed.
    bool ConfirmJobEstimate(const JobSummary& summary);
    // A job has started (resumed: from the restart file): its estimate in the
    // status bar, its progress on the picture.
    void ShowJobStarted(bool resumed);
    void ShowJobStopped();
    // The progress notices' executed count, on the picture.
    void ShowJobExecuted();

    // Resume after a power loss (main_form_resume.cpp).
    ResumeResult ResumeInterruptedJob();
    void RestrtGravTimerTimer();
    // "Продолжить прерванную гравировку": resumes a job that waits, asking first.
    void ResumeJobExecute();
    // Whether an interrupted job waits to be resumed, on the label and in the menu.
    void ShowWaitingJob();

    // External power watch and switch-off (main_form_power.cpp).
    void ExpPwDlgExecute();
    void ExtPowerTimerTimer();
    void SwitchOffAfterJob();
    void ShutdownComputer();
    // Who switches the computer off; nothing is switched off without one.
    void setShutdown(Shutdown* shutdown) { shutdown_ = shutdown; }
    // How the program ends when TerminateTimer fires; the application quits
    // unless set otherwise.
    void setProgramEnd(std::function<void()> end) { programEnd_ = std::move(end); }
    // One factor for every timer of the window and every wait of the
    // transport; 1 (the real intervals) in the program, smaller in tests.
    void setTimeScale(double scale);
    double timeScale() const { return timeScale_; }

    // Settings.
    void LoadSettings();
    void SaveSettings();

    // Sets every command from the availability rule; runs whenever the
    // event loop is about to wait.
    void ActionList1Update();

    // The status bar panels the window draws itself: 1, the link picture and
    // the error count; 2, the progress bar with the time left.
    enum class DrawnPanelKind { Link = 1, Progress = 2 };
    // Draws one of them into `rect`.
    void StatBarDrawPanel(DrawnPanelKind panel, QPainter& painter, const QRect& rect);
    // Sets the text of status panel 0 and repaints the status bar.
    void setPowerText(const std::string& text);
    void repaintStatusBar();

    // The picture buffer: the picture at full size (Gray16.bmp until the
    // first picture is opened).
    const QImage& ImgBuffer() const { return imgBuffer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectWidgets();
    void wireJobViews();
    // The window's place and the picture folder of the last session.
    void restorePlacement();
    bool startUp();
    void FormShow();
    void FormClose();
    void FitView();
    void PanelResize();
    void HWEditChange(bool heightField);
    void HWEditExit(bool heightField);
    bool HWEditKeyPress(QLineEdit* field, QKeyEvent* event);
    void showSizes();
    void setFieldRed(QLineEdit* field, bool red);
    void syncOptionChecks();
    void readOptionChecks();
    void wireSendSide();
    int scaledMs(int ms) const;
    MachineMode pictureMachineMode() const;
    void TakeStartResult(StartResult result);
    ResumeResult TakeResumeResult(ResumeResult result, const std::string& portName);
    void applyNoticeReaction(const NoticeReaction& reaction);
    void FirstShowResumeCheck();
    void restoreResumeCursor();
    void showRestartLabel(const char* text);

    OperatorPrompts& prompts_;
    std::string programFolder_;
    std::string programFile_;
    std::string toneFolder_;
    std::string pictureFolder_;
    std::function<LogTime()> logClock_;
    const Clock* clock_ = &programClock();
    MainState state_;
    AppWindows windows_;
    TPrepareForm* prepareForm_ = nullptr;  // made when first asked for
    TPreviewForm* previewForm_ = nullptr;  // made when first asked for
    PictureProgress* pictureProgress_ = nullptr;
    QLabel* StatPanelEstimate = nullptr;
    JobGrid jobGrid_;  // of the job converted last
    std::optional<JobSummary> startingSummary_;  // of the job about to start
    QImage imgBuffer_;
    bool startupFailed_ = false;
    bool shownOnce_ = false;
    bool closed_ = false;
    bool heightRed_ = false;
    bool widthRed_ = false;

    // Sending.
    std::unique_ptr<SendSession> session_;
    int sendPauseImage_ = 5;
    Shutdown* shutdown_ = nullptr;
    std::function<void()> programEnd_;
    double timeScale_ = 1.0;
    bool resumeCursor_ = false;

    // The window's timers, by their names in the window design.
    QTimer* ErTimer = nullptr;
    QTimer* ExtPowerTimer = nullptr;
    QTimer* TerminateTimer = nullptr;
    QTimer* RestrtGravTimer = nullptr;
    // The wait between the resume's start and its questions.
    QTimer* ResumeWaitTimer = nullptr;
};

}  // namespace melotir
