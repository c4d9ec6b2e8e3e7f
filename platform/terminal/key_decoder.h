// Terminal input bytes to PC keys: ordinary keys as their character, extended keys as a zero byte and the
// PC scan code, modifiers alone (kitty keyboard protocol) as a key that reads nothing; replies to the
// backend's own queries (control sequences, and the string replies: DCS, OSC, APC up to ST or BEL) are told
// apart and never become keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Terminal {

struct TerminalInput {
    enum class Kind : std::uint8_t {
        Key,                  // `key` is what readKey gives: a character, "\0" + scan code, or "" (modifier alone)
        KittyFlags,           // reply to CSI ? u: the terminal speaks the kitty keyboard protocol; `value` = flags
        DeviceAttributes,     // reply to DA1 (CSI c): every terminal sends it, after any earlier reply; `value` 1
                              // when it lists 4 (sixel graphics), else 0
        SecondaryAttributes,  // reply to DA2 (CSI > c): `value` = its first parameter, the terminal's kind
        GraphicsReply,        // reply to a kitty graphics query (APC G ... ST): `value` 1 for OK, else 0
        Capability,           // reply to XTGETTCAP (DCS 1 + r NAME[=VALUE] ST, DCS 0 + r ... ST for one it does not
                              // know): `value` 1 when known; `text` the name, decoded from hex
        ColourReply,          // reply to an OSC 4 colour query: `value` = the colour number (-1 where the reply
                              // gives none, as tmux 3.3's does), `text` = the colour, "rgb:" and 1 to 4 hex
                              // digits a channel
        GraphicsGeometry,     // reply to XTSMGRAPHICS's read of the largest picture (CSI ? 2 ; 0 ; W ; H S):
                              // `value` = W, `second` = H, in pixels
        CellSize,             // reply to CSI 16 t (CSI 6 ; H ; W t): `value` = H, `second` = W, in pixels
    };
    Kind kind = Kind::Key;
    std::string key;
    int value = 0;
    int second = 0;
    std::string text;
    bool operator==(const TerminalInput&) const = default;
};

class KeyDecoder {
public:
    // How long a lone Escape byte waits for the rest of a sequence before it counts as the Escape key.
    static constexpr std::int64_t EscapeTimeoutMs = 50;
    // The longest string reply taken: one that has not ended by then is no reply (Alt and a key, then keys).
    static constexpr std::size_t StringReplyLimit = 512;

    // Decodes `bytes`, read at `nowMs` (any monotonic millisecond count), appending what they make to `out`.
    // An incomplete sequence at the end is kept for the next call.
    void feed(std::string_view bytes, std::int64_t nowMs, std::vector<TerminalInput>& out);
    // When the kept bytes stop waiting for more, if any are kept.
    std::optional<std::int64_t> deadline() const;
    // At or after the deadline: the kept bytes are taken as typed (a lone Escape is the Escape key).
    void expire(std::int64_t nowMs, std::vector<TerminalInput>& out);

private:
    // Decodes from the front of held_; false when the front is an incomplete sequence (and !force).
    bool decodeOne(bool force, std::vector<TerminalInput>& out);
    void drain(bool force, std::vector<TerminalInput>& out);

    std::string held_;
    std::int64_t heldSince_ = 0;
};

}  // namespace Terminal
