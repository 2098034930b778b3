// The transcript (INSTALL_TRANSCRIPT): a UTF-8 record, line by line, of what the user
// was shown and did. Written by the screen module and its dialogs; other modules may
// add "> " lines through transcript_text. Every call is a no-op without a transcript.
#pragma once

void transcript_open(const char *path);
int transcript_active(void);
// A character that scr_putc put on the screen (code page 437); a line feed, form feed
// or the next record ends the pending "> " line.
void transcript_char(int c);
void transcript_break(void);            // ends the pending "> " line
void transcript_text(const char *text); // one "> text" line
void transcript_window(const char *title, char *const *lines, int count); // [WINDOW T]
void transcript_menu(char *const *items, int last, int selected);         // [MENU]
void transcript_input(const char *title, const char *text);               // [INPUT T] text
void transcript_key(int ch, int scan);                                    // [KEY name]
// A medium put in: [DISK A: 2 "label"] (label null: no DISK.ID, shown as ""), or
// [DISK A: empty] for member 0.
void transcript_disk(char drive, int member, const char *label);
void transcript_screen(void);     // [SCREEN]
void transcript_exit(int status); // [EXIT n], closes
// Before a hand-over with @EXECUTE: [EXEC program arguments]; then, after the screen,
// transcript_handed_over writes [EXIT 0] and leaves the file open for a failed start.
void transcript_exec(const char *program, const char *args);
void transcript_handed_over(void);
// Code page 437 byte to UTF-8 (out of 4 bytes + 0); returns the byte count.
int cp437_to_utf8(unsigned char c, char *out);
// The code page 437 byte of a Unicode code point, or -1.
int unicode_to_cp437(unsigned long cp);
// The Unicode code point of a code page 437 byte (the terminal draws with it).
unsigned long cp437_unicode(unsigned char c);
