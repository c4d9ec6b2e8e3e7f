// Reading font files, gzip'd or plain, through zlib.
#include "platform/pc/psf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace Psf {
namespace {

// Console fonts are a few kilobytes; anything this large is not one, and refusing it keeps a wrong path
// (a disk image, say) from being read whole into memory.
constexpr std::size_t MaxFileBytes = 4u << 20;

[[noreturn]] void fail(const std::string& name, const std::string& what) { throw Error(name + ": " + what); }

}  // namespace

Font readFile(const std::string& path) {
    // Opened without waiting (a FIFO would wait for a writer, a device for its hardware) and read only when
    // it is a regular file: whatever else sits under a font's name is refused at once.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail(path, std::strerror(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        fail(path, std::strerror(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        fail(path, "not a regular file");
    }
    if (std::uintmax_t(status.st_size) > MaxFileBytes) {
        ::close(fd);
        fail(path, "larger than any console font (over 4 MiB)");
    }
    // gzclose closes the descriptor too.
    errno = 0;
    const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzdopen(fd, "rb"), gzclose);
    if (!file) {
        ::close(fd);
        fail(path, errno ? std::strerror(errno) : "cannot open");
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[16384];
    for (;;) {
        const int n = gzread(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            int code = 0;
            const char* message = gzerror(file.get(), &code);
            fail(path, code == Z_ERRNO ? std::strerror(errno) : message);
        }
        if (n == 0) {
            // zlib gives what it could unpack and then says, only here, that the compressed data stopped early.
            int code = 0;
            gzerror(file.get(), &code);
            if (code == Z_BUF_ERROR) fail(path, "cut short: the gzip'd data ends early");
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() > MaxFileBytes) fail(path, "larger than any console font (over 4 MiB)");
    }
    return parse(bytes, path);
}

}  // namespace Psf
