// Keys typed into the terminal that a show was started from while the show runs somewhere else (a window):
// they end the show as the display's own keys do, and none of them is left for the shell afterwards.
#pragma once

#include <functional>
#include <memory>

namespace Platform {

// The terminal's input, taken while this lives. Destroying it gives the terminal back: its settings as they
// were, and whatever was typed and not read dropped.
class TerminalKeys {
public:
    virtual ~TerminalKeys() = default;
};

class Keyboard;

// Takes the input of the terminal on standard output in raw mode, on a thread of its own, which decodes it
// and reports each key to `keys` (which outlives the result), then calls `wake` (the showing display's wake,
// which must be safe from any thread). Nothing is written to the terminal. The ending signals give it back as the
// terminal display's do. nullptr when standard output is not a terminal, it cannot be opened, or the program
// runs in the background of it.
std::unique_ptr<TerminalKeys> takeTerminalKeys(Keyboard& keys, std::function<void()> wake);

}  // namespace Platform
