// The transcript (INSTALL_TRANSCRIPT): what the user was shown and did, as UTF-8
// lines: "> " text of the character writer, [WINDOW], [MENU], [INPUT], [KEY], [DISK],
// [SCREEN], [EXEC] and [EXIT]. Also the code page 437 glyph table shared with the terminal.
#include "install/screen/transcript.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "install/runtime/exit.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"

// Code page 437 as Unicode; the control codes show as the PC's glyphs, 0 as a space.
static const unsigned short cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x20,   0x21,   0x22,   0x23,
    0x24,   0x25,   0x26,   0x27,   0x28,   0x29,   0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,
    0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,   0x38,   0x39,   0x3A,   0x3B,
    0x3C,   0x3D,   0x3E,   0x3F,   0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x47,
    0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,   0x50,   0x51,   0x52,   0x53,
    0x54,   0x55,   0x56,   0x57,   0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,
    0x60,   0x61,   0x62,   0x63,   0x64,   0x65,   0x66,   0x67,   0x68,   0x69,   0x6A,   0x6B,
    0x6C,   0x6D,   0x6E,   0x6F,   0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,
    0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,   0x7E,   0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

unsigned long cp437_unicode(unsigned char c) { return cp437[c]; }

int cp437_to_utf8(unsigned char c, char *out) {
    unsigned long cp = cp437[c];
    int n;
    if (cp < 0x80) {
        out[0] = (char)cp;
        n = 1;
    } else if (cp < 0x800) {
        out[0] = (char)(0xC0 | (cp >> 6));
        out[1] = (char)(0x80 | (cp & 0x3F));
        n = 2;
    } else {
        out[0] = (char)(0xE0 | (cp >> 12));
        out[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (char)(0x80 | (cp & 0x3F));
        n = 3;
    }
    out[n] = 0;
    return n;
}

int unicode_to_cp437(unsigned long cp) {
    if (cp >= 0x20 && cp < 0x7F) return (int)cp;
    for (int i = 1; i < 256; i++)
        if (cp437[i] == cp) return i;
    return -1;
}

static FILE *tfile;
static std::string pending; // the "> " line being written, in code page 437

void transcript_open(const char *path) {
    if (tfile) fclose(tfile);
    tfile = fopen(path, "we");
    if (!tfile) {
        host_error("cannot write the transcript %s", path);
    }
    pending.clear();
}

int transcript_active(void) { return tfile != nullptr; }

static void put_utf8(const char *text) {
    char buf[5];
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        cp437_to_utf8(*p, buf);
        fputs(buf, tfile);
    }
}

static void end_pending(void) {
    if (!tfile || pending.empty()) return;
    size_t end = pending.find_last_not_of(' ');
    if (end != std::string::npos) {
        fputs("> ", tfile);
        put_utf8(pending.substr(0, end + 1).c_str());
        fputc('\n', tfile);
        fflush(tfile);
    }
    pending.clear();
}

void transcript_break(void) { end_pending(); }

void transcript_char(int c) {
    if (!tfile) return;
    if (c == '\n' || c == '\f') {
        end_pending();
    } else if (c == 8) {
        if (!pending.empty()) pending.pop_back();
    } else if (c != '\r') {
        pending.push_back(c ? (char)c : ' ');
    }
}

// A record line: the prefix, then the text trimmed of its padding.
static void record(const char *prefix, const char *text, const char *suffix) {
    fputs(prefix, tfile);
    if (text) {
        const char *a = text;
        while (*a == ' ') a++;
        size_t n = strlen(a);
        while (n > 0 && a[n - 1] == ' ') n--;
        std::string t(a, n);
        put_utf8(t.c_str());
    }
    fputs(suffix, tfile);
}

void transcript_text(const char *text) {
    if (!tfile || !text) return;
    end_pending();
    std::string t(text);
    size_t end = t.find_last_not_of(' ');
    if (end == std::string::npos) return;
    fputs("> ", tfile);
    put_utf8(t.substr(0, end + 1).c_str());
    fputc('\n', tfile);
    fflush(tfile);
}

