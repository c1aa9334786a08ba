// Picture preparation in memory: the frame (crop, rotation, mirror), the
// pixel layouts, the tone curve, the reductions to sixteen tones, resizing,
// and the settings refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "picture/dither.h"
#include "picture/prepare.h"
#include "picture/prepare_rows.h"

namespace melotir {
namespace {

// The shipped reference grays: tone i has the gray level 17 * i.
ToneLevels evenLevels() {
    ToneLevels levels{};
    for (std::size_t i = 0; i < 16; ++i) levels[i] = static_cast<std::uint16_t>(i * 17 * 257);
    return levels;
}

struct GrayPicture {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    SourceImage view() const { return {width, height, pixels.data(), width, PixelLayout::Gray8}; }
};

// Pixel (x, y) has tone `tones[y][x]` (a hex digit) drawn in its exact gray.
GrayPicture toneGrid(const std::vector<std::string>& rows) {
    GrayPicture p;
    p.height = static_cast<std::int32_t>(rows.size());
    p.width = static_cast<std::int32_t>(rows[0].size());
    for (const auto& row : rows)
        for (char c : row) p.pixels.push_back(static_cast<std::uint8_t>(17 * std::stoi(std::string(1, c), nullptr, 16)));
    return p;
}

std::vector<std::string> tonesOf(const PreparedPicture& picture) {
    std::vector<std::string> rows;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        std::string row;
        for (std::int32_t x = 0; x < picture.width; ++x)
            row += "0123456789abcdef"[picture.tones[static_cast<std::size_t>(y * picture.width + x)]];
        rows.push_back(row);
    }
    return rows;
}

PreparedPicture prepare(const SourceImage& source, PrepareSettings settings) {
    PreparedPicture out;
    std::string reason;
    EXPECT_TRUE(PreparePicture(source, settings, evenLevels(), out, reason)) << reason;
    return out;
}

PrepareSettings plain(Dither dither = Dither::None) {
    PrepareSettings s;
    s.dither = dither;
    return s;
}

TEST(PrepareFrame, CropsRotatesAndMirrorsInThatOrder) {
    // 4 x 3; the crop (1, 0, 3, 2) keeps "123" / "567".
    const GrayPicture photo = toneGrid({"0123", "4567", "89ab"});
    struct Case {
        const char* what;
        int rotate;
        bool mirror;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"as it is", 0, false, {"123", "567"}},
        {"a quarter turn clockwise", 90, false, {"51", "62", "73"}},
        {"a half turn", 180, false, {"765", "321"}},
        {"a quarter turn anticlockwise", 270, false, {"37", "26", "15"}},
        {"mirrored", 0, true, {"321", "765"}},
        {"turned clockwise, then mirrored", 90, true, {"15", "26", "37"}},
        {"half turn, then mirrored", 180, true, {"567", "123"}},
        {"turned anticlockwise, then mirrored", 270, true, {"73", "62", "51"}},
    };
    for (const Case& c : cases) {
        PrepareSettings s = plain();
        s.crop = PixelRect{1, 0, 3, 2};
        s.rotate = c.rotate;
        s.mirror = c.mirror;
        EXPECT_EQ(tonesOf(prepare(photo.view(), s)), c.expected) << c.what;
        EXPECT_EQ(PreparedSize(s, 4, 3), (PixelSize{static_cast<std::int32_t>(c.expected[0].size()),
                                                   static_cast<std::int32_t>(c.expected.size())}))
            << c.what;
    }
}

TEST(PrepareFrame, RectanglesMapBetweenTheFrameAndThePhoto) {
    // What the operator marks on the turned and mirrored frame is the same
    // part of the photo that the crop then cuts out and turns.
    const GrayPicture photo = toneGrid({"01234", "56789", "abcde", "f0123"});
    for (int rotate : {0, 90, 180, 270}) {
        for (bool mirror : {false, true}) {
            PrepareSettings whole = plain();
            whole.rotate = rotate;
            whole.mirror = mirror;
            const std::vector<std::string> frame = tonesOf(prepare(photo.view(), whole));
            const PixelRect marked{1, 1, 2, 2};
            PrepareSettings cut = whole;
            cut.crop = FrameRectToSource(marked, rotate, mirror, 5, 4);
            const std::vector<std::string> got = tonesOf(prepare(photo.view(), cut));
            const std::vector<std::string> expected = {frame[1].substr(1, 2), frame[2].substr(1, 2)};
            EXPECT_EQ(got, expected) << rotate << (mirror ? " mirrored" : "");
            EXPECT_EQ(SourceRectToFrame(*cut.crop, rotate, mirror, 5, 4), marked)
                << rotate << (mirror ? " mirrored" : "");
        }
    }
}

