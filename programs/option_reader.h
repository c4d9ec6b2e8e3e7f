// Reading a command line getopt-style over a program's table of options; kebabia's command line and
// kebabia-capture's options both read theirs through it, and say what each option means themselves.
//
// Long options may be shortened to any unambiguous prefix ("--full" for --fullscreen) and take their value
// as "--name=value" or "--name value"; an option with two values takes the second from the next argument
// ("--png-at=TICK FILE" or "--png-at TICK FILE"). Short options may be grouped ("-hV"); one that takes a
// value takes the rest of its group or else the next argument. "--" ends the options: every argument after
// it is an operand, as is "-" and anything not starting with '-'.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace OptionReader {

// OptionalValue: a value only as "--name=value" ("--pixels" alone, or "--pixels=sixel"), none from the next
// argument.
enum class Takes { Nothing, Value, TwoValues, OptionalValue };

struct Option {
    std::string_view name;  // the long form, without "--"
    char letter;            // the short form; 0 for none
    Takes takes;
    int id;  // the program's own name for it; spellings with one id are one option ("--colours", "--colors")
};

enum class Problem {
    Unknown,        // no such option
    Ambiguous,      // a prefix of more than one option
    ValueNotTaken,  // "--name=value" for an option that takes none
    ValueMissing,   // the arguments ended before its value (or values)
};

struct Item {
    enum class Kind { Option, Operand, Error, End };
    Kind kind = Kind::End;
    const Option* option = nullptr;      // for Option; for Error, the option concerned, when one is known
    std::string_view value, second;      // for Option: its values, as many as it takes
    bool hasValue = false;               // for Option: a value was given (an OptionalValue's may not be)
    std::string_view operand;            // for Operand
    Problem problem = Problem::Unknown;  // for Error
    std::string error;                   // for Error: one line, without the program's name
};

class Reader {
public:
    // The table and the arguments (those after the program's name) must outlive the reader.
    Reader(std::span<const Option> table, std::span<const std::string_view> arguments);

    // The next option or operand read, an error, or End when the arguments are used up. An error ends the
    // reading: End follows it.
    Item next();

private:
    Item read();
    Item readLong(std::string_view body);
    Item readLetter();
    Item withValues(const Option& option, std::optional<std::string_view> attached);

    std::span<const Option> table_;
    std::span<const std::string_view> arguments_;
    std::size_t at_ = 0;         // the next argument to read
    std::string_view group_;     // the short options still to read in the current argument
    bool operandsOnly_ = false;  // after "--"
    bool failed_ = false;        // an error was read: the reading is over
};

// The arguments after the program's name, as main() is given them.
std::vector<std::string_view> argumentsOf(int argc, char** argv);

// "--name" for an option with a long form, else "-x": how messages name it.
std::string spelling(const Option& option);

}  // namespace OptionReader
