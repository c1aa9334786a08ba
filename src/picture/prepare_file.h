#pragma once
// The prepared picture as a file: an uncompressed 8-bit bitmap whose palette
// holds the sixteen reference grays, tone i in entry i, so that the program
// and melotir-cli take every pixel as its tone without a question.

#include <string>

#include "engine/tone_bounds.h"
#include "picture/bitmap_writer.h"
#include "picture/prepare.h"

namespace melotir {

// Writes `picture` (taken over: its tones become the file's pixels without
// a copy) to `path` whole or not at all, through the program's bitmap
// writer; an old file stays as it was when the write fails. False with a
// reason for the operator (Russian). With a plate, the file records it
// (see PlateRecord): a picture prepared on the plate's grid.
bool WritePreparedPicture(const std::string& path, PreparedPicture picture, const GrayPalette& palette,
                          std::string& reason, const PlateRecord* plate = nullptr);

}  // namespace melotir
