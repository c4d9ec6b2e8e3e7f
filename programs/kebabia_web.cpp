// kebabia in a web page: the composition root of the page's program (kebabia.js and kebabia.wasm, driven by
// the page script appended to kebabia.js).
//
// main() runs as the page loads: it shows the invitation to start (the page chooses its words: a tap or a
// click), then waits (suspended, as every wait of the program is) for the page's start gesture. The page opens
// its audio graph inside that gesture, since browsers start sound only then, and says at what rate it runs,
// or why there is none: the show runs on the audio graph's clock, or on the silent timer. The gesture is the
// page's, not a key of the program: the keyboard buffer starts empty as on every start. Once the program has
// ended, main waits for the next start (play again): each run a new program on a new machine and a new
// clock, exactly as the first. With the page's loop setting the runs are the machine's loop (Platform::Loop):
// each holds its farewell for two seconds of the music's time, and the next follows at once unless a key
// ended the show or the hold.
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
    char output[40] = {};  // how the graph takes the samples
    char whyNoSound[200] = {};
};

// clang-format off
EM_JS(void, kebabia_page_prompt, (char* line, int size), { stringToUTF8(Module.kebabiaPrompt(), line, size); });
EM_JS(int, kebabia_page_loops, (), { return Module.kebabiaLoops() ? 1 : 0; });
EM_ASYNC_JS(void, kebabia_page_start, (int* sampleRate, int* bufferSamples, char* output, int outputSize, char* why,
                                       int whySize), {
    const start = await new Promise(resolve => { Module.kebabiaStart = resolve; });
    HEAP32[sampleRate >> 2] = start.sampleRate | 0;
    HEAP32[bufferSamples >> 2] = start.bufferSamples | 0;
    stringToUTF8(start.output || "", output, outputSize);
    stringToUTF8(start.whyNoSound || "", why, whySize);
});
EM_JS(void, kebabia_page_running, (const char* clock), { Module.kebabiaRunning(UTF8ToString(clock)); });
EM_JS(void, kebabia_page_frame, (int part, int frame, double tick), { Module.kebabiaFrame(part, frame, tick); });
EM_JS(void, kebabia_page_ended, (int status, int farewell, int again), {
    Module.kebabiaEnded(status, farewell !== 0, again !== 0);
});
EM_JS(void, kebabia_page_failed, (const char* why), { Module.kebabiaFailed(UTF8ToString(why)); });
// clang-format on

// The page counts the frames drawn and their ticks: what it reports, and what tests read back. The show's
// last frame goes on into the farewell: a run that drew it ended by itself, not by a key.
struct PageFrames final : FrameObserver {
    bool lastFrameDrawn = false;
    void frameDrawn(const Platform::Machine& machine, const Demo& demo, std::string_view) override {
        kebabia_page_frame(demo.state.part, demo.state.frame, double(machine.music.servedEventTick()));
        lastFrameDrawn = demo.state.part == 3 && demo.state.frame == 255;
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
    char prompt[Pc::Columns + 1] = {};
    kebabia_page_prompt(prompt, int(sizeof prompt));
    display.showPrompt(prompt);

    const bool loops = kebabia_page_loops() != 0;
    auto loop = std::make_unique<Platform::Loop>();
    for (;;) {
        Start start;
        kebabia_page_start(&start.sampleRate, &start.bufferSamples, start.output, int(sizeof start.output),
                           start.whyNoSound, int(sizeof start.whyNoSound));
        const std::unique_ptr<Platform::Clock> clock =
            start.sampleRate > 0 ? Platform::openWebAudioClock(start.sampleRate, start.bufferSamples, start.output)
                                 : Platform::openWebTimerClock(std::string("timer (silent; ") + start.whyNoSound + ")");
        kebabia_page_running(clock->describe().c_str());
        PageFrames frames;
        const auto entry = [&frames](Platform::Machine& machine) { observedDemoMain(machine, frames); };
        const int status =
            loops ? Platform::runProgram(display, *clock, entry, *loop) : Platform::runProgram(display, *clock, entry);
        const bool again = loops && loop->again();
        if (loops && !again) loop = std::make_unique<Platform::Loop>();  // play again starts a loop anew
        kebabia_page_ended(status, frames.lastFrameDrawn ? 1 : 0, again ? 1 : 0);
    }
}
