// Music strings: commands MB MF ML MN MS, T n, O n, L n, < >, P n, N n, A..G with # + - and n, dots.
#include "platform/music_string.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace Platform {
namespace {

using Pc::PitClock;

// Octave 6, C to B, in Hz; lower octaves halve it, rounding half up.
constexpr std::array<int, 12> Octave6 = {4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};
// Semitones of the letters A..G from C.
constexpr std::array<int, 7> LetterSemitone = {9, 11, 0, 2, 4, 5, 7};

// A cursor over a music string that it doesn't own, so the text must outlive it. Apart from
// position(), each reading method skips blanks first, which lets blanks stand between a command,
// its number and its dots.
class Reader {
public:
    Reader(std::string_view text) : text_(text) {}

    void skipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }
    bool atEnd() {
        skipBlanks();
        return pos_ >= text_.size();
    }
    // Letters come back in upper case, so either case is accepted. The end of the text reads as
    // '\0', and next() doesn't move past it.
    char peek() {
        skipBlanks();
        return pos_ < text_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_]))) : '\0';
    }
    char next() {
        const char c = peek();
        if (pos_ < text_.size()) ++pos_;
        return c;
    }
    // A decimal number, or -1 when none follows.
    long number() {
        // Blanks are skipped after each digit too, so "L4 8" reads as L48. The cap of 100000 keeps
        // a long run of digits from overflowing, and it is still far above every range that
        // parseMusic accepts, so such a number is refused.
        skipBlanks();
        if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_]))) return -1;
        long value = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            value = std::min(value * 10 + (text_[pos_] - '0'), 100000L);
            ++pos_;
            skipBlanks();
        }
        return value;
    }
    int dots() {
        int count = 0;
        while (peek() == '.') {
            next();
            ++count;
        }
        return count;
    }
    std::size_t position() const { return pos_; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Each dot adds half of the length reached so far, rounded down: 100 ticks become 150 with one dot
// and 225 with two. Capping inside the loop keeps the sum within 32 bits however many dots follow,
// and the result within 16.
std::uint16_t dotted(std::uint16_t ticks, int dots) {
    std::uint32_t t = ticks;
    for (int i = 0; i < dots; ++i) t = std::min<std::uint32_t>(t + t / 2, 65535);
    return static_cast<std::uint16_t>(t);
}

}  // namespace

// Both arguments must be positive, as the product divides. A quarter note at tempo 120 gives u =
// 96000 / 480 = 200, hence 300 ticks. Within the ranges parseMusic checks, the result runs from 7
// (tempo 255, n 64) to 4500 (tempo 32, n 1).
std::uint16_t noteTicks(int tempo, int n) {
    const int u = 96000 / (tempo * n);
    return static_cast<std::uint16_t>(std::min(u + u / 2, 65535));
}

// Octave 6 is taken straight from the table, since the rounding term would shift by -1 there. For
// A in octave 4 the shift is 2: (7040 + 2) >> 2 = 1760 Hz.
std::uint16_t noteDivisor(int octave, int semitone) {
    const int shift = 6 - octave;
    const int hz = shift == 0 ? Octave6[semitone] : (Octave6[semitone] + (1 << (shift - 1))) >> shift;
    return static_cast<std::uint16_t>(PitClock / hz);
}

