/*
 * Reads picture files into a QImage or a PixelSource and converts pixels between Qt's layout and
 * the program's own. Both loading functions first require a regular file, then send bitmaps to
 * ReadBitmapFile and everything else through QImageReader. The program's colours have red in the
 * lowest byte while QRgb has blue there, so colours are repacked at each crossing.
 */
#include "picture/qt/picture_loader.h"

#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <utility>

#include <QImageReader>
#include <QString>

#include "picture/bitmap_reader.h"

namespace melotir {

namespace {

// The reader's own allocation limit (megabytes) backs up the pixel check for
// formats whose header is not looked at here; the largest picture accepted
// takes 160 MB at 32 bits per pixel.
constexpr int kReaderAllocationLimitMb = 256;

// stat follows symbolic links, so a link to a regular file passes. Folders, pipes and devices are
// refused before a reader opens them.
bool isRegularFile(const std::string& path, std::string& reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        reason = "файл не найден";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "это не файл";
        return false;
    }
    return true;
}

bool loadThroughQImage(const std::string& path, QImage& image, std::string& reason) {
    // This limit is static in Qt and so applies to every QImageReader in the process.
    QImageReader::setAllocationLimit(kReaderAllocationLimitMb);
    QImageReader reader(QString::fromStdString(path));
    // The content decides the format, so a PNG named .jpg still loads.
    reader.setDecideFormatFromContent(true);
    // Photos are stored as the camera lay; their orientation mark turns them upright.
    reader.setAutoTransform(true);
    // Asks for the size without decoding, so an oversized picture is refused before its pixels
    // take memory. Some formats cannot tell; the check after decoding covers those.
    const QSize announced = reader.size();
    if (announced.isValid() &&
        static_cast<long long>(announced.width()) * announced.height() > kMaxPicturePixels) {
        reason = PictureTooLargeText(announced.width(), announced.height());
        return false;
    }
    // Decoding into a local leaves the caller's image as it was on failure.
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
    image = std::move(loaded);
    return true;
}

// Swaps red and blue and makes the colour opaque: 0x00112233 becomes 0xFF332211.
QRgb qtColour(std::uint32_t colour) {
    return qRgb(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

}  // namespace

bool LoadPictureImage(const std::string& path, QImage& image, std::string& reason) {
    if (!isRegularFile(path, reason)) return false;
    if (!IsBitmapFile(path)) return loadThroughQImage(path, image, reason);
    Image decoded;
    if (!ReadBitmapFile(path, decoded, reason)) return false;
    QImage converted = QImageOfImage(decoded);
    // A null image is reported as lack of memory, and `image` is not replaced.
    if (converted.isNull()) {
        reason = "не хватает памяти для изображения";
        return false;
    }
    image = std::move(converted);
    return true;
}

QImage QImageOfImage(const Image& image) {
    QImage out(image.width, image.height,
               image.indexed() ? QImage::Format_Indexed8 : QImage::Format_RGB32);
    if (out.isNull()) return out;
    const auto width = static_cast<std::size_t>(image.width);
    if (image.indexed()) {
        // Indices are copied unchanged below, so the table must keep the palette's order.
        QList<QRgb> table;
        for (const std::uint32_t colour : image.palette) table.push_back(qtColour(colour));
        out.setColorTable(table);
        // Copied row by row because QImage pads its rows to 4 bytes: a width of 5 indices occupies
        // 8 bytes there.
        for (int y = 0; y < image.height; ++y)
            std::memcpy(out.scanLine(y), image.indices.data() + image.at(0, y), width);
    } else {
        for (int y = 0; y < image.height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            const std::uint32_t* in = image.colours.data() + image.at(0, y);
            for (std::size_t x = 0; x < width; ++x) line[x] = qtColour(in[x]);
        }
    }
    return out;
}

PixelSource PixelSourceOfImage(const QImage& image) {
    PixelSource picture;
    // One common format resolves palettes and lets each row be read as QRgb below. A null image
    // ends as 0 x 0 with no pixels.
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
            // The reverse of qtColour, with the opacity byte dropped: 0xFF332211 becomes
            // 0x00112233. `at` runs on across rows, so the result has no padding.
            picture.pixels[at++] = static_cast<std::uint32_t>(qRed(c)) |
                                   static_cast<std::uint32_t>(qGreen(c)) << 8 |
                                   static_cast<std::uint32_t>(qBlue(c)) << 16;
        }
    }
    return picture;
}

bool LoadPictureFile(const std::string& path, PixelSource& picture, std::string& reason) {
    if (!isRegularFile(path, reason)) return false;
    if (IsBitmapFile(path)) {
        Image decoded;
        if (!ReadBitmapFile(path, decoded, reason)) return false;
        // Bitmaps skip QImage here and go straight from the decoded form; `decoded` is given up
        // because nothing uses it afterwards.
        picture = PixelsOfImage(std::move(decoded));
        return true;
    }
    QImage image;
    if (!loadThroughQImage(path, image, reason)) return false;
    picture = PixelSourceOfImage(image);
    return true;
}

}  // namespace melotir