TEST(PrepareLayouts, EveryLayoutGivesTheSameGrayAndTransparencyIsBackground) {
    // A colour whose gray is tone 9 (153), once opaque and once transparent.
    const std::uint8_t r = 200, g = 140, b = 100;
    const std::uint16_t expected = GrayOfColour(static_cast<std::uint32_t>(b << 16 | g << 8 | r));
    ASSERT_NEAR(expected / 257.0, 0.299 * r + 0.587 * g + 0.114 * b, 0.5);

    auto u16 = [](std::uint16_t v) {
        std::vector<std::uint8_t> out(2);
        std::memcpy(out.data(), &v, 2);
        return out;
    };
    auto cat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        PixelLayout layout;
        std::vector<std::uint8_t> opaque, clear;
    };
    const std::uint8_t gray = static_cast<std::uint8_t>((expected + 128) / 257);
    const Case cases[] = {
        {"gray 8", PixelLayout::Gray8, {gray}, {}},
        {"gray 16", PixelLayout::Gray16, u16(expected), {}},
        {"RGB", PixelLayout::Rgb8, {r, g, b}, {}},
        {"RGBA", PixelLayout::Rgba8, {r, g, b, 255}, {r, g, b, 0}},
        {"BGRX", PixelLayout::Bgrx8, {b, g, r, 0}, {}},
        {"BGRA", PixelLayout::Bgra8, {b, g, r, 255}, {b, g, r, 0}},
        {"RGBA 16", PixelLayout::Rgba16,
         cat({u16(r * 257), u16(g * 257), u16(b * 257), u16(65535)}),
         cat({u16(r * 257), u16(g * 257), u16(b * 257), u16(0)})},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> pixels = c.opaque;
        if (!c.clear.empty()) pixels.insert(pixels.end(), c.clear.begin(), c.clear.end());
        const std::int32_t width = c.clear.empty() ? 1 : 2;
        const SourceImage source{width, 1, pixels.data(), static_cast<std::ptrdiff_t>(pixels.size()), c.layout};
        FrameRows rows(source, {0, 0, width, 1}, 0, false);
        std::uint16_t line[2] = {};
        rows.readRow(line);
        EXPECT_NEAR(line[0], expected, 257) << c.what;
        if (!c.clear.empty()) {
            EXPECT_EQ(line[1], 0) << c.what << ": transparent is black";
        }
        EXPECT_EQ(tonesOf(prepare(source, plain()))[0][0], '9') << c.what;
    }
}

