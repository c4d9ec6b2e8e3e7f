// Decoding and encoding UTF-8.
#include "platform/pc/utf8.h"

namespace Utf8 {
namespace {

// The bytes a lead byte says its character has, and the range its second byte must lie in (which rules out
// the overlong forms, the surrogates and everything past 0x10FFFF). 0 for a byte that starts nothing.
struct Lead {
    int length;
    unsigned char low, high;
};

constexpr Lead leadOf(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b < 0xC2) return {0, 0, 0};  // a continuation byte, or C0/C1, which only start overlong forms
    if (b < 0xE0) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b < 0xF0) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b < 0xF4) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

static_assert([] {
    for (int b = 0; b < 256; ++b)
        if (sequenceLength(static_cast<unsigned char>(b)) != leadOf(static_cast<unsigned char>(b)).length) return false;
    return true;
}(), "sequenceLength and leadOf agree on every byte");

Decoded decodeFront(std::string_view bytes) {
    if (bytes.empty()) return {Status::Incomplete, 0, 0};
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const Lead lead = leadOf(byte(0));
    if (lead.length == 0) return {Status::Invalid, 0, 1};
    if (lead.length == 1) return {Status::Complete, byte(0), 1};
    char32_t c = byte(0) & (0x7F >> lead.length);
    for (int i = 1; i < lead.length; ++i) {
        if (std::size_t(i) >= bytes.size()) return {Status::Incomplete, 0, bytes.size()};
        const unsigned char b = byte(std::size_t(i));
        const bool inRange = i == 1 ? b >= lead.low && b <= lead.high : (b & 0xC0) == 0x80;
        if (!inRange) return {Status::Invalid, 0, 1};
        c = c << 6 | (b & 0x3F);
    }
    return {Status::Complete, c, std::size_t(lead.length)};
}

std::optional<char32_t> decode(std::string_view text, std::size_t& at) {
    if (at >= text.size()) return std::nullopt;
    const Decoded d = decodeFront(text.substr(at));
    if (d.status != Status::Complete) return std::nullopt;
    at += d.length;
    return d.character;
}

}  // namespace Utf8
