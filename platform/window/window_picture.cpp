// The window's picture: the two-step scale done on the CPU.
#include "platform/window/window_picture.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KEBABIA_X86_64 1
#include <immintrin.h>
#endif

namespace WindowPicture {

namespace {

constexpr int MaxPrescale = 8;  // a 5760 x 3200 prescaled picture covers an 8K screen
// Rectangles on the same pixel rows this many pixels apart or less are drawn as one: each rectangle's rows
// start their own samples and pieces, which costs more than the pixels between two near ones. At the default
// window's size the whole show's drawing took about 30% less time so, with each frame finding the caches as
// cold as a show's frames do.
constexpr int JoinedGap = 96;

// `weight` of 256 of b[i], the rest of a[i], byte by byte, rounded: each byte a channel (or the bits set in every
// pixel, the same in a and b, so kept). A weight of 0 gives a exactly. The sums fit in 16 bits, and the loop is
// written in them so that it is vectorised with 16-bit lanes; AVX2 doubles them where the processor has it.
__attribute__((target_clones("avx2", "default"))) void blendBytes(const std::uint8_t* a, const std::uint8_t* b,
                                                                  std::uint16_t weight, std::uint8_t* out,
                                                                  std::size_t bytes) {
    const std::uint16_t keep = std::uint16_t(256 - weight);
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = std::uint8_t(std::uint16_t(std::uint16_t(a[i] * keep) + std::uint16_t(b[i] * weight) + 128) >> 8);
}

// The same for one pixel, four bytes at once: two in each multiplication.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t evens = ((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight + 0x00800080u) >> 8;
    const std::uint32_t odds = ((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight + 0x00800080u;
    return (evens & 0x00FF00FFu) | (odds & 0xFF00FF00u);
}

// A dot (three bytes: red, green, blue) in the layout: 0xRRGGBB and the bits set in every pixel where the
// layout is that.
template <bool Plain>
std::uint32_t pack(const std::uint8_t* dot, const PixelLayout& layout) {
    if constexpr (Plain) return (std::uint32_t(dot[0]) << 16 | std::uint32_t(dot[1]) << 8 | dot[2]) | layout.always;
    return std::uint32_t(dot[0]) << layout.redShift | std::uint32_t(dot[1]) << layout.greenShift |
           std::uint32_t(dot[2]) << layout.blueShift | layout.always;
}

#ifdef KEBABIA_X86_64
// Sixteen 16-bit lanes of a and b (bytes widened) mixed as blendBytes() mixes them: b weighs w in each.
__attribute__((target("avx2"))) inline __m256i mixLanes(__m256i a, __m256i b, __m256i w) {
    const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, keep), _mm256_mullo_epi16(b, w));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
}

// 32 bytes of a and b mixed, in the two halves AVX2 widens bytes to: b weighs wLow in the low one's lanes,
// wHigh in the high one's.
__attribute__((target("avx2"))) inline __m256i mixBytes(__m256i a, __m256i b, __m256i wLow, __m256i wHigh) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_packus_epi16(mixLanes(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), wLow),
                               mixLanes(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), wHigh));
}

// A dot row already in the layout, one pixel each.
struct LaidOutDots {
    const std::uint32_t* dots;
    std::uint32_t one(int d) const { return dots[d]; }
    __attribute__((target("avx2"))) __m256i eight(int first) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dots + first));
    }
};

// A dot row as the picture holds it (red, green, blue bytes), for the layout 0xRRGGBB with `always` set: each
// eight dots are laid out where they are needed, in a register. Laying the whole row out first and loading
// eight from there cost more than the rest of the sampling: a load that straddles two stores still on their
// way to the cache waits for both.
struct PictureDots {
    const std::uint8_t* row;
    std::uint32_t always;
    std::uint32_t one(int d) const {
        const std::uint8_t* dot = row + 3 * d;
        return (std::uint32_t(dot[0]) << 16 | std::uint32_t(dot[1]) << 8 | dot[2]) | always;
    }
    // The 24 bytes of dots first to first + 7, as two overlapping halves of 16 bytes: dots 0-3 at the start of
    // the low one, dots 4-7 from its fifth byte in the high one.
    __attribute__((target("avx2"))) __m256i eight(int first) const {
        const std::uint8_t* dot = row + 3 * first;
        const __m256i bytes =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dot))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(dot + 8)), 1);
        // In each half, four dots of three bytes to four of four: blue, green, red, zero.
        const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1,  //
                                               6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13, -1);
        return _mm256_or_si256(_mm256_shuffle_epi8(bytes, order), _mm256_set1_epi32(int(always)));
    }
};

