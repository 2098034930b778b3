// The literal readers: numbers, quoted strings with escapes and substitution, and
// unquoted file names. A variable's value may come from a function that reads its own
// arguments with these same readers, so the text built so far is kept in the save area
// while a value is fetched.
#include "install/script/literals.h"

#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/script/lexer.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/script/state.h"
#include "install/script/variables.h"

#include <climits>
#include <cstdio>
#include <cstring>

// The work buffers of the literal readers and the save area of argument texts.
struct LiteralsState {
    char *string_buffer; // tag "get_str"
    char *fname_buffer;  // tag "get_fname"
    char *save_area;     // tag "init"
    unsigned save_top;
};
static LiteralsState literals;

void reset_literals_state(void) { literals.save_top = 0; }

void init_save_area(void) {
    if (!literals.save_area) {
        EMemCalloc(&literals.save_area, SAVE_AREA_SIZE, 1, "init");
        mem_keep(&literals.save_area);
    }
}

void save_text(const char *text, unsigned length) {
    init_save_area();
    if (literals.save_top + length + 2 > SAVE_AREA_SIZE)
        error_exit("Exceeded maximum recursion space for argument processing");
    std::memcpy(literals.save_area + literals.save_top, text, length);
    literals.save_top += length + 2;
}

void restore_text(char *text, unsigned length) {
    literals.save_top -= length + 2;
    std::memcpy(text, literals.save_area + literals.save_top, length);
}

unsigned save_area_top(void) { return literals.save_top; }

// The variable named in token_text, fetched with the text built so far kept safe:
// a function variable may read its arguments through the string buffer itself.
static var_rec *fetch_var(ProjectRecord *project, int handle, char *buffer, unsigned length) {
    char name[TOKEN_TEXT_SIZE];
    std::memcpy(name, token_text, sizeof name);
    save_text(buffer, length);
    var_rec *var = find_var(project, handle, name);
    restore_text(buffer, length);
    std::memcpy(token_text, name, sizeof name);
    return var;
}

int32_t read_number(int handle, const char *name, int32_t minimum, int32_t maximum) {
    skip_blanks(handle);
    int negative = 0;
    int c = readch(handle, 1);
    if (c == '-') {
        negative = 1;
        c = readch(handle, 1);
    }
    if (!(c >= '0' && c <= '9')) syntax_expected("a number");
    // Kept wider than the script's 32 bits while it is read, so that a number too
    // large for them is reported as out of range instead of wrapping round. Far
    // outside the range the value is held at a bound (also through the suffix), so
    // that however many digits a script writes it stays on its own side of the range.
    const long long DIGIT_BOUND = 1000000000000000LL;
    long long value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        if (value > DIGIT_BOUND) value = DIGIT_BOUND;
        c = readch(handle, 1);
    }
    long long factor = 0;
    if (c == 'K' || c == 'k')
        factor = 1024;
    else if (c == 'M' || c == 'm')
        factor = 1024000;
    if (factor) {
        if (value > LLONG_MAX / factor) value = LLONG_MAX / factor;
        value *= factor;
    } else {
        unreadch(c);
        if (c == SCRIPT_EOF) {
            token_number = -1;
            return -1;
        }
    }
    if (negative) value = -value;
    if (value < minimum)
        error_exit("%lld is too low for %s -- number must be at least %ld", value, name,
                   (long)minimum);
    if (value > maximum)
        error_exit("%lld is too high for %s -- number may be at most %ld", value, name,
                   (long)maximum);
    token_number = (int32_t)value;
    return token_number;
}

// Puts a directory text in at *index: over a backslash just before it (unless that
// backslash opens the string), without its own trailing backslash when drop_last.
static int insert_dir(char *buffer, unsigned *index, const char *text, int drop_last) {
    unsigned n = (unsigned)std::strlen(text);
    if (drop_last && n > 1) n--;
    if (*index > 1 && buffer[*index - 1] == '\\') (*index)--;
    if (*index + n >= STRING_BUFFER_SIZE) return 0;
    std::memcpy(buffer + *index, text, n);
    *index += n;
    return 1;
}

static int insert_text(char *buffer, unsigned *index, const char *text) {
    unsigned n = (unsigned)std::strlen(text);
    if (*index + n >= STRING_BUFFER_SIZE) return 0;
    std::memcpy(buffer + *index, text, n);
    *index += n;
    return 1;
}

// The reader of @GETCWD inside a string, registered by the variables.
static CwdTextFn cwd_text_reader;

void set_cwd_text_reader(CwdTextFn reader) { cwd_text_reader = reader; }

