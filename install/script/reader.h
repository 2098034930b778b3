// The script reader: finds and opens INSTALL.DAT, hands it out one character at a time
// with comments removed and lines counted, takes characters back and looks ahead.
// Called by the lexer, the literal readers and every statement reader; the compile
// driver seeks it for jumps (seek the handle, reset_reader, restore line and allowance).
#pragma once

#include <cstdint>

struct ProjectRecord;

enum {
    SCRIPT_EOF = -1,         // the end-of-file character (0xFFFF as 16 bits)
    READ_BUFFER_SIZE = 1024, // bytes of one read from the file
    UNREAD_LIMIT = 3000,     // the push that brings the stack to this count is fatal
    PEEK_BUFFER_SIZE = 512,
    SCRIPT_PATH_SIZE = 260,
    SCRIPT_LABEL_SIZE = 256, // label line of a DISK.ID
};

// Reader state shared with the jumps (remembered and restored with label positions).
extern uint32_t script_line;      // line counter shown as "%lu" in every report
extern int16_t script_line_start; // true while only letters/digits since the line end
extern int32_t script_allowance;  // bytes that may still be taken from the file
extern char *script_path;         // full path of the script (null before the first open)
// The label of the disk that holds the current script (DISK.ID label line at the start
// of the compile, replaced by @CHAIN); shown by open_data when it asks for that disk.
// Never null once compile has started (an empty text when unknown).
extern char *script_label;

// Opens the script (path null: the default location or the one opened before) and
// returns its handle; asks for the input drive or the disk until it can open it.
int open_data(ProjectRecord *project, const char *path);

// Next character, 0..255 or SCRIPT_EOF; comments true removes /* */ and // comments.
int readch(int handle, int comments);
// Pushes c back (SCRIPT_EOF too); returns c.
int unreadch(int c);
// Pushes a text back so that it is read again in its own order.
void unreadstr(const char *text);
// readch with comments, then unreadch of the result.
int peek(int handle);
// Drops white space and comments; the first other character is pushed back.
void skip_blanks(int handle);
// skip_blanks, then readch with comments.
int next_char(int handle);
// The next non-blank character, consuming nothing.
int peek_next(int handle);
// Logical offset of the next character: file offset - unread buffer - push-back count.
int32_t script_position(int handle);
// Empties buffer and push-back, line counter 0, allowance 2,147,483,647. After seeks.
void reset_reader(void);
// Remembers position, line and allowance, closes *handle and sets it to -1.
void close_script(int *handle);
// Opens the same script again (asking for its disk), seeks to the remembered place.
void reopen_script(ProjectRecord *project, int *handle);

// White space of the plain ASCII classes (space, \t \n \v \f \r); never SCRIPT_EOF.
int is_blank(int c);
// Letter or digit below 128.
int is_alnum_char(int c);

// Characters on the push-back stack (tests and position arithmetic).
unsigned unread_count(void);
