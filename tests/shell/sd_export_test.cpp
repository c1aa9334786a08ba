/*
 * Builds and saves the pair of files that carries an engraving job on an SD card: a head that
 * describes the job and a data file with the tones and commands. BuildSdFiles makes both in
 * memory, WriteSdFiles puts them into a folder, SaveSdJob asks for that folder first, and
 * ExportSdJob converts a picture before any of this. Work stops at the first step that yields
 * nothing, so an empty job brings up no dialog. Scripted prompts stand in for the operator,
 * supplying queued answers and recording what was shown.
 */
#include "shell/sd_export.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string asString(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

const DeviceToneBytes kZeroTones{};
const Bytes kOneCommand{0xFF, 0x05, 0x44, 0x01, 0x00};

TEST(SdExport, OneCommandWithZeroTonesByteForByte) {
    const SdFiles files = BuildSdFiles(kZeroTones, kOneCommand);
    // The head is 45 bytes long. Its size field at offset 19 holds 0x5A, which is 90: 80 tone
    // bytes, 5 bytes of the command and 5 of the end record. The stream offset after it is 80, and
    // the record count is 2 because the end record is counted.
    const Bytes expectedHead{
        0x0A, 0x00, 0x00, 0x00,
        0x5A, 0x61, 0x7A, 0x61, 0x7A, 0x65, 0x20, 0x73, 0x64, 0x20, 0x66, 0x69, 0x6C, 0x65, 0x2E,
        0x5A, 0x00, 0x00, 0x00,
        0x50, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        0xFF, 0xFF, 0xFF, 0xFF,
        0x00,
        0xFF,
        0x9D, 0x4E, 0x87, 0xCF};
    EXPECT_EQ(files.head, expectedHead);

    // The data file starts with the 80 tone bytes, so the stream begins at the offset the head
    // gives, and the end record closes it.
    Bytes expectedData(80, 0);
    expectedData.insert(expectedData.end(), kOneCommand.begin(), kOneCommand.end());
    expectedData.insert(expectedData.end(), {0xFF, 0xA5, 0xFF, 0x00, 0x00});
    EXPECT_EQ(files.data, expectedData);
}

TEST(SdExport, HeaderDescribesALongerJobAndItsRealTones) {
    DeviceToneBytes tones{};
    // The values wrap at 256, but a step of 7 repeats none of them within 80 entries, so a shifted
    // or swapped tone would show.
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Bytes stream;
    // 30000 commands of five bytes make 150000 bytes, more than 16 bits can hold, so the upper
    // bytes of the size field are tested too.
    for (int i = 0; i < 30000; ++i) stream.insert(stream.end(), {0xFF, 0x03, 0x44, 0x2C, 0x01});

    const SdFiles files = BuildSdFiles(tones, stream);
    ASSERT_EQ(files.head.size(), kSdHeadSize);
    ASSERT_EQ(files.data.size(), stream.size() + 85);
    // The fields are stored lowest byte first. Widening each byte before the shift keeps the top
    // one out of the sign bit of an int.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(files.head[at]) | std::uint32_t(files.head[at + 1]) << 8 |
               std::uint32_t(files.head[at + 2]) << 16 | std::uint32_t(files.head[at + 3]) << 24;
    };
    EXPECT_EQ(u32(19), stream.size() + 85) << "size of the data file";
    EXPECT_EQ(u32(23), 80u) << "offset of the stream";
    EXPECT_EQ(u32(27), 30001u) << "records, end record included";
    // The checksum covers the whole data file, tones and end record included, so it has to be
    // computed after the file is complete.
    EXPECT_EQ(u32(41), Crc32Update(0, files.data.data(), static_cast<std::int32_t>(files.data.size())));
    EXPECT_TRUE(std::equal(tones.begin(), tones.end(), files.data.begin()));
}

// A job qualifies when it is not empty and its length is a multiple of five, the size of one
// command. Six bytes and four bytes both fail.
TEST(SdExport, OnlyWholeNonEmptyJobsAreExported) {
    struct Case {
        const char* what;
        Bytes stream;
        bool exportable;
    } cases[] = {
        {"empty job", {}, false},
        {"one command", kOneCommand, true},
        {"a command and a stray byte", {0xFF, 0x05, 0x44, 0x01, 0x00, 0xFF}, false},
        {"four bytes", {0xFF, 0x05, 0x44, 0x01}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSdExportableJob(c.stream), c.exportable) << c.what;
}

class SdExportFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScriptedPrompts prompts;
    // The folder need not exist for these tests; the save dialog's starting folder is derived from
    // it as ../DataFiles.
    std::string programFolder() const { return dir.path() + "Bin/"; }
};

