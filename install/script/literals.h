// The literal readers: numbers with K/M and a range, quoted strings with escapes and
// variable substitution, unquoted file names. Called by the lexer, the variable store,
// the built-ins, the blocks and verbs.
#pragma once

#include <cstdint>

struct ProjectRecord;

enum {
    STRING_BUFFER_SIZE = 500, // a quoted string holds at most 499 characters
    FNAME_BUFFER_SIZE = 256,  // a file name holds at most 255 characters
    SAVE_AREA_SIZE = 2000,    // substitution save area
};

// Reads a decimal number with optional sign and K (x1,024) or M (x1,024,000) suffix;
// a value outside minimum..maximum is fatal, naming name. -1 when the digits run into
// the end of the script. Also stored in token_number.
int32_t read_number(int handle, const char *name, int32_t minimum, int32_t maximum);
// Reads a quoted string starting at the next non-blank character; returns a new
// text (tag "permanent"), at most 499 characters. Never null: without an opening
// quote it reports "\"" expected (that character is taken) and returns "".
char *get_str(int handle, ProjectRecord *project);
// Reads an unquoted file name (with @ variable substitution); new text, tag "permanent".
char *get_fname(ProjectRecord *project, int handle);
// @GETCWD inside a quoted string is read by the routine the variables register when
// they set up a run (it reads the function's arguments, which are expressions); with
// none registered the string gets the current directory of the current drive.
typedef void (*CwdTextFn)(ProjectRecord *project, int handle, char *out, unsigned size);
void set_cwd_text_reader(CwdTextFn reader);

// A file-name character (after lowering capitals): digit, small letter, 0xFF or
// . : \ / $ & # @ ! % ' ` ( ) - { } _ * ? ~ ^
int is_fname_char(int c);

// The substitution save area: a text of length bytes is saved on top (fatal
// "Exceeded maximum recursion space for argument processing" when it would pass the
// end); restore_text copies it back into text and moves the top down again. Calls nest.
// init_save_area allocates the area (tag "init"; the system variables' set-up calls
// it before anything else of the run, and save_text on first use otherwise).
void init_save_area(void);
void save_text(const char *text, unsigned length);
void restore_text(char *text, unsigned length);
// Bytes of the save area in use (0 outside any substitution).
unsigned save_area_top(void);
