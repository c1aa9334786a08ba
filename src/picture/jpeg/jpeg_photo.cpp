#include "picture/jpeg/jpeg_photo.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "common/platform_files.h"
#include "picture/picture_file.h"

namespace melotir {

namespace {

constexpr const char* kDamaged = "файл изображения повреждён или обрезан";

// libjpeg reports errors by a call that must not return: it jumps back to
// the decoding function, whose state lives on the heap (see Decoding).
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    bool cutShort = false;
};

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(errors->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    // A file that ends before its data does is filled with gray by the
    // decoder, which only warns: that would waste a plate.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) errors->cutShort = true;
}

void silent(j_common_ptr) {}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

// Everything a decoding holds, on the heap, so that nothing the jump back
// skips over is left half made.
struct Decoding {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    std::unique_ptr<std::FILE, FileCloser> file;
    bool created = false;
    std::vector<std::uint8_t> stored;  // the decoded part as stored
    std::vector<JSAMPROW> rows;
    ~Decoding() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

std::uint16_t u16(const JOCTET* p, bool motorola) {
    return motorola ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
std::uint32_t u32(const JOCTET* p, bool motorola) {
    return motorola ? std::uint32_t{u16(p, true)} << 16 | u16(p + 2, true)
                    : std::uint32_t{u16(p + 2, false)} << 16 | u16(p, false);
}

// The orientation tag (0x0112) of the first image directory of an Exif
// block; 1 when there is none or it is out of range.
int orientationOf(const jpeg_decompress_struct& cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
        const JOCTET* tiff = m->data + 6;
        const std::size_t size = m->data_length - 6;
        const bool motorola = tiff[0] == 'M' && tiff[1] == 'M';
        if (!motorola && !(tiff[0] == 'I' && tiff[1] == 'I')) continue;
        const std::uint32_t ifd = u32(tiff + 4, motorola);
        if (ifd + 2 > size) continue;
        const std::uint16_t entries = u16(tiff + ifd, motorola);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::size_t at = ifd + 2 + 12 * static_cast<std::size_t>(i);
            if (at + 12 > size) break;
            if (u16(tiff + at, motorola) != 0x0112) continue;
            const int value = u16(tiff + at + 8, motorola);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

bool swapsSides(int orientation) { return orientation >= 5; }

// The stored pixel of upright pixel (x, y), for a stored picture of w x h.
void storedOf(int orientation, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t& a,
              std::int32_t& b) {
    switch (orientation) {
        case 2: a = w - 1 - x; b = y; break;
        case 3: a = w - 1 - x; b = h - 1 - y; break;
        case 4: a = x; b = h - 1 - y; break;
        case 5: a = y; b = x; break;
        case 6: a = y; b = h - 1 - x; break;
        case 7: a = w - 1 - y; b = h - 1 - x; break;
        case 8: a = w - 1 - y; b = x; break;
        default: a = x; b = y; break;
    }
}

// The other way: the mark that undoes `orientation`, on the upright picture.
int inverseOf(int orientation) { return orientation == 6 ? 8 : orientation == 8 ? 6 : orientation; }

// A rectangle through a pixel map, by its two corner pixels.
PixelRect mapRect(const PixelRect& r, int orientation, std::int32_t w, std::int32_t h) {
    std::int32_t ax = 0, ay = 0, bx = 0, by = 0;
    storedOf(orientation, r.x, r.y, w, h, ax, ay);
    storedOf(orientation, r.x + r.width - 1, r.y + r.height - 1, w, h, bx, by);
    return {std::min(ax, bx), std::min(ay, by), std::abs(bx - ax) + 1, std::abs(by - ay) + 1};
}

std::int32_t scaled(std::int64_t full, int scale) { return static_cast<std::int32_t>((full * scale + 7) / 8); }

bool openHeader(Decoding& d, const std::string& path, std::string& reason) {
    d.file.reset(openStdioFile(path, "rb"));
    if (!d.file) {
        reason = "файл не читается";
        return false;
    }
    d.cinfo.err = jpeg_std_error(&d.errors.pub);
    d.errors.pub.error_exit = errorExit;
    d.errors.pub.emit_message = emitMessage;
    d.errors.pub.output_message = silent;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_stdio_src(&d.cinfo, d.file.get());
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

JpegHeader headerOf(const jpeg_decompress_struct& cinfo) {
    JpegHeader h;
    h.orientation = orientationOf(cinfo);
    const auto w = static_cast<std::int32_t>(cinfo.image_width), ht = static_cast<std::int32_t>(cinfo.image_height);
    h.width = swapsSides(h.orientation) ? ht : w;
    h.height = swapsSides(h.orientation) ? w : ht;
    h.progressive = cinfo.progressive_mode != 0;
    h.gray = cinfo.jpeg_color_space == JCS_GRAYSCALE || cinfo.jpeg_color_space == JCS_YCbCr ||
             cinfo.jpeg_color_space == JCS_RGB;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        // 64 coefficients of two bytes per block, for the whole photo.
        h.wholeImageBytes += std::uint64_t{comp.width_in_blocks} * comp.height_in_blocks * 64 * sizeof(JCOEF);
    }
    return h;
}

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

bool checkHeader(const JpegHeader& h, std::string& reason) {
    if (h.width <= 0 || h.height <= 0) {
        reason = kDamaged;
        return false;
    }
    if (static_cast<long long>(h.width) * h.height > kMaxPhotoPixels) {
        reason = PictureTooLargeText(h.width, h.height);
        return false;
    }
    return true;
}

}  // namespace

bool IsJpegFile(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(openStdioFile(path, "rb"));
    if (!file) return false;
    unsigned char head[3] = {};
    return std::fread(head, 1, 3, file.get()) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool ReadJpegHeader(const std::string& path, JpegHeader& header, std::string& reason) {
    auto d = std::make_unique<Decoding>();
    if (setjmp(d->errors.jump)) {
        reason = kDamaged;
        return false;
    }
    if (!openHeader(*d, path, reason)) return false;
    const JpegHeader read = headerOf(d->cinfo);
    if (!checkHeader(read, reason)) return false;
    header = read;
    return true;
}

int JpegScaleFor(const PixelRect& region, PixelSize need) {
    for (int n = 1; n < 8; ++n) {
        // The decoder rounds its sizes up; the part is taken rounded down.
        const std::int64_t w = static_cast<std::int64_t>(region.width) * n / 8;
        const std::int64_t h = static_cast<std::int64_t>(region.height) * n / 8;
        if (w >= need.width && h >= need.height) return n;
    }
    return 8;
}

PixelRect GrayPhoto::toDecoded(const PixelRect& full, CropMargins& margins) const {
    // The decoder's pixel i covers the full-size span [i, i + 1) * 8 / scale:
    // its scaled transform keeps the blocks' edges where they were.
    const auto at = [&](std::int64_t v, std::int32_t origin) { return static_cast<double>(v) * scale / 8 - origin; };
    const double x0 = std::clamp(at(full.x, part.x), 0.0, static_cast<double>(width));
    const double y0 = std::clamp(at(full.y, part.y), 0.0, static_cast<double>(height));
    const double x1 = std::clamp(at(static_cast<std::int64_t>(full.x) + full.width, part.x), x0, static_cast<double>(width));
    const double y1 = std::clamp(at(static_cast<std::int64_t>(full.y) + full.height, part.y), y0, static_cast<double>(height));
    // Within a millionth of a pixel an edge is taken as whole.
    const auto down = [](double v) { return static_cast<std::int32_t>(std::floor(v + 1e-6)); };
    const auto up = [](double v) { return static_cast<std::int32_t>(std::ceil(v - 1e-6)); };
    PixelRect rect{down(x0), down(y0), 0, 0};
    rect.width = std::max(1, up(x1) - rect.x);
    rect.height = std::max(1, up(y1) - rect.y);
    const auto margin = [](double v) { return v < 1e-6 ? 0.0 : std::min(v, 0.999999); };
    margins.left = margin(x0 - rect.x);
    margins.top = margin(y0 - rect.y);
    margins.right = margin(rect.x + rect.width - x1);
    margins.bottom = margin(rect.y + rect.height - y1);
    if (margins.left + margins.right >= rect.width) margins.left = margins.right = 0;
    if (margins.top + margins.bottom >= rect.height) margins.top = margins.bottom = 0;
    return rect;
}

bool DecodeJpegGray(const std::string& path, int scale, const std::optional<PixelRect>& region,
                    std::uint64_t memoryBound, GrayPhoto& photo, std::string& reason) {
    scale = std::clamp(scale, 1, 8);
    auto d = std::make_unique<Decoding>();
    if (setjmp(d->errors.jump)) {
        char text[JMSG_LENGTH_MAX] = {};
        if (d->created) (*d->cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&d->cinfo), text);
        // The memory manager refuses what exceeds its bound by asking for a
        // backing store, which this build of the library has not.
        if (d->created && (d->cinfo.err->msg_code == JERR_NO_BACKING_STORE || d->cinfo.err->msg_code == JERR_OUT_OF_MEMORY))
            reason = "не хватает памяти для чтения JPEG (" + std::string(text) + ")";
        else
            reason = kDamaged;
        return false;
    }
    if (!openHeader(*d, path, reason)) return false;
    jpeg_decompress_struct& cinfo = d->cinfo;
    const JpegHeader header = headerOf(cinfo);
    if (!checkHeader(header, reason)) return false;
    if (!header.gray) {
        reason = "цветовое пространство JPEG не поддерживается";
        return false;
    }
    if (jpeg_has_multiple_scans(&cinfo) && header.wholeImageBytes > memoryBound) {
        reason = "прогрессивный JPEG " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                 " точек не прочитать в пределах памяти: ему нужно " + megabytes(header.wholeImageBytes) +
                 " МБ, допустимо " + megabytes(memoryBound) + " МБ. Сохраните фото как обычный (baseline) JPEG "
                 "или уменьшите его";
        return false;
    }
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(memoryBound, 0x7FFFFFFF));
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.scale_num = static_cast<unsigned>(scale);
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);