TEST_F(SdExportFiles, AnyChosenNameWritesThePairInItsFolderAndReplacesOldFiles) {
    dir.write("DataFiles/sd_head.sd", "old head");
    dir.write("DataFiles/sd_data.sd", "old data that is longer");
    // The operator picks x.sd, but just the folder of that choice counts: the pair keeps its fixed
    // names and no x.sd appears.
    prompts.files.push_back(dir.path() + "DataFiles/x.sd");

    SdWritten written;
    ASSERT_TRUE(SaveSdJob(kOneCommand, kZeroTones, programFolder(), prompts, &written));

    const SdFiles expected = BuildSdFiles(kZeroTones, kOneCommand);
    EXPECT_EQ(dir.read("DataFiles/sd_head.sd"), asString(expected.head));
    EXPECT_EQ(dir.read("DataFiles/sd_data.sd"), asString(expected.data));
    // What the export reports is what lies on the disk.
    EXPECT_EQ(written.folder, dir.path() + "DataFiles/");
    EXPECT_EQ(written.headBytes, std::filesystem::file_size(dir.path() + "DataFiles/sd_head.sd"));
    EXPECT_EQ(written.dataBytes, std::filesystem::file_size(dir.path() + "DataFiles/sd_data.sd"));
    // The report counts the job's own commands, so it says 1 where the head, which includes the
    // end record, says 2.
    EXPECT_EQ(written.commands, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "DataFiles/x.sd"));
    EXPECT_TRUE(prompts.messages.empty());

    ASSERT_EQ(prompts.dialogs.size(), 1u);
    const FileChoice& shown = prompts.dialogs[0].choice;
    EXPECT_EQ(prompts.dialogs[0].kind, test::ShownFileDialog::Kind::Save);
    EXPECT_EQ(shown.caption, "Выберете каталог для сохранения файлов");
    // The path is handed over with its .. unresolved, so the comparison is with the joined text.
    EXPECT_EQ(shown.folder, programFolder() + "../DataFiles");
    EXPECT_EQ(shown.fileName, "sd_head.sd");
    EXPECT_EQ(shown.defaultSuffix, "sd");
}

TEST_F(SdExportFiles, NothingIsWrittenWithoutAJobOrAFolder) {
    // The last column is the number of dialogs expected. A job that cannot be exported must be
    // turned down before the operator is asked for a folder.
    struct Case {
        const char* what;
        Bytes stream;
        bool folderChosen;
        std::size_t dialogs;
    } cases[] = {
        {"empty job: no dialog", {}, true, 0},
        {"broken job: no dialog", {0xFF, 0x00, 0x01}, true, 0},
        {"folder dialog cancelled", kOneCommand, false, 1},
    };
    for (const auto& c : cases) {
        test::ScriptedPrompts local;
        // A usable answer is queued even where no dialog may appear, so a missing check would show
        // up as written files. The empty optional stands for a cancelled dialog.
        if (c.folderChosen) local.files.push_back(dir.path() + "out/sd_head.sd");
        else local.files.push_back(std::nullopt);
        std::filesystem::create_directories(dir.path() + "out");
        EXPECT_FALSE(SaveSdJob(c.stream, kZeroTones, programFolder(), local)) << c.what;
        EXPECT_EQ(local.dialogs.size(), c.dialogs) << c.what;
        // Cancelling or having no job is not an error, so the operator gets no message, unlike
        // after a failed write.
        EXPECT_TRUE(local.messages.empty()) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "out")) << c.what;
    }
}

TEST_F(SdExportFiles, AFolderThatCannotBeWrittenNamesBothPaths) {
    const std::string folder = dir.path() + "missing/";
    // The missing folder is not created. A single message names both files, since they are of use
    // only as a pair.
    EXPECT_FALSE(WriteSdFiles(folder, kZeroTones, kOneCommand, prompts));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Не могу записать файлы для SD карты контроллера - " +
                                            folder + "sd_head.sd, " + folder + "sd_data.sd");
    EXPECT_EQ(prompts.messages[0].icon, PromptIcon::Error);
    EXPECT_EQ(prompts.messages[0].caption, "");
}

TEST_F(SdExportFiles, AHeadThatCannotBeWrittenLeavesNoDataFileBehind) {
    // A folder in the head's place: the data file can be written, the head not.
    dir.write("card/sd_head.sd/blocker", "x");
    // The folder is passed without a closing slash here, and the files must still end up inside
    // it.
    EXPECT_FALSE(WriteSdFiles(dir.path() + "card", kZeroTones, kOneCommand, prompts));
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "card/sd_data.sd"));
    // The whole folder is listed so that a temporary file under some other name would be noticed
    // as well.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "card"))
        EXPECT_EQ(entry.path().filename(), "sd_head.sd") << "left behind: " << entry.path();
}

