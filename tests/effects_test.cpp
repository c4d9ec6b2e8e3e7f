// The three pictures: their tables' check values and frames that the edge cases pin down.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "effects/fire.h"
#include "effects/plasma.h"
#include "effects/tunnel.h"
#include "platform/text_screen.h"
#include "tests/support/demo_run.h"

namespace {

// One undisturbed run, shared by the tests of a process.
const DemoRun& fullRun() {
    static const DemoRun run = runDemo();
    return run;
}

// The tables as start-up builds and loads them.
const Demo& tables() {
    static const std::unique_ptr<Demo> demo = startedDemo();
    return *demo;
}

std::string rowText(const DemoRun& run, std::size_t k, int row, int from, int count) {
    std::string text;
    for (int column = from; column < from + count; ++column) text += char(run.character(k, row, column));
    return text;
}

}  // namespace

TEST(SineTable, CheckValues) {
    const PlasmaTables& plasma = tables().plasma;
    const int first16[] = {0, 6, 12, 18, 24, 29, 34, 39, 43, 47, 50, 53, 55, 56, 57, 58};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(plasma.SineTable[i], first16[i]) << "i = " << i;
    for (int i : {0, 32, 63, 64, 65, 96, 128, 160, 191, 192, 193, 224})
        EXPECT_EQ(plasma.SineTable[i], 0) << "i = " << i;
    for (int i : {15, 113}) EXPECT_EQ(plasma.SineTable[i], 58);
    for (int i : {143, 241}) EXPECT_EQ(plasma.SineTable[i], -58);
    EXPECT_EQ(plasma.SineTable[100], 18);
    EXPECT_EQ(plasma.SineTable[200], 9);
    EXPECT_EQ(plasma.SineTable[255], -6);
    EXPECT_EQ(plasma.SineTable[55], -11);  // unrounded -10.5008: rounding, not truncation
    EXPECT_EQ(plasma.SineTable[79], -22);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(plasma.SineTable[i + 128], -plasma.SineTable[i]) << "i = " << i;
    for (int i = 1; i < 128; ++i) EXPECT_EQ(plasma.SineTable[128 - i], plasma.SineTable[i]) << "i = " << i;
    EXPECT_EQ(std::accumulate(plasma.SineTable.begin(), plasma.SineTable.end(), 0), 0);
}

TEST(PlasmaTables, RampAndScrollText) {
    const PlasmaTables& plasma = tables().plasma;
    // Each of the 32 values read fills four entries in turn; a few of them worked out from the data lines.
    for (int j = 0; j < 128; ++j) EXPECT_EQ(plasma.PlasmaRamp[j], plasma.PlasmaRamp[j & ~3]) << "entry " << j;
    EXPECT_EQ(plasma.PlasmaRamp[0], 0x00);    // the first item of line 1
    EXPECT_EQ(plasma.PlasmaRamp[20], 0x13);   // value 5: line 1, item 6
    EXPECT_EQ(plasma.PlasmaRamp[48], 0x26);   // value 12: line 2, item 5
    EXPECT_EQ(plasma.PlasmaRamp[127], 0x00);  // value 31: the last item of line 4
    ASSERT_EQ(plasma.ScrollText.size(), 272u);
    EXPECT_EQ(plasma.ScrollText.substr(0, 80), std::string(80, ' '));
    EXPECT_EQ(plasma.ScrollText.substr(80, 20), "uuh.            KUX:");
    EXPECT_EQ(plasma.ScrollText.substr(255), "parttiin..       ");
}

