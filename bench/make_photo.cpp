// Writes the tests' drawn portrait (tests/support/synthetic_photo.h) as a
// binary PPM of any size, for the preparation benchmark (scripts/bench-photo
// turns it into JPEG photos with cjpeg): no photograph is committed.
//
//   make_photo WIDTH HEIGHT OUT.ppm|- [SEED]     (-: standard output)

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/synthetic_photo.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: make_photo WIDTH HEIGHT OUT.ppm [SEED]\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    const auto seed = static_cast<std::uint32_t>(argc > 4 ? std::atoi(argv[4]) : 1);
    if (width <= 0 || height <= 0) return 2;
    const bool toStdout = std::string(argv[3]) == "-";
    std::FILE* out = toStdout ? stdout : std::fopen(argv[3], "wb");
    if (!out) return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    // Drawn in bands of rows, so that even a 200-megapixel photo needs little memory.
    constexpr int kBand = 256;
    for (int top = 0; top < height; top += kBand) {
        const int rows = std::min(kBand, height - top);
        const std::vector<std::uint8_t> band = melotir::test::SyntheticPortraitRows(width, height, top, rows, seed);
        std::fwrite(band.data(), 1, band.size(), out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