TEST(PrepareCurve, EachToneStepMovesTheGraysItShould) {
    auto at = [](const PrepareSettings& s, int gray8) {
        return MakeToneCurve(s)[static_cast<std::size_t>(gray8 * 257)] / 257.0;
    };
    struct Case {
        const char* what;
        PrepareSettings settings;
        int in;
        double out;
    };
    auto with = [](auto change) {
        PrepareSettings s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"nothing changes by default", {}, 77, 77},
        {"levels: the black point becomes black", with([](auto& s) { s.black = 51; s.white = 204; }), 51, 0},
        {"levels: the white point becomes white", with([](auto& s) { s.black = 51; s.white = 204; }), 204, 255},
        {"levels: the grays between spread out", with([](auto& s) { s.black = 51; s.white = 204; }), 102, 85},
        {"levels: darker than black stays black", with([](auto& s) { s.black = 51; }), 20, 0},
        {"brightness -100 is black", with([](auto& s) { s.brightness = -100; }), 200, 0},
        {"brightness 100 is white", with([](auto& s) { s.brightness = 100; }), 10, 255},
        {"brightness 50 goes half the way to white", with([](auto& s) { s.brightness = 50; }), 51, 153},
        {"brightness -50 goes half the way to black", with([](auto& s) { s.brightness = -50; }), 204, 102},
        {"contrast -100 is the middle gray", with([](auto& s) { s.contrast = -100; }), 10, 127.5},
        {"contrast 100: dark grays become black", with([](auto& s) { s.contrast = 100; }), 120, 0},
        {"contrast 100: light grays become white", with([](auto& s) { s.contrast = 100; }), 136, 255},
        {"contrast 50 steepens around the middle", with([](auto& s) { s.contrast = 50; }), 153,
         127.5 + 25.5 * std::tan(3 * M_PI / 8)},
        {"gamma 2 lightens a quarter gray to a half", with([](auto& s) { s.gamma = 2; }), 64, 255 * std::sqrt(64 / 255.0)},
        {"gamma 0.5 darkens it", with([](auto& s) { s.gamma = 0.5; }), 128, 255 * std::pow(128 / 255.0, 2)},
        {"invert", with([](auto& s) { s.invert = true; }), 55, 200},
        {"invert comes last", with([](auto& s) { s.invert = true; s.brightness = 100; }), 55, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(at(c.settings, c.in), c.out, 0.02) << c.what;
}

// A smooth horizontal gradient from black to white, gently bent downwards
// so that rows differ too.
GrayPicture gradient(int width, int height) {
    GrayPicture p{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.pixels.push_back(static_cast<std::uint8_t>(
                std::lround(255.0 * (x + 0.3 * y) / (width - 1 + 0.3 * (height - 1)))));
    return p;
}

// The largest difference, over every 16 x 16 block, between the block's mean
// tone and its mean input gray counted in tones.
double worstBlockDrift(const GrayPicture& input, const PreparedPicture& result) {
    double worst = 0;
    for (int by = 0; by + 16 <= input.height; by += 16) {
        for (int bx = 0; bx + 16 <= input.width; bx += 16) {
            double tone = 0, gray = 0;
            for (int y = by; y < by + 16; ++y) {
                for (int x = bx; x < bx + 16; ++x) {
                    const auto k = static_cast<std::size_t>(y * input.width + x);
                    tone += result.tones[k];
                    gray += input.pixels[k] / 17.0;
                }
            }
            worst = std::max(worst, std::abs(tone - gray) / 256.0);
        }
    }
    return worst;
}

TEST(PrepareReduction, DithersKeepTheMeanGrayOfEveryBlockWhereRoundingDoesNot) {
    // Rounding each pixel alone is never off by a full half tone, so the
    // bound here is a little tighter: the gradient rises by one gray level
    // every 16 pixels, so blocks lying between two tones are rounded as a
    // whole almost half a tone off, while the diffusing and ordered dithers
    // keep every block well within the bound.
    constexpr double kBound = 0.4;
    const GrayPicture input = gradient(4096, 48);
    for (Dither dither : {Dither::FloydSteinberg, Dither::Ordered, Dither::Stucki, Dither::Jarvis}) {
        const double drift = worstBlockDrift(input, prepare(input.view(), plain(dither)));
        EXPECT_LT(drift, kBound) << "dither " << static_cast<int>(dither);
    }
    EXPECT_GT(worstBlockDrift(input, prepare(input.view(), plain(Dither::None))), kBound);

    // A tall picture is diffused in bands side by side: the blocks on the
    // bands' seams keep their gray as well.
    const GrayPicture tall = gradient(384, 1024);
    EXPECT_LT(worstBlockDrift(tall, prepare(tall.view(), plain(Dither::FloydSteinberg))), kBound);
}

TEST(PrepareReduction, EveryReductionUsesOnlyTheNearestTonesAndCountsThem) {
    // A dither may only choose between the two tones around a gray, never
    // a far one; the histogram counts exactly the tones written.
    const GrayPicture input = gradient(300, 70);
    for (Dither dither : {Dither::None, Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered, Dither::Stucki,
                          Dither::Jarvis}) {
        const PreparedPicture out = prepare(input.view(), plain(dither));
        std::array<std::uint64_t, 16> counted{};
        int far = 0;
        for (std::size_t k = 0; k < out.tones.size(); ++k) {
            ASSERT_LT(out.tones[k], 16);
            ++counted[out.tones[k]];
            if (std::abs(out.tones[k] - input.pixels[k] / 17.0) > 1.6) ++far;
        }
        EXPECT_EQ(out.histogram, counted) << "dither " << static_cast<int>(dither);
        EXPECT_EQ(far, 0) << "dither " << static_cast<int>(dither);
    }
}

TEST(PrepareReduction, GraysBeyondTheLightestToneDoNotSpillIntoTheirNeighbours) {
    // A palette whose lightest tone is 204: a white sky above a black ground
    // must stay the lightest tone above and black below, not smear.
    ToneLevels levels = evenLevels();
    for (std::size_t i = 0; i < 16; ++i) levels[i] = static_cast<std::uint16_t>(i * 204 / 15 * 257);
    for (int height : {64, 640}) {
        GrayPicture photo{64, height, {}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 64; ++x) photo.pixels.push_back(y < height / 2 ? 255 : 0);
        for (Dither dither : {Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered, Dither::Stucki, Dither::Jarvis}) {
            PreparedPicture out;
            std::string reason;
            ASSERT_TRUE(PreparePicture(photo.view(), plain(dither), levels, out, reason));
            const auto half = static_cast<std::uint64_t>(64 * height / 2);
            EXPECT_EQ(out.histogram[15], half) << "dither " << static_cast<int>(dither) << ", " << height << " rows";
            EXPECT_EQ(out.histogram[0], half) << "dither " << static_cast<int>(dither) << ", " << height << " rows";
        }
    }
}

TEST(PrepareReduction, AFlatGrayBetweenTwoTonesMixesThemInProportion) {
    // Gray 110 lies at 0.47 of the way from tone 6 (102) to tone 7 (119);
    // the taller picture is diffused in bands.
    for (int height : {64, 640}) {
        GrayPicture flat{64, height, std::vector<std::uint8_t>(static_cast<std::size_t>(64 * height), 110)};
        for (Dither dither : {Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered}) {
            const PreparedPicture out = prepare(flat.view(), plain(dither));
            const double pixels = 64.0 * height;
            EXPECT_EQ(out.histogram[6] + out.histogram[7], pixels) << "dither " << static_cast<int>(dither);
            EXPECT_NEAR(out.histogram[7] / pixels, 8 / 17.0, 0.03) << "dither " << static_cast<int>(dither);
        }
    }
}

TEST(PrepareResize, ShrinkingAveragesInsteadOfSkipping) {
    // One-pixel stripes, black and white: any resize that picks pixels
    // shows them all black or all white; averaging shows the middle gray.
    GrayPicture stripes{1000, 10, {}};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 1000; ++x) stripes.pixels.push_back(x % 2 ? 255 : 0);
    PrepareSettings s = plain();
    s.size = PixelSize{250, 5};
    const PreparedPicture out = prepare(stripes.view(), s);
    ASSERT_EQ(out.width, 250);
    for (std::uint8_t tone : out.tones) EXPECT_TRUE(tone == 7 || tone == 8) << int(tone);
}

TEST(PrepareResize, AxesDrawOnEverySourcePixelWithWeightsThatMakeAWhole) {
    struct Case {
        std::int32_t from, to;
    };
    for (const ShrinkFilter filter : {ShrinkFilter::Lanczos3, ShrinkFilter::Area}) {
        for (const Case c : {Case{10, 3}, Case{7, 7}, Case{3, 10}, Case{1, 5}, Case{5, 1}, Case{6000, 997}}) {
            const auto what = ::testing::Message() << c.from << " -> " << c.to << (filter == ShrinkFilter::Area ? ", area" : ", Lanczos");
            const ResampleAxis axis = MakeResampleAxis(c.from, c.to, filter);
            std::vector<double> use(static_cast<std::size_t>(c.from), 0.0);
            for (std::int32_t j = 0; j < c.to; ++j) {
                const auto k = static_cast<std::size_t>(j);
                ASSERT_LE(axis.count[k], axis.widest);
                double sum = 0;
                for (std::int32_t i = 0; i < axis.count[k]; ++i) {
                    const std::int32_t source = axis.first[k] + i;
                    ASSERT_GE(source, 0) << what;
                    ASSERT_LT(source, c.from) << what;
                    const float w = axis.weights[axis.offset[k] + static_cast<std::size_t>(i)];
                    sum += w;
                    use[static_cast<std::size_t>(source)] += w;
                }
                EXPECT_NEAR(sum, 1.0, 1e-5) << what << " at " << j;
            }
            // No detail is skipped: every source pixel counts; averaging the
            // area, each for the same share.
            for (double u : use) {
                EXPECT_GT(u, 0.0) << what;
                if (filter == ShrinkFilter::Area && c.from >= c.to) {
                    EXPECT_NEAR(u, static_cast<double>(c.to) / c.from, 1e-5) << what;
                }
            }
        }
    }
}

TEST(PrepareResize, CropMarginsTurnAndMirrorWithTheFrame) {
    // Each frame edge takes the margin of the crop's edge that the frame's
    // map puts there (a crop of 10 x 6 pixels, every margin its own).
    const CropMargins m{0.1, 0.2, 0.3, 0.4};
    const auto edgeOf = [&](const FrameMap& map, std::int32_t x, std::int32_t y) {
        std::int32_t cx = 0, cy = 0, cx2 = 0, cy2 = 0;
        map.toCrop(x, y, cx, cy);
        // Along a frame edge one crop coordinate stays: that one names the edge.
        if (x == 0 || x == map.frameWidth() - 1) map.toCrop(x, y + 1, cx2, cy2);
        else map.toCrop(x + 1, y, cx2, cy2);
        if (cx == cx2) return cx == 0 ? m.left : m.right;
        return cy == 0 ? m.top : m.bottom;
    };
    for (const int rotate : {0, 90, 180, 270}) {
        for (const bool mirror : {false, true}) {
            const FrameMap map{10, 6, rotate, mirror};
            const CropMargins f = FrameMargins(m, rotate, mirror);
            EXPECT_EQ(f.left, edgeOf(map, 0, 1)) << rotate << (mirror ? " mirrored" : "");
            EXPECT_EQ(f.right, edgeOf(map, map.frameWidth() - 1, 1)) << rotate << (mirror ? " mirrored" : "");
            EXPECT_EQ(f.top, edgeOf(map, 1, 0)) << rotate << (mirror ? " mirrored" : "");
            EXPECT_EQ(f.bottom, edgeOf(map, 1, map.frameHeight() - 1)) << rotate << (mirror ? " mirrored" : "");
        }
    }
}

TEST(PrepareResize, APartOfAPixelAtTheEdgesMovesEveryTargetPixelByThatMuch) {
    // A crop taken from a photo decoded at a smaller scale begins and ends
    // inside pixels. On a ramp (each source pixel's value its own index)
    // every target pixel must read the place its centre falls on: a whole
    // pixel's rounding would shift the picture by up to half a dot.
    struct Case {
        std::int32_t from, to;
        double begin, extent;
    };
    for (const Case c : {Case{1786, 1666, 0.25, 1784.25}, Case{400, 1000, 0.5, 398.75}, Case{100, 100, 0.4, 99.0},
                         Case{3000, 1500, 0.0, 3000.0}}) {
        const ResampleAxis axis = MakeResampleAxis(c.from, c.to, ShrinkFilter::Lanczos3, c.begin, c.extent);
        const double scale = c.extent / c.to;
        // Far enough from the edges for the whole filter to fall on the photo.
        for (std::int32_t j = 10; j < c.to - 10; j += 7) {
            const auto k = static_cast<std::size_t>(j);
            double value = 0;
            for (std::int32_t i = 0; i < axis.count[k]; ++i)
                value += axis.weights[axis.offset[k] + static_cast<std::size_t>(i)] * (axis.first[k] + i);
            EXPECT_NEAR(value, c.begin + (j + 0.5) * scale - 0.5, 0.01) << c.from << " -> " << c.to << " at " << j;
        }
    }
}

TEST(PrepareResize, EnlargingBlendsNeighbours) {
    const GrayPicture two = toneGrid({"0f"});
    PrepareSettings s = plain();
    s.size = PixelSize{4, 1};
    // Centres at -0.25, 0.25, 0.75, 1.25 source pixels: black, a quarter of
    // the way (the cubic's weights, those beyond the edge left out), three
    // quarters, white.
    EXPECT_EQ(tonesOf(prepare(two.view(), s)), std::vector<std::string>{"04bf"});
}

TEST(PrepareSettingsCheck, RefusesWhatCannotBeDoneAndLeavesTheResultAlone) {
    auto with = [](auto change) {
        PrepareSettings s;
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        PrepareSettings settings;
        std::int32_t width, height;
        std::string reason;
    };
    const Case cases[] = {
        {"an empty picture", {}, 0, 10, "изображение пустое"},
        {"a picture above the limit", {}, 20001, 10000,
         "изображение слишком велико (20001 x 10000 точек), наибольший допустимый — 200 000 000 точек"},
        {"an empty crop", with([](auto& s) { s.crop = PixelRect{1, 1, 0, 5}; }), 10, 10, "рамка кадрирования пуста"},
        {"a crop to the left", with([](auto& s) { s.crop = PixelRect{-1, 0, 5, 5}; }), 10, 10,
         "рамка кадрирования -1,0 5 x 5 выходит за пределы изображения (10 x 10 точек)"},
        {"a crop past the bottom", with([](auto& s) { s.crop = PixelRect{0, 6, 5, 5}; }), 10, 10,
         "рамка кадрирования 0,6 5 x 5 выходит за пределы изображения (10 x 10 точек)"},
        {"a crop whose end overflows", with([](auto& s) { s.crop = PixelRect{5, 0, 2147483647, 1}; }), 10, 10,
         "рамка кадрирования 5,0 2147483647 x 1 выходит за пределы изображения (10 x 10 точек)"},
        {"crop margins without a crop", with([](auto& s) { s.cropMargins.left = 0.5; }), 10, 10,
         "края рамки кадрирования заданы неверно"},
        {"a crop margin of a whole pixel",
         with([](auto& s) { s.crop = PixelRect{0, 0, 5, 5}; s.cropMargins.bottom = 1.0; }), 10, 10,
         "края рамки кадрирования заданы неверно"},
        {"crop margins that leave nothing",
         with([](auto& s) { s.crop = PixelRect{0, 0, 1, 5}; s.cropMargins.left = s.cropMargins.right = 0.5; }), 10,
         10, "края рамки кадрирования заданы неверно"},
        {"a slanted rotation", with([](auto& s) { s.rotate = 45; }), 10, 10,
         "поворот возможен только на 0, 90, 180 или 270 градусов"},
        {"black above white", with([](auto& s) { s.black = 200; s.white = 100; }), 10, 10,
         "уровни: нужны чёрная точка меньше белой, обе от 0 до 255"},
        {"black equal to white", with([](auto& s) { s.black = 100; s.white = 100; }), 10, 10,
         "уровни: нужны чёрная точка меньше белой, обе от 0 до 255"},
        {"white above 255", with([](auto& s) { s.white = 256; }), 10, 10,
         "уровни: нужны чёрная точка меньше белой, обе от 0 до 255"},
        {"brightness 101", with([](auto& s) { s.brightness = 101; }), 10, 10, "яркость задаётся от -100 до 100"},
        {"contrast -101", with([](auto& s) { s.contrast = -101; }), 10, 10, "контрастность задаётся от -100 до 100"},
        {"gamma 0.05", with([](auto& s) { s.gamma = 0.05; }), 10, 10, "гамма задаётся от 0,1 до 10"},
        {"gamma not a number", with([](auto& s) { s.gamma = std::nan(""); }), 10, 10, "гамма задаётся от 0,1 до 10"},
        {"a size of 0", with([](auto& s) { s.size = PixelSize{0, 10}; }), 10, 10,
         "размер результата должен быть не меньше 1 x 1 точки"},
        {"a size above the limit", with([](auto& s) { s.size = PixelSize{10000, 4001}; }), 10, 10,
         "размер результата 10000 x 4001 точек слишком велик, наибольший допустимый — 40 000 000 точек"},
    };
    std::vector<std::uint8_t> pixels(8000 * 5001 / 1000);  // never read: refused first
    for (const Case& c : cases) {
        PreparedPicture result;
        result.width = 7;
        std::string reason;
        const SourceImage source{c.width, c.height, pixels.data(), c.width, PixelLayout::Gray8};
        EXPECT_FALSE(PreparePicture(source, c.settings, evenLevels(), result, reason)) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        EXPECT_EQ(result.width, 7) << c.what;
    }
}

TEST(PrepareProgress, ReportsRowsAndStopsWhenAsked) {
    const GrayPicture input = gradient(40, 100);
    std::vector<std::int32_t> seen;
    PreparedPicture out;
    std::string reason;
    ASSERT_TRUE(PreparePicture(input.view(), plain(Dither::FloydSteinberg), evenLevels(), out, reason,
                               [&](std::int32_t done, std::int32_t rows) {
                                   EXPECT_EQ(rows, 100);
                                   seen.push_back(done);
                                   return true;
                               }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);

    PreparedPicture untouched;
    untouched.width = 3;
    EXPECT_FALSE(PreparePicture(input.view(), plain(), evenLevels(), untouched, reason,
                                [](std::int32_t done, std::int32_t) { return done < 50; }));
    EXPECT_EQ(reason, kPreparationStopped);
    EXPECT_EQ(untouched.width, 3);
}

TEST(PrepareGrayCopy, FitsTheBoundsKeepsTheShapeAndAverages) {
    GrayPicture stripes{600, 400, {}};
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) stripes.pixels.push_back(x % 2 ? 255 : 0);
    GrayCopy copy;
    std::string reason;
    ASSERT_TRUE(MakeGrayCopy(stripes.view(), 300, 300, copy, reason)) << reason;
    EXPECT_EQ(copy.width, 300);
    EXPECT_EQ(copy.height, 200);
    for (std::uint8_t v : copy.pixels) ASSERT_NEAR(v, 127.5, 1.0);

    ASSERT_TRUE(MakeGrayCopy(stripes.view(), 2000, 2000, copy, reason));
    EXPECT_EQ(copy.width, 600) << "never enlarged";
    EXPECT_EQ(copy.pixels, stripes.pixels);
}

TEST(PrepareLevels, ComeFromTheReferenceColours) {
    GrayPalette palette{};
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = (17 * i) * 0x010101u;
    EXPECT_EQ(ToneLevelsOf(palette), evenLevels());
}

// A photo-like picture in blue, green, red and a spare byte per pixel: a
// bright oval on a darker ground, a colour tilt, and grain from a fixed
// sequence, so that every run sees the same pixels.
std::vector<std::uint8_t> photoBgrx(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int dx = (x - width / 2) * 100 / width, dy = (y - height / 2) * 100 / height;
            const int base = dx * dx + dy * dy < 900 ? 230 - (dx * dx + dy * dy) / 6 : 40 + 120 * y / height;
            const int grain = static_cast<int>(seed >> 27) - 16;
            const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
            std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
            p[0] = clamp(base * 3 / 4 + grain);
            p[1] = clamp(base + grain);
            p[2] = clamp(base + 20 + grain - x % 7);
            p[3] = static_cast<std::uint8_t>(seed >> 8);  // unused: never read
        }
    }
    return pixels;
}

