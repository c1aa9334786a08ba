// The plate of the status page, read back from its PNG: the executed part
// of a job in the grays of its tones, dot for dot as the stream replay draws
// it, the rest faint; drawn a piece at a time as the job goes on.

#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/stream_replay.h"
#include "watch/plate_picture.h"
#include "watch_test_support.h"

namespace melotir::test {
namespace {

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgb;
    std::uint8_t red(std::int32_t x, std::int32_t y) const { return rgb[static_cast<std::size_t>((y * width + x) * 3)]; }
    std::uint8_t blue(std::int32_t x, std::int32_t y) const {
        return rgb[static_cast<std::size_t>((y * width + x) * 3 + 2)];
    }
};

std::uint32_t big32(const std::string& s, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + at);
    return (std::uint32_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

// A PNG as EncodePng writes it: IHDR, one IDAT, IEND; every row unfiltered.
Picture decode(const std::string& png) {
    Picture picture;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string packed;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = big32(png, at);
        const std::string type = png.substr(at + 4, 4);
        const std::string data = png.substr(at + 8, length);
        EXPECT_EQ(big32(png, at + 8 + length),
                  crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4))
            << type;
        if (type == "IHDR") {
            picture.width = static_cast<std::int32_t>(big32(data, 0));
            picture.height = static_cast<std::int32_t>(big32(data, 4));
        }
        if (type == "IDAT") packed += data;
        at += 12 + length;
    }
    const std::size_t row = static_cast<std::size_t>(picture.width) * 3 + 1;
    std::string raw(row * static_cast<std::size_t>(picture.height), '\0');
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize, reinterpret_cast<const Bytef*>(packed.data()),
                         packed.size()),
              Z_OK);
    for (std::int32_t y = 0; y < picture.height; ++y) {
        EXPECT_EQ(raw[static_cast<std::size_t>(y) * row], '\0');
        picture.rgb.insert(picture.rgb.end(), raw.begin() + static_cast<std::ptrdiff_t>(y * row + 1),
                           raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    }
    return picture;
}

TEST(WatchPlate, TheExecutedPartInItsTonesDotForDotTheRestFaint) {
    const SharedJob job = MakeTransportJob(MachineMode::Portrait, {}, SampleCommands(41));
    watch::PlatePicture plate;
    // 21 rows of 40 dots, the head back and forth.
    const Picture none = decode(plate.png(job, 0));
    ASSERT_EQ(none.width, 40);
    ASSERT_EQ(none.height, 21);
    for (const std::int32_t executed : {9, 10, 25, 41}) {
        SCOPED_TRACE(executed);
        const Picture picture = decode(plate.png(job, executed));
        ASSERT_EQ(picture.width, 40);
        const std::vector<std::uint8_t> stream(job->commands.begin(), job->commands.begin() + executed * 5);
        const StreamReplay replay = ReplayStream(stream, 40, 21);
        for (std::int32_t y = 0; y < 21; ++y) {
            for (std::int32_t x = 0; x < 40; ++x) {
                const std::size_t dot = static_cast<std::size_t>(y * 40 + x);
                if (replay.passes[dot] > 0) {
                    ASSERT_EQ(picture.red(x, y), replay.tones[dot] * 17) << x << "," << y;
                    ASSERT_EQ(picture.blue(x, y), replay.tones[dot] * 17) << x << "," << y;
                } else {
                    ASSERT_GT(picture.blue(x, y), picture.red(x, y)) << "still to come: " << x << "," << y;
                }
            }
        }
    }
    // A job begun anew is drawn from its start.
    const Picture again = decode(plate.png(job, 3));
    EXPECT_GT(again.blue(0, 5), again.red(0, 5));
}

TEST(WatchPlate, ALargePlateIsAtMostEightHundredPixels) {
    // A row 2000 dots long, then 1 row down: 2000 x 2 dots.
    std::vector<std::uint8_t> commands = {0xFF, 15, 0x44, 0xD0, 0x07, 0xFF, 0, 0x01, 1, 0};
    const SharedJob job = MakeTransportJob(MachineMode::Portrait, {}, commands);
    watch::PlatePicture plate;
    const Picture picture = decode(plate.png(job, 2));
    EXPECT_EQ(picture.width, 667);
    EXPECT_EQ(picture.height, 1);
    EXPECT_EQ(picture.red(100, 0), (255 * 3 + 18 * 3) / 6) << "three dots engraved white, three of bare stone below";
    const Picture empty = decode(plate.png(nullptr, 0));
    EXPECT_GT(empty.width, 0);
}

}  // namespace
}  // namespace melotir::test
