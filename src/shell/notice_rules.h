#pragma once
// How the main window reads the transport's notices: what each one changes
// in the state record, and what is left for the window to do (a box, the end
// timer, the restart label, the power countdown). Plain rules, so that any
// program following a job reads the notices alike.

#include <cstdint>
#include <string>

#include "shell/main_state.h"

namespace melotir {

// The operator's texts around a job being sent.
inline constexpr const char* kPortUnavailableText = "Передача данных в выбранный порт невозможна";
inline constexpr const char* kPortUnavailableCaption = "Ошибка";
inline constexpr const char* kThreadFailedText = "Фатальная ошибка потока передачи данных";
inline constexpr const char* kTransportExistsText = "CreateCommPort() error";
inline constexpr const char* kResumeFailedText =
    "Ошибка продолжения прерванной гравировки.\nДанные для продолжения будут утеряны.";
// The restart file stays when the port of a resume cannot be used.
inline constexpr const char* kResumeKeptText = "Данные для продолжения прерванной гравировки сохранены.";
inline constexpr const char* kLinkBrokenText = "Неисправимая ошибка передачи данных в выбранный порт";
inline constexpr const char* kUnknownTransportErrorText = "Неизвестная ошибка транспорта.";
inline constexpr const char* kToneTableErrorText = "Send ToneTable Error";
inline constexpr const char* kUnknownSendModeText = " Uknown send mode! ";

struct NoticeReaction {
    std::string box;              // a box to show (OK only); empty for none
    bool errorIcon = false;       // the box shows the error icon (else none)
    bool endJob = false;          // arm the end timer once the box is closed
    bool hideRestartLabel = false;
    bool startCountdown = false;  // the power countdown starts (power lost)
    std::string powerText;        // new text of status panel 0; empty: unchanged
};

// The mode box: "Режим работы станка не соответствует режиму ПОРТРЕТ. ...".
std::string ModeMismatchText(bool portraitPicture);

// A progress notice by sendPhase. `portraitPicture`: the picture type box
// shows "Портрет" (the machine must answer A3, else A9).
NoticeReaction ReadProgressNotice(MainState& state, std::int32_t first, std::int32_t second,
                                  bool portraitPicture);
// An error notice: the link picture, the error count, or the end of the job.
NoticeReaction ReadErrorNotice(MainState& state, std::int32_t first, std::int32_t second);
// A power notice: second PowerChange::Lost the power is lost, anything else
// it is back.
NoticeReaction ReadPowerNotice(MainState& state, std::int32_t first, std::int32_t second);

}  // namespace melotir
