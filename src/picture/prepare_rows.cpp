#include "picture/prepare_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace melotir {

namespace {

// Luma weights of 0.299, 0.587 and 0.114 in 1/65536.
constexpr std::uint32_t kRed = 19595, kGreen = 38470, kBlue = 7471;

inline std::uint16_t gray8(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // Weighted sum up to 255 * 65536; times 257 it still fits 32 bits.
    return static_cast<std::uint16_t>(((kRed * r + kGreen * g + kBlue * b) * 257u + 32768u) >> 16);
}
inline std::uint16_t gray16(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<std::uint16_t>((kRed * r + kGreen * g + kBlue * b + 32768u) >> 16);
}
inline std::uint16_t over8(std::uint16_t gray, std::uint32_t alpha) {
    return static_cast<std::uint16_t>((gray * alpha + 127u) / 255u);
}
inline std::uint16_t over16(std::uint16_t gray, std::uint32_t alpha) {
    return static_cast<std::uint16_t>((gray * alpha + 32767u) / 65535u);
}
inline std::uint16_t at16(const std::uint8_t* p, int channel) {
    std::uint16_t v;
    std::memcpy(&v, p + 2 * channel, 2);
    return v;
}

constexpr std::ptrdiff_t bytesPerPixel(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Gray8: return 1;
        case PixelLayout::Gray16: return 2;
        case PixelLayout::Rgb8: return 3;
        case PixelLayout::Rgba8:
        case PixelLayout::Bgrx8:
        case PixelLayout::Bgra8: return 4;
        case PixelLayout::Rgba16: return 8;
    }
    return 1;
}

template <PixelLayout L>
inline std::uint16_t grayAt(const std::uint8_t* p) {
    if constexpr (L == PixelLayout::Gray8) return static_cast<std::uint16_t>(p[0] * 257u);
    else if constexpr (L == PixelLayout::Gray16) return at16(p, 0);
    else if constexpr (L == PixelLayout::Rgb8) return gray8(p[0], p[1], p[2]);
    else if constexpr (L == PixelLayout::Rgba8) return over8(gray8(p[0], p[1], p[2]), p[3]);
    else if constexpr (L == PixelLayout::Bgrx8) return gray8(p[2], p[1], p[0]);
    else if constexpr (L == PixelLayout::Bgra8) return over8(gray8(p[2], p[1], p[0]), p[3]);
    else return over16(gray16(at16(p, 0), at16(p, 1), at16(p, 2)), at16(p, 3));
}

#if defined(__SSE2__)
// The grays of n pixels B, G, R, x stored one after another, four at a time:
// the same sums as gray8, taken as pairs of 16-bit products (green's weight
// split in two halves so that every weight fits a signed 16-bit word).
// Returns how many pixels it did; the caller does the rest.
std::int32_t readBgrxWide(const std::uint8_t* p, std::int32_t n, std::uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(static_cast<short>(kBlue), static_cast<short>(kGreen / 2),
                                           static_cast<short>(kRed), static_cast<short>(kGreen / 2),
                                           static_cast<short>(kBlue), static_cast<short>(kGreen / 2),
                                           static_cast<short>(kRed), static_cast<short>(kGreen / 2));
    static_assert(kGreen % 2 == 0 && kGreen / 2 < 32768 && kRed < 32768 && kBlue < 32768);
    const __m128i half = _mm_set1_epi32(32768);
    // Per pixel pair: B, G, R, G as words, times the weights, summed in pairs.
    const auto products = [&](__m128i words) {
        words = _mm_shufflelo_epi16(words, _MM_SHUFFLE(1, 2, 1, 0));
        words = _mm_shufflehi_epi16(words, _MM_SHUFFLE(1, 2, 1, 0));
        return _mm_castsi128_ps(_mm_madd_epi16(words, weights));
    };
    // Four pixels' sums to their grays: (sum * 257 + 32768) >> 16.
    const auto grays = [&](__m128i bytes) {
        const __m128 low = products(_mm_unpacklo_epi8(bytes, zero));
        const __m128 high = products(_mm_unpackhi_epi8(bytes, zero));
        const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                                          _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i gray = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(sum, 8), sum), half), 16);
        // Sign-extended from 16 bits, so the signed pack keeps every bit.
        return _mm_srai_epi32(_mm_slli_epi32(gray, 16), 16);
    };
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = grays(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i)));
        const __m128i b = grays(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i + 16)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
    return i;
}
#endif

