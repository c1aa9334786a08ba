/*
 * Carries an engraving job from its start or resume to its end and tells the observers what
 * happens on the way. The session does the sending; the transport's notices are posted to the task
 * runner, enter through takeNotice, and go out as events through publish. Timers hold what must
 * happen later: the delayed end of a job, the power countdown, the announced resume and the end of
 * the program. generation_ ties each notice to the job it came from, and stopSending is the one
 * place that turns a running job back to idle.
 */
#include "common/overloaded.h"
#include "shell/job_controller.h"

#include <algorithm>
#include <utility>

#include "link/port_names.h"
#include "shell/notice_rules.h"
#include "shell/send_texts.h"

namespace melotir {


// The visitor needs one lambda for each alternative of the event variant: an event type added
// there without a line here does not compile.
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
                          [](const Interrupted&) { return "Interrupted"; },
                          [](const ResumeRefused&) { return "ResumeRefused"; },
                          [](const JournalLost&) { return "JournalLost"; },
                          [](const ResumeCountdown&) { return "ResumeCountdown"; },
                      },
                      event);
}

// Lives as long as the controller; notices posted by a transport hold it
// weakly, so a notice that arrives after the controller is gone is dropped.
struct JobController::Life {
    // Not an owner. The controller's destructor drops its Life before stopping the session, so a
    // notice that comes later cannot lock it and does not reach this pointer.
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
        // The task takes copies of both the callback and the notice, so it can still run after the
        // sink and the transport's own notice are gone.
        runner_.post([deliver = deliver_, notice] { deliver(notice); });
    }

private:
    // Held by reference: the runner must outlive every sink made for it.
    TaskRunner& runner_;
    Deliver deliver_;
};

}  // namespace

// Members are initialised in the order of their declaration, so settings_ and clock_ must stay
// declared ahead of session_, whose settings are read from them here.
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
          s.sendJournal = settings_.sendJournal;
          // Called later, when the session wants a sink for a job. It must not be called during
          // construction, since life_ is made after session_.
          s.noticeSink = [this] { return makeSink(); };
          return s;
      }()),
      life_(std::make_shared<Life>()) {
    life_->controller = this;
    endTimer_ = runner_.makeTimer([this] { endJobByTimer(); });
    countdownTimer_ = runner_.makeTimer([this] { countdownStep(); });
    terminateTimer_ = runner_.makeTimer([this] {
        // Timers here go on firing until stopped, as the single start of countdownTimer_ shows;
        // stopping first makes this one act once per start.
        terminateTimer_->stop();
        publish(job_event::ProgramEnding{});
    });
    announceTimer_ = runner_.makeTimer([this] { announcementOver(); });
    resumeWaitTimer_ = runner_.makeTimer([this] {
        resumeWaitTimer_->stop();
        resumeInterruptedJob();
    });
    countdownShown_ = runner_.makeTimer([this] { showCountdown(); });
}

JobController::~JobController() {
    // The order matters: publish falls silent first, then the notices lose their way to the
    // controller, and only then is the session stopped. Whatever stopping it still sets off finds
    // nobody to call.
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
    // Going through the copy means that an observer forgotten during this round may still be
    // called in it, and one added hears only later events.
    for (const auto& [id, observer] : observers) observer(event);
}

// The generation is fixed at the moment the sink is made. Callers therefore raise generation_
// before they ask the session to start or resume; raised afterwards, it would make takeNotice drop
// the new job's own notices.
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
    // A start that fails uses up a number too, which does not matter: generations are only
    // compared for equality.
    ++generation_;
    const StartResult result = session_.start(std::move(job), portName, description);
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
    // Reached only when the new job runs. A failed start has returned above and leaves an
    // announced resume counting down.
    if (interruptedJobWaits) cancelAnnouncedResume();
    status_.interruptedJobWaits = interruptedJobWaits;
    description_ = std::move(description);
    beginSending(false);
    return result;
}

