// The date functions of the script language (@SYSTEMDATE, @STRTODATE, @DATETOSTR) and
// the date number they share with @FILEDATE: seconds counted with our own calendar,
// in which no year has a 29 February of its own.
#include "install/vars/args.h"
#include "install/vars/builtins.h"

#include <cstdio>
#include <ctime>

#include "install/runtime/memory.h"
#include "install/script/literals.h"
#include "install/script/report.h"
#include "install/vars/store.h"

namespace {

// Seconds of the months before month M (1..12) of a common year; entry 12 is the year.
const int32_t MONTHS[13] = {
    0,         2678400L,  5097600L,  7776000L,  10368000L, 13046400L, 15638400L,
    18316800L, 20995200L, 23587200L, 26265600L, 28857600L, 31536000L,
};

const int32_t DAY = 86400L;

// Day count of the start of year y ("day 0 of January"), as the formula has it.
long long year_start_days(int y) { return (long long)(y - 70) * 365 + (y - 72) / 4; }

long long floor_div(long long a, long long b) {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

} // namespace

int32_t date_number(int year, int month, int day, int hour, int minute, int second) {
    if (year >= 1900) year -= 1900;
    // Months outside 1..12 have no entry; they count as January rather than read
    // beside the table.
    int m = (month >= 1 && month <= 12) ? month : 1;
    // The formula is the script's 32-bit arithmetic: it wraps like the script does.
    uint32_t v = (uint32_t)(year - 70) * 31536000u + (uint32_t)((year - 72) / 4) * 86400u +
                 (uint32_t)MONTHS[m - 1] + (uint32_t)day * 86400u + (uint32_t)hour * 3600u +
                 (uint32_t)minute * 60u + (uint32_t)second;
    return (int32_t)v;
}

void date_fields(int32_t value, int *year, int *month, int *day, int *hour, int *minute,
                 int *second) {
    long long days = floor_div(value, DAY);
    long long rest = (long long)value - days * DAY;
    *hour = (int)(rest / 3600);
    *minute = (int)(rest / 60 % 60);
    *second = (int)(rest % 60);

    // The year: the last one whose day 0 lies before this day (a date has day 1 or
    // more). A first guess from the mean year length, then a step or two.
    int y = (int)floor_div(days * 4, 1461) + 70;
    while (year_start_days(y) >= days) --y;
    while (year_start_days(y + 1) < days) ++y;
    long long in_year = days - year_start_days(y); // 1.. of this year
    int m = 12;
    while (m > 1 && (long long)MONTHS[m - 1] / DAY >= in_year) --m;
    *year = y;
    *month = m;
    // The day after 31 December of a year whose successor gains its leap day has no
    // date of its own; it shows as 32 December, which reads back to the same number.
    *day = (int)(in_year - MONTHS[m - 1] / DAY);
}

void date_text(int32_t value, char *buf) {
    int y, mo, d, h, mi, s;
    date_fields(value, &y, &mo, &d, &h, &mi, &s);
    std::snprintf(buf, 24, "%02d/%02d/%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
}

int32_t text_to_date(const char *text) {
    int32_t f[6] = {0, 0, 0, 0, 0, 0};
    const unsigned char *p = (const unsigned char *)text;
    for (int i = 0; i < 6; ++i) {
        while (*p && !(*p >= '0' && *p <= '9')) ++p;
        if (!*p) break;
        uint32_t n = 0;
        while (*p >= '0' && *p <= '9') n = n * 10 + (uint32_t)(*p++ - '0');
        f[i] = (int32_t)n;
    }
    return date_number(f[0], f[1], f[2], f[3], f[4], f[5]);
}

int32_t packed_to_date(unsigned long packed) {
    unsigned date = (unsigned)(packed >> 16) & 0xFFFF;
    unsigned time = (unsigned)packed & 0xFFFF;
    return date_number((int)(date >> 9) + 80, (int)(date >> 5) & 15, (int)date & 31,
                       (int)(time >> 11), (int)(time >> 5) & 63, (int)(time & 31) * 2);
}

unsigned long date_to_packed(int32_t value) {
    // Through the date text and back, as the six fields of the text.
    char text[24];
    date_text(value, text);
    int y, mo, d, h, mi, s;
    date_fields(text_to_date(text), &y, &mo, &d, &h, &mi, &s);
    // The file system counts years 1980 to 2107 in seven bits; a year outside them
    // would spill into the other fields, so it is held at the nearest end.
    int fy = y - 80;
    if (fy < 0) fy = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0;
    if (fy > 127) fy = 127;
    if (d > 31) d = 31;
    return ((unsigned long)fy << 25) + ((unsigned long)mo << 21) + ((unsigned long)d << 16) +
           ((unsigned long)h << 11) + ((unsigned long)mi << 5) + (unsigned long)(s / 2);
}

// ---- the date functions ----

void f_systemdate(ProjectRecord *, int, var_rec *self) {
    std::time_t now = std::time(nullptr);
    std::tm *t = now == (std::time_t)-1 ? nullptr : std::localtime(&now);
    if (!t) error_exit("Could not determine date/time");
    // The year goes in counted from 1900, as in every other date text, so that the
    // number of today compares rightly with the dates of files.
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", t->tm_year, t->tm_mon + 1,
                  t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
    self->value = text_to_date(text);
}

void f_strtodate(ProjectRecord *project, int handle, var_rec *self) {
    char *s = nullptr;
    get_args(project, handle, ARG_STRING, &s, ARG_END);
    self->value = text_to_date(s ? s : "");
    if (s) EMemFree(&s);
}

void f_datetostr(ProjectRecord *project, int handle, var_rec *self) {
    int32_t value = 0;
    get_args(project, handle, ARG_LONG, &value, ARG_END);
    char text[24];
    date_text(value, text);
    set_var_text(self, text);
}
