/*
 * Checks how FirstPass turns a picture into a grid of tones, together with the helpers it is built
 * on: grid size, tone bounds, colour sorting and resampling of one axis. Small cases compare with
 * grids worked out by hand; random and very long ones compare with the slow reference in the
 * namespace literal. Pictures are drawn from testPalette, and runPass hands the same palette to
 * the pass, so a question to the operator appears only where a test plants a foreign colour. The
 * random engines have fixed seeds, so a failing case comes back on the next run with the same
 * standard library.
 */
#include "engine/first_pass.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/scripted_prompts.h"

namespace melotir {
namespace {

// Reference grays as a picture canvas reports them: red in the low byte.
GrayPalette testPalette() {
    // Tone i has level i * 17, from 0 to 255. These levels do not agree with the tone bounds:
    // palette entry 1 is level 17, which sorting by brightness would call tone 0. A grid therefore
    // shows whether a dot was matched by palette or by brightness.
    GrayPalette palette{};
    for (std::uint32_t i = 0; i < 16; ++i) {
        const std::uint32_t level = i * 17;
        palette[i] = level | (level << 8) | (level << 16);
    }
    return palette;
}

std::uint32_t gray(int level) {
    const auto l = static_cast<std::uint32_t>(level);
    return l | (l << 8) | (l << 16);
}

// A picture drawn in the reference grays from rows of tones.
PixelSource pictureOf(const std::vector<std::vector<int>>& rows) {
    // Needs at least one row, rows of equal length and tones from 0 to 15, since the width comes
    // from the first row and each tone indexes the palette.
    const GrayPalette palette = testPalette();
    PixelSource picture;
    picture.height = static_cast<std::int32_t>(rows.size());
    picture.width = static_cast<std::int32_t>(rows[0].size());
    for (const auto& row : rows)
        for (int tone : row) picture.pixels.push_back(palette[static_cast<std::size_t>(tone)]);
    return picture;
}

// The engine is passed by reference and moves on with each call, so adding a case in front changes
// the pictures of the cases after it.
PixelSource randomPicture(std::mt19937& random, int width, int height) {
    std::vector<std::vector<int>> rows(static_cast<std::size_t>(height),
                                       std::vector<int>(static_cast<std::size_t>(width)));
    std::uniform_int_distribution<int> tone(0, 15);
    for (auto& row : rows)
        for (int& t : row) t = tone(random);
    return pictureOf(rows);
}

// The tests own the result and runPass fills it in, so that answers can be queued in prompts
// before the pass starts. ok has no value until then.
struct PassResult {
    bool ok;
    TGrawerWork work;
    test::ScriptedPrompts prompts;
};

// Runs the pass with the start-up bounds and the test palette.
void runPass(PassResult& r, const PixelSource& picture, int widthMm, int heightMm,
             int widthCorrection = 1000, int heightCorrection = 1000) {
    // The default corrections of 1000 give 5 dots per millimetre, the same factor by which a pixel
    // is enlarged. A picture of 4 pixels on 4 mm is thus copied one to one.
    r.ok = FirstPass(r.work, picture, MakeSegToneBounds(), testPalette(), widthMm, heightMm,
                     widthCorrection, heightCorrection, r.prompts);
}

std::vector<int> gridRow(const TGrawerWork& work, int y) {
    std::vector<int> row;
    // Buf1 holds the rows one after another, so row y starts at y * MaxRealX.
    for (int x = 0; x < work.MaxRealX; ++x)
        row.push_back(work.Buf1[static_cast<std::size_t>(y * work.MaxRealX + x)]);
    return row;
}

// The pass written out literally: build the five-times enlarged picture,
// then copy whole rows and single dots by running float sums. Kept slow and
// plain on purpose, as the reference for the real pass.
namespace literal {

// The ratio is a float on purpose: its rounding, added up along the axis, decides which source dot
// a target dot gets. A more precise type would give another grid.
struct Axis {
    bool enlarging;
    float ratio;
};

Axis axisOf(long long source, long long target) {
    // Equal lengths count as enlarging. The division is done in long double and rounded to float
    // once.
    return {source <= target,
            static_cast<float>(static_cast<long double>(target) / static_cast<long double>(source))};
}

bool below(long long counter, float sum) {
    // Both sides are widened, so the counter itself is not rounded before the comparison.
    return static_cast<long double>(counter) < static_cast<long double>(sum);
}

// Fills row u of the target from row m of the source.
void copyRow(const std::vector<std::uint8_t>& source, long long sourceWidth, long long m,
             std::vector<std::uint8_t>& target, long long targetWidth, long long u) {
    const Axis axis = axisOf(sourceWidth, targetWidth);
    long long v = 0;
    if (axis.enlarging) {
        float sum = axis.ratio;
        for (long long n = 0; n < sourceWidth; ++n) {
            // Enlarging: source dot n fills target dots until v reaches the running sum. From 10
            // to 15 dots the ratio is 1.5, so dot 0 fills targets 0 and 1, and dot 1, with a sum
            // of 3, fills only target 2.
            while (below(v, sum) && v < targetWidth) {
                target[static_cast<std::size_t>(u * targetWidth + v)] =
                    source[static_cast<std::size_t>(m * sourceWidth + n)];
                ++v;
            }
            // The sum is built by repeated addition; n * ratio would round differently on long
            // axes.
            sum = axis.ratio + sum;
        }
    } else {
        float sum = 0.0f;
        for (long long n = 0; n < sourceWidth; ++n) {
            // Shrinking: a source dot is taken only once the sum has caught up with v. From 20 to
            // 10 dots the ratio is 0.5, so dots 0, 2, 4 and so on are taken and the others
            // skipped.
            if (!(static_cast<long double>(v) > sum)) {
                if (v < targetWidth)
                    target[static_cast<std::size_t>(u * targetWidth + v)] =
                        source[static_cast<std::size_t>(m * sourceWidth + n)];
                // v goes on counting past the target width, because a drifting sum can find more
                // dots than there is room for; the check above keeps those from being written.
                ++v;
            }
            sum = axis.ratio + sum;
        }
    }
}

std::vector<std::uint8_t> grid(const std::vector<std::uint8_t>& tones, long long width,
                               long long height, long long maxX, long long maxY) {
    // Each pixel becomes a block of 5 by 5 equal dots, found again by the integer divisions l / 5
    // and k / 5.
    const long long width5 = width * 5, height5 = height * 5;
    std::vector<std::uint8_t> enlarged(static_cast<std::size_t>(width5 * height5));
    for (long long l = 0; l < height5; ++l)
        for (long long k = 0; k < width5; ++k)
            enlarged[static_cast<std::size_t>(l * width5 + k)] =
                tones[static_cast<std::size_t>((l / 5) * width + k / 5)];
    // Starting from zeros matters: a dot that no source dot reaches stays background.
    std::vector<std::uint8_t> target(static_cast<std::size_t>(maxX * maxY), 0);
    const Axis axis = axisOf(height5, maxY);
    long long u = 0;
    if (axis.enlarging) {
        float sum = axis.ratio;
        // One source row may fill several grid rows, so the row is resampled again for each u it
        // covers.
        for (long long m = 0; m < height5; ++m) {
            while (below(u, sum) && u < maxY) copyRow(enlarged, width5, m, target, maxX, u++);
            sum = axis.ratio + sum;
        }
    } else {
        float sum = 0.0f;
        // Rows are thinned out by the same rule as the dots within a row, including the guard
        // against sums that run too far.
        for (long long m = 0; m < height5; ++m) {
            if (!(static_cast<long double>(u) > sum)) {
                if (u < maxY) copyRow(enlarged, width5, m, target, maxX, u);
                ++u;
            }
            sum = axis.ratio + sum;
        }
    }
    return target;
}

// One axis alone: which enlarged source index each target dot takes.
std::vector<std::int32_t> axis(long long source, long long target) {
    // -1 stands for a target dot that no source dot reaches; ResampleAxis has to report such dots
    // the same way to compare equal.
    std::vector<std::int32_t> map(static_cast<std::size_t>(target), -1);
    const Axis a = axisOf(source, target);
    long long v = 0;
    // When enlarging, the sum is the end of the current source dot's span and so starts at one
    // ratio; when shrinking it is the start of the span, so the first dot is taken at 0.
    float sum = a.enlarging ? a.ratio : 0.0f;
    for (long long n = 0; n < source; ++n) {
        if (a.enlarging) {
            while (below(v, sum) && v < target) map[static_cast<std::size_t>(v++)] = static_cast<std::int32_t>(n);
        } else if (!(static_cast<long double>(v) > sum)) {
            if (v < target) map[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(n);
            ++v;
        }
        sum = a.ratio + sum;
    }
    return map;
}

}  // namespace literal

TEST(GridSize, FollowsTheCorrectionFactor) {
    struct Case {
        int mm, correction;
        long long dots;
    };
    // The result is truncated, not rounded: 100 mm at 900 is 500000 / 900 = 555.6 and gives 555,
    // and 2 mm at 1600 is 6.25 and gives 6.
    const Case cases[] = {{100, 900, 555}, {100, 1000, 500}, {999, 1000, 4995},
                          {1, 1000, 5},    {2, 1600, 6},     {1200, 400, 15000}};
    for (const Case& c : cases) EXPECT_EQ(GridDots(c.mm, c.correction), c.dots) << c.mm << " mm at " << c.correction;
}

// A calculation that falls slightly short of a whole number would lose a dot after truncation;
// this sweep compares with pure integer arithmetic to catch that.
TEST(GridSize, EqualsTheIntegerFormulaOverTheUsualRange) {
    for (int correction = 400; correction <= 1600; ++correction)
        for (int mm = 0; mm <= 1200; ++mm)
            ASSERT_EQ(GridDots(mm, correction), static_cast<long long>(mm) * 5000 / correction)
                << mm << " mm at " << correction;
}

TEST(ToneBounds, StartAtZeroRiseBy8AndAHalfAndEndAt256) {
    // Seventeen bounds enclose 16 tones: tone i runs from bounds[i] up to, but not including,
    // bounds[i + 1]. After fourteen steps of 8.5 the last tone starts at 136.07 and takes all the
    // rest up to 256.
    const SegToneBounds bounds = MakeSegToneBounds();
    EXPECT_EQ(bounds[0], 0.0f);
    EXPECT_EQ(bounds[1], static_cast<float>(256.0L / 15.0L));
    EXPECT_NEAR(bounds[1], 17.0667f, 1e-4);
    EXPECT_NEAR(bounds[2], 25.5667f, 1e-4);
    EXPECT_NEAR(bounds[15], 136.0667f, 1e-4);
    EXPECT_EQ(bounds[16], 256.0f);
    for (int i = 2; i <= 15; ++i) EXPECT_NEAR(bounds[i] - bounds[i - 1], 8.5f, 1e-4);
}

TEST(ToneOfColor, SortsGrayLevelsByTheBounds) {
    struct Case {
        std::uint32_t colour;
        int tone;
    };
    // The neighbouring levels pin the borders: 17 lies below 17.07 and is tone 0, 18 is tone 1; 25
    // lies below 25.57 and 26 above it. Pure red has the mean 255 / 3 = 85, just under the border
    // of 85.07 between tones 8 and 9.
    const Case cases[] = {
        {gray(0), 0},     {gray(17), 0},  {gray(18), 1},  {gray(25), 1},   {gray(26), 2},
        {gray(136), 14},  {gray(137), 15}, {gray(255), 15},
        // the mean of red, green and blue, truncated: (18 + 18 + 17) / 3 = 17
        {18u | (18u << 8) | (17u << 16), 0},
        // the top byte is not a colour component
        {0xFF000000u | gray(200), 15},
        {0x000000FFu, 8},  // pure red: level 85
    };
    for (const Case& c : cases) EXPECT_EQ(ToneOfColor(c.colour, MakeSegToneBounds()), c.tone) << std::hex << c.colour;
    SegToneBounds degenerate = MakeSegToneBounds();
    // When no interval holds the level, the result is 16, one past the last real tone, and callers
    // have to be ready for it.
    degenerate[16] = 100.0f;  // nothing covers 100 and above
    EXPECT_EQ(ToneOfColor(gray(200), degenerate), 16);
}

TEST(FirstPass, ScalesSmallPicturesAsTheWorkedCasesShow) {
    struct Case {
        const char* what;
        int pixels;        // picture width, one row
        int widthMm;
        int correction;
        std::vector<int> columns;  // pixel each grid column shows, -1 for background
    };
    // The last case has 3 pixels, 15 enlarged dots, on 7 mm * 5000 / 5000 = 7 dots. With a ratio
    // of 0.467 the enlarged dots taken are 0, 3, 5, 7, 9, 11 and 13, which belong to pixels 0, 0,
    // 1, 1, 1, 2 and 2.
    const Case cases[] = {
        {"2 pixels on 10 dots", 2, 2, 1000, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
        {"2 pixels on 15 dots", 2, 3, 1000, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
        {"4 pixels shrunk onto 10 dots", 4, 2, 1000, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
        {"3 pixels shrunk onto 7 dots", 3, 7, 5000, {0, 0, 1, 1, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pixel i has tone i + 1, so a dot's tone names its pixel.
        std::vector<int> row;
        for (int i = 0; i < c.pixels; ++i) row.push_back(i + 1);
        PassResult r;
        // One pixel row on 1 mm gives five enlarged rows on five grid rows, so the height plays no
        // part and the rows must all be equal.
        runPass(r, pictureOf({row}), c.widthMm, 1, c.correction, 1000);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.work.MaxRealX, static_cast<int>(c.columns.size()));
        ASSERT_EQ(r.work.MaxRealY, 5);
        std::vector<int> expected;
        // The shift by one matches the tones drawn above and turns a background mark of -1 into
        // tone 0.
        for (int p : c.columns) expected.push_back(p + 1);
        for (int y = 0; y < 5; ++y) EXPECT_EQ(gridRow(r.work, y), expected) << "row " << y;
        EXPECT_EQ(r.work.nPicWidth, c.pixels);
        EXPECT_EQ(r.work.nPicWidth5, c.pixels * 5);
        EXPECT_EQ(r.work.nPicHeight5, 5);
        EXPECT_TRUE(r.work.Buf2.empty());
        EXPECT_TRUE(r.prompts.messages.empty());
    }
}

TEST(FirstPass, LeavesTheLastColumnBlankWhenTheSumFallsShort) {
    // 97 pixels (485 enlarged dots) shrunk onto 484 dots.
    std::vector<int> row(97, 9);
    PassResult r;
    // 97 mm at 1002 gives 484 dots. Column 483 needs a sum of at least 483 at the last enlarged
    // dot; the exact value is about 483.002, but the added float rounding leaves it below, so the
    // column is never filled.
    runPass(r, pictureOf({row, row}), 97, 2, 1002, 1000);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.work.MaxRealX, 484);
    for (int y = 0; y < r.work.MaxRealY; ++y) {
        const std::vector<int> dots = gridRow(r.work, y);
        EXPECT_EQ(dots[482], 9);
        EXPECT_EQ(dots[483], 0);
    }
}

TEST(FirstPass, AsksOnceAboutColoursOutsideThePalette) {
    // Pixels are stored row by row, so index 1 is in the first row and 6 and 7 end the second.
    // Three foreign colours must still lead to a single question.
    PixelSource picture = pictureOf({{1, 2, 3, 4}, {5, 6, 7, 8}});
    picture.pixels[1] = gray(18);   // tone 1 by brightness
    picture.pixels[6] = gray(200);  // tone 15 by brightness
    picture.pixels[7] = 0x00FF00u;  // pure green: level 85, tone 8

    struct Case {
        const char* what;
        std::deque<PromptAnswer> answers;
        bool ok;
    };
    const Case cases[] = {{"agreed", {PromptAnswer::Yes}, true},
                          {"declined", {PromptAnswer::No}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PassResult r;
        // The answer has to be queued before the pass runs, as the question is asked in the middle
        // of it.
        r.prompts.answers = c.answers;
        runPass(r, picture, 4, 2);
        EXPECT_EQ(r.ok, c.ok);
        ASSERT_EQ(r.prompts.messages.size(), 1u);
        EXPECT_EQ(r.prompts.messages[0].text,
                  "Не пастиризованное изображение (16 градаций серого тона), или формат не "
                  "bitmat-8bit. Продолжить ?");
        EXPECT_EQ(r.prompts.messages[0].icon, PromptIcon::Question);
        EXPECT_EQ(r.prompts.messages[0].buttons, PromptButtons::YesNo);
        if (c.ok) {
            EXPECT_EQ(gridRow(r.work, 0), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                            3, 3, 3, 3, 3, 4, 4, 4, 4, 4}));
            // Pixels that match the palette keep their index even when others do not: tone 5 has
            // level 85, which brightness alone would make tone 8.
            EXPECT_EQ(gridRow(r.work, 9), (std::vector<int>{5, 5, 5, 5, 5, 6, 6, 6, 6, 6,
                                                            15, 15, 15, 15, 15, 8, 8, 8, 8, 8}));
        } else {
            // After a refusal neither buffer may keep a half-made grid.
            EXPECT_TRUE(r.work.Buf1.empty());
            EXPECT_TRUE(r.work.Buf2.empty());
        }
    }
}

TEST(FirstPass, ClassifiesAPalettePictureWithoutAQuestion) {
    PassResult r;
    // Tones 7 and 8 have levels 119 and 136, which would be 12 and 14 by brightness, so the
    // expected rows hold only if the palette is looked up first.
    runPass(r, pictureOf({{0, 15}, {7, 8}}), 2, 2);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.prompts.messages.empty());
    EXPECT_EQ(gridRow(r.work, 0), (std::vector<int>{0, 0, 0, 0, 0, 15, 15, 15, 15, 15}));
    EXPECT_EQ(gridRow(r.work, 5), (std::vector<int>{7, 7, 7, 7, 7, 8, 8, 8, 8, 8}));
}

TEST(FirstPass, RefusesFieldsTheStreamCannotDescribeBeforeFillingABuffer) {
    struct Case {
        const char* what;
        int widthMm, heightMm, widthCorrection, heightCorrection;
        std::string message;
    };
    // The limits are in dots, not millimetres: 13108 mm * 5 = 65540 is just too wide. The last
    // case needs 64-bit arithmetic, as 2000000000 * 5000 / 1 is far beyond 32 bits.
    const Case cases[] = {
        {"wider than 65535 dots", 13108, 10, 1000, 1000,
         "Ширина гравировки 13108 мм (65540 точек) больше 65535 точек. Уменьшите ширину гравировки."},
        {"a correction of 0", 10, 10, 0, 1000,
         "Неверная поправка перемещения станка (ширина 0, высота 1000): поправка должна быть больше 0."},
        {"a negative correction", 10, 10, 1000, -5,
         "Неверная поправка перемещения станка (ширина 1000, высота -5): поправка должна быть больше 0."},
        {"no width", 0, 10, 1000, 1000,
         "Поле гравировки 0 x 10 мм не содержит ни одной точки. Увеличьте ширину и высоту гравировки."},
        {"no height", 10, 0, 1000, 1000,
         "Поле гравировки 10 x 0 мм не содержит ни одной точки. Увеличьте ширину и высоту гравировки."},
        {"a negative size", -3, 10, 1000, 1000,
         "Поле гравировки -3 x 10 мм не содержит ни одной точки. Увеличьте ширину и высоту гравировки."},
        {"a height beyond any grid", 10, 2000000000, 1000, 1,
         "Высота гравировки 2000000000 мм (10000000000000 точек) слишком велика. Уменьшите высоту гравировки."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelSource picture = pictureOf({{1, 0}});
        picture.pixels[0] = 0x123456;  // would ask, were the buffers filled first
        PassResult r;
        runPass(r, picture, c.widthMm, c.heightMm, c.widthCorrection, c.heightCorrection);
        EXPECT_FALSE(r.ok);
        // A single message, and that one an error, shows that the size was refused before the
        // foreign pixel could raise the question.
        ASSERT_EQ(r.prompts.messages.size(), 1u);
        EXPECT_EQ(r.prompts.messages[0].text, c.message);
        EXPECT_EQ(r.prompts.messages[0].icon, PromptIcon::Error);
        EXPECT_TRUE(r.work.Buf1.empty());
        EXPECT_TRUE(r.work.Buf2.empty());
    }
    // The widest grid the length field allows is still accepted.
    PassResult widest;
    runPass(widest, pictureOf({{1, 2}}), 13107, 1);
    EXPECT_TRUE(widest.ok);
    EXPECT_EQ(widest.work.MaxRealX, 65535);
}

TEST(FirstPass, RefusesAPictureWhosePixelsDoNotMatchItsSize) {
    PixelSource picture = pictureOf({{1, 2}, {3, 4}});
    // Three pixels are left for a picture of 2 by 2. The pass must compare the count with width *
    // height, or it would read past the end.
    picture.pixels.pop_back();
    PassResult r;
    runPass(r, picture, 10, 10);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.prompts.messages.size(), 1u);
    EXPECT_TRUE(r.work.Buf1.empty());
}

// The height of 2000000000 dots still fits a signed 32-bit number, so the size checks let it
// through and the allocation itself has to fail. That failure must end in a message and empty
// buffers, not in an exception.
TEST(FirstPass, ReportsAGridTooLargeForMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer stops at allocations this large instead of failing them";
#endif
    PassResult r;
    // 65535 x 2 000 000 000 dots cannot be held.
    runPass(r, pictureOf({{1}}), 13107, 400000, 1000, 1);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.prompts.messages.size(), 1u);
    EXPECT_EQ(r.prompts.messages[0].text,
              "Не хватает памяти для буфера 1-го прохода(3). Освободите память");
    EXPECT_TRUE(r.work.Buf1.empty());
    EXPECT_TRUE(r.work.Buf2.empty());
}

TEST(Resampling, MatchesTheRunningSumsOnEveryAxisLength) {
    std::mt19937 random(20261215);
    struct Pair {
        int source, target;
    };
    std::vector<Pair> pairs;
    // All short axes are covered, 60 source lengths by 130 target lengths, before longer pairs are
    // drawn at random.
    for (int source = 1; source <= 60; ++source)
        for (int target = 1; target <= 130; ++target) pairs.push_back({source, target});
    std::uniform_int_distribution<int> any(1, 70000);
    for (int i = 0; i < 300; ++i) pairs.push_back({any(random), any(random)});
    // Ratios just below and above 1, where a float sum decides the last dots.
    for (int source : {485, 4995, 9999, 33335, 49990, 65535, 99995})
        for (int delta : {-7, -2, -1, 0, 1, 2, 7}) pairs.push_back({source, source + delta});
    // Long axes and strong scaling either way.
    pairs.push_back({5, 65535});
    pairs.push_back({300000, 7});
    pairs.push_back({250000, 65535});
    pairs.push_back({65535, 250000});
    for (const Pair& p : pairs) {
        // Whole maps are compared, so an unfilled dot marked -1 must be in the same place in both.
        ASSERT_EQ(ResampleAxis(p.source, p.target), literal::axis(p.source, p.target))
            << p.source << " -> " << p.target;
    }
}

TEST(Resampling, NeverReachesPastTheLastTargetDot) {
    // Shrinking axes where the float sum drifts above the true ratio and
    // would go on finding targets after the last one.
    struct Case {
        int source, target;
    };
    for (const Case c : {Case{8275, 8273}, Case{8954, 8952}, Case{8305, 8230}}) {
        const float ratio = static_cast<float>(static_cast<double>(c.target) / c.source);
        float sum = 0.0f;
        long long reached = 0;
        // Repeats the shrinking rule without its upper limit and counts how many targets it would
        // find.
        for (int n = 0; n < c.source; ++n) {
            if (static_cast<double>(reached) <= sum) ++reached;
            sum = ratio + sum;
        }
        // Guards the premise of the test: if the count did not exceed the target, the case would
        // say nothing about the limit.
        ASSERT_GT(reached, c.target) << "the case no longer drifts: " << c.source;
        const std::vector<std::int32_t> map = ResampleAxis(c.source, c.target);
        ASSERT_EQ(map.size(), static_cast<std::size_t>(c.target));
        // A value of -1 here would mean that the last dot was left without a source.
        EXPECT_GE(map.back(), 0);
        EXPECT_LT(map.back(), c.source);
    }
    // The same through the whole pass: 1661 pixels (8305 enlarged dots) on 8230.
    PassResult r;
    // 1661 mm * 5000 / 1009 is 8230.9 and gives 8230 dots.
    runPass(r, pictureOf({std::vector<int>(1661, 4)}), 1661, 1, 1009, 1000);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.work.MaxRealX, 8230);
    EXPECT_EQ(r.work.Buf1.size(), 8230u * 5u);
    EXPECT_EQ(r.work.Buf1.back(), 4);
}

TEST(FirstPass, GivesTheSameGridAsTheLiteralEnlargeAndResample) {
    std::mt19937 random(7);
    struct Size {
        int width, height, widthMm, heightMm, widthCorrection, heightCorrection;
    };
    std::vector<Size> sizes;
    std::uniform_int_distribution<int> pixels(1, 40), mm(1, 60), correction(400, 1600);
    // The six draws stand in a braced list, which C++ evaluates from left to right, so a size uses
    // the random numbers in a fixed order.
    for (int i = 0; i < 150; ++i)
        sizes.push_back({pixels(random), pixels(random), mm(random), mm(random), correction(random),
                         correction(random)});
    // Close to one grid dot per enlarged dot, both ways.
    for (int c : {995, 998, 999, 1000, 1001, 1002, 1005}) sizes.push_back({97, 31, 97, 31, c, 2000 - c});
    // Axes of tens of thousands of dots: a long thin strip each way.
    sizes.push_back({9000, 1, 9000, 1, 1000 - 313, 1000});
    sizes.push_back({1661, 3, 1661, 3, 1009, 1000});
    sizes.push_back({3, 1683, 3, 1683, 1000, 1009});
    sizes.push_back({9000, 1, 9001, 1, 1001, 1000});
    sizes.push_back({13107, 1, 13107, 1, 1000, 1000});
    sizes.push_back({1, 9000, 1, 9000, 1000, 999});
    sizes.push_back({1, 12000, 1, 11999, 1000, 1001});
    sizes.push_back({3, 7, 12000, 20, 1000, 1000});
    sizes.push_back({7, 3, 20, 12000, 1000, 1000});
    for (const Size& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " px on " << s.widthMm << "x"
                                        << s.heightMm << " mm, corrections " << s.widthCorrection << "/"
                                        << s.heightCorrection);
        const PixelSource picture = randomPicture(random, s.width, s.height);
        PassResult r;
        runPass(r, picture, s.widthMm, s.heightMm, s.widthCorrection, s.heightCorrection);
        ASSERT_TRUE(r.ok);
        std::vector<std::uint8_t> tones;
        const GrayPalette palette = testPalette();
        // Turns the colours back into tones for the reference. The 16 palette entries differ, so a
        // pixel matches exactly one and the list keeps the picture's order and size.
        for (std::uint32_t c : picture.pixels)
            for (std::uint8_t t = 0; t < 16; ++t)
                if (palette[t] == c) tones.push_back(t);
        // The grid size comes from the pass itself, so a wrong size would go unnoticed here; the
        // GridSize tests cover it.
        const auto expected =
            literal::grid(tones, s.width, s.height, r.work.MaxRealX, r.work.MaxRealY);
        ASSERT_EQ(r.work.Buf1.size(), expected.size());
        ASSERT_TRUE(r.work.Buf1 == expected);
    }
}

}  // namespace
}  // namespace melotir