void transcript_window(const char *title, char *const *lines, int count) {
    if (!tfile) return;
    end_pending();
    if (title && strspn(title, " ") < strlen(title))
        record("[WINDOW ", title, "]\n");
    else
        fputs("[WINDOW]\n", tfile);
    for (int i = 0; i < count; i++) {
        fputs("| ", tfile);
        if (lines[i]) put_utf8(lines[i]);
        fputc('\n', tfile);
    }
    fputs("[END]\n", tfile);
    fflush(tfile);
}

void transcript_menu(char *const *items, int last, int selected) {
    if (!tfile) return;
    end_pending();
    fputs("[MENU]\n", tfile);
    for (int i = 0; i <= last; i++) {
        std::string t(items[i] ? items[i] : "");
        size_t end = t.find_last_not_of(' ');
        t = end == std::string::npos ? "" : t.substr(0, end + 1);
        fputs(i == selected ? "| * " : "| ", tfile);
        put_utf8(t.c_str());
        fputc('\n', tfile);
    }
    fputs("[END]\n", tfile);
    fflush(tfile);
}

void transcript_input(const char *title, const char *text) {
    if (!tfile) return;
    end_pending();
    record("[INPUT ", title, "] ");
    if (text) put_utf8(text);
    fputc('\n', tfile);
    fflush(tfile);
}

void transcript_key(int ch, int scan) {
    if (!tfile) return;
    end_pending();
    char buf[16];
    const char *t = key_token(ch, scan, buf);
    if (ch == '"' || ch == '#') { // quoted only for the key script file
        buf[0] = (char)ch;
        buf[1] = 0;
        t = buf;
    }
    if (t)
        fprintf(tfile, "[KEY %s]\n", t);
    else if (ch)
        fprintf(tfile, "[KEY #%d]\n", ch);
    else
        fprintf(tfile, "[KEY 0+%d]\n", scan);
    fflush(tfile);
}

void transcript_disk(char drive, int member, const char *label) {
    if (!tfile) return;
    end_pending();
    if (member == 0) {
        fprintf(tfile, "[DISK %c: empty]\n", drive);
    } else {
        fprintf(tfile, "[DISK %c: %d \"", drive, member);
        if (label) put_utf8(label);
        fputs("\"]\n", tfile);
    }
    fflush(tfile);
}

void transcript_exec(const char *program, const char *args) {
    if (!tfile) return;
    end_pending();
    fputs("[EXEC ", tfile);
    put_utf8(program ? program : "");
    if (args && *args) {
        fputc(' ', tfile);
        put_utf8(args);
    }
    fputs("]\n", tfile);
    fflush(tfile);
}

void transcript_screen(void) {
    if (!tfile) return;
    end_pending();
    const unsigned char(*rows)[SCR_COLS][2] = screen_rows_at_exit();
    fputs("[SCREEN]\n", tfile);
    for (int r = 0; r < SCR_ROWS; r++) {
        char text[SCR_COLS + 1];
        int n = SCR_COLS;
        for (int c = 0; c < SCR_COLS; c++) text[c] = rows[r][c][0] ? (char)rows[r][c][0] : ' ';
        while (n > 0 && text[n - 1] == ' ') n--;
        text[n] = 0;
        put_utf8(text);
        fputc('\n', tfile);
    }
    fputs("[END]\n", tfile);
    fflush(tfile);
}

void transcript_exit(int status) {
    if (!tfile) return;
    end_pending();
    fprintf(tfile, "[EXIT %d]\n", status);
    fclose(tfile);
    tfile = nullptr;
}

void transcript_handed_over(void) {
    if (!tfile) return;
    end_pending();
    // The file stays open (it closes with the process at the program start) in case
    // the program cannot be started and the installation goes on.
    fputs("[EXIT 0]\n", tfile);
    fflush(tfile);
}
