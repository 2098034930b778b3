// The reports of script and installation errors, shown in the error window: the two
// syntax reports carry the reader's line number; all but syntax_expected end the run
// through the ordinary exit so that the exit handlers restore the screen.
#include "install/script/report.h"

#include "install/runtime/exit.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum { REPORT_TEXT_SIZE = 500 };

// "LINE: n SYNTAX ERROR:" with the quoted text and its verdict, then Esc.
static void syntax_report(const char *verdict, const char *fmt, va_list ap) {
    char text[REPORT_TEXT_SIZE];
    std::vsnprintf(text, sizeof text, fmt, ap);
    char message[REPORT_TEXT_SIZE + 64];
    std::snprintf(message, sizeof message, "LINE: %lu SYNTAX ERROR:\n\n\"%s\"\n\n%s",
                  (unsigned long)script_line, text, verdict);
    wputs(win_error, "%s", message);
    wputs(win_error, "\n");
    press_esc(win_error);
}

void syntax_unexpected(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    syntax_report("was not expected", fmt, ap);
    va_end(ap);
    program_exit(EXIT_FATAL, 1);
}

void syntax_expected(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    syntax_report("expected but not found", fmt, ap);
    va_end(ap);
}

void error_exit(const char *fmt, ...) {
    char text[REPORT_TEXT_SIZE];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    wputs(win_error, "%s", text);
    press_esc(win_error);
    program_exit(EXIT_FATAL, 1);
}
