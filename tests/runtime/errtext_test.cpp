// The error texts: table rows, the edges of the code range, and the retry mark.
#include <gtest/gtest.h>

#include "install/runtime/errtext.h"
#include "install/runtime/os.h"

namespace {

TEST(ErrorText, TextsAndMarks) {
    struct Case {
        unsigned short code;
        const char *text;
        unsigned short mark;
    };
    const Case cases[] = {
        {1, "Error: Invalid function number", 0},
        {2, "Error: File not found", 0},
        {5, "Error: Access denied", 1},
        {19, "Error: Can't write on protected disk", 1},
        {21, "Error: Drive not ready", 1},
        {24, "Error: Bad request structure length", 0},
        {36, "Error: Sharing buffer overflow", 1},
        {37, "Error: 37", 0},
        {72, "Error: Network print or disk redirection paused", 1},
        {80, "Error: File already exists", 0},
        {88, "Error: Network device fault", 1},
        {112, "Error: Disk is full", 0},
        {303, "Error: Invalid process ID", 0},
        {504, "Error: Kbd() function not allowed in PM  window", 0},
        {506, "Error: Invalid icon file", 0},
        {507, "Error: 507", 0},
        {509, "Error: 509", 0},
        {510, "Error: Unimplemented information level", 0},
        {600, "Error: Unimplemented information level", 0},
    };
    for (const Case &c : cases) {
        unsigned short code = c.code;
        const char *text = dosprob(&code);
        ASSERT_NE(text, nullptr) << c.code;
        EXPECT_STREQ(text, c.text) << c.code;
        EXPECT_EQ(code, c.mark) << c.code;
    }
    unsigned short zero = 0;
    EXPECT_EQ(dosprob(&zero), nullptr);
    EXPECT_EQ(zero, 0);
}

TEST(ErrorText, NullPointerReadsTheLastError) {
    os_set_last_error(112);
    EXPECT_STREQ(dosprob(nullptr), "Error: Disk is full");
    os_set_last_error(0);
    EXPECT_EQ(dosprob(nullptr), nullptr);
    // A failed service leaves its code behind.
    int h;
    setenv("INSTALL_DRIVES", "C=/", 1);
    platform_init(nullptr);
    EXPECT_EQ(os_open("C:\\NO\\SUCH\\FILE", OS_READ, OS_OPEN_EXISTING, &h), 3);
    EXPECT_STREQ(dosprob(nullptr), "Error: Path not found");
}

} // namespace