template <PixelLayout L>
void readLine(const std::uint8_t* p, std::ptrdiff_t step, std::int32_t n, std::uint16_t* out,
              std::ptrdiff_t stride) {
    // Rows read as stored into a plain row, the common case, in a loop the
    // compiler can widen.
    if (step == bytesPerPixel(L) && stride == 1) {
        std::int32_t i = 0;
#if defined(__SSE2__)
        if constexpr (L == PixelLayout::Bgrx8) i = readBgrxWide(p, n, out);
#endif
        for (; i < n; ++i) out[i] = grayAt<L>(p + i * bytesPerPixel(L));
        return;
    }
    for (std::int32_t i = 0; i < n; ++i, p += step) out[i * stride] = grayAt<L>(p);
}

// The Mitchell-Netravali cubic (B = C = 1/3) at `distance` source pixels.
double MitchellNetravali(double distance) {
    // B = C = 1/3, times 6.
    const double x = std::abs(distance);
    if (x < 1) return (7 * x * x * x - 12 * x * x + 16.0 / 3) / 6;
    if (x < 2) return (-7.0 / 3 * x * x * x + 12 * x * x - 20 * x + 32.0 / 3) / 6;
    return 0;
}

// The Lanczos window of three lobes at `distance`.
double Lanczos3(double distance) {
    const double x = std::abs(distance);
    if (x < 1e-9) return 1;
    if (x >= 3) return 0;
    constexpr double kPi = 3.14159265358979323846;
    const double px = kPi * x;
    return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

}  // namespace

std::int32_t FrameMap::frameWidth() const {
    return rotate == 90 || rotate == 270 ? cropHeight : cropWidth;
}
std::int32_t FrameMap::frameHeight() const {
    return rotate == 90 || rotate == 270 ? cropWidth : cropHeight;
}

void FrameMap::toCrop(std::int32_t x, std::int32_t y, std::int32_t& cx, std::int32_t& cy) const {
    if (mirror) x = frameWidth() - 1 - x;
    switch (rotate) {
        case 90: cx = y; cy = cropHeight - 1 - x; break;
        case 180: cx = cropWidth - 1 - x; cy = cropHeight - 1 - y; break;
        case 270: cx = cropWidth - 1 - y; cy = x; break;
        default: cx = x; cy = y; break;
    }
}

void FrameMap::toFrame(std::int32_t cx, std::int32_t cy, std::int32_t& x, std::int32_t& y) const {
    switch (rotate) {
        case 90: x = cropHeight - 1 - cy; y = cx; break;
        case 180: x = cropWidth - 1 - cx; y = cropHeight - 1 - cy; break;
        case 270: x = cy; y = cropWidth - 1 - cx; break;
        default: x = cx; y = cy; break;
    }
    if (mirror) x = frameWidth() - 1 - x;
}

FrameRows::FrameRows(const SourceImage& source, const PixelRect& crop, int rotate, bool mirror)
    : source_(source), crop_(crop), map_{crop.width, crop.height, rotate, mirror} {}

void FrameRows::readRow(std::uint16_t* out, std::ptrdiff_t stride) {
    const std::int32_t n = width();
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    map_.toCrop(0, row_, x0, y0);
    if (n > 1) map_.toCrop(1, row_, x1, y1);
    ++row_;
    const std::ptrdiff_t bpp = bytesPerPixel(source_.layout);
    const auto* p = static_cast<const std::uint8_t*>(source_.pixels) +
                    static_cast<std::ptrdiff_t>(crop_.y + y0) * source_.stride +
                    static_cast<std::ptrdiff_t>(crop_.x + x0) * bpp;
    const std::ptrdiff_t step = n > 1 ? (y1 - y0) * source_.stride + (x1 - x0) * bpp : 0;
    switch (source_.layout) {
        case PixelLayout::Gray8: return readLine<PixelLayout::Gray8>(p, step, n, out, stride);
        case PixelLayout::Gray16: return readLine<PixelLayout::Gray16>(p, step, n, out, stride);
        case PixelLayout::Rgb8: return readLine<PixelLayout::Rgb8>(p, step, n, out, stride);
        case PixelLayout::Rgba8: return readLine<PixelLayout::Rgba8>(p, step, n, out, stride);
        case PixelLayout::Bgrx8: return readLine<PixelLayout::Bgrx8>(p, step, n, out, stride);
        case PixelLayout::Bgra8: return readLine<PixelLayout::Bgra8>(p, step, n, out, stride);
        case PixelLayout::Rgba16: return readLine<PixelLayout::Rgba16>(p, step, n, out, stride);
    }
}

