// The show as xscreensaver's hack, under the real xscreensaver on a private Xvfb: activated, xscreensaver runs
// kebabia --root in its window and the show is drawn there; deactivated, it ends the hack with SIGTERM and
// the hack goes at once, quietly. xscreensaver will not run hacks as root, so under root the test runs it as
// nobody, from a folder of its own that nobody can read (the program is copied there).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/pc/palette.h"
#include "x_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t Nobody = 65534;

// The processes whose program is `path`, by process id.
std::vector<pid_t> processesOf(const fs::path& path) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) == path) found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

// A process that has ended: gone, or a zombie its parent has not reaped yet.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

std::string environmentOf(pid_t pid, const std::string& name) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
    for (std::string entry; std::getline(file, entry, '\0');)
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    return "";
}

// How many of the PC's 16 colours a screenshot shows, each over a good many pixels.
int paletteColoursIn(const XSession::Rgb8Picture& picture) {
    std::map<std::uint32_t, int> counts;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        ++counts[std::uint32_t(picture.rgb[i]) << 16 | picture.rgb[i + 1] << 8 | picture.rgb[i + 2]];
    int colours = 0;
    for (const Pc::Rgb& c : Pc::Palette)
        colours += counts[std::uint32_t(c.r) << 16 | c.g << 8 | c.b] > 500;
    return colours;
}

class XScreensaver : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/xscreensaver") || !fs::exists("/usr/bin/xscreensaver-command"))
            GTEST_SKIP() << "xscreensaver is not installed (scripts/setup.sh test installs it)";
        if (!xvfb_.running()) GTEST_SKIP() << xvfb_.error();
        dir_ = fs::temp_directory_path() / ("kebabia-xscreensaver-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "home");
        program_ = dir_ / "kebabia";
        fs::copy_file(KEBABIA_PROGRAM, program_);
        // The hack's own standard error in a file of its own (xscreensaver's has its helpers' too): the hack
        // is the program itself, by exec.
        const fs::path hack = dir_ / "kebabia-hack";
        std::ofstream(hack) << "#!/bin/sh\nexec '" << program_.string() << "' \"$@\" 2>>'" << (dir_ / "hack.err").string()
                            << "'\n";
        std::ofstream(dir_ / "hack.err").close();
        const std::string home = (dir_ / "home").string();
        std::ofstream(dir_ / "home" / ".xscreensaver")
            << "timeout: 1:00:00\ncycle: 0:00:00\nlock: False\nfade: False\nunfade: False\nsplash: False\n"
               "mode: one\nselected: 0\nprograms: \"Kebabia\" "
            << hack.string() << " --root \\n\n";
        for (const fs::path& p : {dir_, dir_ / "home", program_, hack}) fs::permissions(p, fs::perms(0755));
        for (const fs::path& p : {dir_ / "home" / ".xscreensaver", dir_ / "hack.err"})
            fs::permissions(p, fs::perms(0666));
        if (geteuid() == 0) {
            for (const fs::path& p : {dir_ / "home", dir_ / "home" / ".xscreensaver"})
                ASSERT_EQ(chown(p.c_str(), Nobody, Nobody), 0);
            asUser_ = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
        }
        environment_ = "env HOME='" + home + "' DISPLAY=" + xvfb_.display() + " ASAN_OPTIONS=detect_leaks=0 ";
    }
    void TearDown() override {
        if (daemon_) {
            command("-exit");
            daemon_->wait(5s);
            daemon_.reset();  // killed, if -exit did not end it
        }
        for (pid_t hack : processesOf(program_)) kill(hack, SIGKILL);  // none should be left
        fs::remove_all(dir_);
    }

    // Starts the daemon, as the user, and waits until it answers.
    bool startDaemon() {
        std::string program = "/usr/bin/xscreensaver";
        std::vector<std::string> arguments = {"-no-splash"};
        if (!asUser_.empty()) {
            arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program});
            program = "/usr/bin/setpriv";
        }
        daemon_ = std::make_unique<XSession::Child>(
            program,
            std::map<std::string, std::string>{
                {"HOME", (dir_ / "home").string()}, {"DISPLAY", xvfb_.display()}, {"ASAN_OPTIONS", "detect_leaks=0"}},
            (dir_ / "daemon.out").string(), (dir_ / "daemon.err").string(), arguments);
        for (const auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(100ms))
            if (command("-time")) return true;
        return false;
    }
    std::optional<std::string> command(const std::string& what) {
        return XSession::capture(asUser_ + environment_ + "/usr/bin/xscreensaver-command " + what + " 2>&1");
    }
    std::string daemonSaid() const {
        return XSession::readFile((dir_ / "daemon.out").string()) + XSession::readFile((dir_ / "daemon.err").string());
    }

    XSession::Xvfb xvfb_{"1024x768x24"};
    fs::path dir_, program_;
    std::string asUser_, environment_;
    std::unique_ptr<XSession::Child> daemon_;
};

TEST_F(XScreensaver, ActivateRunsTheShowInItsWindowAndDeactivateEndsIt) {
    ASSERT_TRUE(startDaemon()) << "xscreensaver never answered: " << daemonSaid();
    ASSERT_TRUE(command("-activate")) << daemonSaid();

    // The hack, started with --root and the saver's window in XSCREENSAVER_WINDOW.
    std::vector<pid_t> hacks;
    for (const auto until = std::chrono::steady_clock::now() + 20s;
         hacks.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
        hacks = processesOf(program_);
    ASSERT_EQ(hacks.size(), 1u) << "xscreensaver did not run the hack: " << daemonSaid();
    const pid_t hack = hacks.front();
    const std::string window = environmentOf(hack, "XSCREENSAVER_WINDOW");
    ASSERT_FALSE(window.empty());
    if (geteuid() == 0) {
        struct stat owner {};
        ASSERT_EQ(stat(("/proc/" + std::to_string(hack)).c_str(), &owner), 0);
        EXPECT_EQ(owner.st_uid, Nobody) << "the hack runs as the user xscreensaver runs as";
    }

    // The show in the saver's window: its pictures change, in the PC's colours.
    int colours = 0, changes = 0;
    std::optional<std::vector<unsigned char>> last;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         (colours < 6 || changes < 3) && std::chrono::steady_clock::now() < until;) {
        auto shot = XSession::captureBytes("xwd -silent -display " + xvfb_.display() + " -id " + window +
                                           " | convert xwd:- ppm:-");
        if (!shot) continue;
        if (last && *shot != *last) ++changes;
        if (const auto picture = XSession::parsePpm(*shot)) colours = std::max(colours, paletteColoursIn(*picture));
        last = std::move(shot);
    }
    EXPECT_GE(colours, 6) << "the saver's window never showed the show's colours";
    EXPECT_GE(changes, 3) << "the saver's window never moved";

    ASSERT_TRUE(command("-deactivate")) << daemonSaid();
    bool gone = false;
    for (const auto until = std::chrono::steady_clock::now() + 10s; !gone && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms))
        gone = ended(hack);
    EXPECT_TRUE(gone) << "the hack still runs after -deactivate";
    // Nothing to say on the way out, even with its window destroyed right after the signal.
    EXPECT_EQ(XSession::readFile((dir_ / "hack.err").string()), "") << daemonSaid();
}

}  // namespace
