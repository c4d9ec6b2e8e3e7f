// The terminal display's writes, replayed for a cast: the same sequences, painter and plain text.
#include "programs/terminal_cast.h"

#include "platform/terminal/plain_text.h"
#include "platform/terminal/screen_painter.h"
#include "platform/terminal/terminal_modes.h"

namespace TerminalCast {

std::vector<Recording::CastEvent> paint(const Recording::Take& take, std::optional<Taken> taken,
                                        Terminal::ColourMode mode) {
    std::vector<Recording::CastEvent> events;
    // Bytes sent at the same tick are one event.
    const auto send = [&events](std::uint64_t tick, std::string bytes) {
        if (bytes.empty()) return;
        if (!events.empty() && events.back().tick == tick) events.back().bytes += bytes;
        else events.push_back({tick, std::move(bytes)});
    };
    Terminal::ScreenPainter painter(mode);
    Terminal::PlainTextWriter plainText;
    const std::size_t shown = take.screens.empty() ? 0 : take.screens.size() - 1;  // the last is given back
    for (std::size_t s = 0; s < shown; ++s) {
        const Recording::ScreenChange& change = take.screens[s];
        if (taken && s == taken->screensBefore) send(taken->tick, std::string(Terminal::EnterShow));
        if (!taken || s < taken->screensBefore) {
            send(change.tick, plainText.next(change.screen, false));
            continue;
        }
        std::string frame;
        painter.refresh(change.screen,
                        Terminal::placeScreen(Pc::MaxRows, Pc::Columns, change.screen.rows), frame);
        send(change.tick, std::move(frame));
    }
    if (take.screens.empty()) return events;
    const Recording::ScreenChange& final = take.screens.back();
    if (taken && taken->screensBefore >= shown) send(taken->tick, std::string(Terminal::EnterShow));
    // Every refresh ends its own synchronized update: none is open to end.
    std::string end = taken ? Terminal::leaveSequence(false, false) : "";
    end += plainText.next(final.screen, true);
    send(final.tick, std::move(end));
    return events;
}

}  // namespace TerminalCast
