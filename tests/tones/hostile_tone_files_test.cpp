// Hostile tone files and cor.cor: values that are huge, negative, not numbers
// or Windows-1251 garbage, keys and marks missing, files of random bytes and
// valid files bent at every byte. Every read ends whole or with a message and
// nothing half-loaded, and what reaches the device tone table stays in range.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "common/file_io.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "tones/motion_correction.h"
#include "tones/sample_tone_tables.h"
#include "tones/tone_files.h"
#include "tones/tone_settings.h"

namespace melotir {
namespace {

using test::ScriptedPrompts;
using test::TempDir;

// A table that no file here holds: it shows whether a failed read left the
// caller's table alone or cleared it as a whole.
ToneSettings sentinelTable() {
    ToneSettings block;
    for (int i = 0; i < kToneCount; ++i) block.tones[static_cast<std::size_t>(i)] = {7.25 + i, 3.5};
    return block;
}

bool allCleared(const ToneSettings& block) {
    for (const auto& t : block.tones)
        if (t.v != 0.0 || t.p != 0.0) return false;
    return true;
}

bool sameTones(const ToneSettings& a, const ToneSettings& b) {
    for (int i = 0; i < kToneCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (a.tones[k].v != b.tones[k].v || a.tones[k].p != b.tones[k].p) return false;
    }
    return true;
}

// Reads the file as the program reads a tone file, then validates and
// converts it as the conversion does. Returns an empty text when the
// outcome obeys the rules, else what broke them.
std::string readAsTheProgramDoes(const std::string& path, ToneFileKind kind) {
    ScriptedPrompts prompts;
    ToneSettings block = sentinelTable();
    const bool read = ReadToneTableFile(path, kind, block, &prompts);
    if (!read) {
        if (prompts.messages.size() != 1) return "a failed read shows exactly one message";
        if (!sameTones(block, sentinelTable()) && !allCleared(block)) return "a failed read left half a table";
        return "";
    }
    if (!prompts.messages.empty()) return "a good read shows no message";
    for (const auto& t : block.tones)
        if (!std::isfinite(t.v) || !std::isfinite(t.p) || t.v < 0 || t.p < 0) return "a value out of reach was taken";
    if (kind == ToneFileKind::TwoTones) LayOutTwoTones(block);
    if (!ValidateToneTable(block)) return "";
    ScriptedPrompts build;
    if (!BuildDeviceTones(block, build)) return build.messages.size() == 1 ? "" : "a refused table shows one message";
    for (const auto& d : block.deviceTones) {
        if (d.vCode < kMinSpeedCode || d.vCode >= kSpeedCodeLimit) return "a speed code out of range";
        if (d.pCode > d.vCode) return "a power code above the speed code";
        if (d.stepIndex >= kSpeedStepCount) return "a step index out of range";
    }
    return "";
}

class HostileToneFile : public ::testing::Test {
protected:
    TempDir folder;
    std::string validSixteen;
    std::string validTwo;

    void SetUp() override {
        ScriptedPrompts prompts;
        ASSERT_TRUE(WriteToneTableFile(folder.file("good.tn"), ToneFileKind::SixteenTones, SamplePortraitTable(),
                                       &prompts));
        ASSERT_TRUE(WriteToneTableFile(folder.file("good.tnt"), ToneFileKind::TwoTones, SampleTextTable(),
                                       &prompts));
        validSixteen = folder.read("good.tn");
        validTwo = folder.read("good.tnt");
    }

