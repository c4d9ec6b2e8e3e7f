// Figures for kebabia-capture's videos of the whole show: for each kind and quality, the seconds it takes (on
// the cores this program may use: run it under taskset -c 0,1 for two), the file's size, and the whole show's
// PSNR against the exact frames. Figures only, never a verdict.
//
//   video_quality_bench KEBABIA-CAPTURE [--folder DIR] [KIND[:QUALITY]]...
//   video_quality_bench --psnr FILE [--folder DIR]
//
// KIND is an extension (mp4, webm, mkv, gif, webp, apng) and QUALITY one of low, normal, high, lossless, or
// for the picture kinds "scale2" (each dot 2 x 2 pixels); by default every quality of mp4 and webm, and gif,
// webp and apng at both scales (exact, by their tests: here their size and time). The exact frames are kebabia-capture's own .y4m, written first into DIR (a temporary folder by
// default; it needs 2 GB). The PSNR is over every sample of every plane of every frame (Y', Cb and Cr as they
// are, 8 bits): 10 log10(255^2 / the mean squared error); "exact" when there is none. --psnr measures a file
// made elsewhere (by ffmpeg from the .y4m, say) against the same frames, which it writes first unless DIR
// holds them already.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/video_decoder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Timed {
    int status = -1;
    double seconds = 0, cpu = 0;
};

Timed run(const std::vector<std::string>& arguments, const fs::path& folder) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    Timed timed;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) return timed;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timed.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    timed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return timed;
}

// The exact frames, one after another from the .y4m.
class Reference {
public:
    explicit Reference(const fs::path& path) : in_(path, std::ios::binary) {
        std::string header;
        std::getline(in_, header);
        if (const std::size_t at = header.find(" W"); at != std::string::npos) width_ = std::atoi(header.c_str() + at + 2);
        if (const std::size_t at = header.find(" H"); at != std::string::npos) height_ = std::atoi(header.c_str() + at + 2);
        frame_.resize(std::size_t(width_) * height_ * 3 / 2);
    }
    // The next frame, or null at the end.
    const std::vector<std::uint8_t>* next() {
        std::string marker(6, '\0');
        if (!in_.read(marker.data(), 6) || marker != "FRAME\n") return nullptr;
        if (!in_.read(reinterpret_cast<char*>(frame_.data()), std::streamsize(frame_.size()))) return nullptr;
        return &frame_;
    }

private:
    std::ifstream in_;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> frame_;
};

struct Quality {
    double psnr = 0;  // infinity when exact
    std::int64_t frames = 0;
    std::string problem;
};

Quality measure(const fs::path& video, const fs::path& reference) {
    Reference exact(reference);
    double squares = 0, samples = 0;
    Quality q;
    try {
        const DecodedVideo decoded = decodeVideo(video.string(), [&](std::int64_t k, const Recording::YuvFrame& frame) {
            const std::vector<std::uint8_t>* want = exact.next();
            if (!want || want->size() != frame.data.size()) {
                if (q.problem.empty()) q.problem = "frame " + std::to_string(k) + " has no exact frame of its size";
                return;
            }
            for (std::size_t i = 0; i < want->size(); ++i) {
                const double d = double(frame.data[i]) - double((*want)[i]);
                squares += d * d;
            }
            samples += double(want->size());
        });
        q.frames = decoded.frameCount;
        if (exact.next()) q.problem = "fewer frames than the exact ones";
    } catch (const std::exception& e) {
        q.problem = e.what();
    }
    q.psnr = squares == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 * samples / squares);
    return q;
}

std::string psnrText(const Quality& q) {
    if (!q.problem.empty()) return q.problem;
    if (std::isinf(q.psnr)) return "exact";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", q.psnr);
    return text;
}

// The recording's length: the .y4m's frames at the show's rate.
double recordingSeconds(const fs::path& reference) {
    Reference exact(reference);
    int frames = 0;
    while (exact.next()) ++frames;
    return frames * 61440.0 / 1193180.0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> wanted;
    std::string capture, psnrOf;
    fs::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--folder" && i + 1 < argc) folder = argv[++i];
        else if (a == "--psnr" && i + 1 < argc) psnrOf = argv[++i];
        else if (capture.empty() && psnrOf.empty() && a.find('/') != std::string::npos) capture = fs::absolute(a);
        else wanted.push_back(a);
    }
    if (capture.empty() && psnrOf.empty()) {
        std::fprintf(stderr, "usage: video_quality_bench KEBABIA-CAPTURE [--folder DIR] [KIND[:QUALITY]]...\n"
                             "       video_quality_bench KEBABIA-CAPTURE --psnr FILE [--folder DIR]\n");
        return 2;
    }
    const bool temporary = folder.empty();
    if (temporary) folder = fs::temp_directory_path() / ("kebabia-video-quality-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    folder = fs::absolute(folder);
    const fs::path reference = folder / "exact.y4m";
    if (!fs::exists(reference)) {
        if (capture.empty()) {
            std::fprintf(stderr, "video_quality_bench: no %s; give KEBABIA-CAPTURE to write it\n", reference.c_str());
            return 2;
        }
        const Timed made = run({capture, "--video", reference.string()}, folder);
        std::printf("exact frames (.y4m): %.1f s, %.0f MB\n", made.seconds, double(fs::file_size(reference)) / 1e6);
    }
    if (!psnrOf.empty()) {
        const Quality q = measure(fs::absolute(psnrOf), reference);
        std::printf("%s: %.2f MB, %lld frames, PSNR %s\n", psnrOf.c_str(), double(fs::file_size(psnrOf)) / 1e6,
                    static_cast<long long>(q.frames), psnrText(q).c_str());
        return 0;
    }
    if (wanted.empty()) {
        for (const char* kind : {"mp4", "webm"})
            for (const char* quality : {"low", "normal", "high", "lossless"})
                wanted.push_back(std::string(kind) + ":" + quality);
        wanted.insert(wanted.end(), {"gif", "webp", "apng", "gif:scale2", "webp:scale2", "apng:scale2"});
    }
    const double length = recordingSeconds(reference);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int usable = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
    std::printf("the recording lasts %.2f s; cores this may use: %d\n", length, usable);
    std::printf("%-16s %9s %9s %8s %9s  %s\n", "video", "seconds", "CPU s", "x real", "MB", "PSNR");
    for (const std::string& w : wanted) {
        const std::size_t colon = w.find(':');
        const std::string kind = w.substr(0, colon), quality = colon == std::string::npos ? "" : w.substr(colon + 1);
        const fs::path out = folder / ("show." + kind);
        std::vector<std::string> arguments = {capture, "--video", out.string()};
        if (quality == "scale2") arguments.insert(arguments.end(), {"--scale", "2"});
        else if (!quality.empty()) arguments.insert(arguments.end(), {"--quality", quality});
        const Timed timed = run(arguments, folder);
        if (timed.status != 0) {
            std::printf("%-16s failed (status %d)\n", w.c_str(), timed.status);
            continue;
        }
        const bool ycbcr = kind == "mp4" || kind == "mkv" || kind == "webm";
        const std::string psnr = ycbcr ? psnrText(measure(out, reference)) : "exact (their tests decode them)";
        std::printf("%-16s %9.1f %9.1f %8.1f %9.1f  %s\n", w.c_str(), timed.seconds, timed.cpu, length / timed.seconds,
                    double(fs::file_size(out)) / 1e6, psnr.c_str());
        std::fflush(stdout);
        fs::remove(out);
    }
    if (temporary) fs::remove_all(folder);
    return 0;
}