// Puts status_ back to the beginning of a job and announces it. The session must already hold the
// job, as its commands and shift are read from there. description_ must be set by the caller
// beforehand, because Started carries it.
void JobController::beginSending(bool resumed, bool inDataPhase) {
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
    status_.journalLost = false;
    if (inDataPhase) {
        // Taken over in its data phase: no tone table comes; the machine's
        // count follows the first poll.
        const JournalState& at = session_.journalState().contents.state;
        status_.sendPhase = SendPhase::Data;
        // The journal counts commands while the status counts bytes, hence the factor: 100
        // answered commands give 100 times kCommandSize. Left at zero, the count would begin as if
        // nothing had been engraved yet.
        status_.sentBytes = static_cast<std::int32_t>(kCommandSize * at.executedAnswered);
        status_.startXYShift = at.xyShift;
    }
    // Published before a possible JournalLost, so observers know of the job before they hear about
    // its journal.
    publish(job_event::Started{job, session_.portName(), resumed, description_});
    if (session_.journalMissing()) {
        status_.journalLost = true;
        publish(job_event::JournalLost{});
    }
}

void JobController::pause() {
    // A second pause is ignored, so observers get one Paused for each pause.
    if (!status_.sending || status_.paused) return;
    session_.setPaused(true);
    status_.paused = true;
    publish(job_event::Paused{});
}

void JobController::continueJob() {
    // No test of sending is needed: pause sets the flag only during a job, and stopSending clears
    // it.
    if (!status_.paused) return;
    session_.setPaused(false);
    status_.paused = false;
    publish(job_event::Continued{});
}

// The result tells whether sending is over, not whether the operator agreed. A job already in its
// Finished phase is ended without a question, as there is nothing left to lose.
bool JobController::breakOff(bool ask) {
    if (!status_.sending) return true;
    if (ask && status_.sendPhase != SendPhase::Finished) {
        // The box is modal but notices go on being read under it: the job
        // may end meanwhile, and then there is nothing left to break off.
        const PromptAnswer answer = prompts_.message(
            BreakJobQuestion(status_.executedCommands(), status_.totalCommands(), false), {}, PromptIcon::Question,
            PromptButtons::YesNoDefaultNo);
        // After a No this is still true when the job has ended by itself under the box.
        if (answer != PromptAnswer::Yes) return !status_.sending;
    }
    // If the job ended while the box was open, a Yes arrives here with nothing being sent;
    // stopSending then returns without a second end event.
    stopSending(JobOutcome::BrokenOff, {});
    return true;
}

// Only answers whether closing may go on. The job keeps running even after a Yes; ending it takes
// a further call such as shutDown or leave.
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
    countdownShown_->stop();
    // Ends the job as broken off, which also lets its send journal go. It has to come before
    // shutDown_ is set, or publish would swallow the BrokenOff event.
    stopSending(JobOutcome::BrokenOff, {});
    shutDown_ = true;
    session_.stop();
}

// Unlike shutDown this ends the job as Interrupted, so the send journal is kept for the next
// start. Publishing stays possible, and terminateTimer_ is left running, so an end of the program
// already under way still comes.
void JobController::leave() {
    endTimer_->stop();
    countdownTimer_->stop();
    cancelAnnouncedResume();
    stopSending(JobOutcome::Interrupted, {});
}

// Runs kEndDelayMs after takeNotice has asked for the end of the job. The phase decides between
// finished and not finished.
void JobController::endJobByTimer() {
    endTimer_->stop();
    const bool finished = status_.sendPhase == SendPhase::Finished;
    if (finished) {
        stopSending(JobOutcome::Finished, {});
        // Only a finished job leads here; one that failed or was broken off leaves the computer
        // on. The job is stopped first, so its end is published before SwitchingOff.
        if (settings_.switchOffAfterJob) switchOffComputer();
        return;
    }
    // The text of the box shown by takeNotice. Without one the end counts as broken off, and the
    // journal is let go; with one it is a failure, and the journal is kept.
    const std::string reason = failure_;
    stopSending(reason.empty() ? JobOutcome::BrokenOff : JobOutcome::Failed, reason);
}

