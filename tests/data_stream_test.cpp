// The built-in data and its reader.
#include <gtest/gtest.h>

#include <regex>

#include "driver/data_stream.h"
#include "tests/support/test_peers.h"

// Checks the built-in lines as raw text, then reads them back through DataStream. Integer and
// string reads share one position that moves on an item with each successful read, so the number
// and order of the calls decide what each expectation sees. Short hand-written lines pin down
// quoting, blanks, range and failure, while DataStreamTestPeer tells how many items were taken and
// whether any are left.
TEST(DataStream, BuiltInLinesHaveTheirShape) {
    const std::regex integers(" &H[0-9A-F]{2}(,&H[0-9A-F]{2})*");
    const std::regex string(" [A-Za-z0-9]{16}");
    std::size_t items = 0;
    for (std::size_t i = 0; i < DataStream::LineCount; ++i) {
        const std::string line(DataStream::Lines[i]);
        const bool isString = i >= 4 && i < 34;
        EXPECT_TRUE(std::regex_match(line, isString ? string : integers)) << "line " << i + 1 << ": " << line;
        items += isString ? 1 : std::count(line.begin(), line.end(), ',') + 1;
    }
    EXPECT_EQ(items, DataStream::ItemCount);
}

TEST(DataStream, StartUpReadsEveryItemInOrder) {
    DataStream data;
    // The 32 integers ahead of the strings must be taken first, as both kinds of read use the same
    // position.
    for (int i = 0; i < 32; ++i) data.readInteger();
    // The blank that starts each line belongs to no item; letters keep their case.
    EXPECT_EQ(data.readString(), "apfpapdpdpcpcpgc");
    EXPECT_EQ(data.readString(), "3333334444444432");
    // Strings 0 and 1 are already read, so skipping 2 to 17 makes string 18 the next one.
    for (int i = 2; i < 18; ++i) data.readString();
    EXPECT_EQ(data.readString(), "fdddcdddFdddCeEf");
    for (int i = 19; i < 30; ++i) EXPECT_EQ(data.readString().size(), 16u);
    EXPECT_EQ(data.readInteger(), 0x10);
    EXPECT_EQ(data.readInteger(), 0x7F);
    for (int i = 2; i < 256; ++i) data.readInteger();
    EXPECT_FALSE(DataStreamTestPeer::usedUp(data));
    // Stops one short of the last 32 integers so that the final value can be checked by itself.
    // The whole walk takes 32 + 30 + 256 + 32 = 350 items.
    for (int i = 0; i < 31; ++i) data.readInteger();
    EXPECT_EQ(data.readInteger(), 0x00);
    EXPECT_TRUE(DataStreamTestPeer::usedUp(data));
    EXPECT_EQ(DataStreamTestPeer::itemsConsumed(data), DataStream::ItemCount);
    EXPECT_THROW(data.readInteger(), DataStream::Error);
}

TEST(DataStreamReader, ItemForms) {
    const std::string_view lines[] = {
        " &H7F, &HFFFF ,&h0a",
        "\t\"quoted, text\" , plain text  ,last",
        "",
        "  &H1",
    };
    DataStream data(lines);
    EXPECT_EQ(data.readInteger(), 127);
    EXPECT_EQ(data.readInteger(), -1);  // 16-bit signed
    EXPECT_EQ(data.readInteger(), 10);
    // The comma inside the quotes does not end the item.
    EXPECT_EQ(data.readString(), "quoted, text");
    EXPECT_EQ(data.readString(), "plain text");
    EXPECT_EQ(data.readString(), "last");
    EXPECT_EQ(data.readInteger(), 1);  // an empty line is skipped like blanks
    EXPECT_TRUE(DataStreamTestPeer::usedUp(data));
}

TEST(DataStreamReader, MalformedItemsAreErrors) {
    const std::string_view notInteger[] = {" abc"};
    const std::string_view noDigits[] = {" &H,1"};
    // 65536, one more than 16 bits can hold.
    const std::string_view tooBig[] = {" &H10000"};
    const std::string_view junkAfter[] = {" &H12 x"};
    const std::string_view openQuote[] = {" \"abc"};
    // The spans keep each array's length, which a list of bare arrays would lose by decaying to
    // pointers.
    for (auto lines : {std::span<const std::string_view>(notInteger), std::span<const std::string_view>(noDigits),
                       std::span<const std::string_view>(tooBig), std::span<const std::string_view>(junkAfter)}) {
        DataStream data(lines);
        EXPECT_THROW(data.readInteger(), DataStream::Error) << lines[0];
    }
    DataStream quoted(openQuote);
    EXPECT_THROW(quoted.readString(), DataStream::Error);
}

TEST(DataStreamReader, AFailedReadLeavesTheItemWhole) {
    const std::string_view lines[] = {" &H12 x, &Hzz", " &H1"};
    DataStream data(lines);
    EXPECT_THROW(data.readInteger(), DataStream::Error);
    // The failed read had valid digits before the junk, yet the item comes back from its start.
    EXPECT_EQ(data.readString(), "&H12 x");
    EXPECT_THROW(data.readInteger(), DataStream::Error);
    EXPECT_EQ(data.readString(), "&Hzz");
    EXPECT_EQ(data.readInteger(), 1);
    EXPECT_THROW(data.readInteger(), DataStream::Error);  // past the last item, and still there
    EXPECT_TRUE(DataStreamTestPeer::usedUp(data));
    // Only the three successful reads count; the three that threw add nothing.
    EXPECT_EQ(DataStreamTestPeer::itemsConsumed(data), 3u);
}