// A name without a folder gives ./, and a file in the root keeps the root's slash, so a file name
// can be appended to either result.
TEST(SdExportFolder, TheChosenNameIsDropped) {
    struct Case {
        const char* chosen;
        const char* folder;
    } cases[] = {
        {"/media/card/x.sd", "/media/card/"},
        {"/media/card/sd_head.sd", "/media/card/"},
        {"/sd_head.sd", "/"},
        {"sd_head.sd", "./"},
    };
    for (const auto& c : cases) EXPECT_EQ(SdFolderOfChosenFile(c.chosen), c.folder) << c.chosen;
}

}  // namespace
}  // namespace melotir

namespace melotir {
namespace {

// The export as the window runs it after the mode dialog.
class SdExportJob : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScriptedPrompts prompts;
    PixelSource picture;
    ConversionInputs inputs;

    void SetUp() override {
        for (int i = 0; i < 16; ++i) {
            // Sixteen grays from 0 to 255 in steps of 17, with the same level in the three colour
            // bytes.
            const auto level = static_cast<std::uint32_t>(i * 17);
            inputs.grayPalette[static_cast<std::size_t>(i)] = level | level << 8 | level << 16;
        }
        picture.width = 1;
        picture.height = 1;
        picture.pixels = {inputs.grayPalette[7]};
        // The inputs hold a pointer to the fixture's picture, so a test that changes the pixels
        // afterwards changes what is converted.
        inputs.picture = &picture;
        inputs.segToneBounds = MakeSegToneBounds();
        inputs.widthMm = 1;
        inputs.heightMm = 1;
        inputs.picturePath = "/p/dot.bmp";
        inputs.programFolder = dir.path() + "Bin/";
        // Both folders are needed beforehand: the conversion writes its log into Bin, and the pair
        // goes into DataFiles.
        std::filesystem::create_directories(dir.path() + "Bin");
        std::filesystem::create_directories(dir.path() + "DataFiles");
    }
};

TEST_F(SdExportJob, ConvertsAsksForTheFolderAndWrites) {
    prompts.files.push_back(dir.path() + "DataFiles/sd_head.sd");
    ASSERT_TRUE(ExportSdJob(kModeSegment, inputs, kZeroTones, prompts));
    // One pixel at 1 x 1 mm: five rows of one engraved run and a step each.
    Bytes stream;
    // The third byte alternates between 0x44 and 0x4C from row to row. Five rows of two commands
    // make 50 bytes, so the data file comes to 50 + 85 = 135.
    for (int row = 0; row < 5; ++row) {
        stream.insert(stream.end(), {0xFF, 0x07, static_cast<std::uint8_t>(row % 2 ? 0x4C : 0x44), 0x05, 0x00});
        stream.insert(stream.end(), {0xFF, 0x00, 0x01, 0x01, 0x00});
    }
    EXPECT_EQ(dir.read("DataFiles/sd_data.sd"), asString(BuildSdFiles(kZeroTones, stream).data));
    EXPECT_EQ(dir.read("DataFiles/sd_head.sd"), asString(BuildSdFiles(kZeroTones, stream).head));
    // The conversion also leaves a log in the program folder that names the picture.
    EXPECT_NE(dir.read("Bin/grdata.dgr").find("/p/dot.bmp"), std::string::npos);
}

TEST_F(SdExportJob, NoFolderIsAskedForWithoutAJob) {
    // A blank picture gives no job in either mode, but the classic conversion still writes its log
    // while the segment one does not. A cancelled mode dialog stops before the conversion, even
    // with a pixel that could be engraved.
    struct Case {
        const char* what;
        std::uint8_t mode;
        std::uint32_t pixel;
        bool logged;
    } cases[] = {
        {"mode dialog cancelled", kModeCancelled, 7, false},
        {"classic job of a blank picture", kModeClassic, 0, true},
        {"segment job of a blank picture", kModeSegment, 0, false},
    };
    for (const auto& c : cases) {
        test::ScriptedPrompts local;
        local.files.push_back(dir.path() + "DataFiles/sd_head.sd");
        picture.pixels = {inputs.grayPalette[c.pixel]};
        // The log of the previous case has to go first, or its presence would say nothing about
        // this run.
        std::filesystem::remove(dir.path() + "Bin/grdata.dgr");
        EXPECT_FALSE(ExportSdJob(c.mode, inputs, kZeroTones, local)) << c.what;
        EXPECT_TRUE(local.dialogs.empty()) << c.what;
        EXPECT_EQ(std::filesystem::exists(dir.path() + "Bin/grdata.dgr"), c.logged) << c.what;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "DataFiles")) << c.what;
    }
}

}  // namespace
}  // namespace melotir
