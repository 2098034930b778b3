// The fatal and syntax reports of the installer: every fatal condition ends here.
// error_exit, syntax_unexpected and syntax_expected use the error window; fatal_error,
// which needs no screen, belongs to the platform layer (install/runtime/fatal.h).
#pragma once

// "LINE: n ..." style report of an installation error in win_error; waits for Esc,
// ends with status 1.
[[noreturn]] void error_exit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Report of a token the reader did not expect; ends with status 1.
[[noreturn]] void syntax_unexpected(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Report of what the reader expected; the only report that returns.
void syntax_expected(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
