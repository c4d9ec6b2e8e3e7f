// The window's picture: the two-step scale done on the CPU.
#include "platform/window/window_picture.h"

#include <algorithm>
#include <cstring>

namespace WindowPicture {

namespace {

constexpr int MaxPrescale = 8;  // a 5760 x 3200 prescaled picture covers an 8K screen

std::uint32_t rgbAt(const std::uint8_t* dot) {
    return std::uint32_t(dot[0]) << 16 | std::uint32_t(dot[1]) << 8 | dot[2];
}

// `weight` of 256 of b, the rest of a, channel by channel, rounded: red and blue side by side in one
// multiplication, green in another. A weight of 0 gives a exactly.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
    const std::uint32_t keep = 256 - weight;
    const std::uint32_t redBlue = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight + 0x800080) >> 8 & 0xFF00FF;
    const std::uint32_t green = ((a & 0x00FF00) * keep + (b & 0x00FF00) * weight + 0x008000) >> 8 & 0x00FF00;
    return redBlue | green;
}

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
    inside_.clear();
    between_.clear();
    insideBefore_.assign(std::size_t(width_) + 1, 0);
    betweenBefore_.assign(std::size_t(width_) + 1, 0);
    for (int x = 0; x < width_; ++x) {
        const Sample s = columns_[std::size_t(x)];
        if (s.weight == 0) inside_.push_back({std::int16_t(x), s.dot});
        else between_.push_back({std::int16_t(x), s.dot, s.weight});
        insideBefore_[std::size_t(x) + 1] = int(inside_.size());
        betweenBefore_[std::size_t(x) + 1] = int(between_.size());
    }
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
        pixels.push_back(p);
        covered += std::int64_t(p.w) * p.h;
    }
    if (covered * 3 > std::int64_t(width_) * height_) pixels.assign(1, Rect{0, 0, width_, height_});
}

void Scaler::across(const TextPixels::Picture& picture, int row, int from, int to, std::uint32_t* line) {
    // The dots these pixels sample, as 0xRRGGBB; then the pixels inside a dot, then those between two.
    const int first = columns_[std::size_t(from)].dot;
    const int last = std::min(columns_[std::size_t(to - 1)].dot + 1, TextPixels::Width - 1);
    const std::uint8_t* dot = picture.data() + (std::size_t(row) * TextPixels::Width + first) * 3;
    for (int d = first; d <= last; ++d, dot += 3) dots_[std::size_t(d)] = rgbAt(dot);
    for (int i = insideBefore_[std::size_t(from)]; i < insideBefore_[std::size_t(to)]; ++i)
        line[inside_[std::size_t(i)].x] = dots_[std::size_t(inside_[std::size_t(i)].dot)];
    for (int i = betweenBefore_[std::size_t(from)]; i < betweenBefore_[std::size_t(to)]; ++i) {
        const Between& b = between_[std::size_t(i)];
        line[b.x] = blend(dots_[std::size_t(b.dot)], dots_[std::size_t(b.dot) + 1], b.weight);
    }
}

const std::uint32_t* Scaler::sampled(const TextPixels::Picture& picture, int row, int from, int to) {
    const int first = columns_[std::size_t(from)].dot;
    const int last = std::min(columns_[std::size_t(to - 1)].dot + 1, TextPixels::Width - 1);
    const std::uint8_t* source = picture.data() + (std::size_t(row) * TextPixels::Width + std::size_t(first)) * 3;
    const std::size_t bytes = std::size_t(last - first + 1) * 3;
    SampledRow* oldest = &sampledRows_[0];
    for (SampledRow& r : sampledRows_) {
        if (r.from == from && r.to == to && r.source.size() == bytes && std::memcmp(r.source.data(), source, bytes) == 0) {
            r.lastUse = ++uses_;
            return r.pixels.data();
        }
        if (r.lastUse < oldest->lastUse) oldest = &r;
    }
    oldest->from = from;
    oldest->to = to;
    oldest->source.assign(source, source + bytes);
    across(picture, row, from, to, oldest->pixels.data());
    oldest->lastUse = ++uses_;
    return oldest->pixels.data();
}

namespace {

// 0xRRGGBB in the layout: left as it is where the layout is that.
template <bool Plain>
std::uint32_t pack(std::uint32_t rgb, const PixelLayout& layout) {
    if constexpr (Plain) return rgb | layout.always;
    return (rgb >> 16 & 0xFF) << layout.redShift | (rgb >> 8 & 0xFF) << layout.greenShift |
           (rgb & 0xFF) << layout.blueShift | layout.always;
}

}  // namespace

void Scaler::draw(const TextPixels::Picture& picture, const Rect& pixels, std::uint8_t* area, int pitch,
                  const PixelLayout& layout) {
    if (layout.redShift == 16 && layout.greenShift == 8 && layout.blueShift == 0)
        drawIn<true>(picture, pixels, area, pitch, layout);
    else drawIn<false>(picture, pixels, area, pitch, layout);
}

template <bool Plain>
void Scaler::drawIn(const TextPixels::Picture& picture, const Rect& pixels, std::uint8_t* area, int pitch,
                    const PixelLayout& layout) {
    const int x0 = std::max(pixels.x, 0), x1 = std::min(pixels.x + pixels.w, width_);
    const int y0 = std::max(pixels.y, 0), y1 = std::min(pixels.y + pixels.h, height_);
    if (x0 >= x1 || y0 >= y1) return;
    auto rowAt = [&](int y) { return reinterpret_cast<std::uint32_t*>(area + std::size_t(y) * std::size_t(pitch)); };
    // The two dot rows sampled last: the next pixel row mostly wants one of them again (the picture does not
    // change while it is drawn).
    int rowA = -1, rowB = -1;
    const std::uint32_t *samplesA = nullptr, *samplesB = nullptr;
    auto samplesOf = [&](int dot) {
        if (dot == rowA) return samplesA;
        if (dot == rowB) return samplesB;
        rowB = rowA;
        samplesB = samplesA;
        rowA = dot;
        samplesA = sampled(picture, dot, x0, x1);
        return samplesA;
    };
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* out = rowAt(y);
        const Sample s = rows_[std::size_t(y)];
        if (y > y0 && s.weight == 0 && rows_[std::size_t(y) - 1].weight == 0 &&
            rows_[std::size_t(y) - 1].dot == s.dot) {
            // The same dots as the row above: most rows repeat the one before.
            std::memcpy(out + x0, rowAt(y - 1) + x0, std::size_t(x1 - x0) * 4);
            continue;
        }
        const std::uint32_t* a = samplesOf(s.dot);
        if (s.weight == 0) {
            for (int x = x0; x < x1; ++x) out[x] = pack<Plain>(a[x], layout);
            continue;
        }
        const std::uint32_t* b = samplesOf(s.dot + 1);  // the pool keeps `a` meanwhile: it was used last
        for (int x = x0; x < x1; ++x) out[x] = pack<Plain>(blend(a[x], b[x], s.weight), layout);
    }
}

}  // namespace WindowPicture
