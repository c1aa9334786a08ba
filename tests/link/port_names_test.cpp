// Port names, the remembered choice in grawcomini.ini, and the mapping of
// COM names to devices.

#include <gtest/gtest.h>

#include <unistd.h>

#include "link/port_names.h"
#include "link/serial_port.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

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
    EXPECT_EQ(settings.index, -1);
    EXPECT_EQ(settings.text, "5");
    EXPECT_EQ(SavedPortName(), "\\\\.\\COM1");
}

TEST(PortSettings, AChoiceIsRememberedOnAFreshAccountWithoutAConfigurationFolder) {
    test::ScopedHome home;
    ASSERT_NE(::access((home.path() + ".config").c_str(), F_OK), 0);
    WritePortSettings(4, "9");
    EXPECT_EQ(SavedPortName(), "\\\\.\\COM4");
    EXPECT_EQ(ReadPortSettings().text, "9");
}

TEST(PortSettings, WrittenChoiceIsReadBackAndOtherKeysStay) {
    test::ScopedHome home;
    // A file as the operator may have it: Windows-1251 comment, CRLF.
    const std::string path = home.path() + ".config/grawcomini.ini";
    test::TempDir scratch;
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
    EXPECT_EQ(SavedPortName(), "\\\\.\\COM12");
    EXPECT_EQ(devicePathForPort("\\\\.\\COM3"), "/dev/ttyUSB0") << "the override section stays";

    WritePortSettings(3, "7");
    EXPECT_EQ(SavedPortName(), "\\\\.\\COM3");
}

TEST(PortMapping, ComNamesMapToDevicesWithOverrides) {
    test::ScopedHome home;
    ASSERT_EQ(std::system(("mkdir -p '" + home.path() + ".config'").c_str()), 0);
    std::FILE* f = std::fopen((home.path() + ".config/grawcomini.ini").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("[1]\r\nCOM=1\r\n[ports]\r\ncom4=/dev/ttyACM0\r\nCOM7=ttyUSB1\r\n", f);
    std::fclose(f);
    struct Row {
        const char* description;
        std::string name, device;
    } rows[] = {
        {"COM1 is the first built-in port", "\\\\.\\COM1", "/dev/ttyS0"},
        {"COM12 without override", "\\\\.\\COM12", "/dev/ttyS11"},
        {"override, names matched without case", "\\\\.\\COM4", "/dev/ttyACM0"},
        {"an override that is not an absolute path is passed over", "\\\\.\\COM7", "/dev/ttyS6"},
        {"a bare COM name", "COM2", "/dev/ttyS1"},
        {"a device path is used as is", "/tmp/sim-link", "/tmp/sim-link"},
        {"COM0 names nothing", "\\\\.\\COM0", ""},
        {"an empty COMn number names nothing", "\\\\.\\COM", ""},
        {"letters after COM name nothing", "\\\\.\\COM1x", ""},
        {"a relative path names nothing", "dev/ttyS0", ""},
        {"empty", "", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(devicePathForPort(row.name), row.device) << row.description;
}

TEST(PortOpening, ThingsThatAreNotSerialDevicesDoNotOpen) {
    test::TempDir folder;
    const std::string plain = folder.write("not-a-port", "x");
    EXPECT_EQ(CreateCommPort("/nonexistent/ttyUSB9"), nullptr);
    EXPECT_EQ(CreateCommPort(plain), nullptr);
    EXPECT_EQ(CreateCommPort(folder.path()), nullptr);
    EXPECT_EQ(CreateCommPort("\\\\.\\COM"), nullptr);
}

}  // namespace
}  // namespace melotir
