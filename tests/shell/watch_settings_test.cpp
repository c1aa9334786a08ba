// The watch's section of History.ini: what is read back, what a hand-edited
// value out of range gives, and that the rest of the file stays.

#include <gtest/gtest.h>

#include "shell/watch_settings.h"
#include "support/temp_dir.h"
#include "support/windows_text.h"

namespace melotir {
namespace {

TEST(WatchSettings, WrittenAndReadBackBesideTheOtherSettings) {
    test::TempDir folder;
    folder.write("History.ini", test::windowsText({"[PowerControl]", "TimeMs=5000"}));
    // A file without the watch's section gives the same settings as a newly made object.
    EXPECT_EQ(LoadWatchSettings(folder.path()), WatchSettings{}) << "off until the operator turns it on";
    WatchSettings chosen;
    chosen.page = true;
    chosen.port = 9000;
    chosen.lan = true;
    chosen.broker = "dashboard.local:1884";
    chosen.mqttUser = "цех";
    // Spaces and Cyrillic letters must survive the trip through the file.
    chosen.machine = "Станок у окна";
    ASSERT_TRUE(SaveWatchSettings(folder.path(), chosen));
    // Compares the settings as a whole, not field by field.
    EXPECT_EQ(LoadWatchSettings(folder.path()), chosen);
    EXPECT_NE(folder.read("History.ini").find("TimeMs=5000\r\n"), std::string::npos);
}

// Valid ports run from 1 to 65535. Anything else gives 8475, and "80x" is refused as a whole, not
// read as 80.
TEST(WatchSettings, ValuesOutOfRangeGiveTheDefaults) {
    const struct {
        const char* line;
        std::int32_t port;
    } rows[] = {{"Port=0", 8475}, {"Port=65536", 8475}, {"Port=-1", 8475}, {"Port=80x", 8475}, {"Port=65535", 65535}};
    for (const auto& row : rows) {
        // A new folder for each row, so that no value from the row before can be read.
        test::TempDir folder;
        folder.write("History.ini", test::windowsText({"[Watch]", "Page=1", row.line}));
        const WatchSettings read = LoadWatchSettings(folder.path());
        EXPECT_EQ(read.port, row.port) << row.line;
        // A bad port replaces only the port; the other values of the section still apply.
        EXPECT_TRUE(read.page);
    }
}

}  // namespace
}  // namespace melotir
