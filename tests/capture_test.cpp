// The capture tool as its users run it: a full run's four files, and its answers to bad options.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
    int status;
    std::string output;
};

Ran capture(const std::string& arguments, const fs::path& directory) {
    const std::string command = "cd '" + directory.string() + "' && '" KEBABIA_CAPTURE "' " + arguments + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class Capture : public testing::Test {
protected:
    void SetUp() override {
        directory = fs::temp_directory_path() / ("kebabia-capture-test-" + std::to_string(::getpid()));
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }
    fs::path directory;
};

}  // namespace

TEST_F(Capture, FullRun) {
    const Ran ran = capture("--cells c --log l --notes n --final f", directory);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_EQ(ran.output, "exit status 0, 1024 frames drawn, ended by the farewell, final screen 80 x 25\n");
    EXPECT_EQ(fs::file_size(directory / "c"), 1024u * 8000u);
    const auto log = lines(readWholeFile(directory / "l"));
    ASSERT_EQ(log.size(), 1024u);
    EXPECT_EQ(log[0], "720 0 0 o3d64o2d64o1d64");
    EXPECT_EQ(log[1], "750 0 1 o3p64o2p64o1p64");
    EXPECT_EQ(log[1023], "31410 3 255 o1f64o1f64o1f64");
    const auto notes = lines(readWholeFile(directory / "n"));
    ASSERT_GE(notes.size(), 3u);
    EXPECT_EQ(notes[0], "0 720 0.000");
    EXPECT_EQ(notes[1], "720 10 0.000");
    EXPECT_EQ(notes[2], "730 10 587.195");
    const std::string final = readWholeFile(directory / "f");
    ASSERT_EQ(final.size(), 4000u);
    EXPECT_EQ(final.substr(0, 8), std::string("k\x07u\x07x\x07 \x07", 8));
}

TEST_F(Capture, KeysEndTheRun) {
    const Ran early = capture("--key-at 100 --final f", directory);
    EXPECT_EQ(early.output, "exit status 0, 0 frames drawn, ended by a key, final screen 80 x 25\n");
    const Ran start = capture("--key-at start --log l", directory);
    EXPECT_EQ(start.output, "exit status 0, 1 frames drawn, ended by a key, final screen 80 x 25\n");
    const Ran shift = capture("--shift-at 800 --shift-at 900", directory);
    EXPECT_EQ(shift.output, "exit status 0, 1024 frames drawn, ended by the farewell, final screen 80 x 25\n");
}

TEST_F(Capture, BadOptionsWriteNoFile) {
    for (const char* bad : {"--cells", "--frames 3", "--key-at soon --log l", "--key-at -5 --log l",
                            "--shift-at start --log l", "--log l --key-at 12x", "--cells ''"}) {
        const Ran ran = capture(bad, directory);
        EXPECT_EQ(ran.status, 2) << bad;
        EXPECT_NE(ran.output.find("usage: kebabia-capture"), std::string::npos) << bad;
        EXPECT_TRUE(fs::is_empty(directory)) << bad;
    }
    const Ran unwritable = capture("--log no/such/dir/l", directory);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.output.find("cannot write no/such/dir/l"), std::string::npos);
}