    std::string check(const std::string& bytes, ToneFileKind kind) {
        const std::string path =
            folder.write(kind == ToneFileKind::SixteenTones ? "bad.tn" : "bad.tnt", bytes);
        return readAsTheProgramDoes(path, kind);
    }
};

TEST_F(HostileToneFile, HostileValuesInEveryPlace) {
    const char* values[] = {"1e308",   "1e309",   "-1",      "-0",     "nan",      "inf",        "1e-320",
                            "99999999999999999999999999999999",     "0x10",   "1,5,5",    "",
                            "\xE0\xE1\xE2", "150,0000001", "149.99999999999999", " 12 ", "1e", "+", ".", "100.000001"};
    const std::string keyLines[] = {"v=", "p="};
    for (const std::string& valid : {validSixteen, validTwo}) {
        const auto kind = &valid == &validSixteen ? ToneFileKind::SixteenTones : ToneFileKind::TwoTones;
        for (const std::string& key : keyLines) {
            for (std::size_t at = valid.find("\n" + key); at != std::string::npos;
                 at = valid.find("\n" + key, at + 1)) {
                const std::size_t start = at + 1 + key.size();
                const std::size_t end = valid.find('\r', start);
                for (const char* value : values) {
                    std::string bent = valid;
                    bent.replace(start, end - start, value);
                    EXPECT_EQ(check(bent, kind), "") << key << value << " at byte " << start;
                }
                std::string missing = valid;
                missing.erase(at + 1, end + 2 - (at + 1));
                EXPECT_EQ(check(missing, kind), "") << "no " << key << " at byte " << start;
            }
        }
    }
}

TEST_F(HostileToneFile, EverySingleByteChangeOfAValidFile) {
    for (std::size_t at = 0; at < validSixteen.size(); ++at) {
        for (std::uint8_t to : {0x00, 0x0A, 0x3D, 0x5B, 0xE0, 0xFF}) {
            std::string bent = validSixteen;
            bent[at] = static_cast<char>(to);
            ASSERT_EQ(check(bent, ToneFileKind::SixteenTones), "") << "byte " << at << " = " << int(to);
        }
    }
}

TEST_F(HostileToneFile, SeededRandomFiles) {
    std::mt19937 random(31);
    const std::string alphabet = "[]=\r\n;GRAY_vpver0123456789.,-+eE \xE0\xFF\x00";
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        const std::size_t length = random() % 600;
        for (std::size_t i = 0; i < length; ++i)
            bytes.push_back(round % 2 ? static_cast<char>(random())
                                      : alphabet[random() % alphabet.size()]);
        // Half of them keep the mark, so that the values are read at all.
        if (round % 4 < 2) bytes = "[ver]\r\nver=Zazaze tone16 ver 3.0\r\n" + bytes;
        ASSERT_EQ(check(bytes, round % 3 ? ToneFileKind::SixteenTones : ToneFileKind::TwoTones), "")
            << "round " << round;
    }
}

// cor.cor: whatever it holds, the correction the conversion gets is the
// stored one plus 1000 or the default, and the table reads without trouble.
TEST(HostileMotionCorrection, GarbageAndExtremeValues) {
    struct Row {
        const char* description;
        std::string file;
        MotionCorrection expected;
    } rows[] = {
        {"the largest values", "[Use]\r\nAp=0\r\n[Param]\r\nWidth0=2147482647\r\nHeight0=-2147483648\r\n",
         {2147483647, -2147482648}},
        {"a value past the integer range", "[Use]\r\nAp=0\r\n[Param]\r\nWidth0=2147483648\r\nHeight0=5\r\n",
         {900, 1005}},
        {"a value that would overflow the sum", "[Use]\r\nAp=0\r\n[Param]\r\nWidth0=2147483000\r\nHeight0=5\r\n",
         {900, 1005}},
        {"a selected machine past the table", "[Use]\r\nAp=20\r\n[Param]\r\nWidth0=7\r\n", {900, 900}},
        {"a negative machine", "[Use]\r\nAp=-1\r\n", {900, 900}},
        {"numbers with decoration", "[Use]\r\nAp= 1 \r\n[Param]\r\nWidth1=0x10\r\nHeight1=12abc\r\n", {900, 900}},
        {"Windows-1251 garbage", "[Use]\r\nAp=\xE0\r\n[\xCF\xE0\xF0]\r\n\xE0=\xE1\r\n", {900, 900}},
        {"random bytes", std::string("\x00\xFF[\r\n=\x01", 8), {900, 900}},
    };
    for (const Row& row : rows) {
        TempDir folder;
        folder.write("cor.cor", row.file);
        const MotionCorrection got = LoadMotionCorrection(folder.path());
        EXPECT_EQ(got.widthCorrection, row.expected.widthCorrection) << row.description;
        EXPECT_EQ(got.heightCorrection, row.expected.heightCorrection) << row.description;
        MotionCorrectionTable table;
        EXPECT_TRUE(ReadMotionCorrectionTable(folder.path(), table)) << row.description;
    }
}

}  // namespace
}  // namespace melotir
