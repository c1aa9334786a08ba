#pragma once
// The program's own reader of Windows bitmap files: the old OS/2 header and
// the Windows headers up to version 5; 1, 4, 8, 16, 24 and 32 bits per pixel;
// RLE8 and RLE4; bit fields; rows stored from the bottom or from the top.
//
// Every pixel starts at palette index 0, so the pixels an RLE stream skips
// (a delta, an early end mark) show that colour, the background, and the
// same file always gives the same picture. A file whose data ends before its
// last row is refused as truncated, a pixel index past the palette as
// damaged. Colours are exactly the stored ones; an alpha channel is ignored.
// Reasons are short Russian texts for the operator.

#include <string>
#include <string_view>

#include "picture/bitmap_writer.h"
#include "picture/image.h"

namespace melotir {

// True for data that begins as a bitmap file does ("BM").
bool LooksLikeBitmap(std::string_view head);

// True when the file at `path` begins as a bitmap file does.
bool IsBitmapFile(const std::string& path);

// Decodes a whole bitmap file held in memory. The size announced by the
// header is checked against kMaxPicturePixels before anything is allocated.
bool DecodeBitmap(std::string_view file, Image& image, std::string& reason);

// Reads and decodes the bitmap file at `path`: a regular file only, and no
// more of it than its header says the picture can take up.
bool ReadBitmapFile(const std::string& path, Image& image, std::string& reason);

// The plate a bitmap records (see PlateRecord), from the start of its file
// (the headers, the palette and the record: 1100 bytes are enough). False
// for a bitmap without the program's signature, whatever its resolution
// fields say: 72 or 96 dots per inch are no plate.
bool DecodePlateRecord(std::string_view head, PlateRecord& record);

// The same, from the file at `path`; false also when it cannot be read.
bool ReadPlateRecord(const std::string& path, PlateRecord& record);

}  // namespace melotir
