#pragma once
// The raster pass and the classic (portrait) job.

#include <cstdint>

#include "common/operator_prompts.h"
#include "engine/command_stream.h"

namespace melotir {

// Engraves the rectangle of columns x..x+w-1 and rows y..y+h-1 of Buf1 in a
// serpentine order, starting from wherever the head is: one X move per run of
// equal tone. The first row of every rectangle runs left to right.
bool RasterRect(TGrawerWork& work, OperatorPrompts& prompts, std::int32_t x, std::int32_t y,
                std::int32_t w, std::int32_t h);

// Optional contour check, one raster pass over the whole grid, optional
// return to the start (each option used once and then cleared).
bool MakeClassicJob(TGrawerWork& work, OperatorPrompts& prompts);

}  // namespace melotir
