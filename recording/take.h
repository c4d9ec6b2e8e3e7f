// What one run of the show leaves for its recordings, and the timeline they share: the screens as the
// display was handed them, each from its tick on, and the samples the audio device would have played.
//
// Time runs from tick 0 (sample 0, video frame 0), the moment the music starts. A screen handed over at
// tick t is what a picture at any time from t on shows, until the next one. After a farewell the last
// picture and silence are held two seconds, as the window holds them; a show ended by a key is not held.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/pit.h"
#include "platform/pc/screen_snapshot.h"

namespace Recording {

// How long a farewell's last picture and silence are held: as long as the window holds it.
inline constexpr int HoldSeconds = 2;

// Frames a second, as an exact fraction.
struct FrameRate {
    std::uint64_t numerator, denominator;
};
// The show's own: one frame per music step of 30 ticks, 1193180/61440 (about 19.42) a second.
inline constexpr FrameRate ShowRate{Pc::PitClock, 30 * std::uint64_t(Pc::TicksDivisor)};

struct ScreenChange {
    std::uint64_t tick;
    Pc::ScreenSnapshot screen;
};

struct Take {
    std::vector<ScreenChange> screens;  // in the order shown; the last is the screen the program left
    bool held = false;                  // that last screen stays for the hold
    int sampleRate = 0;
    std::vector<float> sound;  // every sample rendered, the hold not included; empty when no sound was made

    // Samples of the whole recording: the sound and the hold's silence.
    std::uint64_t totalSamples() const;
    // The last tick a picture can be taken at: the last screen's tick, plus the hold.
    std::uint64_t lastTick() const;
    // Video frames at `rate` that cover the whole recording: the last starts before the sound ends.
    std::uint64_t frameCount(FrameRate rate) const;
    // The sound of a video of `frames` frames at `rate`: every sample, then silence to the end of the last
    // frame, so both streams end together.
    std::vector<float> soundFor(std::uint64_t frames, FrameRate rate) const;

    // The screen showing at `tick` (the first one before any was shown).
    std::size_t screenAtTick(std::uint64_t tick) const;
    // The screen showing at the start of video frame `frame` at `rate`.
    std::size_t screenAtFrame(std::uint64_t frame, FrameRate rate) const;
};

}  // namespace Recording
