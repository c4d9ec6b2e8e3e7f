// The PSF reader against small fonts made here: both formats, their Unicode tables, and broken files.
#include "platform/pc/psf_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void add32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// A PSF1 font of 256 glyphs, 8 x `height`: glyph g has every row = g. With `table`, glyph g stands for U+0100+g
// and glyph 1 also for U+263A, followed by a sequence that must not count.
Bytes psf1(int height, bool table) {
    Bytes b = {0x36, 0x04, std::uint8_t(table ? 0x02 : 0x00), std::uint8_t(height)};
    for (int g = 0; g < 256; ++g)
        for (int y = 0; y < height; ++y) b.push_back(std::uint8_t(g));
    if (table) {
        for (int g = 0; g < 256; ++g) {
            const unsigned cp = 0x100 + g;
            b.insert(b.end(), {std::uint8_t(cp), std::uint8_t(cp >> 8)});
            if (g == 1) b.insert(b.end(), {0x3A, 0x26, 0xFE, 0xFF, 0x41, 0x00, 0x01, 0x03});
            b.insert(b.end(), {0xFF, 0xFF});
        }
    }
    return b;
}

// A PSF2 font of 3 glyphs, 12 x 2 (two bytes a row), with a UTF-8 table: glyph 2 stands for U+2591.
Bytes psf2() {
    Bytes b;
    add32(b, 0x864AB572u);
    add32(b, 0);
    add32(b, 32);
    add32(b, 1);
    add32(b, 3);
    add32(b, 4);
    add32(b, 2);
    add32(b, 12);
    b.insert(b.end(), {0, 0, 0, 0, 0x80, 0x00, 0x00, 0x10, 0xFF, 0xF0, 0xAA, 0x50});
    b.insert(b.end(), {'a', 0xFF, 'b', 0xFE, 'c', 0xCC, 0x81, 0xFF, 0xE2, 0x96, 0x91, 0xFF});
    return b;
}

Psf::Font parse(const Bytes& b) { return Psf::parse(b, "test.psf"); }

TEST(PsfFont, Psf1GlyphsAndUnicodeTable) {
    const Psf::Font font = parse(psf1(8, true));
    EXPECT_EQ(font.width, 8);
    EXPECT_EQ(font.height, 8);
    EXPECT_EQ(font.glyphCount, 256);
    EXPECT_EQ(font.glyph(0x5A)[7], 0x5A);
    EXPECT_TRUE(font.dot(0x80, 0, 3));
    EXPECT_FALSE(font.dot(0x80, 1, 3));
    EXPECT_EQ(font.glyphFor(0x1FF), 0xFF);
    EXPECT_EQ(font.glyphFor(0x263A), 1);
    EXPECT_EQ(font.glyphFor(U'A'), -1) << "a code point inside a sequence stands for no glyph alone";

    const Psf::Font bare = parse(psf1(16, false));
    EXPECT_EQ(bare.height, 16);
    EXPECT_FALSE(bare.hasUnicodeTable());
    EXPECT_EQ(bare.glyphFor(0x100), -1);
}

TEST(PsfFont, Psf2WideGlyphsAndUtf8Table) {
    const Psf::Font font = parse(psf2());
    EXPECT_EQ(font.width, 12);
    EXPECT_EQ(font.bytesPerRow, 2);
    EXPECT_EQ(font.glyphCount, 3);
    EXPECT_TRUE(font.dot(1, 0, 0));
    EXPECT_TRUE(font.dot(1, 11, 1));
    EXPECT_FALSE(font.dot(1, 10, 1));
    EXPECT_EQ(font.glyphFor(U'a'), 0);
    EXPECT_EQ(font.glyphFor(U'b'), 1);
    EXPECT_EQ(font.glyphFor(U'c'), -1);
    EXPECT_EQ(font.glyphFor(0x2591), 2);
}

TEST(PsfFont, BrokenFontsAreRefusedWithTheReason) {
    Bytes truncatedGlyphs = psf1(8, false);
    truncatedGlyphs.resize(1000);
    Bytes truncatedTable = psf1(8, true);
    truncatedTable.resize(truncatedTable.size() - 3);
    Bytes badUtf8 = psf2();
    badUtf8[badUtf8.size() - 2] = 0x41;  // the 3-byte character loses its last continuation byte
    Bytes badGlyphSize = psf2();
    badGlyphSize[20] = 5;
    Bytes hugePsf2 = psf2();
    hugePsf2[16] = 0xFF, hugePsf2[17] = 0xFF, hugePsf2[18] = 0xFF;

    const struct {
        const char* name;
        Bytes bytes;
        const char* says;
    } cases[] = {
        {"empty", {}, "not a PSF font"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PSF font"},
        {"glyphs cut short", truncatedGlyphs, "truncated"},
        {"table cut short", truncatedTable, "Unicode table ends inside glyph 255"},
        {"bad UTF-8", badUtf8, "bad UTF-8"},
        {"glyph size mismatch", badGlyphSize, "does not match"},
        {"absurd glyph count", hugePsf2, "implausible"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Psf::Error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("test.psf"), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
        }
    }
}

TEST(PsfFont, ReadsGzipAndPlainFilesAndNamesAMissingOne) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "kebabia-psf-test";
    std::filesystem::create_directories(dir);
    const Bytes bytes = psf1(8, true);
    const std::string packed = (dir / "font.psf.gz").string(), plain = (dir / "font.psf").string();
    gzFile gz = gzopen(packed.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
    gzclose(gz);
    std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    EXPECT_EQ(Psf::readFile(packed).glyphFor(0x142), 0x42);
    EXPECT_EQ(Psf::readFile(plain).glyphFor(0x142), 0x42);

    // Cut short after the font but before the end of what was packed: refused, not read as a font.
    Bytes padded = bytes;
    for (std::uint32_t i = 0, x = 1; i < 8192; ++i)
        padded.push_back(std::uint8_t((x = x * 1103515245u + 12345u) >> 24));
    gz = gzopen(packed.c_str(), "wb");
    ASSERT_EQ(gzwrite(gz, padded.data(), unsigned(padded.size())), int(padded.size()));
    gzclose(gz);
    std::filesystem::resize_file(packed, std::filesystem::file_size(packed) * 3 / 4);
    try {
        Psf::readFile(packed);
        ADD_FAILURE() << "a gzip'd file cut short was read";
    } catch (const Psf::Error& e) {
        EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
    }

    const std::string missing = (dir / "missing.psf.gz").string();
    try {
        Psf::readFile(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const Psf::Error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(dir);
}

// Whatever else stands under a font's name is refused at once: a FIFO would otherwise wait for a writer that
// never comes, and a directory reads as an error deep inside zlib.
TEST(PsfFont, ANameThatIsNoRegularFileIsRefusedWithoutWaiting) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("kebabia-psf-odd-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "directory.psf.gz");
    const std::string fifo = (dir / "fifo.psf.gz").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, (dir / "directory.psf.gz").string()}) {
        SCOPED_TRACE(path);
        std::future<std::string> refused = std::async(std::launch::async, [path] {
            try {
                Psf::readFile(path);
                return std::string("read as a font");
            } catch (const Psf::Error& e) {
                return std::string(e.what());
            }
        });
        if (refused.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "still waiting on it after 20 s";
            close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a reader stuck in open() go on
        }
        EXPECT_EQ(refused.get(), path + ": not a regular file");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
