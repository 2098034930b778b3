// Case-blind comparison of names: only A-Z fold, other bytes (code page 437 letters
// among them) compare as they are, and the order is that of the folded bytes.
#include <gtest/gtest.h>

#include "install/runtime/text.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareBlind, FoldsOnlyAsciiLettersAndOrdersByTheFoldedBytes) {
    struct Case {
        const char *a, *b;
        int want;
    };
    const Case cases[] = {
        {"@OutDrive", "@OUTDRIVE", 0},
        {"path", "PATH", 0},
        {"", "", 0},
        {"PATH", "PAT", 1}, // a longer name sorts after its prefix
        {"PAT", "PATH", -1},
        {"\x84", "\x8e", -1}, // 437's a-umlaut and A-umlaut stay apart
        {"[", "a", -1},       // '[' lies between 'Z' and 'a': folded first
        {"_", "A", -1},
        {"\xe9", "A", 1}, // bytes above 127 compare unsigned
    };
    for (const Case &c : cases)
        EXPECT_EQ(sign(compare_blind(c.a, c.b)), c.want) << c.a << " / " << c.b;
}

TEST(CompareBlind, BoundedFormStopsAfterNBytesOrAtTheEnd) {
    EXPECT_EQ(compare_blind_n("c:\\APPS\\X", "C:", 2), 0);
    EXPECT_EQ(compare_blind_n("C:\\Apps", "c:\\apps\\more", 7), 0);
    EXPECT_LT(compare_blind_n("C:", "C:\\APPS", 7), 0); // the end of a counts as a byte
    EXPECT_EQ(compare_blind_n("abc", "xyz", 0), 0);
}

} // namespace
