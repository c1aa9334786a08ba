#pragma once
// The conversion log "grdata.dgr" in the program folder: one numbered line per
// successful conversion, naming the picture and the moment, in Windows-1251
// with CRLF line ends.

#include <cstddef>
#include <optional>
#include <string>

namespace melotir {

inline constexpr const char* kConversionLogName = "grdata.dgr";
// A line names one picture (a path of at most 4096 bytes) and a moment: 64 MB
// hold more than 15 000 lines of the longest paths, half a million of usual ones.
inline constexpr std::size_t kConversionLogLimit = std::size_t{64} << 20;

// A moment as the log shows it (local time).
struct LogTime {
    int year = 0;
    int month = 0;   // 1..12
    int day = 0;     // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

LogTime CurrentLogTime();

// "12.  /path/cat.bmp   преобразован  30.11.2012 в 14:05:09" (UTF-8).
std::string ConversionLogLine(int number, const std::string& picturePath, const LogTime& when);

std::string ConversionLogPath(const std::string& programFolder);

// Appends the line for `picturePath`, numbered after the lines already there.
// A log that cannot be read counts as empty; one that cannot be written, or
// is larger than kConversionLogLimit, is passed over (and kept): the
// conversion it records has succeeded all the same.
void AppendConversionLog(const std::string& programFolder, const std::string& picturePath,
                         const LogTime& when);
void AppendConversionLog(const std::string& programFolder, const std::string& picturePath);

// The log as UTF-8 text for the control window; nothing when it cannot be read.
std::optional<std::string> ReadConversionLog(const std::string& programFolder);

// Leaves the log empty. False when it cannot be written.
bool ClearConversionLog(const std::string& programFolder);

}  // namespace melotir