// The pixels [from, to) of a dot row from its dots, eight at a time where a group holds them, as mix() makes
// them one at a time.
template <class Dots>
__attribute__((target("avx2"))) void acrossAvx2(const Dots& dots, const Scaler::Group* groups,
                                                const std::int32_t* firstDot, const std::int32_t* secondDot,
                                                const std::uint32_t* weights, int from, int to, std::uint32_t* line) {
    const auto onePixel = [&](int i) { line[i] = mix(dots.one(firstDot[i]), dots.one(secondDot[i]), weights[i]); };
    int x = from;
    for (const int head = std::min(to, (from + 7) / 8 * 8); x < head; ++x) onePixel(x);
    for (; x + 8 <= to; x += 8) {
        const Scaler::Group& g = groups[x / 8];
        if (g.base < 0) {
            for (int i = x; i < x + 8; ++i) onePixel(i);
            continue;
        }
        const __m256i near = dots.eight(g.base);
        const __m256i a =
            _mm256_permutevar8x32_epi32(near, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.first)));
        const __m256i b =
            _mm256_permutevar8x32_epi32(near, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.second)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x),
                            mixBytes(a, b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.low)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.high))));
    }
    for (; x < to; ++x) onePixel(x);
}
// Rows of the area written past the caches (streaming stores): the window system reads them next, not we, and
// a whole area's worth would otherwise push the picture and the sampled rows out of them. Only the whole
// 32-byte pieces are streamed; the bytes before and after them are written as usual. _mm_sfence() after.
__attribute__((target("avx2"))) void streamCopy(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
    const std::size_t head = std::min(bytes, (32 - reinterpret_cast<std::uintptr_t>(out) % 32) % 32);
    std::memcpy(out, in, head);
    std::size_t i = head;
    for (; i + 32 <= bytes; i += 32)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
    std::memcpy(out + i, in + i, bytes - i);
}

// A row of pixels of a and b mixed (b weighing `weight`), 32 bytes at a time, streamed past the caches with
// `stream` (from the first multiple of 32 on); the pixels before and after those one at a time.
__attribute__((target("avx2"))) void blendRowAvx2(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b,
                                                  std::uint16_t weight, std::size_t bytes, bool stream) {
    const auto onePixel = [&](std::size_t i) {
        std::uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        const std::uint32_t mixed = mix(x, y, weight);
        std::memcpy(out + i, &mixed, 4);
    };
    std::size_t i = 0;
    if (stream)
        for (const std::size_t head = std::min(bytes, (32 - reinterpret_cast<std::uintptr_t>(out) % 32) % 32); i < head;
             i += 4)
            onePixel(i);
    const __m256i w = _mm256_set1_epi16(std::int16_t(weight));
    for (; i + 32 <= bytes; i += 32) {
        const __m256i mixed = mixBytes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i)), w, w);
        if (stream) _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), mixed);
        else _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), mixed);
    }
    for (; i < bytes; i += 4) onePixel(i);
}
#endif

}  // namespace

