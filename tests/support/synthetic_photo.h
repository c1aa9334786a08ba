#pragma once
// A colour photo drawn by formula, for the preparation's tests, screenshots
// and benchmarks: a head-and-shoulders portrait with a lit face, eyes, brows,
// lips and hair against a soft background, smooth as a photo with a little
// grain. Any size; the face stays round whatever the proportions. Header
// only, so the Qt-free benchmarks can use it as well.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace melotir::test {

namespace photo_detail {

struct Colour {
    double r, g, b;
};

inline Colour mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// 1 inside an ellipse, 0 outside, with a soft edge `soft` (in units of the
// ellipse's size) so that shapes blend like a photo's, never in steps.
inline double inside(double x, double y, double cx, double cy, double rx, double ry, double soft) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double t = std::clamp((1.0 - d) / soft + 0.5, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Repeatable grain: a hash of the pixel position, -1..1.
inline double grain(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
    std::uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return (h & 0xFFFF) / 32767.5 - 1.0;
}

}  // namespace photo_detail

// RGB bytes of rows top .. top + rows - 1 of the portrait of width x height,
// rows from the top, no padding.
inline std::vector<std::uint8_t> SyntheticPortraitRows(int width, int height, int top, int rows,
                                                       std::uint32_t seed = 1) {
    using namespace photo_detail;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows) * 3);
    const double m = std::min(width, height);
    const Colour skyTop{62, 84, 118}, skyBottom{168, 170, 176}, cloth{38, 44, 62}, clothLit{92, 98, 122},
        skin{226, 182, 152}, skinShade{150, 102, 84}, hair{58, 38, 28}, hairLit{120, 84, 58},
        eyeWhite{232, 230, 224}, iris{62, 84, 104}, pupil{14, 14, 18}, lips{168, 86, 86}, brow{52, 34, 26};
    std::size_t at = 0;
    for (int py = top; py < top + rows; ++py) {
        for (int px = 0; px < width; ++px) {
            const double x = (px + 0.5 - 0.5 * width) / m, y = (py + 0.5 - 0.48 * height) / m;
            // Background: darker above, lighter below, a soft light behind the head.
            const double fall = std::clamp(py / static_cast<double>(height), 0.0, 1.0);
            Colour c = mix(skyTop, skyBottom, fall);
            c = mix(c, Colour{190, 186, 176}, 0.35 * inside(x, y, -0.15, -0.1, 0.55, 0.5, 1.6));

            // Neck, then the shoulders over its foot.
            const double neck = inside(x, y, 0.0, 0.3, 0.085, 0.2, 0.15);
            c = mix(c, mix(skinShade, skin, std::clamp(0.55 - x * 3.0, 0.0, 1.0)), neck);
            const double shoulders = inside(x, y, 0.0, 0.7, 0.56, 0.32, 0.06);
            c = mix(c, mix(cloth, clothLit, std::clamp(0.5 - x * 1.4, 0.0, 1.0)), shoulders);

            // Hair behind the face.
            const double hairBack = inside(x, y, 0.0, -0.07, 0.235, 0.29, 0.06);
            const double strands = 0.5 + 0.5 * std::sin(x * 420 + 5 * std::sin(y * 23) + 2 * std::sin(x * 37));
            c = mix(c, mix(hair, hairLit, 0.35 * strands * std::clamp(0.6 - x * 2.0 - y, 0.0, 1.0)), hairBack);

            // The face, lit from the upper left like a window portrait.
            const double rx = 0.175, ry = 0.235, fx = x / rx, fy = (y - 0.01) / ry;
            const double r2 = std::min(1.0, fx * fx + fy * fy);
            const double nz = std::sqrt(1.0 - r2);
            const double light = std::clamp(-0.45 * fx - 0.35 * fy + 0.82 * nz, 0.0, 1.0);
            Colour face = mix(skinShade, skin, 0.25 + 0.75 * light);
            // Cheeks a little warmer, the nose's shadow on the right.
            face = mix(face, Colour{214, 140, 128}, 0.25 * (inside(x, y, -0.09, 0.06, 0.05, 0.035, 1.2) +
                                                           inside(x, y, 0.09, 0.06, 0.05, 0.035, 1.2)));
            face = mix(face, skinShade, 0.45 * inside(x, y, 0.022, 0.045, 0.014, 0.045, 1.0));
            // Eyes: white, iris, pupil, a highlight; brows above them.
            for (double side : {-1.0, 1.0}) {
                const double ex = side * 0.072, ey = -0.02;
                face = mix(face, eyeWhite, inside(x, y, ex, ey, 0.036, 0.015, 0.35));
                face = mix(face, iris, inside(x, y, ex + 0.004, ey, 0.013, 0.013, 0.3));
                face = mix(face, pupil, inside(x, y, ex + 0.004, ey, 0.006, 0.006, 0.3));
                face = mix(face, Colour{250, 250, 250}, inside(x, y, ex - 0.002, ey - 0.005, 0.003, 0.003, 0.5));
                face = mix(face, skinShade, 0.35 * inside(x, y, ex, ey - 0.016, 0.04, 0.008, 0.8));
                face = mix(face, brow, 0.85 * inside(x, y, ex, ey - 0.045 + 0.01 * std::pow((x - ex) / 0.04, 2), 0.043, 0.008, 0.5));
            }
            // Lips with a lighter lower half.
            const double mouth = inside(x, y, 0.0, 0.13, 0.058, 0.02, 0.35);
            face = mix(face, mix(lips, Colour{196, 120, 112}, std::clamp((y - 0.125) / 0.02, 0.0, 1.0)), mouth);
            c = mix(c, face, inside(x, y, 0.0, 0.01, rx, ry, 0.05));

            // A fringe over the forehead.
            const double fringe = inside(x, y, -0.03, -0.2, 0.2, 0.09, 0.12) * std::clamp((-0.17 - y) / 0.05 + 0.8, 0.0, 1.0);
            c = mix(c, mix(hair, hairLit, 0.4 * strands), fringe);

            const double noise = 3.0 * grain(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py), seed);
            rgb[at++] = static_cast<std::uint8_t>(std::clamp(c.r + noise, 0.0, 255.0));
            rgb[at++] = static_cast<std::uint8_t>(std::clamp(c.g + noise, 0.0, 255.0));
            rgb[at++] = static_cast<std::uint8_t>(std::clamp(c.b + noise, 0.0, 255.0));
        }
    }
    return rgb;
}

// RGB bytes, rows from the top, no padding.
inline std::vector<std::uint8_t> SyntheticPortrait(int width, int height, std::uint32_t seed = 1) {
    return SyntheticPortraitRows(width, height, 0, height, seed);
}

}  // namespace melotir::test
