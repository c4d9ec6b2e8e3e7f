// Music strings: the macro language that playMusic reads, turned into queue entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/pit.h"

namespace Platform {

// One entry of the note queue: its length in ticks and its tone as a PIT divisor (0 = rest).
struct QueueEntry {
    std::uint16_t ticks;
    std::uint16_t divisor;
};

// The player's settings, kept from one string to the next.
struct MusicSettings {
    enum class Style { Normal, Legato, Staccato };
    int tempo = 120;  // quarter notes a minute, 32..255
    int octave = 4;   // 0..6
    int length = 4;   // default note length 1/n, 1..64
    Style style = Style::Normal;
    bool background = false;
};

// Length in ticks of a 1/n note at tempo t: u = floor(96000 / (t * n)), u + floor(u / 2), at most 65535.
std::uint16_t noteTicks(int tempo, int n);
// The tone of semitone `semitone` (0 = C .. 11 = B) in octave 0..6, as the PIT divisor that sounds it.
std::uint16_t noteDivisor(int octave, int semitone);

struct ParsedMusic {
    std::vector<QueueEntry> entries;
    MusicSettings settings;  // as they stand after the string
    std::string error;       // empty when the string is good; else what and where
};

// Reads `text` (either case, blanks skipped) from `settings`. Nothing is applied on an error.
ParsedMusic parseMusic(std::string_view text, const MusicSettings& settings);

}  // namespace Platform
