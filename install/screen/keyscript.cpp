// The key script (INSTALL_KEYS, or @FILE) that feeds the headless console, the names
// of the keys shared with the recording and the transcript, and the recording itself
// (INSTALL_RECORD): every key taken, and every media change, written as a key script.
#include "install/screen/keys.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "install/runtime/exit.h"
#include "install/runtime/os.h"
#include "install/screen/transcript.h"

// Turns script text into a queue of keys and media changes, hands the keys out one at a time, and
// writes keys back in the same notation. keyscript_load splits the text into tokens, has
// parse_token translate the unquoted ones, and appends the result to the queue in keys_state;
// keyscript_next walks that queue and carries out media changes on the way. One name table serves
// both reading and writing, so a named key that is recorded can be read back. Loading adds to the
// queue, so keyscript_init clears it first.
struct ScriptItem {
    int ch, scan; // the key (ch 0: extended key scan)
    char drive;   // non-zero: a media token Insert:drive:member
    int member;
};

// The scripted keys still to come and the recording of the keys typed.
struct KeyScriptState {
    std::vector<ScriptItem> queue;
    // Index of the next item to take. Items already taken stay in the queue until keyscript_clear,
    // so this index has to be reset whenever the queue is emptied.
    size_t next_item;
    FILE *record_file;
    int record_paused;
};
static KeyScriptState keys_state;

struct NamedKey {
    const char *name;
    int ch, scan;
};
// Searched before the Ctrl+letter rule in both directions, so the named form wins: Ctrl+M parses
// to 13, and key_token writes 13 as Enter.
static const NamedKey named_keys[] = {
    {"Enter", K_ENTER, 0},
    {"Esc", K_ESC, 0},
    {"Tab", K_TAB, 0},
    {"Backspace", K_BACKSPACE, 0},
    {"Space", K_SPACE, 0},
    {"Up", 0, SC_UP},
    {"Down", 0, SC_DOWN},
    {"Left", 0, SC_LEFT},
    {"Right", 0, SC_RIGHT},
    {"Home", 0, SC_HOME},
    {"End", 0, SC_END},
    {"PgUp", 0, SC_PGUP},
    {"PgDn", 0, SC_PGDN},
    {"Ins", 0, SC_INS},
    {"Del", 0, SC_DEL},
    {"Ctrl+Left", 0, SC_CTRL_LEFT},
    {"Ctrl+Right", 0, SC_CTRL_RIGHT},
    {"Ctrl+Home", 0, SC_CTRL_HOME},
    {"Ctrl+End", 0, SC_CTRL_END},
    {"F1", 0, 59},
    {"F2", 0, 60},
    {"F3", 0, 61},
    {"F4", 0, 62},
    {"F5", 0, 63},
    {"F6", 0, 64},
    {"F7", 0, 65},
    {"F8", 0, 66},
    {"F9", 0, 67},
    {"F10", 0, 68},
};

// Compares n bytes of a, which need not be terminated there, with the whole of b, ignoring the
// case of ASCII letters. The length test comes first, so "En" does not match "Enter".
static int same_name(const char *a, size_t n, const char *b) {
    if (strlen(b) != n) return 0;
    for (size_t i = 0; i < n; i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = (char)(x - 32);
        if (y >= 'a' && y <= 'z') y = (char)(y - 32);
        if (x != y) return 0;
    }
    return 1;
}

// One UTF-8 character from text into a code page 437 byte; the byte count, 0 for
// an invalid or unmapped character.
static int utf8_char(const char *text, size_t n, int *byte) {
    const unsigned char *s = (const unsigned char *)text;
    unsigned long cp;
    int len;
    if (s[0] < 0x80) {
        cp = s[0];
        len = 1;
    } else if ((s[0] & 0xE0) == 0xC0) {
        cp = s[0] & 0x1F;
        len = 2;
    } else if ((s[0] & 0xF0) == 0xE0) {
        cp = s[0] & 0x0F;
        len = 3;
    } else if ((s[0] & 0xF8) == 0xF0) {
        cp = s[0] & 0x07;
        len = 4;
    } else
        return 0;
    if ((size_t)len > n) return 0;
    for (int i = 1; i < len; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9, which is then mapped to its code page 437 byte.
        cp = cp << 6 | (s[i] & 0x3F);
    }
    int b = cp < 0x80 ? (int)cp : unicode_to_cp437(cp);
    if (b < 0) return 0;
    *byte = b;
    return len;
}

