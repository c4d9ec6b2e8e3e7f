// kebabia in a web page: the composition root of the page's program (kebabia.js and kebabia.wasm, driven by
// the page script appended to kebabia.js).
//
// main() runs as the page loads: it shows the invitation to start, then waits (suspended, as every wait of the
// program is) for the page's start gesture. The page opens its audio graph inside that gesture, since browsers
// start sound only then, and says at what rate it runs, or why there is none: the show runs on the audio
// graph's clock, or on the silent timer. The gesture is the page's, not a key of the program: the keyboard
// buffer starts empty as on every start.
#include <emscripten.h>

#include <memory>
#include <string>

#include "driver/demo.h"
#include "platform/machine.h"
#include "platform/pc/code_page_font.h"
#include "platform/web/web_clocks.h"
#include "platform/web/web_display.h"

namespace {

struct Start {
    int sampleRate = 0;  // 0: no sound
    int bufferSamples = 0;
    char whyNoSound[200] = {};
};

// clang-format off
EM_ASYNC_JS(void, kebabia_page_start, (int* sampleRate, int* bufferSamples, char* why, int whySize), {
    const start = await new Promise(resolve => { Module.kebabiaStart = resolve; });
    HEAP32[sampleRate >> 2] = start.sampleRate | 0;
    HEAP32[bufferSamples >> 2] = start.bufferSamples | 0;
    stringToUTF8(start.whyNoSound || "", why, whySize);
});
EM_JS(void, kebabia_page_running, (const char* clock), { Module.kebabiaRunning(UTF8ToString(clock)); });
EM_JS(void, kebabia_page_frame, (int part, int frame, double tick), { Module.kebabiaFrame(part, frame, tick); });
EM_JS(void, kebabia_page_ended, (int status), { Module.kebabiaEnded(status); });
EM_JS(void, kebabia_page_failed, (const char* why), { Module.kebabiaFailed(UTF8ToString(why)); });
// clang-format on

// The page counts the frames drawn and their ticks: what it reports, and what tests read back.
struct PageFrames final : FrameObserver {
    void frameDrawn(const Platform::Machine& machine, const Demo& demo, std::string_view) override {
        kebabia_page_frame(demo.state.part, demo.state.frame, double(machine.music.servedEventTick()));
    }
};

}  // namespace

int main() {
    TextPixels::CodePageFont font;
    try {
        font = TextPixels::builtInCodePageFont();
    } catch (const TextPixels::FontError& e) {
        kebabia_page_failed(e.what());
        return 1;
    }
    Platform::WebDisplay display(std::move(font));
    display.showPrompt("Click or press a key to start");

    Start start;
    kebabia_page_start(&start.sampleRate, &start.bufferSamples, start.whyNoSound, int(sizeof start.whyNoSound));
    const std::unique_ptr<Platform::Clock> clock =
        start.sampleRate > 0 ? Platform::openWebAudioClock(start.sampleRate, start.bufferSamples)
                             : Platform::openWebTimerClock(std::string("timer (silent; ") + start.whyNoSound + ")");
    kebabia_page_running(clock->describe().c_str());
    PageFrames frames;
    const int status = Platform::runProgram(
        display, *clock, [&frames](Platform::Machine& machine) { observedDemoMain(machine, frames); });
    kebabia_page_ended(status);
    return status;
}
