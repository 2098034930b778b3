// Keys: the scan codes of the extended keys, the key script (INSTALL_KEYS) that feeds
// the headless console, and the recording of keys taken (INSTALL_RECORD). Used by the
// screen module's keyboard and by tests; the names are those of the key script.
#pragma once

// Scan codes (delivered by get_key as 0 and then the code).
enum {
    SC_F1 = 59,
    SC_F10 = 68,
    SC_HOME = 71,
    SC_UP = 72,
    SC_PGUP = 73,
    SC_LEFT = 75,
    SC_RIGHT = 77,
    SC_END = 79,
    SC_DOWN = 80,
    SC_PGDN = 81,
    SC_INS = 82,
    SC_DEL = 83,
    SC_CTRL_LEFT = 115,
    SC_CTRL_RIGHT = 116,
    SC_CTRL_END = 117,
    SC_CTRL_HOME = 119,
    SC_F12 = 134, // the terminal's media change key; never delivered as a key
};
enum { K_BACKSPACE = 8, K_TAB = 9, K_ENTER = 13, K_ESC = 27, K_SPACE = 32 };

// Parses a key script (tokens separated by white space; with from_file, "#" starts a
// comment outside quotes) and appends its keys to the pending queue. On an unknown
// token: a message naming it into err (when given) and -1; nothing is queued then.
int keyscript_load(const char *text, int from_file, char *err, unsigned err_size);
// Reads INSTALL_KEYS (or @FILE); a bad script ends the run with "INSTALL: ..." status 1.
void keyscript_init(void);
void keyscript_clear(void);
// The next scripted key: carries out Insert:X:n tokens first. 1 and the key (ch, or
// ch 0 and scan), 0 when the script has run out, or -1 with the reason in
// media_error when an Insert token names a drive or medium the drive map lacks.
int keyscript_next(int *ch, int *scan);
extern char media_error[96];
int keyscript_pending(void); // keys (not media tokens) still queued

// The key script token for a key ("Enter", "Ctrl+Left", "y", "\"#\""); buf of 16.
// Returns null for keys the script has no name for.
const char *key_token(int ch, int scan, char *buf);

// INSTALL_RECORD: opened by the console start, appended to as keys are taken.
void record_open(const char *path);
void record_key(int ch, int scan);
// While on, record_key writes nothing (keys taken by the poll for Esc during long work).
void record_pause(int on);
void record_media(char drive, int member);
void record_close(void);
