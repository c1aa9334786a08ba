// Port names, the remembered choice in grawcomini.ini, and the mapping of
// COM names to devices.

#include <gtest/gtest.h>

#include <unistd.h>

#include "link/port_names.h"
#include "link/serial_port.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// Indexes 1 to 4 name the port directly and the text is ignored: 3 with "7" gives COM3. Index 5
// takes the number from the text, so "12" gives COM12. An index outside 1 to 5 falls back to COM1.
TEST(PortNames, FromIndexAndText) {
    struct Row {
        int index;
        std::string text, name;
    } rows[] = {
        {1, "5", "\\\\.\\COM1"}, {2, "5", "\\\\.\\COM2"},  {3, "7", "\\\\.\\COM3"},
        {4, "", "\\\\.\\COM4"},  {5, "12", "\\\\.\\COM12"}, {5, "5", "\\\\.\\COM5"},
        {-1, "9", "\\\\.\\COM1"}, {0, "9", "\\\\.\\COM1"},  {6, "9", "\\\\.\\COM1"},
    };
    for (const auto& row : rows) EXPECT_EQ(PortNameFromIndex(row.index, row.text), row.name) << row.index;
}

TEST(PortSettings, FirstRunGivesCom1) {
    test::ScopedHome home;
    const PortSettings settings = ReadPortSettings();
    // The index of -1 marks that no choice was stored. It is outside the list, so the name becomes
    // COM1 although the text beside it says 5.
    EXPECT_EQ(settings.index, -1);
    EXPECT_EQ(settings.text, "5");
    EXPECT_EQ(SavedPortName(), "\\\\.\\COM1");
}

TEST(PortSettings, AChoiceIsRememberedOnAFreshAccountWithoutAConfigurationFolder) {
    test::ScopedHome home;
    // Makes sure the folder really is absent, so the write below has to create it before it can
    // store anything.
    ASSERT_NE(::access((home.path() + ".config").c_str(), F_OK), 0);
    WritePortSettings(4, "9");
    EXPECT_EQ(SavedPortName(), "\\\\.\\COM4");
    // The text is stored even when the index does not use it, so a later switch to index 5 finds
    // it.
    EXPECT_EQ(ReadPortSettings().text, "9");
}