ResampleAxis MakeResampleAxis(std::int32_t from, std::int32_t to, ShrinkFilter shrink, double begin,
                              double extent) {
    ResampleAxis axis;
    axis.first.resize(static_cast<std::size_t>(to));
    axis.count.resize(static_cast<std::size_t>(to));
    axis.offset.resize(static_cast<std::size_t>(to));
    if (extent <= 0) extent = from;
    const bool whole = begin == 0 && extent == from;
    const double scale = extent / to;  // source pixels per target pixel
    // A filter of `reach` target pixels either side of the target's centre,
    // stretched by `stretch` when shrinking. Taps beyond the edges are left
    // out and the rest weighed up to a whole: taking the edge pixel for
    // them would count it several times over and stripe the border. The
    // centre lies at most half a pixel beyond the edge pixels, so the
    // nearest tap, always on the photo, keeps the total well above 0.
    const auto filtered = [&](std::size_t k, double centre, double reach, double stretch, double (*kernel)(double)) {
        const std::int32_t first =
            std::clamp(static_cast<std::int32_t>(std::floor(centre - reach * stretch)) + 1, 0, from - 1);
        const std::int32_t last =
            std::clamp(static_cast<std::int32_t>(std::ceil(centre + reach * stretch)) - 1, first, from - 1);
        axis.first[k] = first;
        const std::size_t start = axis.weights.size();
        double total = 0;
        for (std::int32_t i = first; i <= last; ++i) {
            const double w = kernel((i - centre) / stretch);
            axis.weights.push_back(static_cast<float>(w));
            total += w;
        }
        for (std::size_t i = start; i < axis.weights.size(); ++i)
            axis.weights[i] = static_cast<float>(axis.weights[i] / total);
    };
    for (std::int32_t j = 0; j < to; ++j) {
        const auto k = static_cast<std::size_t>(j);
        axis.offset[k] = axis.weights.size();
        // Where the target pixel's centre lies, source pixel centres at whole numbers.
        const double centre = begin + (j + 0.5) * scale - 0.5;
        if (whole && from == to) {
            // An axis left as it is (the other one resized): each pixel itself.
            axis.first[k] = j;
            axis.weights.push_back(1.0f);
        } else if (scale >= 1 && shrink == ShrinkFilter::Lanczos3) {
            filtered(k, centre, 3, scale, Lanczos3);
        } else if (scale >= 1) {
            // Area: target pixel j covers the source span [begin + j * scale, begin + (j + 1) * scale).
            const double low = begin + j * scale, high = begin + (j + 1) * scale;
            const std::int32_t first = std::clamp(static_cast<std::int32_t>(std::floor(low)), 0, from - 1);
            const std::int32_t last = std::clamp(static_cast<std::int32_t>(std::ceil(high)) - 1, first, from - 1);
            axis.first[k] = first;
            for (std::int32_t i = first; i <= last; ++i) {
                const double cover = std::min<double>(i + 1, high) - std::max<double>(i, low);
                axis.weights.push_back(static_cast<float>(std::max(0.0, cover) / scale));
            }
        } else {
            // Enlarging: the Mitchell-Netravali cubic over the four source
            // pixels nearest the target's centre. A linear blend would be
            // simpler but visibly softer on a photo enlarged two times or
            // more; this cubic keeps edges with no ringing the eye catches,
            // and ramps stay straight.
            filtered(k, centre, 2, 1, MitchellNetravali);
        }
        axis.count[k] = static_cast<std::int32_t>(axis.weights.size() - axis.offset[k]);
        axis.widest = std::max(axis.widest, axis.count[k]);
    }
    return axis;
}

CropMargins FrameMargins(const CropMargins& m, int rotate, bool mirror) {
    CropMargins f = m;
    switch (rotate) {
        case 90: f = {m.bottom, m.left, m.top, m.right}; break;
        case 180: f = {m.right, m.bottom, m.left, m.top}; break;
        case 270: f = {m.top, m.right, m.bottom, m.left}; break;
        default: break;
    }
    if (mirror) std::swap(f.left, f.right);
    return f;
}

