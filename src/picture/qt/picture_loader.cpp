#include "picture/qt/picture_loader.h"

#include <cstdint>
#include <sys/stat.h>

#include <QImageReader>
#include <QString>

namespace melotir {

namespace {

// The reader's own allocation limit (megabytes) backs up the pixel check for
// formats whose header is not looked at here; the largest picture accepted
// takes 160 MB at 32 bits per pixel.
constexpr int kReaderAllocationLimitMb = 256;

}  // namespace

bool LoadPictureImage(const std::string& path, QImage& image, std::string& reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        reason = "файл не найден";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "это не файл";
        return false;
    }
    if (!CheckBitmapHeader(path, reason)) return false;

    QImageReader::setAllocationLimit(kReaderAllocationLimitMb);
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    const QSize announced = reader.size();
    if (announced.isValid() &&
        static_cast<long long>(announced.width()) * announced.height() > kMaxPicturePixels) {
        reason = PictureTooLargeText(announced.width(), announced.height());
        return false;
    }
    QImage loaded;
    if (!reader.read(&loaded) || loaded.isNull()) {
        switch (reader.error()) {
            case QImageReader::UnsupportedFormatError:
                reason = "файл не является изображением";
                break;
            case QImageReader::FileNotFoundError:
                reason = "файл не найден";
                break;
            case QImageReader::DeviceError:
                reason = "файл не читается";
                break;
            default:
                reason = "файл изображения повреждён или обрезан";
                break;
        }
        return false;
    }
    if (static_cast<long long>(loaded.width()) * loaded.height() > kMaxPicturePixels) {
        reason = PictureTooLargeText(loaded.width(), loaded.height());
        return false;
    }
    image = loaded;
    return true;
}

PixelSource PixelSourceOfImage(const QImage& image) {
    PixelSource picture;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    picture.width = rgb.width();
    picture.height = rgb.height();
    picture.pixels.resize(static_cast<std::size_t>(picture.width) *
                          static_cast<std::size_t>(picture.height));
    std::size_t at = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = line[x];
            picture.pixels[at++] = static_cast<std::uint32_t>(qRed(c)) |
                                   static_cast<std::uint32_t>(qGreen(c)) << 8 |
                                   static_cast<std::uint32_t>(qBlue(c)) << 16;
        }
    }
    return picture;
}

bool LoadPictureFile(const std::string& path, PixelSource& picture, std::string& reason) {
    QImage image;
    if (!LoadPictureImage(path, image, reason)) return false;
    picture = PixelSourceOfImage(image);
    return true;
}

bool ReadGrayPalette(const std::string& path, GrayPalette& palette, std::string& reason) {
    PixelSource picture;
    if (!LoadPictureFile(path, picture, reason)) return false;
    return GrayPaletteOf(picture, palette, reason);
}

}  // namespace melotir
