/*
 * Repacks a prepared picture as an indexed image, tones serving unchanged as palette indices, and
 * passes on the bitmap writer's result.
 */
#include "picture/prepare_file.h"

#include <utility>

#include "picture/bitmap_writer.h"
#include "picture/image.h"

namespace melotir {

bool WritePreparedPicture(const std::string& path, PreparedPicture picture, const GrayPalette& palette,
                          std::string& reason, const PlateRecord* plate) {
    Image image;
    image.width = picture.width;
    image.height = picture.height;
    image.palette.assign(palette.begin(), palette.end());
    // Moves only the by-value parameter's buffer: a caller that passes a named picture without
    // std::move still pays for a copy.
    image.indices = std::move(picture.tones);
    return WriteIndexedBitmap(path, image, reason, plate);
}

}  // namespace melotir