Rect letterbox(int width, int height) {
    Rect r{0, 0, width, height};
    if (std::int64_t(width) * 3 > std::int64_t(height) * 4) r.w = height * 4 / 3;
    else r.h = width * 3 / 4;
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

void Scaler::sampleAxis(int pixels, int dots, std::vector<Sample>& samples, std::vector<int>& first,
                        std::vector<int>& last) {
    const int factor = std::clamp((pixels + dots - 1) / dots, 1, MaxPrescale);
    const int texels = dots * factor;
    samples.resize(std::size_t(pixels));
    first.assign(std::size_t(dots), pixels);
    last.assign(std::size_t(dots), -1);
    for (int p = 0; p < pixels; ++p) {
        // The pixel's centre in texels, less half a texel: ((2p + 1) * texels / pixels - 1) / 2.
        const std::int64_t numerator = std::int64_t(2 * p + 1) * texels - pixels,
                           denominator = 2 * std::int64_t(pixels);
        const int texel = int(numerator / denominator);
        const int dot = texel / factor, next = std::min(texel + 1, texels - 1) / factor;
        const auto weight = std::uint16_t(next == dot ? 0 : ((numerator % denominator) * 256 + pixels) / denominator);
        samples[std::size_t(p)] = {std::int16_t(dot), weight};
        const int highest = weight ? next : dot;
        for (int d = dot; d <= highest; ++d) {
            first[std::size_t(d)] = std::min(first[std::size_t(d)], p);
            last[std::size_t(d)] = p;
        }
    }
    // A dot no pixel samples (an area narrower than the picture) still changes the pixels either side of it.
    for (int d = 0; d < dots; ++d) {
        if (first[std::size_t(d)] <= last[std::size_t(d)]) continue;
        int p = 0;
        while (p < pixels && samples[std::size_t(p)].dot < d) ++p;
        first[std::size_t(d)] = std::max(p - 1, 0);
        last[std::size_t(d)] = std::min(p, pixels - 1);
    }
}

void Scaler::setSize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    sampleAxis(width_, TextPixels::Width, columns_, firstColumn_, lastColumn_);
    sampleAxis(height_, TextPixels::Height, rows_, firstRow_, lastRow_);
    for (SampledRow& row : sampledRows_) {
        row = SampledRow{};
        row.pixels.resize(std::size_t(width_));
    }
    firstDot_.resize(std::size_t(width_));
    secondDot_.resize(std::size_t(width_));
    columnWeight_.resize(std::size_t(width_));
    for (int x = 0; x < width_; ++x) {
        const Sample s = columns_[std::size_t(x)];
        firstDot_[std::size_t(x)] = s.dot;
        secondDot_[std::size_t(x)] = s.weight ? s.dot + 1 : s.dot;
        columnWeight_[std::size_t(x)] = s.weight;
    }
    groups_.assign(std::size_t(width_) / 8, Group{});
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const std::size_t x = 8 * g;
        const int base = firstDot_[x];
        if (secondDot_[x + 7] - base >= 8 || base + 8 > TextPixels::Width) continue;
        Group& group = groups_[g];
        group.base = base;
        for (std::size_t i = 0; i < 8; ++i) {
            group.first[i] = firstDot_[x + i] - base;
            group.second[i] = secondDot_[x + i] - base;
            // Pixel i's bytes widen to the low half (0, 1 in the first lane, 4, 5 in the second) or the high.
            std::uint16_t* half = (i & 2) ? group.high : group.low;
            std::fill_n(half + 8 * (i / 4) + 4 * (i & 1), 4, std::uint16_t(columnWeight_[x + i]));
        }
    }
#ifdef KEBABIA_X86_64
    wide_ = TextPixels::wideLoops();
#endif
}

