// Temporary files beside their targets, written with write(2) and renamed into place.
#include "recording/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// finished file of its kind). -1 with errno set when the folder does not take it.
int createTemporary(const fs::path& folder, const std::string& name, std::string& created) {
    static std::mt19937_64 random{std::random_device{}() ^ std::uint64_t(::getpid())};
    const std::string stem = "." + name.substr(0, 200) + ".";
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

}  // namespace

PendingFile::PendingFile(const std::string& path) : path_(path) {
    fs::path target = path;
    std::error_code error;
    const fs::file_status link = fs::symlink_status(target, error);
    if (fs::is_symlink(link)) {
        const fs::path resolved = fs::weakly_canonical(target, error);
        if (!error) target = resolved;
    }
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) throw OutputError(path + ": is a folder");
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw OutputError(path + ": is not a plain file (a device or a pipe), and is not replaced");
    if (target.filename().empty()) throw OutputError(path + ": names a folder, not a file");

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const fs::file_status folderStatus = fs::status(folder, error);
    if (!fs::exists(folderStatus)) throw OutputError(path + ": there is no folder " + quoted(folder));
    if (!fs::is_directory(folderStatus)) throw OutputError(path + ": " + quoted(folder) + " is not a folder");

    fd_ = createTemporary(folder, target.filename().string(), temporary_);
    if (fd_ < 0)
        throw OutputError(path + ": cannot write in folder " + quoted(folder) + " (" + std::strerror(errno) + ")");
    target_ = target.string();
    pending_ = true;
}

PendingFile::~PendingFile() { discard(); }

OutputError PendingFile::failure(const std::string& why) const {
    return OutputError("writing " + path_ + " failed: " + why);
}

void PendingFile::write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw failure("the file is closed");
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw failure(n < 0 ? std::strerror(errno) : "nothing was written");
        bytes = bytes.subspan(std::size_t(n));
    }
}

void PendingFile::commit() {
    if (!pending_) throw failure("the file was given up");
    // Data first, then the name: after a crash the name holds the old file or the whole new one. Other
    // handles on the file (a library's) are closed by now, and fsync on this one reaches their data too.
    if (::fsync(fd_) != 0) {
        const std::string why = std::strerror(errno);
        discard();
        throw failure(why);
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 || std::rename(temporary_.c_str(), target_.c_str()) != 0) {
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