// The common end of a job, whatever the cause. The session is stopped and status_ made idle before
// the event goes out, so an observer looking at the status sees no job any more.
void JobController::stopSending(JobOutcome outcome, std::string reason) {
    endTimer_->stop();
    failure_.clear();
    // Makes a repeated call harmless: the timer and the failure text are cleared, but no event is
    // published and the session is not stopped again.
    if (!status_.sending) return;
    // Taken before the counters are reset below, because the end events still report them.
    const std::int64_t executed = status_.executedCommands();
    const std::int64_t total = status_.totalCommands();
    status_.lastJobEnd = {true, status_.sendPhase == SendPhase::Finished, executed, total};
    // Only a job that is over lets its send journal go: finished, or broken
    // off by the operator. Any other end leaves it for the next start.
    session_.stop(outcome == JobOutcome::Finished || outcome == JobOutcome::BrokenOff);
    // Cuts off notices of this job that still wait in the runner. If the job ran as generation 5,
    // they carry 5, generation_ is now 6, and takeNotice drops them even when a new job has begun
    // meanwhile.
    ++generation_;
    status_.sending = false;
    status_.linkDown = false;
    status_.linkState = LinkState::Idle;
    // This also ends a running power countdown: countdownStep stops its timer when it finds the
    // power on. Without it a countdown could outlast the job and switch the computer off.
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
        case JobOutcome::Interrupted:
            publish(job_event::Interrupted{executed, total});
            break;
        case JobOutcome::ResumeRefused:
            publish(job_event::ResumeRefused{reason});
            break;
    }
    // An end that kept the journal may have left a job to resume, so the waiting flag is worked
    // out anew.
    recheckWaitingJob();
}

// ---------------------------------------------------------------------------
// The transport's notices

void JobController::takeNotice(std::uint64_t generation, const TransportNotice& notice) {
    // Notices reach this point through the runner's queue, so one may belong to a job that has
    // ended or been replaced since it was posted.
    if (generation != generation_ || !status_.sending) return;
    if (const auto* refused = std::get_if<notice::ResumeRefused>(&notice)) {
        // The transport has ended without sending anything that engraves.
        const std::string text = ResumeRefusedText(*refused);
        prompts_.message(text, {}, PromptIcon::Error, PromptButtons::Ok);
        // This outcome leaves the send journal in place, as only Finished and BrokenOff let it go.
        stopSending(JobOutcome::ResumeRefused, text);
        return;
    }
    if (std::holds_alternative<notice::JournalLost>(notice)) {
        status_.journalLost = true;
        publish(job_event::JournalLost{});
        return;
    }
    const bool portrait = session_.job() && session_.job()->mode == MachineMode::Portrait;
    // The rules work on status_ and return what remains to be done. The events follow from that,
    // and the box comes last because it is modal: shown earlier, it would hold back the events of
    // this notice.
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
        // Wait and AcceptedAfterWait form a pair that opens and closes a waiting spell; other
        // codes are reported as link errors together with the running error count.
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
        // Without a limit no timer starts and the event carries no countdown: the job then waits
        // for the power as long as it takes.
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
    // Sending is tested again because the job may have ended under the box. The end itself is left
    // to endTimer_, and failure_ keeps the reason until it fires.
    if (reaction.endJob && status_.sending) {
        failure_ = reaction.box;
        endTimer_->start(kEndDelayMs);
    }
}

// ---------------------------------------------------------------------------
// The power countdown and the switch-off