ResampledRows::ResampledRows(RowSource& rows, std::int32_t width, std::int32_t height, ShrinkFilter shrink,
                             const CropMargins& margins)
    : rows_(rows),
      width_(width),
      height_(height),
      x_(MakeResampleAxis(rows.width(), width, shrink, margins.left, rows.width() - margins.left - margins.right)),
      y_(MakeResampleAxis(rows.height(), height, shrink, margins.top, rows.height() - margins.top - margins.bottom)),
      sourceRow_(static_cast<std::size_t>(rows.width())),
      ringRows_(y_.widest + 1),
      sum_(static_cast<std::size_t>(width)) {
    ring_.resize(static_cast<std::size_t>(ringRows_) * static_cast<std::size_t>(width_));
}

const float* ResampledRows::across(std::int32_t index) {
    // Target rows draw on source rows in order, so a source row is read once
    // and stays in the ring as long as any target row still needs it.
    while (pulled_ <= index) {
        rows_.readRow(sourceRow_.data());
        float* out = ring_.data() + static_cast<std::size_t>(pulled_ % ringRows_) * width_;
        for (std::int32_t x = 0; x < width_; ++x) {
            const auto k = static_cast<std::size_t>(x);
            const float* w = x_.weights.data() + x_.offset[k];
            const std::uint16_t* s = sourceRow_.data() + x_.first[k];
            float v = 0;
            for (std::int32_t i = 0; i < x_.count[k]; ++i) v += w[i] * s[i];
            out[x] = v;
        }
        ++pulled_;
    }
    return ring_.data() + static_cast<std::size_t>(index % ringRows_) * width_;
}

void ResampledRows::seek(std::int32_t row) {
    row_ = row;
    pulled_ = row < height_ ? y_.first[static_cast<std::size_t>(row)] : rows_.height();
    rows_.seek(pulled_);
}

void ResampledRows::readRow(std::uint16_t* out, std::ptrdiff_t stride) {
    const auto k = static_cast<std::size_t>(row_++);
    std::fill(sum_.begin(), sum_.end(), 0.0f);
    for (std::int32_t i = 0; i < y_.count[k]; ++i) {
        const float w = y_.weights[y_.offset[k] + static_cast<std::size_t>(i)];
        const float* line = across(y_.first[k] + i);
        for (std::int32_t x = 0; x < width_; ++x) sum_[static_cast<std::size_t>(x)] += w * line[x];
    }
    for (std::int32_t x = 0; x < width_; ++x) {
        const float v = sum_[static_cast<std::size_t>(x)] + 0.5f;
        out[x * stride] = static_cast<std::uint16_t>(v <= 0 ? 0 : v >= 65535.0f ? 65535 : v);
    }
}


void FadeMaskRow(Fade fade, int feather, std::int32_t width, std::int32_t height, std::int32_t y, float* mask) {
    if (fade == Fade::None) {
        std::fill(mask, mask + width, 1.0f);
        return;
    }
    const double a = width / 2.0, b = height / 2.0;
    const double soft = std::max(1e-9, feather / 100.0 * std::min(width, height));
    const double py = y + 0.5 - b;
    // The distance inside the shape's edge, in pixels, through the soft edge:
    // 0 at the edge and outside, 1 a feather's width in (smoothly).
    const auto ramp = [&](double inside) {
        if (inside <= 0) return 0.0;
        if (feather <= 0) return 1.0;
        const double t = std::min(1.0, inside / soft);
        return t * t * (3 - 2 * t);
    };
    for (std::int32_t x = 0; x < width; ++x) {
        const double px = x + 0.5 - a;
        double inside = 0;
        if (fade == Fade::Oval) {
            // The ellipse's level d and its gradient give the distance to
            // its edge to first order: (1 - d) / |grad d|.
            const double u = px / a, v = py / b;
            const double d = std::sqrt(u * u + v * v);
            if (d < 1e-12) {
                inside = std::min(a, b);
            } else {
                const double gradient = std::sqrt(px * px / (a * a * a * a) + py * py / (b * b * b * b)) / d;
                inside = (1.0 - d) / gradient;
            }
        } else {
            // A rectangle with corners rounded by a fifth of the smaller side.
            const double r = std::min(a, b) * 0.4;
            const double qx = std::abs(px) - (a - r), qy = std::abs(py) - (b - r);
            const double outside = std::sqrt(std::max(qx, 0.0) * std::max(qx, 0.0) +
                                             std::max(qy, 0.0) * std::max(qy, 0.0)) +
                                   std::min(std::max(qx, qy), 0.0) - r;
            inside = -outside;
        }
        mask[x] = static_cast<float>(ramp(inside));
    }
}