// Appends exactly one item and returns 1, or leaves out untouched and returns 0. Names are tried
// first, then Ctrl+letter, Insert, and last a single character.
static int parse_token(const char *t, size_t n, std::vector<ScriptItem> &out) {
    for (const NamedKey &k : named_keys)
        if (same_name(t, n, k.name)) {
            out.push_back({k.ch, k.scan, 0, 0});
            return 1;
        }
    if (n == 6 && same_name(t, 5, "Ctrl+")) {
        char c = t[5];
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
        if (c >= 'A' && c <= 'Z') {
            // Control characters count from 1, so Ctrl+C gives 'C' - 'A' + 1 = 3.
            out.push_back({c - 'A' + 1, 0, 0, 0});
            return 1;
        }
    }
    // The shortest form has ten characters, as in Insert:A:1: the drive is at index 7, the second
    // colon at 8 and the digits start at 9.
    if (n >= 10 && same_name(t, 7, "Insert:") && t[8] == ':') {
        char d = t[7];
        if (d >= 'a' && d <= 'z') d = (char)(d - 32);
        int member = 0;
        size_t i = 9;
        // Stopping once member reaches 1000 keeps it from overflowing. A digit left over then
        // fails the i == n test below: 1234 is accepted, 12345 is refused.
        for (; i < n && t[i] >= '0' && t[i] <= '9' && member < 1000; i++)
            member = member * 10 + (t[i] - '0');
        if (d >= 'A' && d <= 'Z' && i == n) {
            out.push_back({0, 0, d, member});
            return 1;
        }
        return 0;
    }
    int byte;
    // The character must fill the whole token, so "y" is a key but "yes" is refused; longer text
    // has to be quoted.
    if (utf8_char(t, n, &byte) == (int)n && n > 0) {
        out.push_back({byte, 0, 0, 0});
        return 1;
    }
    return 0;
}

int keyscript_load(const char *text, int from_file, char *err, unsigned err_size) {
    // Collected apart from the real queue, so that an error halfway through leaves the queue as it
    // was.
    std::vector<ScriptItem> items;
    const char *p = text;
    auto fail = [&](const char *what, const char *tok, size_t n) {
        // tok points into the script and does not end with the token, so the precision limits what
        // is printed, to 40 bytes at most.
        if (err && err_size)
            snprintf(err, err_size, "%s in INSTALL_KEYS: %.*s", what, (int)(n > 40 ? 40 : n), tok);
        return -1;
    };
    while (*p) {
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
            p++;
            continue;
        }
        // Seen only where a token would start: a # inside a token belongs to it, and in a script
        // from the environment a lone # is a key.
        if (from_file && *p == '#') {
            while (*p && *p != '\n') p++;
            continue;
        }
        const char *start = p;
        if (*p == '"') {
            // Quoted text types each of its characters.
            p++;
            std::vector<ScriptItem> typed;
            while (*p && *p != '"') {
                if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) p++;
                int byte;
                int len = utf8_char(p, strlen(p), &byte);
                if (!len) return fail("unknown character", start, strlen(start));
                typed.push_back({byte, 0, 0, 0});
                p += len;
            }
            if (*p != '"') return fail("unterminated quotes", start, strlen(start));
            p++;
            items.insert(items.end(), typed.begin(), typed.end());
            continue;
        }
        while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' &&
               *p != '\v')
            p++;
        if (!parse_token(start, (size_t)(p - start), items))
            return fail("unknown key", start, (size_t)(p - start));
    }
    keys_state.queue.insert(keys_state.queue.end(), items.begin(), items.end());
    return 0;
}

void keyscript_clear(void) {
    keys_state.queue.clear();
    keys_state.next_item = 0;
}

