#pragma once
// What the operator is told around a job being sent beyond the notices'
// boxes: why a port cannot be had, what became of a restart file, the
// questions before a job is broken off or resumed, and how a job ended.
// Plain functions of their facts, shared by the window and the command line.

#include <cstdint>
#include <string>

#include "link/restart_file.h"
#include "link/serial_port.h"

namespace melotir {

// The operator's texts around a job being sent.
inline constexpr const char* kPortUnavailableText = "Передача данных в выбранный порт невозможна";
inline constexpr const char* kPortUnavailableCaption = "Ошибка";
inline constexpr const char* kThreadFailedText = "Фатальная ошибка потока передачи данных";
inline constexpr const char* kTransportExistsText = "CreateCommPort() error";
inline constexpr const char* kResumeFailedText =
    "Ошибка продолжения прерванной гравировки.\nДанные для продолжения будут утеряны.";
inline constexpr const char* kLinkBrokenText = "Неисправимая ошибка передачи данных в выбранный порт";
inline constexpr const char* kUnknownTransportErrorText = "Неизвестная ошибка транспорта.";
inline constexpr const char* kToneTableErrorText = "Send ToneTable Error";
inline constexpr const char* kUnknownSendModeText = " Uknown send mode! ";


// The port error box: "Передача данных в выбранный порт невозможна", then the
// port, the device it leads to and the system's reason ("Порт COM1
// (/dev/ttyUSB0): такого устройства нет").
std::string PortUnavailableText(const std::string& portName, const PortOpenError& error);

// A restart file's time as the operator reads it: "12.03.2025 14:05".
std::string RestartDateText(std::int64_t writtenAt);

// A restart file that will not be sent: what is wrong and where it was put.
std::string RestartRefusedText(const RestartFileState& state);

// The question about a restart file left by another job than the last one
// run from the program folder: its date and the commands left.
std::string ForeignRestartQuestion(const RestartFileState& state);

// The question of the menu command that resumes an interrupted job.
std::string ResumeCommandQuestion(const RestartFileState& state);

// After a resume that could not open its port: the job is kept.
inline constexpr const char* kRestartKeptText =
    "Данные прерванной гравировки сохранены. Продолжить её можно командой «Продолжить прерванную "
    "гравировку» в меню «Гравировка».";

// The menu command, and what the restart label says while an interrupted job
// waits behind a new one.
inline constexpr const char* kResumeCommandCaption = "Продолжить прерванную гравировку";
inline constexpr const char* kRestartWaitsText =
    "Прерванная гравировка ждёт: «Гравировка» → «Продолжить прерванную гравировку»";

// Before a job being sent is broken off: by "Прекратить" or by closing the
// program. The answer that keeps the job is the default.
std::string BreakJobQuestion(std::int64_t executed, std::int64_t total, bool closing);

// The status bar while the transport reopens a port that failed: the
// message panel, and the progress panel in place of a percentage that
// stands still.
inline constexpr const char* kReconnectingText = "Нет связи с машиной, переподключение…";
inline constexpr const char* kNoLinkProgressText = "нет связи";

// The status bar after a job: finished, or broken off, with the commands executed.
std::string JobEndText(bool finished, std::int64_t executed, std::int64_t total);

// A second start of the window on a program folder already in use.
std::string AlreadyRunningText(int otherPid);

}  // namespace melotir