Rect Scaler::affected(const Rect& dots) const {
    const int x0 = std::clamp(dots.x, 0, TextPixels::Width), x1 = std::clamp(dots.x + dots.w, 0, TextPixels::Width);
    const int y0 = std::clamp(dots.y, 0, TextPixels::Height), y1 = std::clamp(dots.y + dots.h, 0, TextPixels::Height);
    if (x0 >= x1 || y0 >= y1 || columns_.empty()) return {};
    const int left = firstColumn_[std::size_t(x0)], right = lastColumn_[std::size_t(x1 - 1)];
    const int top = firstRow_[std::size_t(y0)], bottom = lastRow_[std::size_t(y1 - 1)];
    if (left > right || top > bottom) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

void Scaler::affected(const std::vector<Rect>& dots, std::vector<Rect>& pixels) const {
    pixels.clear();
    std::int64_t covered = 0;
    for (const Rect& d : dots) {
        const Rect p = affected(d);
        if (p.w <= 0 || p.h <= 0) continue;
        // A run of cells on the same rows as the last, not far to its right (LivePicture gives them so).
        if (!pixels.empty()) {
            Rect& last = pixels.back();
            if (last.y == p.y && last.h == p.h && p.x >= last.x && p.x - (last.x + last.w) <= JoinedGap) {
                covered -= std::int64_t(last.w) * last.h;
                last.w = std::max(last.x + last.w, p.x + p.w) - last.x;
                covered += std::int64_t(last.w) * last.h;
                continue;
            }
        }
        pixels.push_back(p);
        covered += std::int64_t(p.w) * p.h;
    }
    if (covered * 3 > std::int64_t(width_) * height_) pixels.assign(1, Rect{0, 0, width_, height_});
}

void Scaler::widen(int& from, int& to) const {
    if (!wide_) return;
    from = from / 8 * 8;
    to = std::min((to + 7) / 8 * 8, width_);
}

const std::uint8_t* Scaler::dotRow(const Dots& dots, int row, int from, int to) {
    if (dots.picture) return dots.picture->data() + std::size_t(row) * TextPixels::Width * 3;
    widen(from, to);
    const int first = columns_[std::size_t(from)].dot;
    const int last = std::min(columns_[std::size_t(to - 1)].dot + 1, TextPixels::Width - 1);
    TextPixels::renderSnapshotRow(*dots.screen, *dots.font, row, first / TextPixels::CellWidth,
                                  last / TextPixels::CellWidth, row_.data());
    return row_.data();
}

template <bool Plain>
void Scaler::across(const std::uint8_t* dots, int from, int to, std::uint32_t* line, const PixelLayout& layout) {
    // Eight columns at a time from a multiple of eight: the columns either side of [from, to) in those are
    // sampled too (`line` holds a whole row), and none is left for one at a time but past the last eight.
    widen(from, to);
#ifdef KEBABIA_X86_64
    if (Plain && wide_)
        return acrossAvx2(PictureDots{dots, layout.always}, groups_.data(), firstDot_.data(), secondDot_.data(),
                          columnWeight_.data(), from, to, line);
#endif
    // The dots these pixels sample, in the layout; then each pixel's two of them mixed.
    const int first = columns_[std::size_t(from)].dot;
    const int last = std::min(columns_[std::size_t(to - 1)].dot + 1, TextPixels::Width - 1);
    for (int d = first; d <= last; ++d) dots_[std::size_t(d)] = pack<Plain>(dots + 3 * d, layout);
#ifdef KEBABIA_X86_64
    if (wide_)
        return acrossAvx2(LaidOutDots{dots_.data()}, groups_.data(), firstDot_.data(), secondDot_.data(),
                          columnWeight_.data(), from, to, line);
#endif
    for (int x = from; x < to; ++x)
        line[x] = mix(dots_[std::size_t(firstDot_[std::size_t(x)])], dots_[std::size_t(secondDot_[std::size_t(x)])],
                      columnWeight_[std::size_t(x)]);
}

template <bool Plain>
const std::uint32_t* Scaler::sampled(const Dots& dots, int row, int from, int to, const PixelLayout& layout) {
    if (!(layout == sampledLayout_)) {
        for (SampledRow& r : sampledRows_) r.source.clear();
        sampledLayout_ = layout;
    }
    const int first = columns_[std::size_t(from)].dot;
    const int last = std::min(columns_[std::size_t(to - 1)].dot + 1, TextPixels::Width - 1);
    const std::uint8_t* rowDots = dotRow(dots, row, from, to);
    const std::uint8_t* source = rowDots + std::size_t(first) * 3;
    const std::size_t bytes = std::size_t(last - first + 1) * 3;
    SampledRow* oldest = &sampledRows_[0];
    for (SampledRow& r : sampledRows_) {
        if (r.from == from && r.to == to && r.source.size() == bytes &&
            std::memcmp(r.source.data(), source, bytes) == 0) {
            r.lastUse = ++uses_;
            return r.pixels.data();
        }
        if (r.lastUse < oldest->lastUse) oldest = &r;
    }
    oldest->from = from;
    oldest->to = to;
    oldest->source.assign(source, source + bytes);
    across<Plain>(rowDots, from, to, oldest->pixels.data(), layout);
    oldest->lastUse = ++uses_;
    return oldest->pixels.data();
}

void Scaler::draw(const TextPixels::Picture& picture, const Rect& pixels, std::uint8_t* area, int pitch,
                  const PixelLayout& layout, const std::int16_t* sameRows) {
    drawFrom(Dots{&picture, nullptr, nullptr}, pixels, area, pitch, layout, sameRows);
}

void Scaler::draw(const Pc::ScreenSnapshot& screen, const TextPixels::CodePageFont& font, const Rect& pixels,
                  std::uint8_t* area, int pitch, const PixelLayout& layout, const std::int16_t* sameRows) {
    drawFrom(Dots{nullptr, &screen, &font}, pixels, area, pitch, layout, sameRows);
}

void Scaler::drawFrom(const Dots& dots, const Rect& pixels, std::uint8_t* area, int pitch, const PixelLayout& layout,
                      const std::int16_t* sameRows) {
    if (layout.redShift == 16 && layout.greenShift == 8 && layout.blueShift == 0)
        drawIn<true>(dots, pixels, area, pitch, layout, sameRows);
    else drawIn<false>(dots, pixels, area, pitch, layout, sameRows);
}

template <bool Plain>
void Scaler::drawIn(const Dots& dots, const Rect& pixels, std::uint8_t* area, int pitch, const PixelLayout& layout,
                    const std::int16_t* sameRows) {
    int x0 = std::max(pixels.x, 0), x1 = std::min(pixels.x + pixels.w, width_);
    const int y0 = std::max(pixels.y, 0), y1 = std::min(pixels.y + pixels.h, height_);
    if (x0 >= x1 || y0 >= y1) return;
#ifdef KEBABIA_X86_64
    // Rows long enough for whole pieces of 64 bytes to be written past the caches.
    const bool stream = wide_ && (x1 - x0) * 4 >= 256;
    // Shorter rows are written from the multiples of eight columns that the dot rows are sampled from: the
    // samples are read back in the pieces they were written in, which the processor hands on from its stores
    // at once, where a piece made of two stores not yet in the cache waits for them. The columns either side
    // are the picture's as well.
    if (!stream) widen(x0, x1);
#endif
    const std::size_t bytes = std::size_t(x1 - x0) * 4;
    auto rowAt = [&](int y) { return area + std::size_t(y) * std::size_t(pitch) + std::size_t(x0) * 4; };
    // The two dot rows sampled last: the next pixel row mostly wants one of them again (the picture does not
    // change while it is drawn).
    int rowA = -1, rowB = -1;
    const std::uint32_t *samplesA = nullptr, *samplesB = nullptr;
    // With sameRows, a row is known by the first with its dots: the rows sampled in this call are kept by that
    // (the pool's four, the one used longest ago sampled over), and none is compared with its dots.
    int kept[4] = {-1, -1, -1, -1};
    std::uint64_t keptUse[4] = {0, 0, 0, 0};
    auto samplesOf = [&](int dot) {
        if (sameRows) dot = sameRows[dot];
        if (dot == rowA) return samplesA;
        if (dot == rowB) return samplesB;
        rowB = rowA;
        samplesB = samplesA;
        rowA = dot;
        if (!sameRows) return samplesA = sampled<Plain>(dots, dot, x0, x1, layout);
        int slot = 0;
        for (int k = 0; k < 4; ++k) {
            if (kept[k] == dot) {
                slot = k;
                break;
            }
            if (keptUse[k] < keptUse[slot]) slot = k;
        }
        SampledRow& row = sampledRows_[std::size_t(slot)];
        if (kept[slot] != dot) {
            row.source.clear();  // no longer what the pool says it is
            across<Plain>(dotRow(dots, dot, x0, x1), x0, x1, row.pixels.data(), layout);
            kept[slot] = dot;
        }
        keptUse[slot] = ++uses_;
        return samplesA = row.pixels.data();
    };
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* out = rowAt(y);
        const Sample s = rows_[std::size_t(y)];
        const auto* a = reinterpret_cast<const std::uint8_t*>(samplesOf(s.dot) + x0);
        if (s.weight == 0) {
#ifdef KEBABIA_X86_64
            if (stream) {
                streamCopy(out, a, bytes);
                continue;
            }
#endif
            std::memcpy(out, a, bytes);
            continue;
        }
        // The pool keeps `a` meanwhile: it was used last.
        const auto* b = reinterpret_cast<const std::uint8_t*>(samplesOf(s.dot + 1) + x0);
#ifdef KEBABIA_X86_64
        if (wide_) {
            blendRowAvx2(out, a, b, s.weight, bytes, stream);
            continue;
        }
#endif
        blendBytes(a, b, s.weight, out, bytes);
    }
#ifdef KEBABIA_X86_64
    if (stream) _mm_sfence();
#endif
}

}  // namespace WindowPicture