TEST(PortSettings, WrittenChoiceIsReadBackAndOtherKeysStay) {
    test::ScopedHome home;
    // A file as the operator may have it: Windows-1251 comment, CRLF.
    const std::string path = home.path() + ".config/grawcomini.ini";
    test::TempDir scratch;
    // Section [1] holds the choice, COM being the index and COMSTR the text. COM3 under [Ports] is
    // a device mapping and must survive the rewriting of the other section.
    std::string original = "; \xcf\xee\xf0\xf2\r\n[1]\r\nCOM=2\r\nCOMSTR=7\r\n[Ports]\r\nCOM3=/dev/ttyUSB0\r\n";
    ASSERT_EQ(std::system(("mkdir -p '" + home.path() + ".config'").c_str()), 0);
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(original.data(), 1, original.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(ReadPortSettings().index, 2);
    EXPECT_EQ(ReadPortSettings().text, "7");

    WritePortSettings(5, "12");
    EXPECT_EQ(ReadPortSettings().index, 5);
    EXPECT_EQ(ReadPortSettings().text, "12");
    // Index 5 makes the text count, so both keys must have been replaced: the old text would have
    // given COM7.
    EXPECT_EQ(SavedPortName(), "\\\\.\\COM12");
    EXPECT_EQ(devicePathForPort("\\\\.\\COM3"), "/dev/ttyUSB0") << "the override section stays";

    // A second write over the program's own output, now with a shorter text and an index that
    // ignores it.
    WritePortSettings(3, "7");
    EXPECT_EQ(SavedPortName(), "\\\\.\\COM3");
}

TEST(PortMapping, ComNamesMapToDevicesWithOverrides) {
    test::ScopedHome home;
    ASSERT_EQ(std::system(("mkdir -p '" + home.path() + ".config'").c_str()), 0);
    std::FILE* f = std::fopen((home.path() + ".config/grawcomini.ini").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The section and one key are in lower case on purpose, while the lookups below use capitals.
    std::fputs("[1]\r\nCOM=1\r\n[ports]\r\ncom4=/dev/ttyACM0\r\nCOM7=ttyUSB1\r\n", f);
    std::fclose(f);
    struct Row {
        const char* description;
        std::string name, device;
    } rows[] = {
        {"COM1 is the first built-in port", "\\\\.\\COM1", "/dev/ttyS0"},
        {"COM12 without override", "\\\\.\\COM12", "/dev/ttyS11"},
        {"override, names matched without case", "\\\\.\\COM4", "/dev/ttyACM0"},
        {"an override that is not an absolute path leads nowhere", "\\\\.\\COM7", ""},
        {"a bare COM name", "COM2", "/dev/ttyS1"},
        {"a device path is used as is", "/tmp/sim-link", "/tmp/sim-link"},
        {"COM0 names nothing", "\\\\.\\COM0", ""},
        {"an empty COMn number names nothing", "\\\\.\\COM", ""},
        {"letters after COM name nothing", "\\\\.\\COM1x", ""},
        {"a relative path names nothing", "dev/ttyS0", ""},
        {"empty", "", ""},
    };
    // Without an override COMn leads to ttyS(n-1), so COM12 gives ttyS11. The unusable override of
    // COM7 gives an empty path and does not fall back to ttyS6.
    for (const auto& row : rows) EXPECT_EQ(devicePathForPort(row.name), row.device) << row.description;
}

// A mapping that is there but cannot be used is an error naming the file and
// the key, never the built-in /dev/ttyS<n-1>; only a port that no file maps
// at all leads there.
TEST(PortMapping, AMappingThatCannotBeUsedIsAnErrorNamingFileAndKey) {
    struct Row {
        const char* what;
        // Rows with a NUL byte pass the length 29 explicitly, since a plain literal would end at
        // the NUL. The first is 9 bytes of section line, 5 of key, the NUL, 12 of path and 2 of
        // line end.
        std::string userFile;  // grawcomini.ini; empty: none
        std::string runFile;   // MELOTIR_PORTS_FILE; empty: not set
        const char* port;
        std::string device;    // expected device, empty when none
        std::string problemHas;  // a part of the reason; empty: no problem
        bool problemInRunFile = false;
    } rows[] = {
        {"a relative path", "[Ports]\r\nCOM1=ttyUSB0\r\n", "", "COM1", "", "ttyUSB0"},
        {"an empty value", "[Ports]\r\nCOM1=\r\n", "", "COM1", "", "пуст"},
        {"a value of blanks", "[Ports]\r\nCOM1=  \t\r\n", "", "COM1", "", "пуст"},
        {"a value cut by a NUL byte", std::string("[Ports]\r\nCOM1=\0/dev/ttyUSB0\r\n", 29), "", "COM1", "",
         "нулевой байт"},
        {"a NUL byte inside the path", std::string("[Ports]\r\nCOM1=/dev/tty\0USB0\r\n", 29), "", "COM1", "",
         "нулевой байт"},
        {"a misspelt section", "[Port]\r\nCOM1=/dev/ttyUSB0\r\n", "", "COM1", "", "[Port]"},
        {"a misspelt section in other case", "[PORST]\r\nCOM1=/dev/ttyUSB0\r\n", "", "COM1", "", "[PORST]"},
        {"a misspelt section without this key maps nothing", "[Port]\r\nCOM2=/dev/ttyUSB0\r\n", "", "COM1",
         "/dev/ttyS0", ""},
        {"a section of another name maps nothing", "[Parameters]\r\nCOM1=/dev/ttyUSB0\r\n", "", "COM1",
         "/dev/ttyS0", ""},
        {"blanks inside the brackets are no misspelling", "[ Ports ]\r\nCOM1 = /dev/ttyUSB0 \r\n", "", "COM1",
         "/dev/ttyUSB0", ""},
        {"no mapping at all", "[1]\r\nCOM=3\r\n", "", "\\\\.\\COM3", "/dev/ttyS2", ""},
        {"the run's file decides first", "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n", "[Ports]\r\nCOM1=/tmp/sim\r\n", "COM1",
         "/tmp/sim", ""},
        {"a bad value in the run's file is not passed over", "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n",
         "[Ports]\r\nCOM1=sim\r\n", "COM1", "", "sim", true},
        {"the run's file without the key leaves it to the operator's", "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n",
         "[Ports]\r\nCOM2=/tmp/sim\r\n", "COM1", "/dev/ttyUSB0", ""},
    };
    for (const Row& row : rows) {
        // A new home and a new folder for each row, so no mapping file is carried over to the
        // next.
        test::ScopedHome home;
        test::TempDir run;
        const std::string userPath = home.path() + ".config/grawcomini.ini";
        if (!row.userFile.empty()) {
            ASSERT_EQ(std::system(("mkdir -p '" + home.path() + ".config'").c_str()), 0);
            std::FILE* f = std::fopen(userPath.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // Written by length and not as a C string, so that the NUL bytes of the table reach
            // the file.
            std::fwrite(row.userFile.data(), 1, row.userFile.size(), f);
            std::fclose(f);
        }
        if (!row.runFile.empty()) ::setenv(kRunPortsVariable, run.write("ports.ini", row.runFile).c_str(), 1);
        const PortDevice found = FindPortDevice(row.port);
        const std::string path = devicePathForPort(row.port);
        PortOpenError error;
        // The opening is tried only when a problem was found. A row with a usable mapping would
        // otherwise open a real serial device of the computer running the test. The variable is
        // still set here, because the opening looks the mapping up again, and it is cleared before
        // the checks so that leaving the row early cannot pass it on.
        const bool opened = !found.problem.empty() && CreateCommPort(row.port, &error) != nullptr;
        ::unsetenv(kRunPortsVariable);
        EXPECT_EQ(found.path, row.device) << row.what;
        EXPECT_EQ(path, row.device) << row.what;
        // Leaves the row here, because an empty expected part would be found in any message and
        // prove nothing.
        if (row.problemHas.empty()) {
            EXPECT_EQ(found.problem, "") << row.what;
            continue;
        }
        // With two files in play the message must name the one that holds the bad value, or the
        // operator would correct the wrong file.
        const std::string file = row.problemInRunFile ? run.file("ports.ini") : userPath;
        for (const std::string& part : {file, std::string("COM1"), row.problemHas}) {
            EXPECT_NE(found.problem.find(part), std::string::npos) << row.what << ": " << found.problem;
        }
        // Opening the port refuses with that reason; no device is tried.
        EXPECT_FALSE(opened) << row.what;
        EXPECT_EQ(error.reason, found.problem) << row.what;
    }
}

TEST(PortMapping, AMappingFileThatCannotBeReadIsAnError) {
    test::ScopedHome home;
    // A folder stands where the file should be. It cannot be read as a file even by root, which
    // taking away permissions would not achieve.
    ASSERT_EQ(std::system(("mkdir -p '" + home.path() + ".config/grawcomini.ini'").c_str()), 0);
    const PortDevice found = FindPortDevice("\\\\.\\COM1");
    EXPECT_EQ(found.path, "");
    EXPECT_NE(found.problem.find(home.path() + ".config/grawcomini.ini"), std::string::npos) << found.problem;
    // A broken mapping file must not block a port that is given by its device path.
    EXPECT_EQ(FindPortDevice("/dev/ttyACM0").path, "/dev/ttyACM0") << "a device path needs no mapping";
}

TEST(PortOpening, ThingsThatAreNotSerialDevicesDoNotOpen) {
    test::TempDir folder;
    const std::string plain = folder.write("not-a-port", "x");
    // The four refusals are a missing device, a plain file, a folder and a COM name without a
    // number. Each is an empty handle, and the error argument may be left out.
    EXPECT_EQ(CreateCommPort("/nonexistent/ttyUSB9"), nullptr);
    EXPECT_EQ(CreateCommPort(plain), nullptr);
    EXPECT_EQ(CreateCommPort(folder.path()), nullptr);
    EXPECT_EQ(CreateCommPort("\\\\.\\COM"), nullptr);
}

}  // namespace
}  // namespace melotir
