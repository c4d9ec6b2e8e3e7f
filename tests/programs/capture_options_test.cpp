// kebabia-capture's command line: what each argument list asks for, in the old forms and the getopt ones,
// and the words of each refusal.
#include "programs/capture_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using CaptureOptions::Action;

// Taking a vector lets the tests write an argument list in braces. The views point into string
// literals, which outlive the call.
CaptureOptions::Parsed parse(std::vector<std::string_view> arguments) { return CaptureOptions::parse(arguments); }

// Names a row in a failure message. The quotes keep an empty argument visible: "--cells" and ""
// come out as '--cells' ''.
std::string joined(const std::vector<std::string_view>& arguments) {
    std::string text;
    for (std::string_view a : arguments) text += "'" + std::string(a) + "' ";
    return text;
}

// What the options ask for beyond the defaults, one word each.
std::string described(const CaptureOptions::Options& options) {
    std::string text;
    // Puts a space before each word but the first, so that nothing asked for gives exactly "".
    const auto add = [&](const std::string& word) { text += (text.empty() ? "" : " ") + word; };
    // The paths come out in this fixed order, not in the order of the arguments, so the expected
    // strings must follow it: "--wav=w.wav" before "--fps=1" or after it reads the same. An empty
    // path means the option was not given; parse refuses an empty file name, so the two cannot be
    // confused.
    for (const auto& [name, path] : {std::pair{"cells", &options.cells},
                                     {"log", &options.log},
                                     {"notes", &options.notes},
                                     {"final", &options.final},
                                     {"wav", &options.wav},
                                     {"cast", &options.cast}})
        if (!path->empty()) add(std::string(name) + "=" + *path);
    // Videos and stills may be given more than once and keep the order of the arguments; stills
    // are not sorted by tick, so 5 comes before 0 in the row that asks for them that way.
    for (const std::string& video : options.videos) add("video=" + video);
    for (const CaptureOptions::Still& still : options.stills)
        add("still=" + std::to_string(still.tick) + ":" + still.path);
    // A value equal to its default adds no word, so a row cannot tell an option that was given
    // with its default from one left out. The same holds for the settings below.
    if (options.rate != CaptureOptions::DefaultRate) add("rate=" + std::to_string(options.rate));
    // A rate is a fraction, and a difference in either part counts. "--fps 60" reads as 60/1.
    if (options.fps.numerator != Recording::ShowRate.numerator ||
        options.fps.denominator != Recording::ShowRate.denominator)
        add("fps=" + std::to_string(options.fps.numerator) + "/" + std::to_string(options.fps.denominator));
    if (options.square) add("square");
    if (options.scale != 1) add("scale=" + std::to_string(options.scale));
    // Quality and colours are written as the numbers of their enumerators: lossless is 3 and low
    // is 0, 256 colours is 1 and 16 is 2. Reordering either enum changes the expected strings.
    if (options.quality != Recording::Quality::Normal) add("quality=" + std::to_string(int(options.quality)));
    if (options.colours != CaptureOptions::CastColours::TrueColour) add("colours=" + std::to_string(int(options.colours)));
    // "--key-at start" does not become a tick: it lands in startKeys as the key x, and reads as
    // start=x.
    for (const std::string& key : options.script.startKeys) add("start=" + key);
    // One list holds both kinds of key press, and an empty key marks a shift. The list keeps the
    // order of the arguments, so key@1510 comes before shift@40.
    for (const Platform::ScriptedKey& key : options.script.keys)
        add((key.key.empty() ? "shift@" : "key@") + std::to_string(key.tick));
    return text;
}