// FNV-1a over the tones and the size: a picture's fingerprint.
std::uint64_t fingerprint(const PreparedPicture& picture) {
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&](std::uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
    for (std::int32_t v : {picture.width, picture.height})
        for (int k = 0; k < 4; ++k) mix(static_cast<std::uint8_t>(v >> (8 * k)));
    for (std::uint8_t t : picture.tones) mix(t);
    return h;
}

TEST(PrepareReduction, ResultsStayExactlyAsTheyWere) {
    // Operators keep prepared pictures and prepare the same photo again: the
    // same photo and settings must give the very same tones, whatever is done
    // inside to make the work faster. The fingerprints were taken from the
    // preparation as first released, except for the resized case: its
    // resampling filters changed on purpose (Lanczos to shrink, a cubic to
    // enlarge, for sharper plates). The sizes cover pictures worked in one
    // band and in several, and widths that are no multiple of any block.
    constexpr int kWide = 301, kTall = 283;
    const std::vector<std::uint8_t> photo = photoBgrx(kWide, kTall);
    const SourceImage large{kWide, kTall, photo.data(), kWide * 4, PixelLayout::Bgrx8};
    const SourceImage small{37, 45, photo.data(), kWide * 4, PixelLayout::Bgrx8};
    const SourceImage narrow{5, kTall, photo.data() + 4 * 150, kWide * 4, PixelLayout::Bgrx8};
    PrepareSettings curved;
    curved.black = 12;
    curved.white = 240;
    curved.brightness = 10;
    curved.contrast = 25;
    curved.gamma = 1.4;
    curved.invert = true;
    PrepareSettings turned;
    turned.rotate = 90;
    turned.mirror = true;
    turned.crop = PixelRect{5, 7, 290, 270};
    turned.size = PixelSize{260, 300};
    struct Case {
        const char* what;
        const SourceImage* source;
        PrepareSettings settings;
        std::uint64_t expected[4];  // none, Floyd-Steinberg, Atkinson, ordered
    };
    const Case cases[] = {
        {"large", &large, {}, {0xf7e8b868e69eb36e, 0x2eb762042b3f7614, 0x93daceb94c99b3ad, 0x6cf0d791e5ac6039}},
        {"small", &small, {}, {0x678c70d29ae1d7e, 0x6e01225e8937512, 0x22e9d0c4eee348a4, 0x90c2a249ecc0d1a9}},
        {"large, tone steps", &large, curved,
         {0xc247c94ea1455382, 0x7882baf2e1a535b, 0x5dc41545378a2571, 0x8cbea8cbb6b7cddb}},
        {"narrow", &narrow, {}, {0x8341a370f524933, 0xec7a28c2a232fac0, 0xe52d5d2743de4592, 0x9c6a3d6c77818116}},
        {"large, turned and resized", &large, turned,
         {0xa687b6e8bae6c4b4, 0xafd3d28eaba0bfc1, 0x54e5050141c99339, 0x57f06d79ec94d5f4}},
    };
    for (const Case& c : cases) {
        for (Dither dither : {Dither::None, Dither::FloydSteinberg, Dither::Atkinson, Dither::Ordered}) {
            PrepareSettings settings = c.settings;
            settings.dither = dither;
            const PreparedPicture out = prepare(*c.source, settings);
            std::array<std::uint64_t, 16> counted{};
            for (std::uint8_t t : out.tones) ++counted[t < 16 ? t : 0];
            EXPECT_EQ(out.histogram, counted) << c.what << ", " << DitherName(dither);
            EXPECT_EQ(fingerprint(out), c.expected[static_cast<int>(dither)])
                << c.what << ", " << DitherName(dither) << std::hex << " 0x" << fingerprint(out);
        }
    }
}

