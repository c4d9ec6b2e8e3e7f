// Reading a command line over a table of options, one argument (or one letter of a group) at a time.
#include "programs/option_reader.h"

#include <algorithm>

namespace OptionReader {

namespace {

Item failure(Problem problem, std::string error, const Option* option = nullptr) {
    Item item;
    item.kind = Item::Kind::Error;
    item.option = option;
    item.problem = problem;
    item.error = std::move(error);
    return item;
}

std::string missing(const Option& option) {
    return "option '" + spelling(option) + "' needs " + (option.takes == Takes::TwoValues ? "two values" : "a value");
}

}  // namespace

Reader::Reader(std::span<const Option> table, std::span<const std::string_view> arguments)
    : table_(table), arguments_(arguments) {}

Item Reader::next() {
    if (failed_) return {};
    Item item = read();
    failed_ = item.kind == Item::Kind::Error;
    return item;
}

Item Reader::read() {
    if (!group_.empty()) return readLetter();
    if (at_ >= arguments_.size()) return {};
    const std::string_view argument = arguments_[at_++];
    if (operandsOnly_ || argument.size() < 2 || argument[0] != '-') {
        Item item;
        item.kind = Item::Kind::Operand;
        item.operand = argument;
        return item;
    }
    if (argument == "--") {
        operandsOnly_ = true;
        return read();
    }
    if (argument[1] == '-') return readLong(argument.substr(2));
    group_ = argument.substr(1);
    return readLetter();
}

// The option a long name stands for: itself, or the one option it is a prefix of, counting the spellings
// of one id once.
Item Reader::readLong(std::string_view body) {
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const auto exact = std::ranges::find_if(table_, [&](const Option& o) { return !o.name.empty() && o.name == name; });
    const Option* option = exact == table_.end() ? nullptr : &*exact;
    if (!option) {
        std::vector<const Option*> matches;
        for (const Option& o : table_) {
            if (o.name.empty() || !o.name.starts_with(name)) continue;
            bool seen = false;
            for (const Option* m : matches) seen |= m->id == o.id;
            if (!seen) matches.push_back(&o);
        }
        if (matches.empty()) return failure(Problem::Unknown, "unknown option '--" + std::string(name) + "'");
        if (matches.size() > 1) {
            std::string error = "option '--" + std::string(name) + "' is ambiguous; it could be";
            for (const Option* m : matches) error += " --" + std::string(m->name);
            return failure(Problem::Ambiguous, std::move(error));
        }
        option = matches.front();
    }

    if (equals == std::string_view::npos) return withValues(*option, std::nullopt);
    if (option->takes == Takes::Nothing)
        return failure(Problem::ValueNotTaken, "option '" + spelling(*option) + "' takes no value", option);
    return withValues(*option, body.substr(equals + 1));
}

// The next letter of a group of short options; one that takes a value takes the rest of the group as its
// value, else the next argument.
Item Reader::readLetter() {
    const char letter = group_.front();
    group_.remove_prefix(1);
    const auto option =
        std::ranges::find_if(table_, [&](const Option& o) { return o.letter != 0 && o.letter == letter; });
    if (option == table_.end()) return failure(Problem::Unknown, "unknown option '-" + std::string(1, letter) + "'");
    if (option->takes == Takes::Nothing || option->takes == Takes::OptionalValue || group_.empty())
        return withValues(*option, std::nullopt);
    const std::string_view rest = group_;
    group_ = {};
    return withValues(*option, rest);
}

// The option with its values: the one attached to its argument ("--name=value", "-cvalue"), if any, then
// the arguments after it, whatever they look like. All its values are there or none is taken, so that the
// message can say what is missing.
Item Reader::withValues(const Option& option, std::optional<std::string_view> attached) {
    const std::size_t values = option.takes == Takes::TwoValues                   ? 2
                               : option.takes == Takes::Value                     ? 1
                               : option.takes == Takes::OptionalValue && attached ? 1
                                                                                  : 0;
    if (arguments_.size() - at_ < values - (attached ? 1 : 0))
        return failure(Problem::ValueMissing, missing(option), &option);
    Item item;
    item.kind = Item::Kind::Option;
    item.option = &option;
    std::string_view* const slots[] = {&item.value, &item.second};
    std::size_t filled = 0;
    if (attached) *slots[filled++] = *attached;
    while (filled < values) *slots[filled++] = arguments_[at_++];
    item.hasValue = filled > 0;
    return item;
}

std::vector<std::string_view> argumentsOf(int argc, char** argv) {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

std::string spelling(const Option& option) {
    return option.name.empty() ? "-" + std::string(1, option.letter) : "--" + std::string(option.name);
}

}  // namespace OptionReader
