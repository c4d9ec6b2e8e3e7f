// What the fuzz targets share: a property check that stops the run with a message, and a reader that takes
// a structured input from the front of the fuzzer's bytes (so that a seed can be written by hand).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Stops the run, libFuzzer keeping the input, when a property does not hold. `detail` is an expression
// giving a std::string, evaluated only then.
#define FUZZ_CHECK(condition, detail)                                                                    \
    do {                                                                                                 \
        if (!(condition)) {                                                                              \
            std::fprintf(stderr, "property failed at %s:%d: %s\n  %s\n", __FILE__, __LINE__, #condition, \
                         std::string(detail).c_str());                                                   \
            std::abort();                                                                                \
        }                                                                                                \
    } while (0)

namespace Fuzz {

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    std::size_t left() const { return size_ - at_; }
    // The next byte, 0 once they are used up.
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    // Two bytes, the first one high.
    int word() {
        const int high = byte();
        return high << 8 | byte();
    }
    // Up to `count` bytes, fewer at the end.
    std::string_view take(std::size_t count) {
        const std::size_t n = count < left() ? count : left();
        const std::string_view out(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return out;
    }
    std::string_view rest() { return take(left()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A small deterministic generator, for choices that a property must survive whichever way they fall.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return std::uint32_t(state_ >> 16);
    }
    // 0 .. bound-1.
    std::uint32_t below(std::uint32_t bound) { return bound == 0 ? 0 : next() % bound; }

private:
    std::uint64_t state_;
};

}  // namespace Fuzz
