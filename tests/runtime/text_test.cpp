// Case-blind comparison of names: only A-Z fold, other bytes (code page 437 letters
// among them) compare as they are, and the order is that of the folded bytes. Text
// copies cut as snprintf cuts them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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

// copy_text and append_text leave a buffer of any size as snprintf's "%s%.*s" does:
// cut to the size less one, always ended.
TEST(TextCopy, CutsAsSnprintfDoes) {
    for (size_t size = 1; size <= 12; size++)
        for (size_t n : {(size_t)0, (size_t)2, (size_t)-1}) {
            char want[16], got[16];
            std::snprintf(want, size, "%s%.*s", "C:\\APP", n == (size_t)-1 ? 99 : (int)n, "~INST");
            copy_text(got, size, "C:\\APP");
            size_t at = append_text(got, size, std::string(got).size(), "~INST", n);
            EXPECT_STREQ(got, want) << size << " " << n;
            EXPECT_EQ(at, std::string(want).size()) << size << " " << n;
        }
    char one[4] = "xyz";
    copy_text(one, sizeof one, nullptr);
    EXPECT_STREQ(one, "");
}

} // namespace