TEST(Plasma, FrameCells) {
    const PlasmaTables& plasma = tables().plasma;
    const DemoRun& run = fullRun();
    // Frame 0: the scroller on the bottom row, 78 spaces in bright white on blue; columns 0 and 79 keep
    // the blank that setting the screen size left.
    EXPECT_EQ(run.attribute(0, 0, 0), 0x00);
    EXPECT_EQ(run.character(0, 0, 0), Platform::TextScreen::ShadeChar);
    EXPECT_EQ(run.attribute(0, 0, 79), 0x50);  // SineTable(79) = -22: -22 AND 127 = 106
    for (int column = 1; column <= 78; ++column) {
        EXPECT_EQ(run.character(0, 49, column), ' ');
        EXPECT_EQ(run.attribute(0, 49, column), 0x1F);
    }
    for (int column : {0, 79}) {
        EXPECT_EQ(run.character(0, 49, column), ' ');
        EXPECT_EQ(run.attribute(0, 49, column), 0x07);
    }
    EXPECT_EQ(run.attribute(100, 10, 20), 0x05);  // k = -15 + 21 + 10 + 100 = 116
    EXPECT_EQ(rowText(run, 80, 49 - std::abs(plasma.SineTable[80]) / 2, 1, 4), "uuh.");
}

TEST(Plasma, TextRowBouncesWithTheSine) {
    const DemoRun& run = fullRun();
    const int expected[16] = {49, 46, 43, 40, 37, 35, 32, 30, 28, 26, 24, 23, 22, 21, 21, 20};
    for (int f = 0; f < 16; ++f) {
        // The text row is the one row of the frame without the light shade in column 40.
        int found = -1;
        for (int row = 0; row < 50; ++row) {
            if (run.attribute(f, row, 1) == 0x1F && run.character(f, row, 40) != Platform::TextScreen::ShadeChar)
                found = row;
        }
        EXPECT_EQ(found, expected[f]) << "frame " << f;
    }
}

TEST(Plasma, SubstringsNearTheEndOfTheText) {
    const PlasmaTables& plasma = tables().plasma;
    const DemoRun& run = fullRun();
    const int row194 = 49 - std::abs(plasma.SineTable[194]) / 2;
    EXPECT_EQ(rowText(run, 194, row194, 1, 78), plasma.ScrollText.substr(194, 78));
    const int row195 = 49 - std::abs(plasma.SineTable[195]) / 2;
    EXPECT_EQ(rowText(run, 195, row195, 1, 77), plasma.ScrollText.substr(195, 77));
    // Frame 255 prints 17 characters on row 46; the rest of the row keeps frame 254's shade.
    EXPECT_EQ(rowText(run, 255, 46, 1, 17), "parttiin..       ");
    EXPECT_EQ(run.character(255, 46, 0), Platform::TextScreen::ShadeChar);
    for (int column = 18; column < 80; ++column)
        EXPECT_EQ(run.character(255, 46, column), Platform::TextScreen::ShadeChar);
    // Frames 13 and 14 share row 21: the newer substring covers the older one.
    EXPECT_EQ(rowText(run, 14, 21, 1, 78), plasma.ScrollText.substr(14, 78));
}

TEST(TunnelTables, CheckValues) {
    const TunnelTables& tunnel = tables().tunnel;
    struct Cell {
        int row, column, angle, depth;
    };
    const Cell cells[] = {
        {0, 0, 178, 181},  {0, 39, 69, 47},    {0, 40, 75, 47},    {0, 79, 166, 185}, {24, 0, 122, 208},
        {24, 39, 220, 87}, {24, 40, 21, 87},   {24, 79, 239, 212}, {25, 0, 119, 208}, {25, 39, 181, 87},
        {25, 40, 56, 226}, {25, 79, 242, 212}, {49, 0, 43, 181},   {49, 39, 212, 56}, {49, 40, 206, 56},
        {49, 79, 48, 185}, {20, 50, 1, 14},
    };
    for (const Cell& c : cells) {
        const int n = c.row * 80 + c.column;
        EXPECT_EQ(tunnel.TunnelAngle[n], c.angle) << "row " << c.row << " column " << c.column;
        EXPECT_EQ(tunnel.TunnelDepth[n], c.depth) << "row " << c.row << " column " << c.column;
    }
    EXPECT_EQ(std::accumulate(tunnel.TunnelAngle.begin(), tunnel.TunnelAngle.end(), 0), 505372);
    EXPECT_EQ(std::accumulate(tunnel.TunnelDepth.begin(), tunnel.TunnelDepth.end(), 0), 510474);
    EXPECT_EQ(tunnel.TunnelTexture[0], 0x10);
    EXPECT_EQ(tunnel.TunnelTexture[6 * 16 + 12], 0x55);
    EXPECT_EQ(tunnel.TunnelTexture[255], 0x00);
}

