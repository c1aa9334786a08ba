#pragma once
// Writing a palette picture as an uncompressed 8-bit bitmap: the Windows
// version 1 header, the image's own palette, rows from the bottom, each
// padded to four bytes. The format every bitmap reader takes.

#include <string>

#include "picture/image.h"

namespace melotir {

// The bytes of the file. The image must be indexed (at most 256 colours,
// every index inside the palette) and not empty.
std::string EncodeIndexedBitmap(const Image& image);

// Writes the file atomically (a temporary file, then a rename): readers see
// the old file or the new one, never a part. False with a reason for the
// operator when the image cannot be written so or the write fails; any old
// file is then left as it was.
bool WriteIndexedBitmap(const std::string& path, const Image& image, std::string& reason);

}  // namespace melotir
