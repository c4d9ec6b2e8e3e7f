// The page's clock: the sample count of its audio graph, with the page's own timer standing in while the graph
// does not run; or the timer alone where the browser gives no sound.
//
// The page calls the clock's exports from its audio callback, its watch and its timer, while the program
// waits; the player wakes the program through Display::wake as on every clock.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"

namespace Platform {

// The page's audio graph pulls up to `bufferSamples` at a time at `sampleRate` through kebabia_audio_render:
// the same sample clock and synthesizer as the audio device's callback, so its sample count drives the
// player.
// `output` names the graph's way of taking them, for messages ("worklet", "script processor").
//
// A graph that has asked for nothing for 250 ms (suspended by the browser or by the page's script, a
// stalled output) hands the player to the page's timer, as the audio device hands it to the timer thread:
// the timer goes on from the very tick the samples reached. When the graph asks again, its samples take the
// player back, in step with the timer. Never a burst of ticks either way.
std::unique_ptr<Clock> openWebAudioClock(int sampleRate, int bufferSamples, const std::string& output);

// Silent: the page's timer calls kebabia_timer_tick every few milliseconds, and the player is moved on to
// the ticks due by then, k x 2048 / 1193180 s after the start, so that no error accumulates.
std::unique_ptr<Clock> openWebTimerClock(std::string description);

}  // namespace Platform
