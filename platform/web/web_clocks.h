// The page's clocks: its audio graph's sample count, and a timer where the browser gives no sound.
//
// The page calls the clocks' exports from its audio callback or its timer, while the program waits; the
// player wakes the program through Display::wake as on every clock.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"

namespace Platform {

// The page's audio graph pulls `bufferSamples` at a time at `sampleRate` through kebabia_audio_render: the
// same sample clock and synthesizer as the audio device's callback, so its sample count drives the player.
std::unique_ptr<Clock> openWebAudioClock(int sampleRate, int bufferSamples);

// Silent: the page's timer calls kebabia_timer_tick every few milliseconds, and the player is moved on to
// the ticks due by then, k x 2048 / 1193180 s after the start, so that no error accumulates.
std::unique_ptr<Clock> openWebTimerClock(std::string description);

}  // namespace Platform
