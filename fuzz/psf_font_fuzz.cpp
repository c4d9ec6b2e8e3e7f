// The PSF reader on any bytes: parsed in memory, and read from a file through zlib, gzip'd and plain.
//
// Properties: the reader fails only with its own error, naming the file; a font it accepts is whole (the
// bitmaps of every glyph there, the Unicode table one list a glyph, each glyph found by the characters it
// stands for); bytes after a good font change nothing, and a font cut inside its bitmaps is refused; the same
// bytes read from a gzip'd file, or a plain one, give the same font or the same error; a gzip'd file cut
// short is refused, never read as a smaller font.
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/pc/psf_file.h"
#include "platform/pc/psf_font.h"

namespace {

struct Result {
    std::optional<Psf::Font> font;
    std::string error;
};

bool sameFont(const Psf::Font& a, const Psf::Font& b) {
    return a.width == b.width && a.height == b.height && a.bytesPerRow == b.bytesPerRow &&
           a.glyphCount == b.glyphCount && a.bitmaps == b.bitmaps && a.codePoints == b.codePoints;
}

bool sameResult(const Result& a, const Result& b) {
    return a.font ? b.font && sameFont(*a.font, *b.font) : !b.font && a.error == b.error;
}

std::string describe(const Result& r) {
    if (!r.font) return "error \"" + r.error + "\"";
    return "font " + std::to_string(r.font->width) + " x " + std::to_string(r.font->height) + ", " +
           std::to_string(r.font->glyphCount) + " glyphs";
}

template <typename Read>
Result attempt(Read read) {
    try {
        return {read(), ""};
    } catch (const Psf::Error& e) {
        return {std::nullopt, e.what()};
    }
}

// One scratch file for the whole run, reached through its descriptor: it has no name to leave behind, even
// when a run stops at a failed check.
const std::string& scratchPath() {
    static const std::string* const path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "kebabia-psf-fuzz-XXXXXX").string();
        const int fd = mkstemp(name.data());
        FUZZ_CHECK(fd >= 0, "cannot make a scratch file");
        unlink(name.c_str());
        return new std::string("/proc/self/fd/" + std::to_string(fd));
    }();
    return *path;
}

void writeGzip(std::string_view bytes) {
    const gzFile file = gzopen(scratchPath().c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot write the scratch file");
    if (!bytes.empty()) FUZZ_CHECK(gzwrite(file, bytes.data(), unsigned(bytes.size())) == int(bytes.size()), "gzwrite");
    FUZZ_CHECK(gzclose(file) == Z_OK, "gzclose");
}

std::string readWhole() {
    std::string out;
    std::FILE* f = std::fopen(scratchPath().c_str(), "rb");
    FUZZ_CHECK(f != nullptr, "cannot read the scratch file back");
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) out.append(chunk, n);
    std::fclose(f);
    return out;
}

void overwrite(std::string_view bytes) {
    std::FILE* f = std::fopen(scratchPath().c_str(), "wb");
    FUZZ_CHECK(f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "cannot write");
    std::fclose(f);
}

Result parseBytes(std::string_view bytes, const std::string& name) {
    return attempt([&] {
        return Psf::parse({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, name);
    });
}

Result readScratch() {
    return attempt([] { return Psf::readFile(scratchPath()); });
}

// The font's own consistency, and the errors' naming of the file.
void checkWhole(const Result& r, const std::string& name) {
    if (!r.font) {
        FUZZ_CHECK(r.error.rfind(name + ": ", 0) == 0 && r.error.size() > name.size() + 2, r.error);
        return;
    }
    const Psf::Font& f = *r.font;
    FUZZ_CHECK(f.width >= 1 && f.width <= 64 && f.height >= 1 && f.bytesPerRow == (f.width + 7) / 8 &&
                   f.glyphCount >= 1 && f.glyphCount <= 65536,
               describe(r));
    FUZZ_CHECK(f.bitmaps.size() == std::size_t(f.glyphCount) * f.height * f.bytesPerRow, describe(r));
    FUZZ_CHECK(f.glyph(f.glyphCount - 1).data() + f.glyph(0).size() == f.bitmaps.data() + f.bitmaps.size(),
               "the last glyph is not at the end of the bitmaps");
    (void)f.dot(f.glyphCount - 1, f.width - 1, f.height - 1);
    if (!f.hasUnicodeTable()) return;
    FUZZ_CHECK(f.codePoints.size() == std::size_t(f.glyphCount), "a table of the wrong length");
    // glyphFor searches every glyph: a few characters tell as much as all of them would.
    int looked = 0;
    for (int g = 0; g < f.glyphCount && looked < 64; ++g)
        for (char32_t c : f.codePoints[std::size_t(g)]) {
            if (++looked > 64) break;
            const int found = f.glyphFor(c);
            FUZZ_CHECK(found >= 0 && found <= g, "character " + std::to_string(c) + " of glyph " + std::to_string(g) +
                                                     " found at " + std::to_string(found));
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Result inMemory = parseBytes(bytes, "font");
    checkWhole(inMemory, "font");

    if (inMemory.font) {
        const Psf::Font& f = *inMemory.font;
        FUZZ_CHECK(sameResult(parseBytes(std::string(bytes) + "trailing bytes", "font"), inMemory),
                   "bytes after the font changed it");
        // The bitmaps follow the header: 4 bytes in PSF1, the size that a PSF2 header gives for itself.
        const std::size_t start =
            data[0] == 0x36 ? 4 : std::size_t(data[8] | data[9] << 8 | data[10] << 16) | std::size_t(data[11]) << 24;
        const std::size_t end = start + f.bitmaps.size();
        FUZZ_CHECK(end <= size && std::equal(f.bitmaps.begin(), f.bitmaps.end(), data + start),
                   "the bitmaps are not the file's");
        FUZZ_CHECK(!parseBytes(bytes.substr(0, end - 1), "font").font, "a font cut inside its bitmaps was read");
        if (!f.hasUnicodeTable())
            FUZZ_CHECK(sameResult(parseBytes(bytes.substr(0, end), "font"), inMemory), "the bitmaps are not enough");
    }

    // Through zlib: gzip'd, then plain (zlib passes a file without the gzip magic through as it is).
    writeGzip(bytes);
    const std::string gzipped = readWhole();
    const Result fromGzip = readScratch();
    FUZZ_CHECK(sameResult(fromGzip, parseBytes(bytes, scratchPath())),
               "gzip'd: " + describe(fromGzip) + ", in memory: " + describe(inMemory));
    if (gzipped.size() > 1) {
        overwrite(std::string_view(gzipped).substr(0, gzipped.size() / 2));
        const Result cut = readScratch();
        FUZZ_CHECK(!cut.font, "a gzip'd file cut short read as " + describe(cut));
        checkWhole(cut, scratchPath());
    }
    overwrite(bytes);
    const Result plain = readScratch();
    checkWhole(plain, scratchPath());
    if (!(size >= 2 && data[0] == 0x1F && data[1] == 0x8B))
        FUZZ_CHECK(sameResult(plain, parseBytes(bytes, scratchPath())),
                   "plain file: " + describe(plain) + ", in memory: " + describe(inMemory));
    return 0;
}
