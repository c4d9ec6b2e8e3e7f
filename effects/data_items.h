// What the effects' loaders read their tables from: the demo's built-in data, one item after another, strictly
// in order. The driver's DataStream is it; a test can hand a loader items of its own.
#pragma once

#include <cstdint>

class DataItems {
public:
    // The next item as a 16-bit signed integer; the read position moves past it. A malformed item, or none
    // left, throws (the built-in data has neither).
    virtual std::int16_t readInteger() = 0;

protected:
    ~DataItems() = default;
};
