// The music sequencer: five patterns of three voices, one music step of three 1/64 notes per frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/data_stream.h"

inline constexpr int PatternCount = 5;
inline constexpr int VoiceCount = 3;
inline constexpr int PatternSteps = 16;

// The sequencer's tables, empty until start-up loads them.
struct MusicTables {
    // Character s (0-based here) of a voice's note string: a note letter in either case, or p for a rest.
    std::array<std::array<std::string, VoiceCount>, PatternCount> NoteStrings;
    // Character s of a voice's octave string: the octave digit 1..4 of that step.
    std::array<std::array<std::string, VoiceCount>, PatternCount> OctaveStrings;
};

// For part q and 16-frame block b, character 16q + b chooses the pattern: its code AND 15
// (@ is pattern 0, a..d are 1..4).
inline constexpr std::string_view PatternString =
    "bbbb@a@a@@@@@a@a"
    "ccccddddccccdddd"
    "bbbbddddccccdddd"
    "cccc@a@aaaaaaadd";
// Sets background, legato and tempo 200 once, and queues the lead-in: a whole rest and a 1/64 rest.
inline constexpr std::string_view StartString = "mbmlt200p1p64";

// Start-up: the next 30 strings of `data`, for pattern 0..4 and voice 0..2 the note string, then the octave
// one.
void loadMusicTables(MusicTables& music, DataStream& data);
// The 15-character step for (part 0..3, frame 0..255): per voice "o", the octave digit, the note, "64".
std::string composeStep(const MusicTables& music, int part, int frame);
