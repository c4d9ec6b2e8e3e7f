// The audio device's clock alone: the device handed to the hand-over with no timer before it.
#include "tests/support/audio_clock.h"

#include "platform/clocks/audio_device.h"
#include "platform/clocks/clock_hand_over.h"

namespace Platform {

std::unique_ptr<ShowClock> openAudioClock(std::string& whyNot) {
    std::unique_ptr<DeviceClock> device = openAudioDevice(whyNot);
    if (!device) return nullptr;
    return ClockHandOver::onDevice(std::move(device));
}

}  // namespace Platform