    const int orientation = header.orientation;
    const auto storedW = static_cast<std::int32_t>(cinfo.output_width);
    const auto storedH = static_cast<std::int32_t>(cinfo.output_height);
    const std::int32_t uprightW = swapsSides(orientation) ? storedH : storedW;
    const std::int32_t uprightH = swapsSides(orientation) ? storedW : storedH;
    // The part wanted, upright and scaled (rounded outwards), then as stored.
    PixelRect want{0, 0, uprightW, uprightH};
    if (region) {
        const std::int32_t x0 = std::clamp(static_cast<std::int32_t>(static_cast<std::int64_t>(region->x) * scale / 8), 0, uprightW - 1);
        const std::int32_t y0 = std::clamp(static_cast<std::int32_t>(static_cast<std::int64_t>(region->y) * scale / 8), 0, uprightH - 1);
        const std::int32_t x1 = std::clamp(scaled(static_cast<std::int64_t>(region->x) + region->width, scale), x0 + 1, uprightW);
        const std::int32_t y1 = std::clamp(scaled(static_cast<std::int64_t>(region->y) + region->height, scale), y0 + 1, uprightH);
        want = {x0, y0, x1 - x0, y1 - y0};
    }
    PixelRect stored = mapRect(want, orientation, storedW, storedH);
    // Columns: the decoder starts at a block's edge and may widen the part.
    JDIMENSION xoffset = static_cast<JDIMENSION>(stored.x), columns = static_cast<JDIMENSION>(stored.width);
    if (stored.x > 0 || stored.width < storedW) jpeg_crop_scanline(&cinfo, &xoffset, &columns);
    stored.x = static_cast<std::int32_t>(xoffset);
    stored.width = static_cast<std::int32_t>(columns);
    try {
        d->stored.resize(static_cast<std::size_t>(stored.width) * static_cast<std::size_t>(stored.height));
    } catch (const std::bad_alloc&) {
        reason = "не хватает памяти для изображения";
        return false;
    }
    if (stored.y > 0) jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(stored.y));
    // A few rows per call: the decoder hands over what one block row makes.
    constexpr int kBatch = 16;
    d->rows.resize(kBatch);
    std::int32_t done = 0;
    while (done < stored.height) {
        const int n = std::min(kBatch, stored.height - done);
        for (int i = 0; i < n; ++i)
            d->rows[static_cast<std::size_t>(i)] =
                d->stored.data() + static_cast<std::size_t>(done + i) * static_cast<std::size_t>(stored.width);
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, d->rows.data(), static_cast<JDIMENSION>(n));
        if (got == 0 || d->errors.cutShort) {
            reason = kDamaged;
            return false;
        }
        done += static_cast<std::int32_t>(got);
    }
    if (d->errors.cutShort) {
        reason = kDamaged;
        return false;
    }
    // The rest of the photo is not needed.
    if (cinfo.output_scanline < cinfo.output_height) jpeg_abort_decompress(&cinfo);
    else jpeg_finish_decompress(&cinfo);

    GrayPhoto out;
    out.scale = scale;
    out.fullWidth = header.width;
    out.fullHeight = header.height;
    // mapRect takes upright to stored; the mark that undoes this one, on the
    // upright picture, takes the part back.
    out.part = mapRect(stored, inverseOf(orientation), uprightW, uprightH);
    out.width = swapsSides(orientation) ? stored.height : stored.width;
    out.height = swapsSides(orientation) ? stored.width : stored.height;
    if (orientation == 1) {
        out.pixels = std::move(d->stored);
    } else {
        try {
            out.pixels.resize(d->stored.size());
        } catch (const std::bad_alloc&) {
            reason = "не хватает памяти для изображения";
            return false;
        }
        for (std::int32_t y = 0; y < out.height; ++y) {
            std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width);
            for (std::int32_t x = 0; x < out.width; ++x) {
                std::int32_t a = 0, b = 0;
                storedOf(orientation, x, y, stored.width, stored.height, a, b);
                to[x] = d->stored[static_cast<std::size_t>(b) * static_cast<std::size_t>(stored.width) + static_cast<std::size_t>(a)];
            }
        }
    }
    photo = std::move(out);
    return true;
}

}  // namespace melotir
