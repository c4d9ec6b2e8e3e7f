// The clocks the programs choose among: the audio device and the silent timer, put together by the hand-over.
#include "platform/clocks/real_time_clocks.h"

#include "platform/clocks/audio_device.h"
#include "platform/clocks/clock_hand_over.h"

namespace Platform {

std::unique_ptr<ShowClock> openRealTimeClock() {
    std::string why;
    if (std::unique_ptr<DeviceClock> device = openAudioDevice(why)) return ClockHandOver::onDevice(std::move(device));
    return ClockHandOver::onTimer(why);
}

std::unique_ptr<ShowClock> openShowClock() {
    return ClockHandOver::whileOpening(openAudioDeviceOnThread(),
                                       [] { return openTimerClock("timer (silent)", TimerDriven::ByTheWaits); });
}

bool soundDeviceStuck() { return audioDeviceStuck(); }

}  // namespace Platform
