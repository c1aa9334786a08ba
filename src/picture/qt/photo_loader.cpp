#include "picture/qt/photo_loader.h"

#include <sys/stat.h>

#include "picture/jpeg_check.h"
#include "picture/qt/picture_loader.h"

namespace melotir {

bool LoadPhoto(const std::string& path, QImage& image, std::string& reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            reason = "это папка, а не файл";
            return false;
        }
        if (S_ISREG(info.st_mode) && info.st_size == 0) {
            reason = "файл пуст";
            return false;
        }
    }
    if (!CheckJpegWhole(path, reason)) return false;
    return LoadPictureImage(path, image, reason);
}

SourceImage SourceOfPhoto(QImage& image) {
    auto view = [&](PixelLayout layout) {
        return SourceImage{image.width(), image.height(), image.constBits(),
                           static_cast<std::ptrdiff_t>(image.bytesPerLine()), layout};
    };
    switch (image.format()) {
        case QImage::Format_Grayscale8: return view(PixelLayout::Gray8);
        case QImage::Format_Grayscale16: return view(PixelLayout::Gray16);
        case QImage::Format_RGB888: return view(PixelLayout::Rgb8);
        case QImage::Format_RGBX8888:
        case QImage::Format_RGBA8888: return view(PixelLayout::Rgba8);
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64: return view(PixelLayout::Rgba16);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        case QImage::Format_RGB32: return view(PixelLayout::Bgrx8);
        case QImage::Format_ARGB32: return view(PixelLayout::Bgra8);
        // Colours already multiplied by their opacity are the photo laid on
        // black, the background: the opacity itself is not needed any more.
        case QImage::Format_ARGB32_Premultiplied: return view(PixelLayout::Bgrx8);
#endif
        default: break;
    }
    // Palettes (1-bit and 8-bit bitmaps, GIFs) and the rarer forms. A gray
    // palette stays one byte per pixel.
    QImage::Format target = QImage::Format_RGBA8888;
    if (!image.hasAlphaChannel())
        target = image.allGray() ? QImage::Format_Grayscale8 : QImage::Format_RGBX8888;
    image.convertTo(target);
    if (image.format() != target) return {};
    return SourceOfPhoto(image);
}

}  // namespace melotir
