// A terminal's text as the tests compare it: one string per row, trailing blanks and trailing empty rows
// dropped.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace TestText {

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out.push_back(line);
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

}  // namespace TestText
