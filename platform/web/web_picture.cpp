// The page's picture: the dots of the cells redrawn copied out as RGBA, and scaled for the page's area.
#include "platform/web/web_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

namespace WebPicture {

LivePicture::LivePicture(const TextPixels::CodePageFont& font) : live_(font), rgba_(RgbaBytes) {}

const std::vector<Rect>& LivePicture::update(const Pc::ScreenSnapshot& screen) {
    const std::vector<Rect>& changed = live_.update(screen);
    for (const Rect& dots : changed) copyOut(dots);
    return changed;
}

void LivePicture::copyOut(const Rect& dots) {
    for (int y = dots.y; y < dots.y + dots.h; ++y) {
        const std::uint8_t* in = live_.picture().data() + (std::size_t(y) * Width + std::size_t(dots.x)) * 3;
        std::uint8_t* out = rgba_.data() + (std::size_t(y) * Width + std::size_t(dots.x)) * 4;
        for (int x = 0; x < dots.w; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xFF;
        }
    }
}

namespace {

// a and b mixed, four 8-bit channels at once: b weighs `w` 256ths. The result lies between a and b in each
// channel, so a white dot stays white and the fourth channel (255) stays 255.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
    const std::uint32_t v = 256 - w;
    const std::uint32_t evens = ((a & 0x00FF00FFu) * v + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8;
    const std::uint32_t odds = ((a >> 8) & 0x00FF00FFu) * v + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u;
    return (evens & 0x00FF00FFu) | (odds & 0xFF00FF00u);
}

// Whether a row of the picture is the one kept (the C library's compare goes byte by byte in WebAssembly).
inline bool sameRow(const std::uint32_t* kept, const std::uint8_t* row) {
    int x = 0;
#ifdef __wasm_simd128__
    for (; x + 16 <= Width; x += 16) {
        v128_t differs = wasm_i32x4_splat(0);
        for (int i = 0; i < 16; i += 4)
            differs =
                wasm_v128_or(differs, wasm_v128_xor(wasm_v128_load(kept + x + i), wasm_v128_load(row + 4 * (x + i))));
        if (wasm_v128_any_true(differs)) return false;
    }
#endif
    return std::memcmp(kept + x, row + 4 * x, std::size_t(Width - x) * 4) == 0;
}

#ifdef __wasm_simd128__
// Dots a and b (two each, eight 16-bit channels) mixed, b weighing w (per channel), as mix does.
inline v128_t mixLanes(v128_t a, v128_t b, v128_t w) {
    const v128_t v = wasm_i16x8_sub(wasm_i16x8_splat(256), w);
    return wasm_u16x8_shr(
        wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_mul(a, v), wasm_i16x8_mul(b, w)), wasm_i16x8_splat(128)), 8);
}
// Four dots of a and b mixed, with the weights of the first two in wLow and of the last two in wHigh.
inline v128_t mix4(v128_t a, v128_t b, v128_t wLow, v128_t wHigh) {
    const v128_t low = mixLanes(wasm_u16x8_extend_low_u8x16(a), wasm_u16x8_extend_low_u8x16(b), wLow);
    const v128_t high = mixLanes(wasm_u16x8_extend_high_u8x16(a), wasm_u16x8_extend_high_u8x16(b), wHigh);
    return wasm_u8x16_narrow_i16x8(low, high);
}
#endif

}  // namespace

std::vector<ScaledPicture::Tap> ScaledPicture::taps(int size, int pictureSize) {
    const int k = std::clamp((size + pictureSize - 1) / pictureSize, 1, MaxPrescale);
    const int prescaled = pictureSize * k;
    std::vector<Tap> taps(std::size_t(size), Tap{});
    for (int i = 0; i < size; ++i) {
        // The smoothing's sample in the prescaled picture, dot centres matched, held inside it.
        const double at = std::max(0.0, (i + 0.5) * prescaled / size - 0.5);
        const int left = std::min(int(at), prescaled - 1);
        const int right = std::min(left + 1, prescaled - 1);
        Tap& t = taps[std::size_t(i)];
        t.first = left / k;
        t.second = right / k;
        t.weight = t.first == t.second ? 0 : std::uint32_t(std::lround((at - left) * 256));
        if (t.weight == 0) t.second = t.first;
        if (t.weight == 256) t.first = t.second, t.weight = 0;
    }
    return taps;
}

