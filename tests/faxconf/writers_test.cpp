// ORVX.$DC as write_config makes it from a channel table: the exact text, the limits of
// the orxform lines, counted channels without a type, and a failing disk.
#include <gtest/gtest.h>

#include "faxconf/faxconf.h"

#include <cstdio>
#include <string>

namespace {

// The text write_config produces for a table with these types at these indexes.
std::string config_text(std::initializer_list<std::pair<int, int>> typed, int count, long country,
                        long shutdown, int *status = nullptr) {
    // The table is shared between the tests, so it is reset on each call; otherwise types set by
    // an earlier case would still count as channels in this one.
    init_channel_table(channel_table);
    for (auto [index, type] : typed) channel_table[index].type = static_cast<uint16_t>(type);
    FILE *f = std::tmpfile();
    int r = write_config(f, "C:\\ORVX", channel_table, count, country, shutdown, "+1 555 0100");
    if (status) *status = r;
    // Going back to the start also serves as the repositioning that stdio requires between writing
    // to a stream and reading from it.
    std::rewind(f);
    std::string text;
    int c;
    while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

std::string crlf(const std::string &lines) {
    std::string out;
    for (char c : lines) {
        // The expected text can be written with plain newlines. Its last line has none, so the
        // comparison also checks that the file ends without a line end.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(ConfigFile, TypesOneAndThreeAtIndexesEightAndNine) {
    int status = -99;
    // Channels are numbered from 1 in order of table index, so index 8 becomes channel 1 and index
    // 9 channel 2.
    std::string text = config_text({{8, 1}, {9, 3}}, 2, 49, 200, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, crlf("chassis 1\n"
                         "buffers 4\n"
                         "numchan 2\n"
                         "controlt 60\n"
                         "queuet 45\n"
                         "updatet 300\n"
                         "channel 1 8 orvx1.01\n"
                         "channel 2 9 orvx1.02\n"
                         "country 1 49\n"
                         "country 2 49\n"
                         "init 1\n"
                         "init 2\n"
                         "boardtype 1 0xc0\n"
                         "boardtype 2 0x1c1\n"
                         "load 1 C:\\ORVX\\ORXKV.BIN\n"
                         "load 2 C:\\ORVX\\ORXCX.BIN\n"
                         "csid 1 +1 555 0100\n"
                         "csid 2 +1 555 0100\n"
                         "orxform 1 3\n"
                         "orxform 2 3\n"
                         "orxecm 2 1 1\n"
                         "orxdid 2 1 0\n"
                         "orxdtmfdigits 2 4 0\n"
                         "orxdtmftimeout 2 5 10\n"
                         "orxshutdown 1 -56\n"
                         "orxshutdown 2 2"));
    // The numbers used in the file must also be found in the table after the call.
    EXPECT_EQ(channel_table[8].channel, 1);
    EXPECT_EQ(channel_table[9].channel, 2);
}

TEST(ConfigFile, EveryTypeGetsItsBoardAndFirmware) {
    // With indexes 0 to 6 all typed, a channel's number is its index plus one: type 4 at index 5
    // is channel 6. The line ends around each search text make it match a whole line only.
    std::string text =
        config_text({{0, 9}, {1, 8}, {2, 7}, {3, 6}, {4, 5}, {5, 4}, {6, 2}}, 7, 0, 5);
    for (const char *line :
         {"\r\nboardtype 1 0x80\r\n", "\r\nboardtype 2 0x2c3\r\n", "\r\nboardtype 3 0x383\r\n",
          "\r\nboardtype 4 0x6c4\r\n", "\r\nboardtype 5 0x0\r\n", "\r\nboardtype 6 0x12c2\r\n",
          "\r\nboardtype 7 0x1c0\r\n", "\r\nload 1 C:\\ORVX\\ORXKV.BIN\r\n",
          "\r\nload 2 C:\\ORVX\\ORXCX.BIN\r\n", "\r\norxdid 6 6 0\r\n", "\r\norxecm 2 1 1\r\n",
          "\r\norxecm 4 1 1\r\n", "\r\norxecm 7 1 1\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Types 9 and 7 (channels 1 and 3) get no error correction line.
    for (const char *line : {"orxecm 1 ", "orxecm 3 ", "orxdid 1 ", "orxdtmf"})
        EXPECT_EQ(text.find(line), std::string::npos) << line;
}

// The count is passed apart from the table. Three entries are typed in both rounds, so the limit
// must follow the count, and index 63 still becomes channel 3 although it lies beyond the count.
TEST(ConfigFile, FormLinesOnlyUpToTwelveChannels) {
    for (int count : {12, 13}) {
        std::string text = config_text({{0, 2}, {5, 2}, {63, 2}}, count, 1, 1);
        EXPECT_EQ(text.find("orxform") != std::string::npos, count <= 12) << count;
        EXPECT_NE(text.find("\r\nnumchan " + std::to_string(count) + "\r\n"), std::string::npos);
        EXPECT_NE(text.find("\r\nchannel 3 63 orvx1.03\r\n"), std::string::npos);
    }
}

TEST(ConfigFile, CountedChannelWithoutTypeHasNoLinesOfItsOwn) {
    std::string text = config_text({{3, 4}}, 2, 1, 1);
    EXPECT_NE(text.find("buffers 4\r\nnumchan 2\r\n"), std::string::npos);
    EXPECT_EQ(text.find("channel 2"), std::string::npos);
    // The numchan line does not match here, because its 2 is followed by a line end and not a
    // space.
    EXPECT_EQ(text.find(" 2 "), std::string::npos) << text;
}

TEST(ConfigFile, ShutdownAndCountryValues) {
    // For type 2 the value comes out as a signed 8-bit number: 200 - 256 = -56, and 256 wraps to
    // 0. Type 3 gets 2 although 99 was passed.
    struct Case {
        long shutdown;
        int type;
        const char *line;
    } cases[] = {
        {200, 2, "orxshutdown 1 -56"}, {255, 2, "orxshutdown 1 -1"},  {256, 2, "orxshutdown 1 0"},
        {-3, 2, "orxshutdown 1 -3"},   {127, 2, "orxshutdown 1 127"}, {99, 3, "orxshutdown 1 2"},
    };
    for (const Case &c : cases) {
        std::string text = config_text({{0, c.type}}, 1, 1, c.shutdown);
        // The shutdown line comes last and has no line end, so everything after the final newline
        // is that line.
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.line);
    }
    // 70000 - 65536 = 4464.
    EXPECT_NE(config_text({{0, 2}}, 1, 70000, 1).find("country 1 4464"),
              std::string::npos); // 16 bits
}

// Leading blanks and one sign are accepted, and conversion stops at the first character that is
// not a digit. A sign must touch its digits, so "- 5" gives 0.
TEST(ConfigFile, DecimalConversion) {
    struct Case {
        const char *text;
        long value;
    } cases[] = {
        {"49", 49}, {"  -12x", -12}, {"+7", 7}, {"abc", 0}, {"", 0}, {"- 5", 0}, {"\t 3 4", 3},
    };
    for (const Case &c : cases) EXPECT_EQ(decimal_value(c.text), c.value) << c.text;
    EXPECT_EQ(decimal_value(nullptr), 0);
}

TEST(ConfigFile, FullDiskIsAFailedWrite) {
    init_channel_table(channel_table);
    channel_table[0].type = 1;
    // This Linux device opens normally but fails writes with a full-disk error. Text this short
    // can wait in the stdio buffer, so the failure may appear only on a flush, yet it must be in
    // the value write_config returns.
    FILE *f = std::fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(write_config(f, "C:\\ORVX", channel_table, 1, 1, 1, "x"), -3);
    std::fclose(f);
}

} // namespace