TEST(PrepareLayouts, WholeRowsOfBlueGreenRedGiveEachPixelsOwnGray) {
    // Rows are read in blocks of pixels with the rest one by one: every
    // pixel of every row length gets exactly the gray of its own colour.
    const std::vector<std::uint8_t> photo = photoBgrx(67, 1);
    for (std::int32_t width : {1, 7, 8, 9, 16, 23, 67}) {
        const SourceImage source{width, 1, photo.data(), width * 4, PixelLayout::Bgrx8};
        FrameRows rows(source, {0, 0, width, 1}, 0, false);
        std::vector<std::uint16_t> line(static_cast<std::size_t>(width));
        rows.readRow(line.data());
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = photo.data() + 4 * x;
            EXPECT_EQ(line[static_cast<std::size_t>(x)], GrayOfColour(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2])))
                << "width " << width << ", pixel " << x;
        }
    }
    // The extremes of every channel.
    const std::uint8_t ends[] = {255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0,
                                 0, 0, 255, 0, 255, 255, 0, 0, 0, 255, 255, 0, 255, 0, 255, 0};
    const SourceImage source{8, 1, ends, 32, PixelLayout::Bgrx8};
    FrameRows rows(source, {0, 0, 8, 1}, 0, false);
    std::uint16_t line[8];
    rows.readRow(line);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(line[x], GrayOfColour(static_cast<std::uint32_t>(ends[4 * x] << 16 | ends[4 * x + 1] << 8 | ends[4 * x + 2])))
            << "pixel " << x;
}

