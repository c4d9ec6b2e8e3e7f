// The data built into the program, read once at start-up, strictly in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "effects/data_items.h"

class DataStream final : public DataItems {
public:
    static constexpr std::size_t LineCount = 54;
    static constexpr std::size_t ItemCount = 350;

    // Each line: one blank, then items separated by commas. An integer item is "&H" and two upper-case hex
    // digits; a string item is 16 letters or digits, without quotes.
    static const std::array<std::string_view, LineCount> Lines;

    // A malformed item or a read past the last item. The built-in lines cause neither. A read that fails
    // leaves the read position where it was.
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // The read position before the first item of line 1 of `lines` (the built-in lines unless a test reads
    // others); the lines outlive the stream.
    explicit DataStream(std::span<const std::string_view> lines = Lines) : source_(lines) {}

    // The next item as a 16-bit signed integer ("&H" and hexadecimal digits); the position moves past it.
    std::int16_t readInteger() override;
    // The next item as a string: quoted text, or the text up to the next comma or the end of the line less
    // trailing blanks; letters keep their case. The position moves past it.
    std::string readString();

private:
    friend struct DataStreamTestPeer;  // whether the items are used up, and how many were read

    [[noreturn]] void fail(const std::string& what) const;
    bool atLineEnd() const { return column_ >= source_[line_].size(); }
    void skipToItem();
    void finishItem();
    template <typename Read>
    auto wholeOrNothing(Read read);

    std::span<const std::string_view> source_;
    std::size_t line_ = 0;    // index into source_
    std::size_t column_ = 0;  // index into source_[line_]
    std::size_t itemsRead_ = 0;
};