ParsedMusic parseMusic(std::string_view text, const MusicSettings& start) {
    ParsedMusic out;
    out.settings = start;
    // An alias into the result: commands change the settings as they are read, and later notes of
    // the same string already use them.
    MusicSettings& s = out.settings;
    Reader in(text);

    // Drops everything gathered so far and puts the starting settings back, so an error late in
    // the string leaves no part of it behind. The position is counted from 1.
    auto fail = [&](std::size_t at, const std::string& what) {
        out.entries.clear();
        out.settings = start;
        out.error = what + " at position " + std::to_string(at + 1);
        return out;
    };
    auto sounded = [&](std::uint16_t ticks, std::uint16_t divisor) {
        // Normal notes sound 7/8 of their length, staccato 3/4, legato all of it; the rest is silence.
        std::uint32_t on = ticks;
        // A 300-tick note becomes 262 ticks of tone and 38 of silence in normal style, 225 and 75
        // in staccato. Such a note takes two queue entries, a legato one a single entry.
        if (s.style == MusicSettings::Style::Normal) on = ticks * 7u / 8u;
        if (s.style == MusicSettings::Style::Staccato) on = ticks * 3u / 4u;
        // A one-tick note would round down to no tone at all, so it sounds for its whole length
        // and gets no rest.
        if (on == 0) on = ticks;
        out.entries.push_back({static_cast<std::uint16_t>(on), divisor});
        if (on < ticks) out.entries.push_back({static_cast<std::uint16_t>(ticks - on), 0});
    };

    while (!in.atEnd()) {
        // atEnd() has just skipped the blanks, so this is the place of the command letter itself,
        // which the error messages report.
        const std::size_t at = in.position();
        const char c = in.next();
        switch (c) {
        case 'M': {
            const char m = in.next();
            if (m == 'B') s.background = true;
            else if (m == 'F') s.background = false;
            else if (m == 'L') s.style = MusicSettings::Style::Legato;
            else if (m == 'N') s.style = MusicSettings::Style::Normal;
            else if (m == 'S') s.style = MusicSettings::Style::Staccato;
            else return fail(at, std::string("unknown command M") + (m ? std::string(1, m) : ""));
            break;
        }
        case 'T': {
            const long t = in.number();
            // A missing number reads as -1, which falls below the range and is refused here; O, L,
            // P and N rely on the same.
            if (t < 32 || t > 255) return fail(at, "tempo out of range 32..255");
            s.tempo = static_cast<int>(t);
            break;
        }
        case 'O': {
            const long o = in.number();
            if (o < 0 || o > 6) return fail(at, "octave out of range 0..6");
            s.octave = static_cast<int>(o);
            break;
        }
        case 'L': {
            const long l = in.number();
            if (l < 1 || l > 64) return fail(at, "length out of range 1..64");
            s.length = static_cast<int>(l);
            break;
        }
        // Stepping past the lowest or highest octave stays there without an error, unlike an O
        // command out of range.
        case '<': s.octave = std::max(0, s.octave - 1); break;
        case '>': s.octave = std::min(6, s.octave + 1); break;
        case 'P': {
            const long n = in.number();
            if (n < 1 || n > 64) return fail(at, "rest length out of range 1..64");
            out.entries.push_back({dotted(noteTicks(s.tempo, static_cast<int>(n)), in.dots()), 0});
            break;
        }
        case 'N': {
            const long n = in.number();
            if (n < 0 || n > 84) return fail(at, "note number out of range 0..84");
            const std::uint16_t ticks = dotted(noteTicks(s.tempo, s.length), in.dots());
            // N0 is a rest of the default length. Otherwise 1 is C in octave 0 and 84 is B in
            // octave 6; N34 gives 33 / 12 = 2 and 33 % 12 = 9, the A of octave 2.
            if (n == 0) out.entries.push_back({ticks, 0});
            else sounded(ticks, noteDivisor(static_cast<int>((n - 1) / 12), static_cast<int>((n - 1) % 12)));
            break;
        }
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G': {
            // Counted from C of octave 0, so that an accidental can cross into the next octave: C-
            // in octave 3 is 36 - 1 = 35, the B of octave 2. Only C- in octave 0 and B+ in octave
            // 6 leave the range.
            int semitone = 12 * s.octave + LetterSemitone[c - 'A'];
            const char accidental = in.peek();
            if (accidental == '#' || accidental == '+') {
                in.next();
                ++semitone;
            } else if (accidental == '-') {
                in.next();
                --semitone;
            }
            if (semitone < 0 || semitone > 83) return fail(at, "note outside octaves 0..6");
            // Only a missing length takes the default; an explicit 0, as in C0, is an error.
            long n = in.number();
            if (n == -1) n = s.length;
            if (n < 1 || n > 64) return fail(at, "note length out of range 1..64");
            const std::uint16_t ticks = dotted(noteTicks(s.tempo, static_cast<int>(n)), in.dots());
            sounded(ticks, noteDivisor(semitone / 12, semitone % 12));
            break;
        }
        default: return fail(at, std::string("unknown command ") + c);
        }
    }
    return out;
}

}  // namespace Platform
