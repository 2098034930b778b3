// The argument lists of the built-in functions and verbs: "(" arguments ")" read by a
// specification of (type, destination) pairs, each type through its own reader.
#include "install/vars/args.h"

#include "install/runtime/memory.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/expr.h"
#include "install/vars/store.h"

#include <cstdarg>
#include <cstring>

// What every argument reader is given.
struct ArgContext {
    ProjectRecord *project;
    int handle;
    int number;       // argument number, from 1
    // Points at the copy local to get_args, so it holds only while that call runs.
    const char *name; // the statement's name
};

// A leading @ is always taken as the start of a variable, so the character @ itself cannot be
// given literally. Any other character is taken without a check here.
static void arg_char(ArgContext *a, void *dest) {
    int c = peek_next(a->handle);
    char value;
    if (c == '@') {
        int t = get_token(a->handle, a->project);
        var_rec *var = t == TK_VARIABLE ? find_var(a->project, a->handle, token_text) : nullptr;
        if (!var || (var->type != VAR_DRIVE && var->type != VAR_BYTE)) {
            syntax_expected("Single letter or @Drive or @Byte variable\nfor argument %d in %s()",
                            a->number, a->name);
            value = 0;
        } else {
            // Both accepted variable types keep their value in letter.
            value = (char)var->letter;
        }
    } else {
        value = (char)next_char(a->handle);
    }
    *(char *)dest = value;
}

// After an integer expression the list's punctuation is read again as characters.
static void give_back_punctuation(ArgContext *a) {
    // get_args looks for the comma and the closing parenthesis with peek, which works on
    // characters, so a parenthesis or variable already taken as a token goes back as text.
    int t = get_token(a->handle, a->project);
    if (t == TK_RPAREN)
        unreadstr(")");
    else if (t == TK_VARIABLE)
        unreadstr(token_text);
    else
        unget_token(t);
}

static int32_t arg_expression(ArgContext *a) {
    int32_t value = eval_expr(a->project, a->handle);
    return value;
}

static void arg_word(ArgContext *a, void *dest) {
    int32_t value = arg_expression(a);
    // The test needs the full 32-bit value: after the narrowing below, 65536 would look like 0 and
    // -1 like 65535.
    if (value < 0 || value > 65535)
        syntax_unexpected("Argument %d in %s():\nInteger expression result %ld out of range\n"
                          "Must be between 0 and %ld",
                          a->number, a->name, (long)value, 65535L);
    give_back_punctuation(a);
    *(uint16_t *)dest = (uint16_t)value;
}

static void arg_long(ArgContext *a, void *dest) {
    int32_t value = arg_expression(a);
    give_back_punctuation(a);
    *(int32_t *)dest = value;
}

// The caller owns the text left in dest and releases it with EMemFree, as f_strtodate does. A
// variable's text is duplicated, so releasing it leaves the variable alone.
static void arg_string(ArgContext *a, void *dest) {
    int c = peek_next(a->handle);
    char *text = nullptr;
    if (c != '"' && c != '@')
        syntax_expected("Quoted string or @QString variable for argument %d in %s()", a->number,
                        a->name);
    if (c == '@') {
        int t = get_token(a->handle, a->project);
        // A null var stands for both a token that is no variable and a name that find_var does not
        // know.
        var_rec *var = t == TK_VARIABLE ? find_var(a->project, a->handle, token_text) : nullptr;
        if (!var || var->type != VAR_QSTRING)
            syntax_expected(
                "Unquoted string constant or @QString variable\nfor argument %d in %s()", a->number,
                a->name);
        else
            EMemStrDup(&text, var->text ? var->text : "");
    } else if (c == '"') {
        text = get_str(a->handle, a->project);
        if (!text)
            syntax_expected("Quoted or unquoted filename constant or @QString variable\n"
                            "for argument %d in %s()",
                            a->number, a->name);
    } else {
        text = read_word(a->handle);
        if (!text) {
            syntax_expected(
                "Unquoted string constant or @QString variable\nfor argument %d in %s()", a->number,
                a->name);
        } else {
            // An unquoted word ends at the list's punctuation; the rest is read again.
            char *cut = std::strpbrk(text, ",)");
            if (cut) {
                // The tail must go back before the terminator is set, which would empty it. A word
                // read as abc,5) gives back ,5) and leaves abc.
                unreadstr(cut);
                *cut = 0;
            }
        }
    }
    // Whatever could not be read leaves an empty text rather than nothing, so that the
    // statement never works on a missing value.
    if (!text) EMemStrDup(&text, "");
    *(char **)dest = text;
}

typedef void (*arg_reader)(ArgContext *a, void *dest);

// Each reader writes through a void pointer, so the compiler cannot check the pairing: ARG_LONG
// stores four bytes, ARG_WORD two. A new type needs its row here.
static const struct {
    int type;
    arg_reader read;
} arg_table[] = {
    {ARG_CHAR, arg_char},
    {ARG_WORD, arg_word},
    {ARG_STRING, arg_string},
    {ARG_LONG, arg_long},
};

static arg_reader reader_of(int type) {
    for (const auto &r : arg_table)
        if (r.type == type) return r.read;
    // Must not return, as there is no reader to hand back.
    error_exit("Internal error: unknown argument type %d", type);
}

int get_args(ProjectRecord *project, int handle, ...) {
    char name[TOKEN_TEXT_SIZE];
    // The readers call get_token, which overwrites token_text, so the name is saved before
    // anything else is read.
    std::memcpy(name, token_text, sizeof name);
    expect_text(handle, "(");

    ArgContext a = {project, handle, 0, name};
    int optional = 0;
    int read = 0;
    va_list ap;
    va_start(ap, handle);
    for (;;) {
        int type = va_arg(ap, int);
        if (type == ARG_END) break;
        if (type == ARG_OPTIONAL) {
            optional = 1;
            continue;
        }
        // Taken before the tests below, so that skipping an empty argument leaves the next type as
        // the next item of the list.
        void *dest = va_arg(ap, void *);
        arg_reader reader = reader_of(type);
        skip_blanks(handle);
        // The comma after an argument that was read is taken here; an empty argument takes its own
        // further down. In (a,,c) with optional arguments, the second pass takes both commas and
        // the third starts at c.
        if (read > 0 && peek(handle) == ',') {
            readch(handle, 1);
            skip_blanks(handle);
        }
        // Coming after the comma step, this also ends a list such as (a,). The remaining
        // destinations stay untouched, so callers set their defaults beforehand.
        if (optional && peek(handle) == ')') break;
        // Counts positions, empty ones included, so a message about c in (a,,c) names argument 3.
        a.number++;
        if (optional && peek(handle) == ',') {
            // An empty optional argument: this destination keeps what it held.
            readch(handle, 1);
            continue;
        }
        read++;
        reader(&a, dest);
    }
    va_end(ap);
    skip_blanks(handle);
    expect_text(handle, ")");
    // Empty arguments are not counted: (,x) gives 1 although x went to the second destination, so
    // the count does not tell which ones were filled.
    return read;
}