void JobController::countdownStep() {
    // True when the power came back, and also when the job ended in the meantime, since
    // stopSending sets the flag.
    if (status_.externalPowerOn) {
        countdownTimer_->stop();
        status_.countingDown = false;
        return;
    }
    status_.powerLossLeftMs -= static_cast<std::int32_t>(kCountdownStepMs);
    // With a limit of three steps, PowerLost reports three, the next two calls report two steps
    // and one step left, and the third reaches zero and ends the job.
    if (status_.powerLossLeftMs > 0) {
        publish(job_event::PowerCountdown{status_.powerLossLeftMs});
        return;
    }
    countdownTimer_->stop();
    status_.countingDown = false;
    // PowerGaveOut keeps the send journal, so the job can be offered again at the next start.
    stopSending(JobOutcome::PowerGaveOut, {});
    switchOffComputer();
}

void JobController::switchOffComputer() {
    // Saved first, while the computer is certain to be still running. The timer below starts even
    // when no switchOff is set, so ProgramEnding follows in either case.
    if (settings_.saveSettings) settings_.saveSettings();
    if (settings_.switchOff) settings_.switchOff();
    terminateTimer_->start(kProgramEndDelayMs);
    publish(job_event::SwitchingOff{});
}

// ---------------------------------------------------------------------------
// Interrupted jobs

bool JobController::resumeAnnounced() const { return announceTimer_->active() || resumeWaitTimer_->active(); }

// Looks for a job left by an earlier run and starts the countdown to its resume. The restart file
// goes before the send journal; a journal that is damaged or foreign is set aside with a warning,
// and nothing is announced then.
void JobController::announceInterruptedJob() {
    status_.startXYShift = 0;
    const RestartFileState found = session_.checkRestartFile();
    if (found.kind == RestartFileState::Kind::Damaged || found.kind == RestartFileState::Kind::BadCommands) {
        // Never sent, never lost: the operator learns where it went.
        prompts_.warning(RestartRefusedText(found));
    }
    job_event::InterruptedJobFound event;
    std::int64_t waitMs = kAnnouncementMs;
    // Read even when the restart file decides, because the description of the job is taken from
    // the journal.
    const FoundJournal journal = inspectSendJournal(settings_.restartFolder);
    if (found.kind == RestartFileState::Kind::Resumable) {
        // A power loss at the machine: the restart file decides.
        event.source = InterruptedJobFound_Source::RestartFile;
        event.found = found;
        event.total = found.commandsLeft;
        event.stoppedAt = found.writtenAt;
        if (journal.kind == FoundJournal::Kind::Resumable) event.description = journal.contents.description;
        // Must match the timers: this resume waits for announceTimer_ and then resumeWaitTimer_,
        // so the countdown covers both. A journal resume uses the first alone.
        waitMs += kControllerStartMs;
    } else if (journal.kind == FoundJournal::Kind::Damaged || journal.kind == FoundJournal::Kind::Foreign) {
        FoundJournal aside = journal;
        aside.asideName = setSendJournalAside(settings_.restartFolder);
        prompts_.warning(JournalRefusedText(aside));
        return;
    } else if (journal.kind == FoundJournal::Kind::Resumable) {
        // A crash of the program or the computer under a job.
        event.source = InterruptedJobFound_Source::SendJournal;
        event.description = journal.contents.description;
        event.executed = journal.contents.state.executedAnswered;
        event.total = journal.contents.job->commandCount();
        event.stoppedAt = journal.writtenAt;
    } else {
        return;
    }
    status_.interruptedJobWaits = true;
    announcedSource_ = event.source;
    resumeDueMs_ = clock_.nowMs() + waitMs;
    announceTimer_->start(kAnnouncementMs);
    countdownShown_->start(1000);
    publish(event);
    // Shows the first number at once; the timer would bring it only after a second.
    showCountdown();
}

void JobController::showCountdown() {
    const std::int64_t leftMs = std::max<std::int64_t>(0, resumeDueMs_ - clock_.nowMs());
    // Rounded up to whole seconds: 4001 ms show as 5, 4000 as 4 and 1 as 1, so zero appears only
    // when the time is up. A clock past the due moment is held at zero above.
    publish(job_event::ResumeCountdown{(leftMs + 999) / 1000});
}

