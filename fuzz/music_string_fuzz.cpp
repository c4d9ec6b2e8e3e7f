// Music strings, parsed and then played through the real queue on the virtual clock. The input is one string
// a line; the program plays them in order with playMusic and then waits for the music to end.
//
// Properties of the parser: a bad string applies nothing (no entries, the settings as they were) and says
// where it went wrong; a good one leaves every setting in range and queues only entries of a real length and
// tone; letters read the same in either case, and blanks count for nothing; two good strings, the second
// starting with a command letter, read as one the same as one after the other.
// Properties of the player: it sounds exactly the entries of the good strings before the first bad one, in
// order, each starting the tick the one before it ends; a bad string takes the error path and queues nothing.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/music_string.h"
#include "platform/pc/screen_text.h"
#include "platform/services.h"
#include "tests/support/headless_program.h"

using Entry = Platform::QueueEntry;
using Platform::MusicSettings;
using Platform::ParsedMusic;

namespace {

constexpr std::size_t MaxStrings = 24;

bool sameSettings(const MusicSettings& a, const MusicSettings& b) {
    return a.tempo == b.tempo && a.octave == b.octave && a.length == b.length && a.style == b.style &&
           a.background == b.background;
}

bool sameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].ticks != b[i].ticks || a[i].divisor != b[i].divisor) return false;
    return true;
}

bool sameResult(const ParsedMusic& a, const ParsedMusic& b) {
    return a.error.empty() == b.error.empty() && sameEntries(a.entries, b.entries) &&
           sameSettings(a.settings, b.settings);
}

std::string mapped(std::string_view text, int (*map)(int)) {
    std::string out;
    for (unsigned char c : text) out += c < 0x80 ? char(map(c)) : char(c);
    return out;
}

std::string withoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t') out += c;
    return out;
}

void checkParse(std::string_view text, const MusicSettings& start, const ParsedMusic& parsed) {
    const std::string where = "\"" + std::string(text) + "\"";
    if (!parsed.error.empty()) {
        FUZZ_CHECK(parsed.entries.empty() && sameSettings(parsed.settings, start),
                   "an error applied something: " + where);
        const std::size_t at = parsed.error.rfind(" at position ");
        FUZZ_CHECK(at != std::string::npos, parsed.error);
        const long position = std::stol(parsed.error.substr(at + 13));
        FUZZ_CHECK(position >= 1 && std::size_t(position) <= text.size(), parsed.error + " in " + where);
    } else {
        const MusicSettings& s = parsed.settings;
        FUZZ_CHECK(s.tempo >= 32 && s.tempo <= 255 && s.octave >= 0 && s.octave <= 6 && s.length >= 1 && s.length <= 64,
                   "settings out of range after " + where);
        const std::uint16_t highest = Platform::noteDivisor(6, 11), lowest = Platform::noteDivisor(0, 0);
        for (const Entry& e : parsed.entries) {
            FUZZ_CHECK(e.ticks > 0, "an entry of no length from " + where);
            FUZZ_CHECK(e.divisor == 0 || (e.divisor >= highest && e.divisor <= lowest),
                       "divisor " + std::to_string(e.divisor) + " from " + where);
        }
    }
    const ParsedMusic upper = Platform::parseMusic(mapped(text, std::toupper), start);
    const ParsedMusic lower = Platform::parseMusic(mapped(text, std::tolower), start);
    FUZZ_CHECK(sameResult(upper, parsed) && sameResult(lower, parsed), "case matters in " + where);
    FUZZ_CHECK(sameResult(Platform::parseMusic(withoutBlanks(text), start), parsed), "blanks matter in " + where);
}

