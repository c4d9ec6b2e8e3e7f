// Reading font files, gzip'd or plain, through zlib.
#include "platform/pc/psf_file.h"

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
    errno = 0;
    const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
    if (!file) fail(path, errno ? std::strerror(errno) : "cannot open");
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
