// The date number with its own calendar: the formula's fixed points, the round trip of
// every date text, 29 February, the script functions, and the file-time packing.
#include "builtins_fixture.h"

#include <ctime>
#include <utility>

namespace {

const int DAYS[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

TEST(DateNumber, FixedPoints) {
    struct Case {
        const char *text;
        int32_t number;
    };
    const Case cases[] = {
        {"70/01/01 00:00:00", 86400},
        {"91/06/15 13:30:00", 676992600},
        {"72/12/31 23:59:59", 94608000 + 86399}, // no leap day counted yet
        {"76/01/01 00:00:00", 189388800},        // the first year that gains one
    };
    for (const Case &c : cases) {
        EXPECT_EQ(text_to_date(c.text), c.number) << c.text;
        char buf[24];
        date_text(c.number, buf);
        EXPECT_STREQ(buf, c.text);
    }
    // A four-digit year and other separators give the same number.
    EXPECT_EQ(text_to_date("1991/06/15 13:30:00"), 676992600);
    EXPECT_EQ(text_to_date("date 91-6-15, 13h30"), 676992600);
    // Missing numbers count as 0.
    EXPECT_EQ(text_to_date("70/01/01"), 86400);
    EXPECT_EQ(text_to_date(""), date_number(0, 0, 0, 0, 0, 0));
}

TEST(DateNumber, EveryDateTextComesBackAndFebruary29IsMarch1) {
    int32_t previous = 0;
    // Up to the last year whose numbers fit 32 bits.
    for (int y = 70; y <= 137; y++) {
        for (int m = 1; m <= 12; m++) {
            for (int d = 1; d <= DAYS[m]; d++) {
                int h = (d * 7) % 24, mi = (d * 13) % 60, s = (m * 11 + d) % 60;
                char text[32];
                std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", y, m, d, h, mi,
                              s);
                int32_t n = text_to_date(text);
                char back[24];
                date_text(n, back);
                ASSERT_STREQ(back, text);
                ASSERT_GT(n, previous) << text;
                previous = n;
            }
            if (m == 2) {
                char leap[32];
                std::snprintf(leap, sizeof leap, "%02d/02/29 10:00:00", y);
                char march[32];
                std::snprintf(march, sizeof march, "%02d/03/01 10:00:00", y);
                ASSERT_EQ(text_to_date(leap), text_to_date(march)) << y;
            }
        }
    }
}

TEST(DateNumber, EveryNumberReadsBackToItself) {
    // Also the numbers no date gives (the day a leap day is added between years).
    for (int32_t n = 0; n < 40 * 31536000; n += 86400 / 2 + 1) {
        char text[24];
        date_text(n, text);
        ASSERT_EQ(text_to_date(text), n) << text;
    }
}

TEST(DateNumber, FileTimesAtTwoSeconds) {
    // 1991-06-15 14:21:07 packed: the seconds field holds 3 (6 seconds).
    unsigned long packed =
        ((91ul - 80) << 25) | (6ul << 21) | (15ul << 16) | (14ul << 11) | (21ul << 5) | 3ul;
    char text[24];
    date_text(packed_to_date(packed), text);
    EXPECT_STREQ(text, "91/06/15 14:21:06");
    EXPECT_EQ(date_to_packed(text_to_date("91/06/15 14:21:07")), packed);
    // Before 1980 the file system has no year; the date is held at its first day.
    EXPECT_EQ(date_to_packed(text_to_date("75/05/05 05:05:05")), (1ul << 21) | (1ul << 16));
}

TEST(DateFunctions, ThroughTheScript) {
    {
        ScriptRun run("(\"91/06/15 13:30:00\")");
        EXPECT_EQ(run.call("@STRTODATE")->value, 676992600);
    }
    {
        ScriptRun run("(676992600)");
        EXPECT_EQ(run.text("@DATETOSTR"), "91/06/15 13:30:00");
    }
    {
        ScriptRun run("(86400)");
        EXPECT_EQ(run.text("@DATETOSTR"), "70/01/01 00:00:00");
    }
    {
        // Today, counted like file dates: the year since 1900 in full.
        // The clock is read on both sides of the call, so that a busy machine's pause
        // anywhere in between is inside the bounds.
        ScriptRun run("");
        auto clock_now = [] {
            std::time_t now = std::time(nullptr);
            std::tm t;
            localtime_r(&now, &t);
            return std::pair{
                date_number(t.tm_year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec),
                t.tm_year};
        };
        auto [before, year] = clock_now();
        int32_t got = run.call("@SYSTEMDATE")->value;
        int32_t after = clock_now().first;
        EXPECT_GE(got, before);
        EXPECT_LE(got, after);
        EXPECT_EQ(date_number(126, 1, 1, 0, 0, 0) <= got, year >= 126);
    }
}

} // namespace
