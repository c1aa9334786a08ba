#include "shell/job_controller.h"

#include <utility>

#include "link/port_names.h"
#include "shell/notice_rules.h"
#include "shell/send_texts.h"

namespace melotir {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelt out for compilers that do not deduce an aggregate's arguments (clang 14).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

const char* JobEventName(const JobEvent& event) {
    using namespace job_event;
    return std::visit(Overloaded{
                          [](const Started&) { return "Started"; },
                          [](const ToneTableTaken&) { return "ToneTableTaken"; },
                          [](const Progress&) { return "Progress"; },
                          [](const AllExecuted&) { return "AllExecuted"; },
                          [](const Wait&) { return "Wait"; },
                          [](const WaitOver&) { return "WaitOver"; },
                          [](const LinkError&) { return "LinkError"; },
                          [](const PowerLost&) { return "PowerLost"; },
                          [](const PowerCountdown&) { return "PowerCountdown"; },
                          [](const PowerBack&) { return "PowerBack"; },
                          [](const Paused&) { return "Paused"; },
                          [](const Continued&) { return "Continued"; },
                          [](const Finished&) { return "Finished"; },
                          [](const BrokenOff&) { return "BrokenOff"; },
                          [](const Failed&) { return "Failed"; },
                          [](const PowerGaveOut&) { return "PowerGaveOut"; },
                          [](const SwitchingOff&) { return "SwitchingOff"; },
                          [](const ProgramEnding&) { return "ProgramEnding"; },
                          [](const InterruptedJobFound&) { return "InterruptedJobFound"; },
                          [](const ResumeStarting&) { return "ResumeStarting"; },
                          [](const InterruptedJobWaits&) { return "InterruptedJobWaits"; },
                      },
                      event);
}

// Lives as long as the controller; notices posted by a transport hold it
// weakly, so a notice that arrives after the controller is gone is dropped.
struct JobController::Life {
    JobController* controller = nullptr;
};

namespace {

// The sink of one job: every notice becomes a task on the controller's
// runner, tagged with the job it belongs to.
class PostingSink final : public TransportNoticeSink {
public:
    using Deliver = std::function<void(const TransportNotice&)>;
    PostingSink(TaskRunner& runner, Deliver deliver) : runner_(runner), deliver_(std::move(deliver)) {}
    void postNotice(const TransportNotice& notice) override {
        runner_.post([deliver = deliver_, notice] { deliver(notice); });
    }

private:
    TaskRunner& runner_;
    Deliver deliver_;
};

}  // namespace

JobController::JobController(JobControllerSettings settings, TaskRunner& runner, OperatorPrompts& prompts,
                             const Clock& clock)
    : settings_(std::move(settings)),
      runner_(runner),
      prompts_(prompts),
      clock_(clock),
      session_([this] {
          SendSessionSettings s;
          s.restartFolder = settings_.restartFolder;
          s.clock = &clock_;
          s.openPort = settings_.openPort;
          s.transport = settings_.transport;
          s.noticeSink = [this] { return makeSink(); };
          return s;
      }()),
      life_(std::make_shared<Life>()) {
    life_->controller = this;
    endTimer_ = runner_.makeTimer([this] { endJobByTimer(); });
    countdownTimer_ = runner_.makeTimer([this] { countdownStep(); });
    terminateTimer_ = runner_.makeTimer([this] {
        terminateTimer_->stop();
        publish(job_event::ProgramEnding{});
    });
    announceTimer_ = runner_.makeTimer([this] { announcementOver(); });
    resumeWaitTimer_ = runner_.makeTimer([this] {
        resumeWaitTimer_->stop();
        resumeInterruptedJob();
    });
}

JobController::~JobController() {
    shutDown_ = true;
    life_.reset();
    session_.stop();
}

int JobController::observe(Observer observer) {
    const int id = nextObserverId_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void JobController::forget(int observerId) {
    std::erase_if(observers_, [observerId](const auto& entry) { return entry.first == observerId; });
}

void JobController::publish(const JobEvent& event) {
    if (shutDown_) return;
    // An observer may add or forget observers while it runs.
    const auto observers = observers_;
    for (const auto& [id, observer] : observers) observer(event);
}

std::shared_ptr<TransportNoticeSink> JobController::makeSink() {
    std::weak_ptr<Life> life = life_;
    const std::uint64_t generation = generation_;
    return std::make_shared<PostingSink>(runner_, [life, generation](const TransportNotice& notice) {
        if (const auto alive = life.lock()) alive->controller->takeNotice(generation, notice);
    });
}

// ---------------------------------------------------------------------------
// Starting and stopping

bool JobController::holdPort(const std::string& portName) {
    if (status_.sending) return false;
    if (session_.openPortAhead(portName)) return true;
    prompts_.error(PortUnavailableText(portName, session_.portError()), kPortUnavailableCaption);
    return false;
}

void JobController::releasePort() { session_.releasePort(); }

StartResult JobController::start(SharedJob job, const std::string& portName, JobDescription description) {
    if (status_.sending) {
        prompts_.error(kTransportExistsText);
        return StartResult::AlreadySending;
    }
    // A job interrupted earlier and not resumed yet stays for later: it is
    // no longer resumed by itself behind this one's back.
    const bool interruptedJobWaits = session_.restartFilePending();
    ++generation_;
    const StartResult result = session_.start(std::move(job), portName);
    switch (result) {
        case StartResult::Started:
            break;
        case StartResult::AlreadySending:
            prompts_.error(kTransportExistsText);
            return result;
        case StartResult::PortUnavailable:
            prompts_.error(PortUnavailableText(portName, session_.portError()), kPortUnavailableCaption);
            return result;
        case StartResult::ThreadFailed:
            prompts_.error(kThreadFailedText);
            return result;
    }
    if (interruptedJobWaits) cancelAnnouncedResume();
    status_.interruptedJobWaits = interruptedJobWaits;
    description_ = std::move(description);
    beginSending(false);
    return result;
}

void JobController::beginSending(bool resumed) {
    const SharedJob& job = session_.job();
    status_.sending = true;
    status_.commandLength = static_cast<std::int32_t>(job->commands.size());
    status_.startXYShift = job->startXYShift;
    status_.linkState = LinkState::Sending;
    status_.sentBytes = 0;
    status_.machinePowered = false;
    status_.externalPowerOn = true;
    status_.linkDown = false;
    status_.paused = false;
    status_.resumed = resumed;
    status_.lastJobEnd = {};
    status_.sendStartSeconds = static_cast<std::int32_t>(clock_.nowMs() / 1000);
    status_.sendPhase = SendPhase::ToneTable;
    status_.errorCount = 0;
    publish(job_event::Started{job, session_.portName(), resumed, description_});
}

void JobController::pause() {
    if (!status_.sending || status_.paused) return;
    session_.setPaused(true);
    status_.paused = true;
    publish(job_event::Paused{});
}

void JobController::continueJob() {
    if (!status_.paused) return;
    session_.setPaused(false);
    status_.paused = false;
    publish(job_event::Continued{});
}

bool JobController::breakOff(bool ask) {
    if (!status_.sending) return true;
    if (ask && status_.sendPhase != SendPhase::Finished) {
        // The box is modal but notices go on being read under it: the job
        // may end meanwhile, and then there is nothing left to break off.
        const PromptAnswer answer = prompts_.message(
            BreakJobQuestion(status_.executedCommands(), status_.totalCommands(), false), {}, PromptIcon::Question,
            PromptButtons::YesNoDefaultNo);
        if (answer != PromptAnswer::Yes) return !status_.sending;
    }
    stopSending(JobOutcome::BrokenOff, {});
    return true;
}

bool JobController::closeRequested() {
    if (!status_.sending || status_.sendPhase == SendPhase::Finished) return true;
    const PromptAnswer answer = prompts_.message(
        BreakJobQuestion(status_.executedCommands(), status_.totalCommands(), true), {}, PromptIcon::Question,
        PromptButtons::YesNoDefaultNo);
    return answer == PromptAnswer::Yes || !status_.sending;
}

void JobController::machineReady() { session_.setMachineReady(true); }

void JobController::shutDown() {
    endTimer_->stop();
    countdownTimer_->stop();
    terminateTimer_->stop();
    announceTimer_->stop();
    resumeWaitTimer_->stop();
    stopSending(JobOutcome::BrokenOff, {});
    shutDown_ = true;
    session_.stop();
}

void JobController::endJobByTimer() {
    endTimer_->stop();
    const bool finished = status_.sendPhase == SendPhase::Finished;
    if (finished) {
        stopSending(JobOutcome::Finished, {});
        if (settings_.switchOffAfterJob) switchOffComputer();
        return;
    }
    const std::string reason = failure_;
    stopSending(reason.empty() ? JobOutcome::BrokenOff : JobOutcome::Failed, reason);
}

void JobController::stopSending(JobOutcome outcome, std::string reason) {
    endTimer_->stop();
    failure_.clear();
    if (!status_.sending) return;
    const std::int64_t executed = status_.executedCommands();
    const std::int64_t total = status_.totalCommands();
    status_.lastJobEnd = {true, status_.sendPhase == SendPhase::Finished, executed, total};
    session_.stop();
    ++generation_;
    status_.sending = false;
    status_.linkDown = false;
    status_.linkState = LinkState::Idle;
    status_.externalPowerOn = true;
    status_.sentBytes = 0;
    status_.commandLength = 0;
    status_.paused = false;
    status_.resumed = false;
    switch (outcome) {
        case JobOutcome::Finished:
            publish(job_event::Finished{total});
            break;
        case JobOutcome::BrokenOff:
            publish(job_event::BrokenOff{executed, total});
            break;
        case JobOutcome::Failed:
            publish(job_event::Failed{reason, executed, total});
            break;
        case JobOutcome::PowerGaveOut:
            publish(job_event::PowerGaveOut{executed, total});
            break;
    }
    recheckWaitingJob();
}

// ---------------------------------------------------------------------------
// The transport's notices

void JobController::takeNotice(std::uint64_t generation, const TransportNotice& notice) {
    if (generation != generation_ || !status_.sending) return;
    const bool portrait = session_.job() && session_.job()->mode == MachineMode::Portrait;
    const NoticeReaction reaction = ReadNotice(status_, notice, portrait);
    // The machine has power and is ready while the rules say so: the
    // transport goes on from its hand-over then, and waits otherwise.
    if (status_.machinePowered) {
        machineReady();
    } else {
        session_.setMachineReady(false);
    }
    if (reaction.toneTableTaken) {
        publish(job_event::ToneTableTaken{portrait ? MachineMode::Portrait : MachineMode::Text});
    }
    if (reaction.progressed) {
        publish(job_event::Progress{status_.executedCommands(), status_.totalCommands()});
    }
    if (reaction.allExecuted) publish(job_event::AllExecuted{status_.totalCommands()});
    if (const auto* trouble = std::get_if<notice::Trouble>(&notice)) {
        switch (trouble->code) {
            case TransportError::Wait:
                publish(job_event::Wait{});
                break;
            case TransportError::AcceptedAfterWait:
                publish(job_event::WaitOver{});
                break;
            default:
                publish(job_event::LinkError{trouble->code, status_.errorCount});
                break;
        }
    }
    if (reaction.powerLost) {
        std::optional<std::int32_t> countdown;
        if (settings_.powerLossLimitMs) {
            status_.powerLossLeftMs = *settings_.powerLossLimitMs;
            status_.countingDown = true;
            countdownTimer_->start(kCountdownStepMs);
            countdown = status_.powerLossLeftMs;
        }
        publish(job_event::PowerLost{countdown});
    }
    if (reaction.powerBack) publish(job_event::PowerBack{});
    if (!reaction.box.empty()) {
        // Later notices are read while the box is open; the job ends once it
        // has been closed.
        prompts_.message(reaction.box, {}, reaction.errorIcon ? PromptIcon::Error : PromptIcon::None,
                         PromptButtons::Ok);
    }
    if (reaction.endJob && status_.sending) {
        failure_ = reaction.box;
        endTimer_->start(kEndDelayMs);
    }
}

// ---------------------------------------------------------------------------
// The power countdown and the switch-off

void JobController::countdownStep() {
    if (status_.externalPowerOn) {
        countdownTimer_->stop();
        status_.countingDown = false;
        return;
    }
    status_.powerLossLeftMs -= static_cast<std::int32_t>(kCountdownStepMs);
    if (status_.powerLossLeftMs > 0) {
        publish(job_event::PowerCountdown{status_.powerLossLeftMs});
        return;
    }
    countdownTimer_->stop();
    status_.countingDown = false;
    stopSending(JobOutcome::PowerGaveOut, {});
    switchOffComputer();
}

void JobController::switchOffComputer() {
    if (settings_.saveSettings) settings_.saveSettings();
    if (settings_.switchOff) settings_.switchOff();
    terminateTimer_->start(kProgramEndDelayMs);
    publish(job_event::SwitchingOff{});
}

// ---------------------------------------------------------------------------
// Interrupted jobs

bool JobController::resumeAnnounced() const { return announceTimer_->active() || resumeWaitTimer_->active(); }

void JobController::announceInterruptedJob() {
    status_.startXYShift = 0;
    const RestartFileState found = session_.checkRestartFile();
    if (found.kind == RestartFileState::Kind::Damaged || found.kind == RestartFileState::Kind::BadCommands) {
        // Never sent, never lost: the operator learns where it went.
        prompts_.warning(RestartRefusedText(found));
        return;
    }
    if (found.kind != RestartFileState::Kind::Resumable) return;
    status_.interruptedJobWaits = true;
    announceTimer_->start(kAnnouncementMs);
    publish(job_event::InterruptedJobFound{found});
}

void JobController::announcementOver() {
    announceTimer_->stop();
    publish(job_event::ResumeStarting{});
    // The controller needs time to start after its power has come back.
    resumeWaitTimer_->start(kControllerStartMs);
}

void JobController::cancelAnnouncedResume() {
    announceTimer_->stop();
    resumeWaitTimer_->stop();
}

ResumeResult JobController::resumeInterruptedJob() {
    cancelAnnouncedResume();
    ResumeRequest request;
    request.portName = settings_.resumePort ? settings_.resumePort() : SavedPortName();
    request.mode = settings_.resumeMode ? settings_.resumeMode() : MachineMode::Portrait;
    request.choose = [this](const RestartFileState& found) {
        // Left by another job than the last one: resumed only when the
        // operator, told its date and size, says so.
        if (!found.lastJobs) {
            return prompts_.askYesNo(ForeignRestartQuestion(found)) ? ResumeChoice::Resume : ResumeChoice::SetAside;
        }
        if (settings_.autoResume) return ResumeChoice::Resume;
        if (prompts_.askYesNo("Найдены данные для прододжения прерваной пропаданием питания "
                              "гравировки.\nПродолжить?")) {
            return ResumeChoice::Resume;
        }
        return prompts_.askYesNo("Данные для продолжения прерванной гравировки будут утеряны.\nПородолжить?")
                   ? ResumeChoice::SetAside
                   : ResumeChoice::Resume;
    };
    if (!status_.sending) ++generation_;
    return takeResumeResult(session_.resume(request), request.portName);
}

ResumeResult JobController::resumeFromMenu() {
    if (status_.sending) return ResumeResult::AlreadySending;
    // Asked for now: the announced resume does not come a second time.
    cancelAnnouncedResume();
    ResumeRequest request;
    request.portName = settings_.resumePort ? settings_.resumePort() : SavedPortName();
    request.mode = settings_.resumeMode ? settings_.resumeMode() : MachineMode::Portrait;
    request.choose = [this](const RestartFileState& found) {
        return prompts_.askYesNo(ResumeCommandQuestion(found)) ? ResumeChoice::Resume : ResumeChoice::Later;
    };
    ++generation_;
    return takeResumeResult(session_.resume(request), request.portName);
}

ResumeResult JobController::resumeNow(const std::string& portName, MachineMode mode) {
    if (status_.sending) return ResumeResult::AlreadySending;
    cancelAnnouncedResume();
    ResumeRequest request;
    request.portName = portName;
    request.mode = mode;
    ++generation_;
    const ResumeResult result = session_.resume(request);
    if (result == ResumeResult::Started) {
        status_.interruptedJobWaits = false;
        description_ = {};
        beginSending(true);
    }
    return result;
}

ResumeResult JobController::takeResumeResult(ResumeResult result, const std::string& portName) {
    switch (result) {
        case ResumeResult::Started:
            status_.interruptedJobWaits = false;
            description_ = {};
            beginSending(true);
            return result;
        case ResumeResult::PortUnavailable:
            // An adapter not plugged in yet costs nothing: the file waits.
            prompts_.error(PortUnavailableText(portName, session_.portError()), kPortUnavailableCaption);
            prompts_.message(kRestartKeptText, {}, PromptIcon::Information, PromptButtons::Ok);
            break;
        case ResumeResult::Refused:
        case ResumeResult::Unreadable:
            prompts_.warning(RestartRefusedText(session_.restartState()));
            break;
        case ResumeResult::OutOfMemory:
            if (!settings_.autoResume) prompts_.error("Не достаточно памяти.");
            break;
        case ResumeResult::ThreadFailed:
            prompts_.error(kThreadFailedText);
            break;
        case ResumeResult::AlreadySending:
        case ResumeResult::NothingToResume:
        case ResumeResult::GivenUp:
        case ResumeResult::Declined:
            break;
    }
    recheckWaitingJob();
    return result;
}

void JobController::recheckWaitingJob() {
    status_.interruptedJobWaits = !status_.sending && session_.restartFilePending();
    publish(job_event::InterruptedJobWaits{status_.interruptedJobWaits});
}

}  // namespace melotir
