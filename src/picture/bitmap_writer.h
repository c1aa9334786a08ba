#pragma once
// Writing a palette picture as an uncompressed 8-bit bitmap: the Windows
// version 1 header, the image's own palette, rows from the bottom, each
// padded to four bytes. The format every bitmap reader takes.

#include <string>

#include "picture/image.h"

namespace melotir {

// The plate a prepared picture was made for, recorded in its file: the
// plate in millimetres (in the resolution fields: the picture's pixels over
// its pixels per metre, rounded, give the millimetres) and the motion
// correction of the machine it was prepared for (1000 + c per axis). Only a
// file carrying the program's signature records a plate: the file header's
// two reserved fields hold "MLTR", and a block of 16 bytes between the
// palette and the pixels holds "MelotirP" and the two corrections. Other
// programs skip that block, as the header's pixel offset tells them to.
struct PlateRecord {
    std::int32_t widthMm = 0;
    std::int32_t heightMm = 0;
    std::int32_t widthCorrection = 1000;
    std::int32_t heightCorrection = 1000;
    bool operator==(const PlateRecord&) const = default;
};

// The pixels per metre that make `pixels` come out as `mm` when read back.
std::uint32_t PixelsPerMetre(std::int32_t pixels, std::int32_t mm);

// The bytes of the file. The image must be indexed (at most 256 colours,
// every index inside the palette) and not empty.
// With a record, the file carries it and its signature; without, it
// records nothing and says 96 dots per inch, as before.
std::string EncodeIndexedBitmap(const Image& image, const PlateRecord* record = nullptr);

// Writes the file atomically (a temporary file, then a rename): readers see
// the old file or the new one, never a part. False with a reason for the
// operator when the image cannot be written so or the write fails; any old
// file is then left as it was.
bool WriteIndexedBitmap(const std::string& path, const Image& image, std::string& reason,
                        const PlateRecord* record = nullptr);

}  // namespace melotir
