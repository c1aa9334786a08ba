/*
 * Checks Crc32Update against known checksums and against its own result over split data, since a
 * returned value can be passed back in to continue.
 */
#include "engine/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace melotir {
namespace {

// 0xCBF43926 is the well-known check value of the standard CRC-32.
TEST(Crc32, CheckValueOfTheNineDigits) {
    const char* digits = "123456789";
    EXPECT_EQ(Crc32Update(0, digits, 9), 0xCBF43926u);
}

TEST(Crc32, ContinuesOverPiecesAsOverTheWhole) {
    const std::string text = "Zazaze sd file. and some more bytes \xFF\x00\x80";
    const auto whole = Crc32Update(0, text.data(), static_cast<std::int32_t>(text.size()));
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
        const auto first = Crc32Update(0, text.data(), static_cast<std::int32_t>(cut));
        const auto both = Crc32Update(first, text.data() + cut,
                                      static_cast<std::int32_t>(text.size() - cut));
        EXPECT_EQ(both, whole) << "cut at " << cut;
    }
}

// The running value is dropped as well: 0x12345678 comes in and 0 goes out. Code that checksums
// piece by piece must therefore skip empty pieces.
TEST(Crc32, NothingToReadGivesZeroWhateverCameIn) {
    const char byte = 'x';
    struct Case {
        const char* what;
        const void* data;
        std::int32_t n;
    } cases[] = {
        {"no data", nullptr, 5},
        {"zero length", &byte, 0},
        {"negative length", &byte, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(Crc32Update(0x12345678u, c.data, c.n), 0u) << c.what;
}

TEST(Crc32, SdDataOfOneCommandAndZeroTones) {
    unsigned char data[90] = {};
    const unsigned char tail[10] = {0xFF, 0x05, 0x44, 0x01, 0x00, 0xFF, 0xA5, 0xFF, 0x00, 0x00};
    // The ten bytes land at offset 80 and end the 90-byte block; the zeros before them count
    // towards the checksum.
    std::memcpy(data + 80, tail, sizeof tail);
    EXPECT_EQ(Crc32Update(0, data, 90), 0xCF874E9Du);
}

}  // namespace
}  // namespace melotir