// Each row compares the whole description, so an option that also changed some other setting would
// show as an extra word. Prefixes need just enough letters to single out one option: --sq, --sh
// and --sc differ, while --s alone is refused as ambiguous in the test of bad arguments.
TEST(CaptureOptions, WhatEachArgumentListAsksFor) {
    const struct {
        std::vector<std::string_view> arguments;
        std::string options;
    } cases[] = {
        {{}, ""},
        {{"--"}, ""},
        {{"--cells", "c", "--log", "l", "--notes", "n", "--final", "f", "--wav", "w.wav"},
         "cells=c log=l notes=n final=f wav=w.wav"},
        {{"--video", "a.y4m", "--video", "b.mp4", "--rate", "8000", "--fps", "60", "--square"},
         "video=a.y4m video=b.mp4 rate=8000 fps=60/1 square"},
        {{"--png-at", "5", "a.png", "--png-at", "0", "b.png"}, "still=5:a.png still=0:b.png"},
        {{"--key-at", "start", "--key-at", "1510", "--shift-at", "40"}, "start=x key@1510 shift@40"},
        // The getopt forms: values after '=', unambiguous prefixes.
        {{"--rate=48000", "--wav=w.wav", "--fps=1"}, "wav=w.wav fps=1/1"},
        {{"--ra", "8000", "--vi=a.y4m", "--sq", "--ce", "c", "--k=start", "--sh", "7"},
         "cells=c video=a.y4m rate=8000 square start=x shift@7"},
        {{"--png-at=5", "a.png", "--p", "6", "b.png"}, "still=5:a.png still=6:b.png"},
        // Times in seconds, as the ticks at or before them.
        {{"--png-at", "20s", "a.png", "--key-at", "1:05.2", "--shift-at", "0.001s"},
         "still=11652:a.png key@37986 shift@0"},
        {{"--cast", "s.cast", "--colors", "256", "--scale", "2", "--quality", "lossless"},
         "cast=s.cast scale=2 quality=3 colours=1"},
        {{"--colours=16", "--qu", "low"}, "quality=0 colours=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const CaptureOptions::Parsed parsed = parse(c.arguments);
        // The parser's own message is printed when a good list is refused, which tells why without
        // a debugger.
        EXPECT_EQ(parsed.action, Action::Run) << parsed.error;
        EXPECT_EQ(described(parsed.options), c.options);
    }
}

// --help acts where it is read: what comes before it is read, what follows it is not.
TEST(CaptureOptions, HelpActsWhereItIsRead) {
    // The last list has an unknown option and an operand after --help; either would be an error if
    // it were read.
    for (const auto& arguments : std::vector<std::vector<std::string_view>>{
             {"-h"}, {"--he"}, {"--wav", "w.wav", "--help", "--no-such-option", "operand"}})
        EXPECT_EQ(parse(arguments).action, Action::Help) << joined(arguments);
    // The other way round, the error is met first and wins over the help.
    EXPECT_EQ(parse({"--no-such-option", "--help"}).action, Action::Error);
    // rfind from position 0 can match nowhere else, so this asks whether the text starts with the
    // synopsis.
    EXPECT_EQ(CaptureOptions::usage().rfind(CaptureOptions::Synopsis, 0), 0u) << "the synopsis comes first";
}

// The messages are compared whole, so a change of wording has to be made here too. They name the
// option in full even when a prefix was typed: "--k -5" is reported as --key-at. A second use is
// caught across spellings, as with --rate and --ra. A missing value and an empty one are told
// apart: "--cells" alone needs a value, "--cells" with "" needs a file name. What follows "--" is
// refused in the words for an unknown option.
TEST(CaptureOptions, BadArgumentsAreRefusedInTheirOwnWords) {
    const struct {
        std::vector<std::string_view> arguments;
        std::string error;
    } cases[] = {
        {{"--frames", "3"}, "unknown option '--frames'"},
        {{"--frames=3"}, "unknown option '--frames'"},
        {{"-x"}, "unknown option '-x'"},
        {{"frames"}, "unknown option 'frames'"},
        {{"--", "--help"}, "unknown option '--help'"},
        {{"--s"}, "option '--s' is ambiguous; it could be --square --scale --shift-at"},
        {{"--square=yes"}, "option '--square' takes no value"},
        {{"--cells"}, "option --cells needs a value"},
        {{"--png-at", "5"}, "option --png-at needs a tick and a file"},
        {{"--png-at=5"}, "option --png-at needs a tick and a file"},
        {{"--cells", ""}, "option --cells needs a file name"},
        {{"--video="}, "option --video needs a file name"},
        {{"--wav", "a", "--wav=b"}, "option --wav given twice"},
        {{"--rate", "48k"}, "option --rate: '48k' is not a sample rate from 8000 to 192000 Hz"},
        {{"--rate", "192001"}, "option --rate: '192001' is not a sample rate from 8000 to 192000 Hz"},
        {{"--rate", "8000", "--ra", "9000"}, "option --rate given twice"},
        {{"--fps", "0"}, "option --fps: '0' is not a frame rate from 1 to 240"},
        {{"--fps", "1", "--fps", "2"}, "option --fps given twice"},
        {{"--png-at", "x", "a.png"}, "option --png-at: 'x' is not a tick or a time (1000, 20s, 12.5s, 1:05.2)"},
        {{"--png-at", "5", ""}, "option --png-at needs a file name"},
        {{"--k", "-5"}, "option --key-at: '-5' is not a tick or a time (1000, 20s, 12.5s, 1:05.2), nor 'start'"},
        {{"--shift-at", "start"}, "option --shift-at: 'start' is not a tick or a time (1000, 20s, 12.5s, 1:05.2)"},
        {{"--scale", "3"}, "option --scale: '3' is not 1 or 2"},
        {{"--quality", "best"}, "option --quality: 'best' is not one of low, normal, high, lossless"},
        {{"--colors", "8"}, "option --colors: '8' is not one of 24bit, 256, 16"},
        {{"--cast", ""}, "option --cast needs a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const CaptureOptions::Parsed parsed = parse(c.arguments);
        EXPECT_EQ(parsed.action, Action::Error);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// Times: ticks as they are; seconds, in three forms, as the last tick at or before them (a tick is
// 2048/1193180 s); anything else refused.
TEST(CaptureOptions, TimesInTicksAndSeconds) {
    // A second is about 582.6 ticks and the fraction is dropped, not rounded: 12.5 s is 7282.6
    // ticks and gives 7282. The pair 0.0017s and 0.001717s lies just below and just above one
    // whole tick.
    const struct {
        std::string_view text;
        std::uint64_t tick;
    } good[] = {
        {"0", 0},
        {"11652", 11652},
        {"20s", 11652},       // 20 x 1193180 / 2048 = 11652.1
        {"12.5s", 7282},      // 7282.6
        {"1:05.2", 37986},    // 65.2 s: 37986.004
        {"0:00:20", 11652},
        {"1:00:00", 2097386},  // an hour: 2097386.7
        {"0.0017s", 0},        // 0.99 of a tick
        {"0.001717s", 1},      // 1.0003
        {"0s", 0},
    };
    for (const auto& g : good) {
        // No row expects 99, so a readTime that returned true without writing the tick would fail,
        // even in the rows that expect 0.
        std::uint64_t tick = 99;
        EXPECT_TRUE(CaptureOptions::readTime(g.text, tick)) << g.text;
        EXPECT_EQ(tick, g.tick) << g.text;
    }
    // Near misses of the good forms: a fraction without its s, seconds of one digit or of 60 after
    // a colon, a colon together with an s, four fields, minutes of one digit after hours, a point
    // with no digit on one side, seven decimals where six are taken, and a number too large for 64
    // bits.
    for (const std::string_view bad : {"", "s", "20 s", "-1s", "1.5", "1:5", "1:60", "1:05s", "1:2:3:4", "0:1:05",
                                       ".5s", "5.s", "1.0000001s", "1e3", "2m", "1:05.", "99999999999999999999"}) {
        // The tick is not looked at after a refusal, so its value then is left open.
        std::uint64_t tick = 0;
        EXPECT_FALSE(CaptureOptions::readTime(bad, tick)) << bad;
    }
}

}  // namespace
