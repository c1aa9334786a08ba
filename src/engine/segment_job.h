#pragma once
// The segment (text) job: the grid is cut into bands of rows separated by
// empty rows, each band into segments of columns separated by empty columns,
// and every segment is engraved whole by the raster pass before the next one,
// so the head does not sweep over the blank space between words on every row.

#include <cstdint>
#include <vector>

#include "common/operator_prompts.h"
#include "engine/command_stream.h"

namespace melotir {

// Where the first band (in rows) or segment (in columns) of a range ends,
// exclusive, given which rows or columns of the range hold an engraved dot:
// the first empty line after a non-empty one, the range's end when the run of
// non-empty lines reaches it, or `start` when no line holds a dot. -1 for a
// range outside `lineHasDot` or without lines.
std::int32_t SearchSegBlackXLine(const std::vector<std::uint8_t>& rowHasDot, std::int32_t y,
                                 std::int32_t h);
std::int32_t SearchSegBlackYLine(const std::vector<std::uint8_t>& columnHasDot, std::int32_t x,
                                 std::int32_t w);

// Engraves every segment of every band of Buf1. "Нет точек для гравировки."
// when the grid holds no engraved dot.
bool SegmentPasses(TGrawerWork& work, OperatorPrompts& prompts);

// Optional contour check, the segment passes, optional return to the start
// (each option used once and then cleared).
bool MakeSegmentJob(TGrawerWork& work, OperatorPrompts& prompts);

}  // namespace melotir
