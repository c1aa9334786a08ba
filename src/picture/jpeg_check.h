#pragma once
// A JPEG cut short still decodes: the decoder fills the missing rows with
// gray and only warns. Engraving such a picture would waste a plate, so a
// JPEG is walked through its segments first, to its end mark.

#include <string>

namespace melotir {

// False with a reason for the operator (Russian) when the file at `path` is
// a JPEG whose data stops before its end mark. True for whole JPEGs, for
// files that are not JPEGs (their decoder judges them) and for files that
// cannot be opened (their loader says why). Data after the end mark, such as
// a video some phones append, is not looked at.
bool CheckJpegWhole(const std::string& path, std::string& reason);

}  // namespace melotir