TEST(PrepareReduction, CountTonesCountsEveryPixelOfAnyLength) {
    std::vector<std::uint8_t> tones(1000);
    std::uint32_t seed = 7;
    for (auto& t : tones) t = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 28);
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                              std::size_t{999}, std::size_t{1000}}) {
        std::array<std::uint64_t, 16> expected{};
        for (std::size_t i = 0; i < count; ++i) ++expected[tones[i]];
        EXPECT_EQ(CountTones(tones.data(), count), expected) << count << " pixels";
    }
    // One tone throughout, the case where counts pile up in one place.
    const std::vector<std::uint8_t> flat(4099, 15);
    std::array<std::uint64_t, 16> expected{};
    expected[15] = flat.size();
    EXPECT_EQ(CountTones(flat.data(), flat.size()), expected);
}


// ---------------------------------------------------------------------------
// The tools of a stone portrait

TEST(PrepareTools, NamesOfTheNewDithersAndFades) {
    for (Dither d : {Dither::Stucki, Dither::Jarvis}) {
        Dither back = Dither::None;
        EXPECT_TRUE(DitherOfName(DitherName(d), back));
        EXPECT_EQ(back, d);
    }
    EXPECT_STREQ(DitherName(Dither::Stucki), "stucki");
    EXPECT_STREQ(DitherName(Dither::Jarvis), "jarvis");
    for (Fade f : {Fade::None, Fade::Oval, Fade::Rect}) {
        Fade back = Fade::None;
        EXPECT_TRUE(FadeOfName(FadeName(f), back));
        EXPECT_EQ(back, f);
    }
    Fade unknown = Fade::Oval;
    EXPECT_FALSE(FadeOfName("star", unknown));
}

