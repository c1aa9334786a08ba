/*
 * Builds the operator's messages about ports, restart files, sending journals and the end of a job
 * from the values passed in. The functions keep no state and need no order of calls; those that
 * name a moment get it from RestartDateText, so dates look alike everywhere. Details that may be
 * absent, such as a device, a picture name or the name of a set-aside file, are left out or
 * replaced by a general phrase. Some texts also promise what happens next, and the caller has to
 * keep those promises.
 */
#include "shell/send_texts.h"

#include <ctime>

#include "common/platform_system.h"

namespace melotir {

std::string PortUnavailableText(const std::string& portName, const PortOpenError& error) {
    // "\\.\COM3" is shown the way the operator chose it: COM3.
    std::string port = portName;
    // A name shorter than the prefix is compared only as far as it goes, so it neither matches nor
    // throws; "/dev/ttyUSB0" passes through unchanged.
    const std::string windowsPrefix = "\\\\.\\";
    if (port.compare(0, windowsPrefix.size(), windowsPrefix) == 0) port.erase(0, windowsPrefix.size());
    std::string text = "Передача данных в выбранный порт невозможна\nПорт " + port;
    // Compared with the name after the prefix is gone, so a device equal to the port as shown is
    // not repeated in brackets.
    if (!error.device.empty() && error.device != port) text += " (" + error.device + ")";
    text += ": " + (error.reason.empty() ? std::string("порт не открывается") : error.reason);
    return text;
}

std::string RestartDateText(std::int64_t writtenAt) {
    const auto time = static_cast<std::time_t>(writtenAt);
    // The local time zone applies, so one file reads differently on computers set to different
    // zones.
    const std::tm local = localTime(time);
    char text[32];
    // With a four-digit year this takes 16 characters and the terminator. A longer format needs a
    // larger buffer: when the result does not fit, strftime leaves the contents unspecified.
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local);
    return text;
}

std::string RestartRefusedText(const RestartFileState& state) {
    // Only BadCommands speaks of a wrong command; every other kind gets the text about damaged
    // data, and so would a new one.
    std::string text = state.kind == RestartFileState::Kind::BadCommands
                           ? "В данных прерванной гравировки неверная команда (" + state.problem + ")."
                           : "Данные прерванной гравировки испорчены (" +
                                 (state.problem.empty() ? std::string("файл не читается") : state.problem) +
                                 ").";
    text += "\nОни не будут отправлены на станок";
    text += state.asideName.empty() ? "." : "; файл сохранён как «" + state.asideName + "».";
    return text;
}

// The last line tells the operator what "Нет" does, so the caller must answer it by setting the
// file aside, not by leaving it in place.
std::string ForeignRestartQuestion(const RestartFileState& state) {
    return "Найдены данные прерванной гравировки от " + RestartDateText(state.writtenAt) +
           " (осталось команд: " + std::to_string(state.commandsLeft) +
           ").\nПосле неё уже была начата другая гравировка.\nПродолжить прерванную гравировку?\n"
           "(«Нет» сохранит её данные в отдельном файле.)";
}

std::string ResumeCommandQuestion(const RestartFileState& state) {
    return "Продолжить прерванную гравировку от " + RestartDateText(state.writtenAt) +
           " (осталось команд: " + std::to_string(state.commandsLeft) + ")?";
}

// `closing` changes only the question; the warning that the job cannot be resumed stands in both
// forms.
std::string BreakJobQuestion(std::int64_t executed, std::int64_t total, bool closing) {
    return "Идёт гравировка: выполнено " + std::to_string(executed) + " из " + std::to_string(total) +
           " команд.\n" +
           (closing ? "Прекратить её и закрыть программу?" : "Прекратить её?") +
           "\nПродолжить прекращённую гравировку будет нельзя.";
}

std::string JobEndText(bool finished, std::int64_t executed, std::int64_t total) {
    if (finished) return "Гравировка завершена: выполнено " + std::to_string(executed) + " команд";
    return "Гравировка прервана: выполнено " + std::to_string(executed) + " из " + std::to_string(total) +
           " команд";
}

std::string AlreadyRunningText(int otherPid) {
    std::string text = "Программа уже запущена";
    // Zero or a negative number stands for an unknown process and leaves the sentence without
    // brackets.
    if (otherPid > 0) text += " (процесс " + std::to_string(otherPid) + ")";
    return text + ".";
}

std::string ResumeRefusedText(const notice::ResumeRefused& refused) {
    using Reason = notice::ResumeRefused::Reason;
    std::string why;
    // There is no default case, so compilers that check enum switches can point out a new reason;
    // without its own case `why` would stay empty.
    switch (refused.reason) {
        case Reason::NoAnswer:
            why = "станок не отвечает на опрос";
            break;
        case Reason::PowerOff:
            why = "станок сообщает, что у него нет внешнего питания";
            break;
        case Reason::NotReady:
            why = "станок не готов к работе: похоже, его включали заново";
            break;
        // Both counts are shown so that the operator can judge the gap: 0 against 250 recorded
        // points to a machine switched on anew.
        case Reason::CountBehind:
            why = "станок насчитывает " + std::to_string(refused.machineCount) + " выполненных команд, а записано " +
                  std::to_string(refused.recorded) + ": его включали заново, или это другой станок";
            break;
        case Reason::FrameChanged:
            why = "журнал отправки не сходится с заданием";
            break;
    }
    // True only if the refusal comes before anything of the job is sent and the journal stays on
    // disk.
    return "Прерванную гравировку нельзя продолжить точно: " + why +
           ".\nНа станок ничего не отправлено; журнал отправки сохранён.";
}

// `problem` is put in as it stands and the period is added here, so it should come without one.
std::string JournalRefusedText(const FoundJournal& found) {
    std::string text = "Журнал отправки прерванной гравировки не будет отправлен: " + found.problem + ".";
    if (!found.asideName.empty()) text += "\nОн сохранён под именем " + found.asideName + ".";
    return text;
}

std::string JournalResumeQuestion(const std::string& pictureName, std::int32_t widthMm, std::int32_t heightMm,
                                  std::int64_t executed, std::int64_t total, std::int64_t stoppedAt) {
    std::string what = pictureName.empty() ? std::string("задание") : "«" + pictureName + "»";
    // The size appears only when both sides are positive: 200 and 300 give " (200×300 мм)", while
    // a zero on either side drops it.
    if (widthMm > 0 && heightMm > 0) what += " (" + std::to_string(widthMm) + "×" + std::to_string(heightMm) + " мм)";
    return "Найдена гравировка, прерванная сбоем программы или компьютера: " + what + ", выполнено " +
           std::to_string(executed) + " из " + std::to_string(total) + " команд, остановлена " +
           RestartDateText(stoppedAt) + ".\nПродолжить её?";
}

}  // namespace melotir