void JobController::announcementOver() {
    announceTimer_->stop();
    if (announcedSource_ == InterruptedJobFound_Source::SendJournal) {
        // The machine kept its power: nothing to wait for.
        countdownShown_->stop();
        resumeInterruptedJob();
        return;
    }
    // countdownShown_ keeps running through this second wait, as resumeDueMs_ already includes it.
    publish(job_event::ResumeStarting{});
    // The controller needs time to start after its power has come back.
    resumeWaitTimer_->start(kControllerStartMs);
}

// Afterwards resumeAnnounced is false, which is how resumeAnnouncedNow and postponeResume know
// that there is nothing left to act on.
void JobController::cancelAnnouncedResume() {
    announceTimer_->stop();
    resumeWaitTimer_->stop();
    countdownShown_->stop();
}

void JobController::resumeAnnouncedNow() {
    if (!resumeAnnounced()) return;
    cancelAnnouncedResume();
    resumeInterruptedJob();
}

void JobController::postponeResume() {
    if (!resumeAnnounced()) return;
    cancelAnnouncedResume();
    // Neither the restart file nor the journal was touched, so the job goes on waiting.
    recheckWaitingJob();
}

ResumeResult JobController::resumeJournalAsking(bool ask) {
    const FoundJournal journal = inspectSendJournal(settings_.restartFolder);
    // Only a resumable journal is worth a question. In the other cases resumeJournal finds the
    // reason itself and tells the operator.
    if (ask && journal.kind == FoundJournal::Kind::Resumable) {
        const JournalContents& c = journal.contents;
        if (!prompts_.askYesNo(JournalResumeQuestion(c.description.pictureName, c.description.widthMm,
                                                     c.description.heightMm, c.state.executedAnswered,
                                                     c.job->commandCount(), journal.writtenAt))) {
            recheckWaitingJob();
            return ResumeResult::Declined;
        }
    }
    return resumeJournal({}, true);
}

ResumeResult JobController::resumeInterruptedJob() {
    cancelAnnouncedResume();
    // The restart file has precedence; the journal is used only when no such file is pending. With
    // autoResume it is resumed without a question.
    if (!session_.restartFilePending()) return resumeJournalAsking(!settings_.autoResume);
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
        // A No to the first question is not final. Only a Yes to this warning sets the file aside;
        // a No here resumes the job after all.
        return prompts_.askYesNo("Данные для продолжения прерванной гравировки будут утеряны.\nПородолжить?")
                   ? ResumeChoice::SetAside
                   : ResumeChoice::Resume;
    };
    // A timer can bring this call while a job is being sent. Raising the generation then would
    // make takeNotice drop every further notice of that running job.
    if (!status_.sending) ++generation_;
    return takeResumeResult(session_.resume(request), request.portName);
}

ResumeResult JobController::resumeFromMenu() {
    if (status_.sending) return ResumeResult::AlreadySending;
    // Asked for now: the announced resume does not come a second time.
    cancelAnnouncedResume();
    if (!session_.restartFilePending()) return resumeJournalAsking(true);
    ResumeRequest request;
    request.portName = settings_.resumePort ? settings_.resumePort() : SavedPortName();
    request.mode = settings_.resumeMode ? settings_.resumeMode() : MachineMode::Portrait;
    request.choose = [this](const RestartFileState& found) {
        // A No answers Later here, not SetAside as in the announced resume: turning down the menu
        // command does not give the job up.
        return prompts_.askYesNo(ResumeCommandQuestion(found)) ? ResumeChoice::Resume : ResumeChoice::Later;
    };
    ++generation_;
    return takeResumeResult(session_.resume(request), request.portName);
}