ToneStageRows::ToneStageRows(RowSource& rows, const std::vector<std::uint16_t>& curve, double sharpen,
                             double radius, Fade fade, int feather, std::uint16_t fadeLevel)
    : rows_(rows), curve_(curve), sharpen_(sharpen), fade_(fade), feather_(feather), fadeLevel_(fadeLevel) {
    if (sharpen_ > 0) {
        // A Gaussian of deviation `radius`, cut at three deviations.
        reach_ = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(3.0 * radius)));
        double total = 0;
        for (std::int32_t i = -reach_; i <= reach_; ++i) {
            const double w = std::exp(-0.5 * (i * i) / (radius * radius));
            kernel_.push_back(static_cast<float>(w));
            total += w;
        }
        for (float& w : kernel_) w = static_cast<float>(w / total);
    }
    ringRows_ = 2 * reach_ + 1;
    const auto w = static_cast<std::size_t>(width());
    values_.resize(static_cast<std::size_t>(ringRows_) * w);
    if (sharpen_ > 0) across_.resize(static_cast<std::size_t>(ringRows_) * w);
    line_.resize(w);
    mask_.resize(w, 1.0f);
}

void ToneStageRows::seek(std::int32_t row) {
    row_ = row;
    pulled_ = std::max(0, std::min(row, height()) - reach_);
    rows_.seek(pulled_);
}

const float* ToneStageRows::curved(std::int32_t index) {
    index = std::clamp(index, 0, height() - 1);
    const auto w = static_cast<std::size_t>(width());
    while (pulled_ <= index) {
        rows_.readRow(line_.data());
        const std::size_t slot = static_cast<std::size_t>(pulled_ % ringRows_) * w;
        float* to = values_.data() + slot;
        for (std::size_t x = 0; x < w; ++x) to[x] = curve_[line_[x]];
        if (sharpen_ > 0) {
            float* blur = across_.data() + slot;
            const auto n = static_cast<std::int32_t>(w);
            for (std::int32_t x = 0; x < n; ++x) {
                float sum = 0;
                for (std::int32_t k = -reach_; k <= reach_; ++k)
                    sum += kernel_[static_cast<std::size_t>(k + reach_)] * to[std::clamp(x + k, 0, n - 1)];
                blur[x] = sum;
            }
        }
        ++pulled_;
    }
    return values_.data() + static_cast<std::size_t>(index % ringRows_) * w;
}

const float* ToneStageRows::blurred(std::int32_t index) {
    index = std::clamp(index, 0, height() - 1);
    curved(index);
    return across_.data() + static_cast<std::size_t>(index % ringRows_) * static_cast<std::size_t>(width());
}

void ToneStageRows::readRow(std::uint16_t* out, std::ptrdiff_t stride) {
    const std::int32_t y = row_++;
    const std::int32_t n = width();
    // The rows below this one are pulled first: the ring then holds all the
    // rows the blur needs.
    curved(y + reach_);
    const float* here = curved(y);
    std::vector<float>& result = mask_;  // reused below for the mask
    std::vector<float> sharpened;
    const float* values = here;
    if (sharpen_ > 0) {
        sharpened.assign(here, here + n);
        std::vector<float> blur(static_cast<std::size_t>(n), 0.0f);
        for (std::int32_t k = -reach_; k <= reach_; ++k) {
            const float w = kernel_[static_cast<std::size_t>(k + reach_)];
            const float* line = blurred(y + k);
            for (std::int32_t x = 0; x < n; ++x) blur[static_cast<std::size_t>(x)] += w * line[x];
        }
        const auto amount = static_cast<float>(sharpen_);
        for (std::int32_t x = 0; x < n; ++x) {
            const auto k = static_cast<std::size_t>(x);
            sharpened[k] = std::clamp(here[x] + amount * (here[x] - blur[k]), 0.0f, 65535.0f);
        }
        values = sharpened.data();
    }
    FadeMaskRow(fade_, feather_, n, height(), y, result.data());
    for (std::int32_t x = 0; x < n; ++x) {
        const float m = result[static_cast<std::size_t>(x)];
        const float v = fadeLevel_ + (values[x] - fadeLevel_) * m + 0.5f;
        out[x * stride] = static_cast<std::uint16_t>(v <= 0 ? 0 : v >= 65535.0f ? 65535 : v);
    }
}

}  // namespace melotir