void ScaledPicture::resize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    columns_ = taps(width, Width);
    rows_ = taps(height, Height);
    columnWeights_.assign(std::size_t(width) * 4, 0);
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c)
            columnWeights_[std::size_t(x) * 4 + c] = std::uint16_t(columns_[std::size_t(x)].weight);
    groupStart_.assign(std::size_t(width) / 4, -1);
    groupBytes_.assign(std::size_t(width) / 4 * 32, 0);
    for (std::size_t g = 0; g < groupStart_.size(); ++g) {
        const Tap* t = columns_.data() + 4 * g;
        const int start = t[0].first;
        if (t[3].second - start >= 4 || start + 4 > Width) continue;
        groupStart_[g] = start;
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 4; ++c) {
                groupBytes_[32 * g + std::size_t(4 * i + c)] = std::uint8_t(4 * (t[i].first - start) + c);
                groupBytes_[32 * g + 16 + std::size_t(4 * i + c)] = std::uint8_t(4 * (t[i].second - start) + c);
            }
    }
    area_.assign(std::size_t(width) * std::size_t(height), 0xFF000000u);
    for (auto& line : lines_) line.resize(std::size_t(width));
    valid_ = false;
}

void ScaledPicture::across(int row, int slot) {
    std::uint32_t* line = lines_[slot].data();
    const std::uint32_t* in = last_.data() + std::size_t(row) * Width;
    int x = 0;
#ifdef __wasm_simd128__
    const Tap* t = columns_.data();
    const std::uint16_t* w = columnWeights_.data();
    for (; x + 4 <= width_; x += 4, t += 4, w += 16) {
        v128_t a, b;
        if (const int start = groupStart_[std::size_t(x) / 4]; start >= 0) {
            // Four neighbours hold them all: one load, the dots picked out of it.
            const v128_t near = wasm_v128_load(in + start);
            const std::uint8_t* bytes = groupBytes_.data() + std::size_t(x) / 4 * 32;
            a = wasm_i8x16_swizzle(near, wasm_v128_load(bytes));
            b = wasm_i8x16_swizzle(near, wasm_v128_load(bytes + 16));
        } else {
            a = wasm_i32x4_make(int(in[t[0].first]), int(in[t[1].first]), int(in[t[2].first]), int(in[t[3].first]));
            b = wasm_i32x4_make(int(in[t[0].second]), int(in[t[1].second]), int(in[t[2].second]), int(in[t[3].second]));
        }
        wasm_v128_store(line + x, mix4(a, b, wasm_v128_load(w), wasm_v128_load(w + 8)));
    }
#endif
    for (; x < width_; ++x) {
        const Tap& t = columns_[std::size_t(x)];
        line[x] = mix(in[t.first], in[t.second], t.weight);
    }
    lineRow_[slot] = row;
}

ScaledPicture::Rows ScaledPicture::update(const std::uint8_t* picture) {
    if (width_ == 0) return {};
    // The rows of the picture that changed.
    std::vector<bool> changed(std::size_t(Height), !valid_);
    if (last_.empty()) last_.resize(std::size_t(Width) * Height);
    bool any = !valid_;
    for (int y = 0; y < Height; ++y) {
        std::uint32_t* kept = last_.data() + std::size_t(y) * Width;
        const std::uint8_t* row = picture + std::size_t(y) * Width * 4;
        if (valid_ && sameRow(kept, row)) continue;
        std::memcpy(kept, row, std::size_t(Width) * 4);
        changed[std::size_t(y)] = true;
        any = true;
        if (lineRow_[0] == y) lineRow_[0] = -1;
        if (lineRow_[1] == y) lineRow_[1] = -1;
    }
    valid_ = true;
    if (!any) return {};
    Rows rows{height_, 0};
    for (int y = 0; y < height_; ++y) {
        const Tap& t = rows_[std::size_t(y)];
        if (!changed[std::size_t(t.first)] && !changed[std::size_t(t.second)]) continue;
        rows.first = std::min(rows.first, y);
        rows.last = y + 1;
        // The two rows smoothed across, each kept in a line buffer while the next rows of the area use it.
        auto line = [&](int row) {
            for (int slot = 0; slot < 2; ++slot)
                if (lineRow_[slot] == row) return slot;
            const int slot = lineRow_[0] == t.first || lineRow_[0] == t.second ? 1 : 0;
            across(row, slot);
            return slot;
        };
        const std::uint32_t* a = lines_[line(t.first)].data();
        std::uint32_t* out = area_.data() + std::size_t(y) * std::size_t(width_);
        if (!t.weight) {
            std::memcpy(out, a, std::size_t(width_) * 4);
            continue;
        }
        const std::uint32_t* b = lines_[line(t.second)].data();
        int x = 0;
#ifdef __wasm_simd128__
        const v128_t w = wasm_i16x8_splat(std::int16_t(t.weight));
        for (; x + 4 <= width_; x += 4)
            wasm_v128_store(out + x, mix4(wasm_v128_load(a + x), wasm_v128_load(b + x), w, w));
#endif
        for (; x < width_; ++x) out[x] = mix(a[x], b[x], t.weight);
    }
    return rows;
}

}  // namespace WebPicture