// The resume without questions or boxes: request.choose stays unset, resumeJournal is told to keep
// quiet, and the caller learns the outcome from the result alone.
ResumeResult JobController::resumeNow(const std::string& portName, MachineMode mode) {
    if (status_.sending) return ResumeResult::AlreadySending;
    cancelAnnouncedResume();
    if (!session_.restartFilePending()) return resumeJournal(portName, false);
    ResumeRequest request;
    // The restart file names no port: the one given, else the send journal's.
    request.portName = portName;
    if (request.portName.empty()) {
        const FoundJournal journal = inspectSendJournal(settings_.restartFolder);
        if (journal.kind == FoundJournal::Kind::Resumable) request.portName = journal.contents.portName;
    }
    request.mode = mode;
    ++generation_;
    const ResumeResult result = session_.resume(request);
    if (result == ResumeResult::Started) {
        status_.interruptedJobWaits = false;
        description_ = session_.description();
        beginSending(true);
    }
    return result;
}

// Resumes from the send journal. With tell false the boxes are left out but the results are the
// same. The refusals that leave the switch below end in a new check of the waiting flag.
ResumeResult JobController::resumeJournal(const std::string& portName, bool tell) {
    if (status_.sending) return ResumeResult::AlreadySending;
    ++generation_;
    ResumeResult result = ResumeResult::NothingToResume;
    switch (session_.resumeJournal(portName)) {
        case JournalResumeResult::Started: {
            status_.interruptedJobWaits = false;
            description_ = session_.description();
            // Both conditions are needed to go on in the data phase: the journal must have got
            // that far, and the session must be sending the very job object the journal holds.
            // Otherwise the status starts with the tone table and a count of zero.
            beginSending(true, session_.journalState().contents.state.phase == JournalPhase::Data &&
                                   session_.job() == session_.journalState().contents.job);
            return ResumeResult::Started;
        }
        case JournalResumeResult::AlreadySending:
            return ResumeResult::AlreadySending;
        case JournalResumeResult::NothingToResume:
            result = ResumeResult::NothingToResume;
            break;
        case JournalResumeResult::Running:
            result = ResumeResult::HeldByRunningJob;
            break;
        case JournalResumeResult::Refused:
            if (tell) prompts_.warning(JournalRefusedText(session_.journalState()));
            result = ResumeResult::Refused;
            break;
        case JournalResumeResult::PortUnavailable:
            if (tell) {
                prompts_.error(PortUnavailableText(session_.portName(), session_.portError()),
                               kPortUnavailableCaption);
                prompts_.message(kRestartKeptText, {}, PromptIcon::Information, PromptButtons::Ok);
            }
            result = ResumeResult::PortUnavailable;
            break;
        case JournalResumeResult::ThreadFailed:
            if (tell) prompts_.error(kThreadFailedText);
            result = ResumeResult::ThreadFailed;
            break;
    }
    recheckWaitingJob();
    return result;
}

ResumeResult JobController::takeResumeResult(ResumeResult result, const std::string& portName) {
    switch (result) {
        case ResumeResult::Started:
            status_.interruptedJobWaits = false;
            description_ = session_.description();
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
            // Only this box is left out under autoResume; the others in this switch appear either
            // way.
            if (!settings_.autoResume) prompts_.error("Не достаточно памяти.");
            break;
        case ResumeResult::ThreadFailed:
            prompts_.error(kThreadFailedText);
            break;
        // Named one by one instead of under a default, so a compiler can warn when a new result is
        // not handled here.
        case ResumeResult::AlreadySending:
        case ResumeResult::NothingToResume:
        case ResumeResult::GivenUp:
        case ResumeResult::Declined:
        case ResumeResult::HeldByRunningJob:
            break;
    }
    recheckWaitingJob();
    return result;
}

// While a job is sent the flag is false and the files are not looked at, so the running job's own
// journal is not taken for an interrupted one. The event goes out on every call, changed or not.
void JobController::recheckWaitingJob() {
    status_.interruptedJobWaits =
        !status_.sending && (session_.restartFilePending() ||
                             inspectSendJournal(settings_.restartFolder).kind == FoundJournal::Kind::Resumable);
    publish(job_event::InterruptedJobWaits{status_.interruptedJobWaits});
}

}  // namespace melotir
