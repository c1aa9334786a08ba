#pragma once
// How a job being sent reads the transport's notices: what each one changes
// in the job's status, and what is left to do (a box, the end of the job, the
// power countdown). Plain rules, used by the job controller alone: every
// front end learns their outcome from the controller's events.

#include <cstdint>
#include <string>

#include "link/transport_notices.h"
#include "shell/job_status.h"
#include "shell/send_texts.h"

namespace melotir {

struct NoticeReaction {
    std::string box;          // a box to show (OK only); empty for none
    bool errorIcon = false;   // the box shows the error icon (else none)
    bool endJob = false;      // end the job (once the box is closed)
    bool allExecuted = false;  // every command has just been executed
    bool powerLost = false;   // the countdown starts
    bool powerBack = false;
    bool toneTableTaken = false;
    bool progressed = false;  // the executed count moved
    bool linkChanged = false;  // the link picture or the error count changed
};

// The mode box: "Режим работы станка не соответствует режиму ПОРТРЕТ. ...".
std::string ModeMismatchText(bool portraitPicture);

// One notice of the job, by its phase. `portraitPicture`: the job is sent in
// the portrait mode (the machine must answer A3, else A9).
NoticeReaction ReadNotice(JobStatus& job, const TransportNotice& notice, bool portraitPicture);

}  // namespace melotir