// Cuts `text` where a command letter starts the second half; when both halves are good, the whole must read
// as the one and then the other.
void checkCut(std::string_view text, std::size_t cut, const MusicSettings& start, const ParsedMusic& whole) {
    if (cut == 0 || cut >= text.size() || !std::isalpha(static_cast<unsigned char>(text[cut]))) return;
    const ParsedMusic first = Platform::parseMusic(text.substr(0, cut), start);
    if (!first.error.empty()) return;
    const ParsedMusic second = Platform::parseMusic(text.substr(cut), first.settings);
    if (!second.error.empty()) return;
    std::vector<Entry> both = first.entries;
    both.insert(both.end(), second.entries.begin(), second.entries.end());
    FUZZ_CHECK(whole.error.empty() && sameEntries(whole.entries, both) && sameSettings(whole.settings, second.settings),
               "\"" + std::string(text) + "\" cut at " + std::to_string(cut) + " reads differently");
}

// The program that the player runs: the strings in order, then a wait for the music to end.
std::vector<std::string> strings;
bool finished = false;

void playStrings(Platform::Machine& m) {
    for (const std::string& s : strings) playMusic(m, s);
    playMusic(m, "MF");  // no entries: waits until the player has played everything
    finished = true;
}

struct Recorder : Platform::MusicQueue::Observer {
    struct Start {
        std::uint64_t tick;
        Entry entry;
    };
    std::vector<Start> starts;
    void noteStarted(std::uint64_t tick, Entry entry) override { starts.push_back({tick, entry}); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int errorStatus = runOnHeadless([](Platform::Machine& m) { m.illegalFunctionCall("a test"); }).status;

    Fuzz::Bytes in(data, size);
    const std::size_t cut = in.byte();
    strings.clear();
    std::string_view rest = in.rest();
    while (!rest.empty() && strings.size() < MaxStrings) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        strings.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }

    // What the player must sound: the entries of every good string up to the first bad one.
    MusicSettings settings;
    std::vector<Entry> expected;
    bool bad = false;
    bool backgroundBeforeBad = false;
    for (const std::string& s : strings) {
        const ParsedMusic parsed = Platform::parseMusic(s, settings);
        checkParse(s, settings, parsed);
        checkCut(s, cut, settings, parsed);
        if (!parsed.error.empty()) {
            bad = true;
            backgroundBeforeBad = settings.background;
            break;
        }
        settings = parsed.settings;
        expected.insert(expected.end(), parsed.entries.begin(), parsed.entries.end());
    }

    Recorder recorder;
    finished = false;
    const ProgramResult result = runOnHeadless([&recorder](Platform::Machine& m) {
        m.music.setObserver(&recorder);
        playStrings(m);
    });
    const int status = result.status;

    FUZZ_CHECK(finished == !bad, bad ? "a bad string did not end the program" : "good strings ended the program");
    FUZZ_CHECK(status == (bad ? errorStatus : 0), "exit status " + std::to_string(status));
    if (bad) {
        // The message quotes the string: a long one scrolls the start of the message away.
        const std::string text = Pc::screenTextUtf8(result.screen);
        FUZZ_CHECK(text.find("Hit any key to return to system") != std::string::npos, text);
        FUZZ_CHECK(text.find("Illegal function call in playMusic") != std::string::npos || size > 1000, text);
    }
    // Music queued in the background may still wait in the queue when a bad string ends the program; in the
    // foreground every good string has played by then.
    const std::size_t played = recorder.starts.size();
    FUZZ_CHECK(played <= expected.size(), "more entries sounded than the good strings hold");
    FUZZ_CHECK(played == expected.size() || (bad && backgroundBeforeBad),
               std::to_string(played) + " of " + std::to_string(expected.size()) + " entries sounded");
    std::uint64_t tick = 0;
    for (std::size_t i = 0; i < played; ++i) {
        const Recorder::Start& s = recorder.starts[i];
        FUZZ_CHECK(s.entry.ticks == expected[i].ticks && s.entry.divisor == expected[i].divisor,
                   "entry " + std::to_string(i) + " is not the one queued");
        FUZZ_CHECK(s.tick == tick, "entry " + std::to_string(i) + " started at tick " + std::to_string(s.tick) +
                                       ", not " + std::to_string(tick));
        tick += s.entry.ticks;
    }
    return 0;
}
