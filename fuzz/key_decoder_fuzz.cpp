// The key decoder on any terminal input. The first two bytes seed how the rest is cut; the rest is what the
// terminal sends.
//
// Properties: the input decodes to the same keys and replies fed whole, byte by byte, or cut anywhere; what
// is still held when the input stops is taken as typed at its deadline and not a moment before, and nothing
// stays held for ever; no reply carries a key, and a string reply's text is no longer than the longest reply
// taken; every key is one readKey can give (a character, a zero byte and a scan code, or
// nothing for a modifier alone).
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/terminal/key_decoder.h"

using Terminal::KeyDecoder;
using Terminal::TerminalInput;

namespace {

std::string describe(const std::vector<TerminalInput>& inputs) {
    std::string out;
    for (const TerminalInput& in : inputs) {
        out += '[';
        out += std::to_string(int(in.kind)) + ":";
        for (unsigned char c : in.key) out += std::to_string(c) + " ";
        out += std::to_string(in.value) + "," + std::to_string(in.second) + "," + in.text + "]";
    }
    return out;
}

// What follows a zero byte for the PC's keys that have no character.
bool extendedScanCode(std::uint8_t code) {
    return code == 0x03 || code == 0x0F || (code >= 0x3B && code <= 0x44) || (code >= 0x47 && code <= 0x53) ||
           code == 0x85 || code == 0x86;
}

void checkInput(const TerminalInput& in) {
    switch (in.kind) {
    case TerminalInput::Kind::Key:
        FUZZ_CHECK(in.key.size() <= 2, "a key of " + std::to_string(in.key.size()) + " bytes");
        if (in.key.size() == 2)
            FUZZ_CHECK(in.key[0] == '\0' && extendedScanCode(std::uint8_t(in.key[1])), describe({in}));
        if (in.key.size() == 1) FUZZ_CHECK(in.key[0] != '\0', "a zero byte without its scan code");
        FUZZ_CHECK(in.value == 0 && in.second == 0 && in.text.empty(), describe({in}));
        break;
    case TerminalInput::Kind::KittyFlags: FUZZ_CHECK(in.key.empty() && in.value >= 0, describe({in})); break;
    case TerminalInput::Kind::DeviceAttributes:
    case TerminalInput::Kind::GraphicsReply:
        FUZZ_CHECK(in.key.empty() && (in.value == 0 || in.value == 1), describe({in}));
        break;
    case TerminalInput::Kind::Capability:
        FUZZ_CHECK(
            in.key.empty() && (in.value == 0 || in.value == 1) && in.text.size() <= KeyDecoder::StringReplyLimit / 2,
            describe({in}));
        break;
    case TerminalInput::Kind::ColourReply:  // -1: a reply without the colour's number (tmux 3.3's)
        FUZZ_CHECK(in.key.empty() && in.value >= -1 && in.second >= 0, describe({in}));
        break;
    case TerminalInput::Kind::GraphicsGeometry:
    case TerminalInput::Kind::CellSize:
        FUZZ_CHECK(in.key.empty() && in.value >= 0 && in.second >= 0, describe({in}));
        break;
    case TerminalInput::Kind::SecondaryAttributes: FUZZ_CHECK(in.key.empty() && in.value >= 0, describe({in})); break;
    }
}

// Takes what is held as typed, deadline by deadline, checking that an earlier expiry changes nothing.
void flush(KeyDecoder& decoder, std::vector<TerminalInput>& out, std::size_t inputSize) {
    std::size_t rounds = 0;
    while (const auto deadline = decoder.deadline()) {
        FUZZ_CHECK(++rounds <= inputSize + 1, "bytes held after " + std::to_string(rounds) + " expiries");
        const std::size_t before = out.size();
        decoder.expire(*deadline - 1, out);
        FUZZ_CHECK(out.size() == before && decoder.deadline() == deadline, "expired before its deadline");
        decoder.expire(*deadline, out);
    }
}

std::vector<TerminalInput> decodeInPieces(std::string_view bytes, Fuzz::Random* cuts, bool byteByByte) {
    KeyDecoder decoder;
    std::vector<TerminalInput> out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = byteByByte       ? 1
                              : !cuts          ? bytes.size()
                              : cuts->below(2) ? 1 + cuts->below(8)
                                               : 1 + cuts->below(std::uint32_t(bytes.size()));
        decoder.feed(bytes.substr(at, n), 0, out);
        at += n;
    }
    flush(decoder, out, bytes.size());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fuzz::Bytes in(data, size);
    const int seed = in.word();
    const std::string_view bytes = in.rest();

    const std::vector<TerminalInput> whole = decodeInPieces(bytes, nullptr, false);
    for (const TerminalInput& input : whole) checkInput(input);

    const std::vector<TerminalInput> single = decodeInPieces(bytes, nullptr, true);
    FUZZ_CHECK(single == whole, "byte by byte " + describe(single) + "\n  whole " + describe(whole));

    Fuzz::Random cuts{std::uint64_t(seed)};
    const std::vector<TerminalInput> pieces = decodeInPieces(bytes, &cuts, false);
    FUZZ_CHECK(pieces == whole, "in pieces " + describe(pieces) + "\n  whole " + describe(whole));
    return 0;
}
