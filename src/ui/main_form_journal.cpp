// The main window's side of the job journal: the journal is opened at the
// start (dead runs marked `interrupted`) and records every job of the
// window's controller as one more observer of its events; "Журнал работ..."
// in "&Параметры" shows it; the SD export adds its record; and the learned
// pace of this machine goes into every estimate the window shows.

#include <QAction>
#include <QMenu>
#include <QStatusBar>

#include <ctime>

#include "engine/crc32.h"
#include "journal/job_journal.h"
#include "journal/journal_recorder.h"
#include "ui/journal_window.h"
#include "ui/main_form.h"

namespace melotir {
namespace {

// How long the status bar says that the journal is off or was set aside.
constexpr int kJournalNoticeMs = 30000;

}  // namespace

void T_FormMain::wireJournal() {
    machine_ = IdentifyMachine(programFolder_);
    journal_ = std::make_unique<JobJournal>(JobJournal::pathIn(programFolder_));
    journal_->open();
    if (journal_->isOn()) journalRecorder_ = std::make_unique<JournalRecorder>(*journal_, *controller_, machine_);
    // One message, and jobs run as before.
    if (!journal_->message().empty())
        statusBar()->showMessage(QString::fromStdString(journal_->message()), kJournalNoticeMs);

    JobJournalAction = new QAction(QStringLiteral("Журнал работ..."), this);
    JobJournalAction->setObjectName(QStringLiteral("JobJournal"));
    menuParameters->addAction(JobJournalAction);
    connect(JobJournalAction, &QAction::triggered, this, [this] { JobJournalExecute(); });
}

void T_FormMain::JobJournalExecute() {
    if (!journalForm_) {
        journalForm_ = new TJournalForm(prompts_, this);
        journalForm_->setPictureOpener([this](const std::string& path) {
            if (!controller_->status().sending) OpenPictureFile(path);
        });
    }
    journalForm_->setJournal(journal_ && journal_->isOn() ? journal_.get() : nullptr,
                             journal_ ? journal_->message() : std::string());
    journalForm_->showJournal();
}

MachinePace T_FormMain::learnedPace() {
    if (!journal_ || !journal_->isOn()) return {};
    return LearnedPace(*journal_, machine_.name);
}

void T_FormMain::recordCardJob() {
    if (!journal_ || !journal_->isOn()) return;
    journal_->recordCardJob(CardJobRecord(describeConvertedJob(), state_.commandBuffer, jobGrid_,
                                          state_.toneSettings.deviceTones,
                                          pictureMachineMode() == MachineMode::Text, machine_.name));
}

}  // namespace melotir
