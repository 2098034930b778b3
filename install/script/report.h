// The fatal and syntax reports of the installer: every fatal condition ends here.
// error_exit, syntax_unexpected and syntax_expected live in report.cpp (they use the
// error window); fatal_error, which needs no screen, lives in fatal.cpp.
#pragma once

// "LINE: n ..." style report of an installation error in win_error; waits for Esc,
// ends with status 1.
[[noreturn]] void error_exit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Report of a token the reader did not expect; ends with status 1.
[[noreturn]] void syntax_unexpected(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Report of what the reader expected; the only report that returns.
void syntax_expected(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// "\n\nFATAL ERROR:" text "\n\n" on the error stream, status 1. Used where the
// window system cannot be relied on (the memory manager).
[[noreturn]] void fatal_error(const char *text);
