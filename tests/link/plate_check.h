#pragma once
// Pictures and plates for the whole-chain tests: pictures drawn in the
// sixteen reference grays, written and read as 8-bit bitmaps, and the check
// that an executed command list engraved exactly the grid of the picture
// intake.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/command_stream.h"
#include "engine/pixel_source.h"
#include "engine/tone_bounds.h"
#include "link_test_support.h"

namespace melotir::test {

// A picture drawn in the sixteen reference grays: tone t is the gray 17·t.
struct GrayPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> tones;  // row 0 at the top
};

// The reference grays as the run tree's Gray16.bmp holds them.
GrayPalette referenceGrays();

// Every tone, runs of different lengths, blank rows and columns (so that the
// segment mode finds bands and segments), a diagonal that breaks the runs.
GrayPicture patternPicture(int width, int height);

// An 8-bit bitmap with the sixteen grays in its palette, rows bottom-up.
std::string encodeBmp(const GrayPicture& picture);

// The pixels of a bitmap such as the run tree's samples, read by the
// program's own reader as the window and melotir-cli read them.
std::optional<PixelSource> readBmp8(const std::string& path);

// Plays the executed commands over the grid and compares every dot: each
// non-zero dot engraved once at its tone, nothing else, no move off the grid,
// and with the return option the head back at the start. Returns an empty
// text when the plate is the grid, else what is wrong.
std::string plateAgainstGrid(const std::vector<Command>& executed, const TGrawerWork& grid, bool returnToStart);

}  // namespace melotir::test