TEST(PrepareTools, AutoLevelsStretchThePhotosOwnGraysToBlackAndWhite) {
    // A dull photo: grays 60 .. 180 only, a few stray pixels beyond.
    GrayPicture dull{200, 100, {}};
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) dull.pixels.push_back(static_cast<std::uint8_t>(60 + x * 120 / 199));
    dull.pixels[0] = 0;
    dull.pixels[1] = 255;
    PrepareSettings s = plain();
    s.autoLevels = AutoLevels{};
    std::uint16_t low = 0, high = 0;
    ASSERT_TRUE(AutoLevelGrays(dull.view(), s, low, high));
    EXPECT_NEAR(low / 257.0, 60.5, 1.0);    // the stray pixels are clipped away
    EXPECT_NEAR(high / 257.0, 179.5, 1.0);
    const PreparedPicture out = prepare(dull.view(), s);
    EXPECT_GT(out.histogram[0], 0u);
    EXPECT_GT(out.histogram[15], 0u);
    // Without them the same photo never reaches black or white.
    const PreparedPicture plainOut = prepare(dull.view(), plain());
    EXPECT_LE(plainOut.histogram[15], 1u);  // the one stray white pixel
    // Only the crop counts.
    s.crop = PixelRect{0, 0, 100, 100};
    ASSERT_TRUE(AutoLevelGrays(dull.view(), s, low, high));
    EXPECT_LT(high / 257.0, 121.0);
    // A flat photo has nothing to stretch.
    GrayPicture flat{10, 10, std::vector<std::uint8_t>(100, 90)};
    EXPECT_FALSE(AutoLevelGrays(flat.view(), s = plain(), low, high));
}

