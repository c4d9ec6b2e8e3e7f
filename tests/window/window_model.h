// What the window should show, as the tests see it: the pixel function's picture prescaled by whole factors
// (nearest), then scaled linearly into the 4:3 letterboxed area, sampled at pixel centres; black around it.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/pc/text_pixels.h"
#include "x_session.h"

namespace WindowModel {

struct Area {
    int x = 0, y = 0, w = 0, h = 0;
};

// The 4:3 area of a width x height window, centred.
inline Area letterbox(int width, int height) {
    Area area{0, 0, width, height};
    if (width * 3 > height * 4) area.w = height * 4 / 3;
    else area.h = width * 3 / 4;
    area.x = (width - area.w) / 2;
    area.y = (height - area.h) / 2;
    return area;
}

inline XSession::Rgb8Picture expectedWindow(const TextPixels::Picture& picture, int width, int height, Area& area) {
    area = letterbox(width, height);
    const int fx = int(std::ceil(double(area.w) / TextPixels::Width));
    const int fy = int(std::ceil(double(area.h) / TextPixels::Height));
    const int pw = TextPixels::Width * fx, ph = TextPixels::Height * fy;
    XSession::Rgb8Picture out{width, height, std::vector<unsigned char>(std::size_t(width) * height * 3, 0)};
    auto dot = [&](int px, int py, int channel) {
        px = std::clamp(px, 0, pw - 1), py = std::clamp(py, 0, ph - 1);
        return double(picture[(std::size_t(py / fy) * TextPixels::Width + px / fx) * 3 + channel]);
    };
    for (int y = 0; y < area.h; ++y) {
        const double v = (y + 0.5) * ph / area.h - 0.5;
        const int y0 = int(std::floor(v));
        const double ty = v - y0;
        for (int x = 0; x < area.w; ++x) {
            const double u = (x + 0.5) * pw / area.w - 0.5;
            const int x0 = int(std::floor(u));
            const double tx = u - x0;
            for (int c = 0; c < 3; ++c) {
                const double top = dot(x0, y0, c) * (1 - tx) + dot(x0 + 1, y0, c) * tx;
                const double bottom = dot(x0, y0 + 1, c) * (1 - tx) + dot(x0 + 1, y0 + 1, c) * tx;
                out.rgb[(std::size_t(area.y + y) * width + area.x + x) * 3 + c] =
                    static_cast<unsigned char>(std::lround(top * (1 - ty) + bottom * ty));
            }
        }
    }
    return out;
}

}  // namespace WindowModel
