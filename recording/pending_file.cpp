// Temporary files beside their targets, written with write(2) and renamed into place.
#include "recording/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace Recording {
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A name in `folder` that no file has yet, created empty: ".NAME.XXXXXX" (hidden, and not mistaken for a
// finished file of its kind), NAME cut short enough for the folder's longest name. -1 with errno set when
// the folder does not take it.
int createTemporary(const fs::path& folder, const std::string& name, long nameMax, std::string& created) {
    static std::mt19937_64 random{std::random_device{}() ^ std::uint64_t(::getpid())};
    const std::size_t kept = std::size_t(std::clamp<long>(nameMax - 8, 1, 200));
    const std::string stem = "." + name.substr(0, kept) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
        const fs::path candidate = folder / (stem + suffix);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            created = candidate.string();
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Where a symbolic link at `path` leads: the file it names in the end, which must exist (a link to nothing
// would be replaced by a file of its own, not the one it names). Throws OutputError.
fs::path followLink(const std::string& path) {
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    if (!error) return resolved;
    if (error == std::errc::too_many_symbolic_link_levels)
        throw OutputError(path + ": is a symbolic link that leads round in a loop, and is not replaced");
    std::error_code unreadable;
    const fs::path to = fs::read_symlink(path, unreadable);
    const std::string named = unreadable ? std::string("a symbolic link") : "a symbolic link to " + quoted(to);
    if (error == std::errc::no_such_file_or_directory)
        throw OutputError(path + ": is " + named + ", which does not exist, and is not replaced");
    throw OutputError(path + ": is " + named + ", which cannot be followed (" + error.message() + ")");
}

}  // namespace

PendingFile::PendingFile(const std::string& path) : path_(path) {
    fs::path target = path;
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(target, error))) target = followLink(path);
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) throw OutputError(path + ": is a folder");
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw OutputError(path + ": is not a plain file (a device or a pipe), and is not replaced");
    if (target.filename().empty()) throw OutputError(path + ": names a folder, not a file");

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::file_status folderStatus = fs::status(folder, error);
    if (!fs::exists(folderStatus)) throw OutputError(path + ": there is no folder " + quoted(folder));
    if (!fs::is_directory(folderStatus)) throw OutputError(path + ": " + quoted(folder) + " is not a folder");

    // A name the folder cannot hold would be found only when the finished file is renamed.
    const std::string name = target.filename().string();
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && long(name.size()) > nameMax)
        throw OutputError(path + ": the name is " + std::to_string(name.size()) + " bytes long, and folder " +
                          quoted(folder) + " takes names of at most " + std::to_string(nameMax));

    fd_ = createTemporary(folder, name, nameMax > 0 ? nameMax : 255, temporary_);
    if (fd_ < 0)
        throw OutputError(path + ": cannot write in folder " + quoted(folder) + " (" + std::strerror(errno) + ")");
    target_ = target.string();
    pending_ = true;
}

PendingFile::~PendingFile() { discard(); }

OutputError PendingFile::failure(const std::string& why) const { return OutputError(path_, why); }

void PendingFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw failure("the file is closed");
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw failure(n < 0 ? std::strerror(errno) : "nothing was written");
        bytes = bytes.subspan(std::size_t(n));
    }
}

void PendingFile::finish() {
    if (!pending_ || fd_ < 0) throw failure("the file was given up");
    // Data first, then (in replace) the name: after a crash the name holds the old file or the whole new one.
    // Other handles on the file (a library's) are closed by now, and fsync on this one reaches their data too.
    const bool synced = ::fsync(fd_) == 0;
    const std::string why = synced ? "" : std::strerror(errno);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (!synced || closed != 0) {
        const std::string reason = synced ? std::strerror(errno) : why;
        discard();
        throw failure(reason);
    }
}

void PendingFile::replace() {
    if (!finished()) throw failure("the file is not finished");
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        discard();
        throw failure(why);
    }
    pending_ = false;
}

void PendingFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (pending_) ::unlink(temporary_.c_str());
    pending_ = false;
}

}  // namespace Recording