char *get_str(int handle, ProjectRecord *project) {
    if (!literals.string_buffer) {
        EMemCalloc(&literals.string_buffer, STRING_BUFFER_SIZE, 1, "get_str");
        mem_keep(&literals.string_buffer);
    }
    char *buffer = literals.string_buffer;
    skip_blanks(handle);
    // The line the string starts on is the one of its opening quote.
    uint32_t first_line = script_line;
    int c = readch(handle, 1);
    char *copy = nullptr;
    if (c != '"') {
        // Reported like expect_text (the character is taken); the caller still gets a
        // text, an empty one, so that no statement works on a missing value.
        syntax_expected("\"");
        EMemStrDup(&copy, "");
        return copy;
    }

    unsigned index = 0;
    int after_dir = 0; // the last thing put in was a directory value
    int ended = 0;
    while (index < STRING_BUFFER_SIZE) {
        c = readch(handle, 0);
        if (c == SCRIPT_EOF || c == '"') {
            ended = c == '"';
            break;
        }
        int just_dir = 0;
        if (c == '\\') {
            int e = readch(handle, 0);
            switch (e) {
            case '"': buffer[index++] = '"'; break;
            case '@': buffer[index++] = '@'; break;
            case 'a': buffer[index++] = 7; break;
            case 'b': buffer[index++] = 8; break;
            case 'n': buffer[index++] = '\n'; break;
            case 'r': buffer[index++] = '\r'; break;
            case 't': buffer[index++] = '\t'; break;
            case 'x':
            case 'X': {
                unsigned value = 0;
                for (;;) {
                    int h = readch(handle, 0);
                    if (h >= '0' && h <= '9')
                        value = value * 16 + (unsigned)(h - '0');
                    else if (h >= 'A' && h <= 'F')
                        value = value * 16 + (unsigned)(h - 'A' + 10);
                    else if (h >= 'a' && h <= 'f')
                        value = value * 16 + (unsigned)(h - 'a' + 10);
                    else {
                        unreadch(h);
                        break;
                    }
                    value &= 0xFF;
                }
                buffer[index++] = (char)value;
                break;
            }
            case '\\':
                // "@DIR\\NAME": the directory put in already ends at its separator.
                if (!(after_dir && index > 0 && buffer[index - 1] == '\\')) buffer[index++] = '\\';
                break;
            default: syntax_unexpected("character following \\");
            }
        } else if (c == '@') {
            unreadch(c);
            int t = get_token(handle, project);
            int fits = 1;
            if (t == TK_ATAT) {
                buffer[index++] = '@';
            } else if (t == TK_VARIABLE) {
                var_rec *var = fetch_var(project, handle, buffer, index);
                if (!var) syntax_unexpected("%s", token_text);
                char number[24];
                switch (var->type) {
                case VAR_INTEGER:
                    std::snprintf(number, sizeof number, "%ld", (long)var->value);
                    fits = insert_text(buffer, &index, number);
                    break;
                case VAR_QSTRING:
                    fits = insert_text(buffer, &index, var->text ? var->text : "");
                    break;
                case VAR_DIR:
                    fits = insert_dir(buffer, &index, var->text ? var->text : "", 1);
                    just_dir = 1;
                    break;
                case VAR_DRIVE: buffer[index++] = (char)var->letter; break;
                default: buffer[index++] = '@'; break;
                }
            } else if (t == TK_GETCWD) {
                char cwd[SCRIPT_PATH_SIZE];
                save_text(buffer, index);
                if (cwd_text_reader)
                    cwd_text_reader(project, handle, cwd, sizeof cwd);
                else if (os_current_dir(0, cwd, sizeof cwd) != 0)
                    std::strcpy(cwd, "\\");
                restore_text(buffer, index);
                fits = insert_dir(buffer, &index, cwd, 0);
                just_dir = 1;
            } else {
                fits = insert_text(buffer, &index, keyword_text(t));
            }
            if (!fits) index = STRING_BUFFER_SIZE;
        } else {
            buffer[index++] = (char)c;
        }
        after_dir = just_dir;
    }
    if (!ended && index >= STRING_BUFFER_SIZE)
        error_exit("String starting on line %lu exceeds maximum length of %d bytes",
                   (unsigned long)first_line, STRING_BUFFER_SIZE);
    if (!ended)
        syntax_unexpected("Unterminated quoted string starting on line %lu",
                          (unsigned long)first_line);
    buffer[index] = 0;
    EMemStrDup(&copy, buffer);
    return copy;
}

int is_fname_char(int c) {
    if (c < 0 || c > 255) return 0;
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == 0xFF) return 1;
    return c != 0 && std::strchr(".:\\/$&#@!%'`()-{}_*?~^", c) != nullptr;
}

char *get_fname(ProjectRecord *project, int handle) {
    if (!literals.fname_buffer) {
        EMemCalloc(&literals.fname_buffer, FNAME_BUFFER_SIZE, 1, "get_fname");
        mem_keep(&literals.fname_buffer);
    }
    char *buffer = literals.fname_buffer;
    std::memset(buffer, 0, FNAME_BUFFER_SIZE);
    skip_blanks(handle);
    unsigned n = 0;
    for (;;) {
        int c = readch(handle, 1);
        if (!is_fname_char(c)) {
            unreadch(c);
            break;
        }
        if (c == '@') {
            unreadch(c);
            int t = get_token(handle, project);
            if (t == TK_ATAT) {
                c = '@';
            } else if (t != TK_VARIABLE) {
                syntax_unexpected("%s", token_text);
            } else {
                var_rec *var = fetch_var(project, handle, buffer, n);
                if (!var || (var->type != VAR_DIR && var->type != VAR_QSTRING))
                    syntax_unexpected("%s", token_text);
                const char *text = var->text ? var->text : "";
                size_t len = std::strlen(text);
                if (n + len > FNAME_BUFFER_SIZE - 1) error_exit("filename too long");
                std::memcpy(buffer + n, text, len);
                n += (unsigned)len;
                buffer[n] = 0;
                continue;
            }
        }
        if (n >= FNAME_BUFFER_SIZE - 1) error_exit("filename too long");
        buffer[n++] = (char)c;
    }
    buffer[n] = 0;
    if (n == 0) syntax_unexpected("%s", "");
    char *copy = nullptr;
    EMemStrDup(&copy, buffer);
    return copy;
}
