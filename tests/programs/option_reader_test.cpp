// The option reader on a table with the awkward cases in it: two names that share a prefix, one that is a
// prefix of another, two spellings of one option, short options with and without values, an option with two
// values. Each argument list is read to its end and written down as what was read, in order.
#include "programs/option_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using OptionReader::Takes;

enum Id { Verbose, Version, Colours, PngAt, Log, Logs };

constexpr OptionReader::Option Table[] = {
    {"verbose", 'v', Takes::Nothing, Verbose}, {"version", 'V', Takes::Nothing, Version},
    {"colours", 'c', Takes::Value, Colours},   {"colors", 0, Takes::Value, Colours},
    {"png-at", 'p', Takes::TwoValues, PngAt},  {"log", 0, Takes::Value, Log},
    {"logs", 0, Takes::Nothing, Logs},         {"", 'q', Takes::Nothing, Verbose},
};

// "name=value,second" for an option (its long name, else "-x"), "[operand]", "problem: message" for an error;
// space-separated.
std::string transcript(std::vector<std::string_view> arguments) {
    using Kind = OptionReader::Item::Kind;
    static const char* const problems[] = {"unknown", "ambiguous", "no value taken", "missing"};
    OptionReader::Reader reader(Table, arguments);
    std::string text;
    for (OptionReader::Item item = reader.next(); item.kind != Kind::End; item = reader.next()) {
        if (!text.empty()) text += ' ';
        if (item.kind == Kind::Operand) {
            text += "[" + std::string(item.operand) + "]";
        } else if (item.kind == Kind::Error) {
            EXPECT_EQ(item.error.find('\n'), std::string::npos) << "one line";
            text += std::string(problems[int(item.problem)]) + ": " + item.error;
        } else {
            text += item.option->name.empty() ? OptionReader::spelling(*item.option) : std::string(item.option->name);
            if (item.option->takes != Takes::Nothing) text += "=" + std::string(item.value);
            if (item.option->takes == Takes::TwoValues) text += "," + std::string(item.second);
        }
    }
    return text;
}

TEST(OptionReader, ReadsEachFormOverTheTable) {
    const struct {
        std::vector<std::string_view> arguments;
        std::string read;
    } cases[] = {
        {{}, ""},
        {{"--verbose", "--version"}, "verbose version"},
        // Prefixes: any unambiguous one; spellings of one option count once; a whole name wins over longer ones.
        {{"--verb", "--vers"}, "verbose version"},
        {{"--ver"}, "ambiguous: option '--ver' is ambiguous; it could be --verbose --version"},
        {{"--col", "16"}, "colours=16"},
        {{"--colors=16"}, "colors=16"},
        {{"--log", "f", "--logs"}, "log=f logs"},
        {{"--lo"}, "ambiguous: option '--lo' is ambiguous; it could be --log --logs"},
        {{"--=x"},
         "ambiguous: option '--' is ambiguous; it could be --verbose --version --colours --png-at --log --logs"},
        {{"--nope=3", "--verbose"}, "unknown: unknown option '--nope'"},
        // Values: after '=' (empty too) or the next argument, whatever it looks like.
        {{"--colours=", "--colours", "--verbose", "--colours", "--"}, "colours= colours=--verbose colours=--"},
        {{"--colours=a=b"}, "colours=a=b"},
        {{"--colours"}, "missing: option '--colours' needs a value"},
        {{"--verbose=yes"}, "no value taken: option '--verbose' takes no value"},
        // Two values: both from the arguments, or the first after '='; none is taken unless both are there.
        {{"--png-at", "5", "a.png", "--png-at=6", "b.png"}, "png-at=5,a.png png-at=6,b.png"},
        {{"--png-at", "5"}, "missing: option '--png-at' needs two values"},
        {{"--png-at=5"}, "missing: option '--png-at' needs two values"},
        // Short options: grouped; one with a value takes the rest of its group, else the next argument.
        {{"-vV", "-q"}, "verbose version -q"},
        {{"-vc16", "-c", "256", "-c", "-v"}, "verbose colours=16 colours=256 colours=-v"},
        {{"-p5", "a.png", "-p", "6", "b.png"}, "png-at=5,a.png png-at=6,b.png"},
        {{"-vc"}, "verbose missing: option '--colours' needs a value"},
        {{"-vxV", "--verbose"}, "verbose unknown: unknown option '-x'"},
        // Operands: "-", "", anything without a '-', and everything after "--"; the options go on around them.
        {{"-", "", "x", "--verbose"}, "[-] [] [x] verbose"},
        {{"--", "--verbose", "-v", "--"}, "[--verbose] [-v] [--]"},
        {{"--verbose", "--"}, "verbose"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (std::string_view a : c.arguments) shown += "'" + std::string(a) + "' ";
        EXPECT_EQ(transcript(c.arguments), c.read) << shown;
    }
}

}  // namespace