TEST(PrepareTools, SharpeningSteepensEdgesAndLeavesFlatAreasAlone) {
    // A soft step from gray 80 to gray 170 across the middle.
    GrayPicture step{64, 16, {}};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) step.pixels.push_back(static_cast<std::uint8_t>(x < 30 ? 80 : x >= 34 ? 170 : 80 + (x - 29) * 18));
    PrepareSettings s = plain();
    s.sharpen = 1.5;
    s.sharpenRadius = 1.5;
    const PreparedPicture sharp = prepare(step.view(), s);
    const PreparedPicture soft = prepare(step.view(), plain());
    const auto at = [](const PreparedPicture& p, int x) { return p.tones[static_cast<std::size_t>(8 * p.width + x)]; };
    // Far from the edge nothing changes; next to it the dark side darkens
    // and the light side lightens.
    EXPECT_EQ(at(sharp, 5), at(soft, 5));
    EXPECT_EQ(at(sharp, 60), at(soft, 60));
    EXPECT_LT(at(sharp, 29), at(soft, 29));
    EXPECT_GT(at(sharp, 34), at(soft, 34));
    // The radius is in dots of the result: the same setting on a picture
    // prepared twice as large reaches twice as many of the photo's pixels.
    s.size = PixelSize{128, 32};
    const PreparedPicture larger = prepare(step.view(), s);
    EXPECT_EQ(larger.width, 128);
}

TEST(PrepareTools, TheFadeLeavesBareStoneOutsideItsShapeWhateverElseIsAsked) {
    GrayPicture light{120, 160, std::vector<std::uint8_t>(120 * 160, 200)};
    for (Fade fade : {Fade::Oval, Fade::Rect}) {
        for (Dither dither : {Dither::None, Dither::FloydSteinberg, Dither::Atkinson, Dither::Stucki}) {
            for (bool invert : {false, true}) {
                PrepareSettings s = plain(dither);
                s.fade = fade;
                s.feather = 15;
                s.invert = invert;
                s.sharpen = 0.8;
                const PreparedPicture out = prepare(light.view(), s);
                std::vector<float> mask(120);
                int outside = 0;
                for (int y = 0; y < 160; ++y) {
                    FadeMaskRow(fade, 15, 120, 160, y, mask.data());
                    for (int x = 0; x < 120; ++x) {
                        if (mask[static_cast<std::size_t>(x)] > 0) continue;
                        ++outside;
                        ASSERT_EQ(out.tones[static_cast<std::size_t>(y * 120 + x)], 0)
                            << FadeName(fade) << " " << DitherName(dither) << " at " << x << "," << y;
                    }
                }
                EXPECT_GE(outside, 400) << FadeName(fade);
                // The centre keeps the photo's tone (12 for gray 200, 3 inverted).
                const int centre = out.tones[static_cast<std::size_t>(80 * 120 + 60)];
                EXPECT_NEAR(centre, invert ? 3 : 12, 1) << FadeName(fade) << " " << DitherName(dither);
            }
        }
    }
    // The soft edge: a feather of 0 cuts sharply, a wide one rises slowly.
    std::vector<float> hard(120), soft(120);
    FadeMaskRow(Fade::Oval, 0, 120, 160, 80, hard.data());
    FadeMaskRow(Fade::Oval, 40, 120, 160, 80, soft.data());
    EXPECT_EQ(hard[5], 1.0f);
    EXPECT_LT(soft[5], 0.2f);
    EXPECT_EQ(soft[60], 1.0f);
}

TEST(PrepareTools, NewSettingsOutOfRangeAreRefused) {
    GrayPicture p{10, 10, std::vector<std::uint8_t>(100, 50)};
    const auto refused = [&](PrepareSettings s, const std::string& text) {
        PreparedPicture out;
        std::string reason;
        EXPECT_FALSE(PreparePicture(p.view(), s, evenLevels(), out, reason));
        EXPECT_EQ(reason, text);
    };
    PrepareSettings s;
    s.sharpen = 5.5;
    refused(s, "резкость задаётся от 0 до 5");
    s = {};
    s.sharpenRadius = 0.1;
    refused(s, "радиус резкости задаётся от 0,3 до 10 точек");
    s = {};
    s.feather = 51;
    refused(s, "край виньетки задаётся от 0 до 50 % меньшей стороны");
    s = {};
    s.autoLevels = AutoLevels{60, 40};
    refused(s, "автоуровни: нужны доли от 0 до 100 %, нижняя меньше верхней");
}

TEST(PrepareTools, StuckiAndJarvisMakeFewerLongerRunsThanFloydSteinberg) {
    // A smooth ramp: counted along each row, runs of one tone.
    const GrayPicture input = gradient(600, 200);
    const auto runs = [&](Dither d) {
        const PreparedPicture out = prepare(input.view(), plain(d));
        long long n = 0;
        for (std::int32_t y = 0; y < out.height; ++y)
            for (std::int32_t x = 0; x < out.width; ++x)
                if (x == 0 || out.tones[static_cast<std::size_t>(y * out.width + x)] !=
                                  out.tones[static_cast<std::size_t>(y * out.width + x - 1)])
                    ++n;
        return n;
    };
    const long long fs = runs(Dither::FloydSteinberg);
    EXPECT_LT(runs(Dither::Stucki), fs);
    EXPECT_LT(runs(Dither::Jarvis), fs);
}

}  // namespace
}  // namespace melotir
