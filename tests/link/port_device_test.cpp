// The device a COM name leads to when no file maps it: the system's own
// serial device of that number.
#include <gtest/gtest.h>

#include <string>

#include "link/port_names.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

struct UnmappedRow {
    const char* portName;
    const char* device;  // what it leads to on this system
};

class UnmappedPort : public ::testing::TestWithParam<UnmappedRow> {};

TEST_P(UnmappedPort, LeadsToTheSystemsSerialDevice) {
    ScopedHome home;  // no grawcomini.ini, so nothing is mapped
    const UnmappedRow& row = GetParam();
    const PortDevice found = FindPortDevice(row.portName);
    EXPECT_EQ(found.path, row.device) << row.portName;
    EXPECT_EQ(found.problem, "") << row.portName;
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Names, UnmappedPort,
                         ::testing::Values(UnmappedRow{"\\\\.\\COM1", "\\\\.\\COM1"},
                                           UnmappedRow{"\\\\.\\COM3", "\\\\.\\COM3"},
                                           UnmappedRow{"COM12", "\\\\.\\COM12"},
                                           UnmappedRow{"com7", "\\\\.\\COM7"},
                                           // Any other "\\.\" name is a device path of its own,
                                           // which the opening then judges.
                                           UnmappedRow{"\\\\.\\COM0", "\\\\.\\COM0"},
                                           UnmappedRow{"LPT1", ""}));
#else
INSTANTIATE_TEST_SUITE_P(Names, UnmappedPort,
                         ::testing::Values(UnmappedRow{"\\\\.\\COM1", "/dev/ttyS0"},
                                           UnmappedRow{"\\\\.\\COM3", "/dev/ttyS2"},
                                           UnmappedRow{"COM12", "/dev/ttyS11"},
                                           UnmappedRow{"com7", "/dev/ttyS6"},
                                           UnmappedRow{"\\\\.\\COM0", ""},
                                           UnmappedRow{"LPT1", ""}));
#endif

}  // namespace
}  // namespace melotir::test
