// Writes the run tree's pictures: Bin/Gray16.bmp with the sixteen reference
// grays, and two sample pictures drawn only in those grays.
//
// Everything is written as uncompressed 8-bit palette bitmaps by the
// program's own writer: general image tools quietly choose 4-bit or RLE
// encodings, and the program must be shown the format operators actually
// bring.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/bitmap_writer.h"

namespace {

// Tone i (0 black .. 15 white) has the gray level 17 * i in every channel.
constexpr int kTones = 16;
std::uint8_t grayLevel(int tone) { return static_cast<std::uint8_t>(tone * 17); }

struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> tones;  // row 0 at the top
    Picture(int w, int h) : width(w), height(h), tones(static_cast<std::size_t>(w) * h, 0) {}
    void set(int x, int y, int tone) {
        if (x >= 0 && y >= 0 && x < width && y < height) tones[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(tone);
    }
};

// An 8-bit palette bitmap whose palette holds the sixteen grays, then black.
bool writePicture(const std::string& path, const Picture& picture) {
    melotir::Image image;
    image.width = picture.width;
    image.height = picture.height;
    image.palette.assign(256, 0);
    for (int t = 0; t < kTones; ++t) image.palette[static_cast<std::size_t>(t)] = grayLevel(t) * 0x010101u;
    image.indices = picture.tones;
    std::string reason;
    if (melotir::WriteIndexedBitmap(path, image, reason)) return true;
    std::fprintf(stderr, "make_pictures: cannot write %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

// Row 0 holds the sixteen tones in columns 0..15; the rows below repeat them
// so that the file is also a readable colour strip.
Picture grayStrip() {
    Picture p(16, 16);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.set(x, y, x);
    return p;
}

int clampTone(double t) {
    const int tone = static_cast<int>(std::lround(t));
    return tone < 0 ? 0 : (tone > 15 ? 15 : tone);
}

// A head-and-shoulders figure on the black background: shaded oval face,
// hair, eyes, nose and mouth, a shaded bust. Smooth shading uses every tone.
Picture portrait() {
    Picture p(300, 400);
    const double cx = 150, cy = 165, rx = 82, ry = 108;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            double tone = 0;
            // Shoulders: an ellipse cut by the bottom edge, lit from the upper left.
            const double sx = (x - 150) / 150.0, sy = (y - 430) / 150.0;
            if (sx * sx + sy * sy < 1.0) tone = 5 + 4 * (1.0 - (x / 300.0)) - 2 * sy;
            // Neck.
            if (std::abs(x - 150) < 34 && y > 240 && y < 320) tone = 8 + 3 * (1.0 - std::abs(x - 150) / 34.0);
            // Face: brightest at the upper left, darker towards the rim.
            const double fx = (x - cx) / rx, fy = (y - cy) / ry;
            const double r2 = fx * fx + fy * fy;
            if (r2 < 1.0) {
                const double light = 0.5 * (1.0 - fx * 0.6 - fy * 0.4);
                tone = 6 + 9 * light * (1.0 - r2 * 0.7);
            }
            // Hair: a dark cap over the top of the face.
            const double hx = (x - cx) / (rx + 12), hy = (y - (cy - 28)) / (ry + 6);
            if (hx * hx + hy * hy < 1.0 && y < cy - 62 + 18 * fx * fx) tone = 2 + 2 * (1.0 - hy);
            p.set(x, y, clampTone(tone));
        }
    }
    auto disc = [&](double ox, double oy, double rxx, double ryy, int tone) {
        for (int y = static_cast<int>(oy - ryy); y <= static_cast<int>(oy + ryy); ++y)
            for (int x = static_cast<int>(ox - rxx); x <= static_cast<int>(ox + rxx); ++x) {
                const double dx = (x - ox) / rxx, dy = (y - oy) / ryy;
                if (dx * dx + dy * dy <= 1.0) p.set(x, y, tone);
            }
    };
    // Eyes: white, iris, pupil; brows.
    for (double ex : {118.0, 182.0}) {
        disc(ex, 150, 15, 8, 15);
        disc(ex, 150, 6, 6, 4);
        disc(ex, 150, 2.5, 2.5, 1);
        for (int x = static_cast<int>(ex - 17); x <= static_cast<int>(ex + 17); ++x)
            for (int t = 0; t < 4; ++t) p.set(x, 131 - static_cast<int>(std::abs(x - ex) / 6) + t, 3);
    }
    // Nose: a shaded ridge and two nostrils.
    for (int y = 155; y < 200; ++y) p.set(152, y, 8), p.set(153, y, 9);
    disc(143, 202, 4, 3, 5);
    disc(161, 202, 4, 3, 5);
    // Mouth: a curved band.
    for (int x = 125; x <= 175; ++x) {
        const int y = 228 + static_cast<int>(std::pow((x - 150) / 25.0, 2) * -5);
        for (int t = 0; t < 4; ++t) p.set(x, y + t, t < 2 ? 6 : 9);
    }
    return p;
}

// A 5x7 font for the letters of the sample inscription.
struct Glyph {
    const char* utf8;
    const char* rows[7];
};
const Glyph kGlyphs[] = {
    {"П", {"11111", "10001", "10001", "10001", "10001", "10001", "10001"}},
    {"А", {"01110", "10001", "10001", "11111", "10001", "10001", "10001"}},
    {"М", {"10001", "11011", "10101", "10101", "10001", "10001", "10001"}},
    {"Я", {"01111", "10001", "10001", "01111", "00101", "01001", "10001"}},
    {"Т", {"11111", "00100", "00100", "00100", "00100", "00100", "00100"}},
    {"Ь", {"10000", "10000", "10000", "11110", "10001", "10001", "11110"}},
    {"В", {"11110", "10001", "10001", "11110", "10001", "10001", "11110"}},
    {"Е", {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {"Ч", {"10001", "10001", "10001", "01111", "00001", "00001", "00001"}},
    {"Н", {"10001", "10001", "10001", "11111", "10001", "10001", "10001"}},
};

const Glyph* findGlyph(const std::string& letter) {
    for (const auto& g : kGlyphs)
        if (letter == g.utf8) return &g;
    return nullptr;
}

// White letters on the black background, with gaps between letters and wider
// ones between words, as an inscription on a stone: a two-tone picture, the
// kind the text tables are made for.
Picture inscription() {
    const std::string words[] = {"ПАМЯТЬ", "ВЕЧНА"};
    const int scale = 8, letterGap = 10, wordGap = 36, margin = 24;
    const int glyphW = 5 * scale, glyphH = 7 * scale;
    int width = 2 * margin;
    for (const auto& w : words) width += static_cast<int>(w.size() / 2) * (glyphW + letterGap) - letterGap;
    width += wordGap;
    Picture p(width, glyphH + 2 * margin);
    int x0 = margin;
    for (const auto& word : words) {
        for (std::size_t i = 0; i < word.size(); i += 2) {
            const Glyph* g = findGlyph(word.substr(i, 2));
            if (!g) continue;
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx) {
                    if (g->rows[gy][gx] != '1') continue;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx)
                            p.set(x0 + gx * scale + dx, margin + gy * scale + dy, 15);
                }
            x0 += glyphW + letterGap;
        }
        x0 += wordGap - letterGap;
    }
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_pictures TREE\n", stderr);
        return 2;
    }
    const std::string tree = argv[1];
    bool ok = writePicture(tree + "/Bin/Gray16.bmp", grayStrip());
    ok = writePicture(tree + "/Pictures/Портрет.bmp", portrait()) && ok;
    ok = writePicture(tree + "/Pictures/Надпись.bmp", inscription()) && ok;
    return ok ? 0 : 1;
}