void keyscript_init(void) {
    keyscript_clear();
    const char *keys = os_getenv("INSTALL_KEYS");
    if (!keys || !*keys) return;
    std::string text;
    int from_file = 0;
    if (keys[0] == '@') {
        FILE *f = fopen(keys + 1, "rb");
        if (!f) {
            // The lines below use f unchecked, so they rely on host_error not returning.
            host_error("cannot read the key script %s", keys + 1);
        }
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        fclose(f);
        from_file = 1;
    } else {
        text = keys;
    }
    char err[120];
    if (keyscript_load(text.c_str(), from_file, err, sizeof err) != 0) {
        host_error("%s", err);
    }
}

char media_error[96];

int keyscript_next(int *ch, int *scan) {
    while (keys_state.next_item < keys_state.queue.size()) {
        // The index moves on before the item is acted on, so a media token that fails is not tried
        // again by a later call.
        ScriptItem it = keys_state.queue[keys_state.next_item++];
        if (it.drive) {
            // The medium goes in before the next key is delivered.
            if (insert_medium(it.drive, it.member) == 0) {
                // Recorded here so that a recording made from a scripted run repeats the media
                // changes in their place among the keys.
                record_media(it.drive, it.member);
                continue;
            }
            // A media token the drive map cannot carry out is a mistake in the key
            // script; passing over it would let the unattended run go on with the
            // wrong disk and fail somewhere far from the cause.
            snprintf(media_error, sizeof media_error,
                     "Insert:%c:%d in INSTALL_KEYS: drive %c: has no medium %d", it.drive,
                     it.member, it.drive, it.member);
            return -1;
        }
        *ch = it.ch;
        *scan = it.scan;
        return 1;
    }
    return 0;
}

// Can return 0 while media tokens remain; the next keyscript_next call still carries those out.
int keyscript_pending(void) {
    int n = 0;
    for (size_t i = keys_state.next_item; i < keys_state.queue.size(); i++)
        if (!keys_state.queue[i].drive) n++;
    return n;
}

// The result is either a name from the table or buf itself, so it is valid only as long as buf is.
// scan matters only when ch is 0.
const char *key_token(int ch, int scan, char *buf) {
    for (const NamedKey &k : named_keys)
        if (k.ch == ch && (ch != 0 || k.scan == scan)) return k.name;
    if (ch >= 1 && ch <= 26) {
        snprintf(buf, 16, "Ctrl+%c", 'A' + ch - 1);
        return buf;
    }
    if (ch == '"' || ch == '#') {
        // Neither stands alone in a key script file: quoted, with the escape for ".
        snprintf(buf, 16, ch == '"' ? "\"\\\"\"" : "\"#\"");
        return buf;
    }
    // Space was already found by name, and 28 to 31 and 127 fall through to null.
    if (ch > 32 && ch < 127) {
        buf[0] = (char)ch;
        buf[1] = 0;
        return buf;
    }
    if (ch >= 128 && ch <= 255) {
        // One byte may become several in UTF-8, hence the terminator at the returned length.
        int n = cp437_to_utf8((unsigned char)ch, buf);
        buf[n] = 0;
        return buf;
    }
    return nullptr;
}

// ---- recording ----

void record_open(const char *path) {
    // Closes a recording still open, so a second call does not leak its file; the "w" mode then
    // empties the file at path.
    record_close();
    keys_state.record_file = fopen(path, "we");
    if (!keys_state.record_file) {
        host_error("cannot write the key recording %s", path);
    }
}

void record_pause(int on) { keys_state.record_paused = on; }

void record_key(int ch, int scan) {
    if (!keys_state.record_file || keys_state.record_paused) return;
    char buf[16];
    const char *t = key_token(ch, scan, buf);
    // A key without a name is left out, since the script could not express it.
    if (!t) return;
    fprintf(keys_state.record_file, "%s\n", t);
    // Flushed after each key, so the recording is complete up to the last key even if the run ends
    // abruptly.
    fflush(keys_state.record_file);
}

// Ignores the pause, unlike record_key: a replay needs every medium change to find the same disk
// in the drive.
void record_media(char drive, int member) {
    if (!keys_state.record_file) return;
    fprintf(keys_state.record_file, "Insert:%c:%d\n", drive, member);
    fflush(keys_state.record_file);
}

void record_close(void) {
    if (keys_state.record_file) fclose(keys_state.record_file);
    // Cleared so that closing twice is harmless and later record calls write nothing.
    keys_state.record_file = nullptr;
}
