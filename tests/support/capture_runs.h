// Running kebabia-capture as its users do, for the tests: a fresh folder for each test, a shell's status and
// output, the cells it wrote down, and the pixel function's picture of them, which every recording must show.
// The program is the one KEBABIA_CAPTURE names (the build's own).
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/code_page_font.h"
#include "platform/pc/text_pixels.h"
#include "tests/support/test_files.h"

namespace CaptureRuns {

namespace fs = std::filesystem;

struct Ran {
    int status;  // the exit status; -1 when ended by a signal
    std::string output;
};

// `command` through sh, its standard error joined to its output.
inline Ran shell(const std::string& command) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// kebabia-capture with `arguments` (as a shell reads them), run in `directory`.
inline Ran capture(const std::string& arguments, const fs::path& directory) {
    return shell("cd '" + directory.string() + "' && '" KEBABIA_CAPTURE "' " + arguments);
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Every name in a folder (hidden ones too) with its bytes; a link as where it points.
inline std::map<std::string, std::string> folderContents(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) out[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
        else out[name] = entry.is_regular_file() ? readWholeFile(entry.path()) : "<folder>";
    }
    return out;
}

inline const TextPixels::CodePageFont& font() {
    static const TextPixels::CodePageFont loaded = TextPixels::builtInCodePageFont();
    return loaded;
}

// The cell memory of every frame drawn (--cells).
inline std::vector<std::string> readCells(const fs::path& path) {
    const std::string bytes = readWholeFile(path);
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + 8000 <= bytes.size(); at += 8000) frames.push_back(bytes.substr(at, 8000));
    return frames;
}

// What a picture of `cells` must be: the pixel function's dots, with the cursor under row `cursorRow` (1-based;
// 0 for none).
inline std::unique_ptr<TextPixels::Picture> pictureOf(const std::string& cells, int rows, int cursorRow = 0) {
    auto picture = std::make_unique<TextPixels::Picture>();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(cells.data()), cells.size());
    TextPixels::renderScreen(bytes, rows, font(), *picture);
    if (cursorRow) TextPixels::drawCursor(bytes, rows, cursorRow, 1, *picture);
    return picture;
}

// A folder of its own for each test, gone after it.
class CaptureTest : public testing::Test {
protected:
    void SetUp() override {
        directory = fs::temp_directory_path() / ("kebabia-capture-test-" + std::to_string(::getpid()) + "-" +
                                                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }
    fs::path directory;
};

}  // namespace CaptureRuns
