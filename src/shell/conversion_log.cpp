#include "shell/conversion_log.h"

#include <cstdio>
#include <ctime>
#include <string_view>
#include <vector>

#include "common/cp1251.h"
#include "common/file_io.h"
#include "common/platform_system.h"

namespace melotir {

namespace {

// Lines as a text editor counts them: a final line break ends the last line
// rather than opening an empty one. The bytes of each line are kept as they
// are, so older lines survive even where they are not valid Windows-1251.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

std::string twoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

}  // namespace

LogTime CurrentLogTime() {
    const std::time_t now = std::time(nullptr);
    const std::tm local = localTime(now);
    LogTime when;
    when.year = local.tm_year + 1900;
    when.month = local.tm_mon + 1;
    when.day = local.tm_mday;
    when.hour = local.tm_hour;
    when.minute = local.tm_min;
    when.second = local.tm_sec;
    return when;
}

std::string ConversionLogLine(int number, const std::string& picturePath, const LogTime& when) {
    // The program speaks Russian: the date and time read as the Russian
    // regional settings show them, whatever locale the process runs under.
    const std::string date =
        twoDigits(when.day) + "." + twoDigits(when.month) + "." + std::to_string(when.year);
    const std::string time =
        std::to_string(when.hour) + ":" + twoDigits(when.minute) + ":" + twoDigits(when.second);
    return std::to_string(number) + ".  " + picturePath + "   преобразован  " + date + " в " + time;
}

std::string ConversionLogPath(const std::string& programFolder) {
    if (!programFolder.empty() && programFolder.back() != '/') return programFolder + "/" + kConversionLogName;
    return programFolder + kConversionLogName;
}

void AppendConversionLog(const std::string& programFolder, const std::string& picturePath,
                         const LogTime& when) {
    const std::string path = ConversionLogPath(programFolder);
    std::vector<std::string> lines;
    std::string old;
    switch (readRegularFile(path, kConversionLogLimit, old)) {
        case FileRead::Done: lines = splitLines(old); break;
        // Far more than years of conversions: not worth losing for one line.
        case FileRead::TooLarge: return;
        default: break;
    }
    lines.push_back(utf8ToCp1251(
        ConversionLogLine(static_cast<int>(lines.size()) + 1, picturePath, when)));
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    writeFileAtomically(path, text);
}

void AppendConversionLog(const std::string& programFolder, const std::string& picturePath) {
    AppendConversionLog(programFolder, picturePath, CurrentLogTime());
}

std::optional<std::string> ReadConversionLog(const std::string& programFolder) {
    const auto bytes = readWholeFile(ConversionLogPath(programFolder), kConversionLogLimit);
    if (!bytes) return std::nullopt;
    return cp1251ToUtf8(*bytes);
}

bool ClearConversionLog(const std::string& programFolder) {
    // An empty view that still points somewhere: the writer hands it to fwrite.
    return writeFileAtomically(ConversionLogPath(programFolder), std::string_view(""));
}

}  // namespace melotir
