// Each file the program reads whole, replaced by a FIFO nobody writes to, a
// link to /dev/zero, a folder or a terabyte file: every reader returns at
// once with the file's "cannot be read" outcome and leaves the odd thing
// where it is (a restart file too large to be one excepted: it is deleted
// like any invalid restart file).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "link/restart_file.h"
#include "shell/autostart.h"
#include "shell/conversion_log.h"
#include "shell/password_file.h"
#include "shell/settings.h"
#include "support/odd_files.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "tones/motion_correction.h"
#include "tones/tone_files.h"

namespace melotir {
namespace {

using test::OddFile;

struct Reader {
    const char* file;
    // Reads (and where the program writes after reading, writes) the file in
    // `folder`; returns what went wrong, or "" when the outcome is right.
    std::function<std::string(const std::string& folder, OddFile kind)> check;
    bool keepsHugeFile = true;
};

std::string settingsOutcome(const std::string& folder, OddFile) {
    MainState state;
    if (LoadSettings(state, folder, {})) return "History.ini loaded";
    return "";
}

std::string toneFileOutcome(const std::string& folder, OddFile) {
    test::ScriptedPrompts prompts;
    ToneSettings block;
    if (ReadToneTableFile(folder + "t.tn", ToneFileKind::SixteenTones, block, &prompts)) return "read";
    if (prompts.messages.size() != 1 || prompts.messages[0].text != "Невозможно открыть файл " + folder + "t.tn")
        return "not the one message that the file cannot be opened";
    if (WriteToneTableFile(folder + "t.tn", ToneFileKind::SixteenTones, block, &prompts)) return "written over";
    return "";
}

std::string correctionOutcome(const std::string& folder, OddFile) {
    if (!(LoadMotionCorrection(folder) == MotionCorrection{})) return "a correction was read";
    MotionCorrectionTable table;
    if (ReadMotionCorrectionTable(folder, table)) return "a table was read";
    if (WriteSelectedMachineCorrection(folder, 0, {1, 2}, nullptr)) return "written over";
    return "";
}

std::string passwordOutcome(const std::string& folder, OddFile kind) {
    const auto stored = ReadPasswordFile(folder);
    // A file too large for any password keeps the log locked: nothing matches.
    if (kind == OddFile::Huge) return stored == std::optional<std::string>("") ? "" : "not locked";
    return stored ? "a password was read" : "";
}

std::string logOutcome(const std::string& folder, OddFile) {
    if (ReadConversionLog(folder)) return "a log was read";
    AppendConversionLog(folder, "/p.bmp");
    return "";
}

std::string restartOutcome(const std::string& folder, OddFile kind) {
    const std::string path = restartFilePath(folder);
    if (checkRestartFile(folder).kind == RestartFileState::Kind::Resumable) return "announced";
    if (kind == OddFile::Huge) {
        if (std::filesystem::exists(std::filesystem::symlink_status(path))) return "an invalid file kept";
        return "";
    }
    if (loadRestartFile(folder)) return "loaded";
    if (std::filesystem::exists(path + kRestartBackupSuffix)) return "backed up";
    return "";
}

TEST(OddFiles, EveryReaderReturnsAtOnceAndLeavesThemAlone) {
    test::ScopedHome home;
    const Reader readers[] = {
        {kSettingsFileName, settingsOutcome},
        {"t.tn", toneFileOutcome},
        {"cor.cor", correctionOutcome},
        {kPasswordFileName, passwordOutcome},
        {kConversionLogName, logOutcome, /*keepsHugeFile=*/true},
        {kRestartFileName, restartOutcome, /*keepsHugeFile=*/false},
    };
    for (const Reader& reader : readers) {
        for (const OddFile kind : test::kOddFiles) {
            test::TempDir dir;
            const std::string path = dir.file(reader.file);
            ASSERT_TRUE(test::makeOddFile(path, kind));
            struct stat before {};
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);
            std::string outcome;
            const bool prompt = test::finishesPromptly([&] { outcome = reader.check(dir.path(), kind); }, path);
            const std::string what = std::string(reader.file) + " as " + test::describe(kind);
            EXPECT_TRUE(prompt) << what << ": blocked";
            EXPECT_EQ(outcome, "") << what;
            // The conversion log is written anew, as when it cannot be read,
            // but only where that loses nothing.
            const bool replaced = reader.file == std::string(kConversionLogName) && kind != OddFile::Folder &&
                                  kind != OddFile::Huge;
            if (kind == OddFile::Huge && !reader.keepsHugeFile) continue;
            struct stat after {};
            ASSERT_EQ(::lstat(path.c_str(), &after), 0) << what << ": removed";
            if (!replaced) {
                EXPECT_EQ(after.st_ino, before.st_ino) << what << ": replaced";
                EXPECT_EQ(after.st_size, before.st_size) << what << ": changed";
            }
        }
    }
}

TEST(OddFiles, AnAutostartEntryThatIsNoFileIsNoEntry) {
    test::ScopedHome home;
    std::filesystem::create_directories(home.path() + ".config/autostart");
    for (const OddFile kind : test::kOddFiles) {
        std::filesystem::remove_all(AutostartEntryPath());
        ASSERT_TRUE(test::makeOddFile(AutostartEntryPath(), kind));
        bool registered = true;
        EXPECT_TRUE(test::finishesPromptly([&] { registered = IsAutostartRegistered("/usr/bin/melotir"); },
                                           AutostartEntryPath()))
            << test::describe(kind);
        EXPECT_FALSE(registered) << test::describe(kind);
    }
}

}  // namespace
}  // namespace melotir