TEST(Tunnel, FrameAttributes) {
    const DemoRun& run = fullRun();
    struct Check {
        int frame, cell, attribute;
    };
    const Check checks[] = {
        {0, 0, 0x00},      {100, 0, 0x00},
        {100, 3999, 0x3F}, {33, 1650, 0x10},  // angle sum -3 truncates to column 0, not 15
        {255, 1960, 0x01},
    };
    for (const Check& c : checks) {
        EXPECT_EQ(run.attribute(frameIndex(1, c.frame), c.cell / 80, c.cell % 80), c.attribute)
            << "frame " << c.frame << " cell " << c.cell;
    }
    // The tunnel writes attributes only: the characters stay as the last plasma frame left them.
    for (int f : {0, 128, 255}) {
        for (int n = 0; n < 4000; ++n) {
            ASSERT_EQ(run.frames[frameIndex(1, f)].cells[2 * n], run.frames[255].cells[2 * n]) << "cell " << n;
        }
    }
}

TEST(Fire, FirstFramesAndTheFeed) {
    const DemoRun& run = fullRun();
    const std::size_t first = frameIndex(2, 0);
    for (int n = 0; n <= 3918; ++n) ASSERT_EQ(run.frames[first].cells[2 * n + 1], 0x00) << "cell " << n;
    const int fed[8] = {0, 1696, 642, 1578, 292, 532, 1254, 1374};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(run.frames[first].fireRows[80 + i], fed[i]) << "cell " << 3920 + i;
    EXPECT_EQ(run.frames[first].fireSeed, 1488);

    const int heat[8] = {620, 224, 1211, 334, 775, 563, 698, 1105};
    const int colour[8] = {0x47, 0x07, 0x7A, 0x70, 0x4E, 0x74, 0x44, 0x7E};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(run.frames[first + 1].fireRows[i], heat[i]) << "cell " << 3840 + i;
        EXPECT_EQ(run.attribute(first + 1, 48, i), colour[i]) << "cell " << 3840 + i;
    }
    EXPECT_EQ(run.frames[first + 1].fireRows[79], 0);  // cell 3919 is never fed

    // fireSeed at the start of fire frame k is its value after frame k - 1.
    const int seeds[4] = {1488, 1952, 1392, 1856};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(run.frames[first + k].fireSeed, seeds[k]) << "after fire frame " << k;
    for (int k : {127, 255, 383, 511}) EXPECT_EQ(run.frames[first + k].fireSeed, 0) << "after fire frame " << k;
}

TEST(Fire, LeavesTheBottomEdgeAndTheCharactersAlone) {
    const DemoRun& run = fullRun();
    const FrameRecord& lastTunnel = run.frames[frameIndex(1, 255)];
    for (std::size_t k = frameIndex(2, 0); k < 1024; k += 37) {
        for (int n = 3919; n < 4000; ++n) ASSERT_EQ(run.frames[k].cells[2 * n + 1], lastTunnel.cells[2 * n + 1]);
        for (int n = 0; n < 4000; ++n) ASSERT_EQ(run.frames[k].cells[2 * n], lastTunnel.cells[2 * n]);
    }
    // Part 3 carries on from part 2: the field is not zero at its start.
    bool warm = false;
    for (int n = 0; n < 3919; ++n) warm |= run.frames[frameIndex(3, 0)].cells[2 * n + 1] != 0;
    EXPECT_TRUE(warm);
}

TEST(Fire, HeatToColour) {
    const FireTables& fire = tables().fire;
    EXPECT_EQ(fire.FireColours[0], 0x00);
    EXPECT_EQ(fire.FireColours[1], 0x00);                                // heat 64..127
    EXPECT_EQ(fire.FireColours[2], 0x08);                                // heat 128: the first visible colour
    for (int i = 28; i < 32; ++i) EXPECT_EQ(fire.FireColours[i], 0x00);  // the hottest shows black too
}
