/*
 * Turns a picture file into engine pixels, refusing bad or oversized files with a reason for the
 * operator. LoadPictureImage() checks the path, then the bitmap header, then the size the reader
 * announces, and only then decodes; PixelSourceOfImage() reorders the colours. LoadPictureFile()
 * chains the two, and ReadGrayPalette() takes its colours from the result. Output pictures and
 * palettes are assigned only on success, so a failed load leaves the caller's old one intact.
 */
#include "ui/picture_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include <QImageReader>
#include <QString>

namespace melotir {

namespace {

// The reader's own allocation limit (megabytes) backs up the pixel check for
// formats whose header is not looked at here; the largest picture accepted
// takes 160 MB at 32 bits per pixel.
constexpr int kReaderAllocationLimitMb = 256;

// Builds the number from low byte to high, whatever the host's byte order: 36 04 00 00 (hex) gives
// 0x436, or 1078. The casts come before the shifts so that a high byte of 0x80 or more does not
// shift into the sign of an int.
std::uint32_t u32At(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t u16At(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::string tooLarge(long long width, long long height) {
    return "изображение слишком велико (" + std::to_string(width) + " x " +
           std::to_string(height) + " точек)";
}

// Looks at a bitmap's header before the decoder allocates anything: the
// announced size, and for uncompressed bitmaps whether the file holds all the
// rows the header promises. Other formats pass; the reader judges them.
bool checkBitmapHeader(const std::string& path, std::string& reason) {
    // True means only that nothing was found to refuse, so files without the "BM" mark go on to
    // the reader as well.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return true;  // the reader reports it
    unsigned char h[54] = {};
    const std::size_t got = std::fread(h, 1, sizeof h, file);
    struct stat info {};
    const bool haveSize = ::fstat(::fileno(file), &info) == 0;
    std::fclose(file);
    if (got < 2 || h[0] != 'B' || h[1] != 'M') return true;
    // The short header's last field, the bit depth, ends at byte 26; the longer header needs 34
    // bytes to include the compression field.
    if (got < 26) {
        reason = "файл изображения обрезан";
        return false;
    }
    const std::uint32_t dataOffset = u32At(h + 10);
    const std::uint32_t headerSize = u32At(h + 14);
    long long width = 0, height = 0;
    unsigned bitsPerPixel = 0, compression = 0;
    if (headerSize == 12) {  // the old OS/2 header
        width = u16At(h + 18);
        height = u16At(h + 20);
        bitsPerPixel = u16At(h + 24);
    } else {
        if (got < 34) {
            reason = "файл изображения обрезан";
            return false;
        }
        width = static_cast<std::int32_t>(u32At(h + 18));
        height = static_cast<std::int32_t>(u32At(h + 22));
        bitsPerPixel = u16At(h + 28);
        compression = u32At(h + 30);
    }
    // The height was widened to long long first, so even the lowest 32-bit value can be negated
    // without overflow. A negative width has no such meaning and is refused below.
    if (height < 0) height = -height;  // rows stored from the top
    if (width <= 0 || height <= 0) {
        reason = "файл не является изображением";
        return false;
    }
    if (width * height > kMaxPicturePixels) {
        reason = tooLarge(width, height);
        return false;
    }
    // Plain rows (BI_RGB, BI_BITFIELDS): every row is padded to 4 bytes.
    if ((compression == 0 || compression == 3) && bitsPerPixel > 0 && bitsPerPixel <= 32 &&
        haveSize) {
        // Rounds the row's bits up to whole 32-bit words: 10 pixels at 24 bits are 240 bits, (240
        // + 31) / 32 = 8 words, 32 bytes. Other compression values are left out because their row
        // lengths do not follow from the width.
        const long long rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        if (static_cast<long long>(dataOffset) + rowBytes * height >
            static_cast<long long>(info.st_size)) {
            reason = "файл изображения обрезан";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string PictureOpenErrorText(const std::string& path) {
    return "Невозможно открыть файл \"" + path + "\"!";
}

bool LoadPictureImage(const std::string& path, QImage& image, std::string& reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        reason = "файл не найден";
        return false;
    }
    // Directories stop here, and so do pipes, on which the fopen() in the header check could
    // block.
    if (!S_ISREG(info.st_mode)) {
        reason = "это не файл";
        return false;
    }
    if (!checkBitmapHeader(path, reason)) return false;

    // This limit is static in QImageReader and so holds for every reader in the process, not just
    // the one below.
    QImageReader::setAllocationLimit(kReaderAllocationLimitMb);
    QImageReader reader(QString::fromStdString(path));
    // The content decides the format, so a picture with the wrong file extension still loads.
    reader.setDecideFormatFromContent(true);
    const QSize announced = reader.size();
    // Some formats cannot tell their size before decoding and give an invalid one; those are
    // caught by the same check after read(). The cast keeps the product from overflowing int.
    if (announced.isValid() &&
        static_cast<long long>(announced.width()) * announced.height() > kMaxPicturePixels) {
        reason = tooLarge(announced.width(), announced.height());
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
        reason = tooLarge(loaded.width(), loaded.height());
        return false;
    }
    image = loaded;
    return true;
}

// Converting to RGB32 first lets one loop serve every stored depth. QRgb holds red above green
// above blue, so the ends are swapped and alpha is dropped: 0xFF112233 becomes 0x00332211. Pixels
// are packed row by row, with (x, y) at y * width + x.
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
    // Checked before the first write, so that colorAt() stays inside row 0 and a picture that is
    // too narrow leaves the palette untouched. Columns beyond the palette's size are ignored.
    if (picture.width < static_cast<std::int32_t>(palette.size()) || picture.height < 1) {
        reason = "в первой строке меньше 16 точек";
        return false;
    }
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = picture.colorAt(static_cast<std::int32_t>(i), 0);
    return true;
}

std::string GrayPaletteErrorText(const std::string& path) {
    return "Файл " + path + " не найден, Фатальная ошибка.";
}

}  // namespace melotir
