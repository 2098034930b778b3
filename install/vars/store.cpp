// The variable store: the declarations, the assignment statement by target type and
// the @SIMULATE block, over the variable records (install/script/variables.cpp).
#include "install/vars/store.h"

#include "install/model/drives.h"
#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/text.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/expr.h"

#include <cstring>

// Assignment statements, variable declarations and simulation blocks are parsed straight from the
// script's token stream. assign_var finds the target's record, checks write permission, peeks at
// the first character of the value and hands over to a routine chosen by the record's type.
// define_vars creates records and reuses assign_var for an optional initial value. simulate_block
// raises the SIMULATE switch, which may_assign reads to open certain read-only variables. The
// routines share token_text, which holds the latest token, so a name needed later must be copied
// first.
enum { DIR_TEXT_SIZE = 500 };

// Changes ASCII letters in place; other characters stay as they are.
static void to_upper(char *p) {
    for (; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p -= 'a' - 'A';
}

// Reduces the text to its first blank-delimited word, in capitals, without drive or ";" tail,
// between backslashes: "c:dos;x" becomes "\DOS\". Null or empty text becomes a single "\".
void normalise_dir(var_rec *var) {
    char text[DIR_TEXT_SIZE];
    const char *src = var->text ? var->text : "";
    std::strncpy(text, src, sizeof text - 1);
    text[sizeof text - 1] = 0;
    to_upper(text);
    char *p = text;
    while (*p && is_blank((unsigned char)*p)) p++;
    char *end = p;
    while (*end && !is_blank((unsigned char)*end) && *end != ';') end++;
    *end = 0;
    // Only the drive prefix goes; a path without a leading backslash gains one below.
    if (p[0] && p[1] == ':') p += 2;
    // The result must keep its closing backslash, so an overlong text is cut short
    // before it rather than losing it.
    char out[DIR_TEXT_SIZE];
    size_t n = 0;
    if (*p != '\\') out[n++] = '\\';
    size_t len = std::strlen(p);
    // Of the 500 bytes, three are kept back for the leading backslash, the closing one and the
    // terminator, so at most 497 characters are copied.
    if (len > DIR_TEXT_SIZE - 3) len = DIR_TEXT_SIZE - 3;
    std::memcpy(out + n, p, len);
    n += len;
    // For empty input the leading backslash already serves as the closing one, so none is added.
    if (out[n - 1] != '\\') out[n++] = '\\';
    out[n] = 0;
    set_var_text(var, out);
}

// The internal switch SIMULATE: non-zero inside a @SIMULATE block.
static var_rec *simulate_switch(ProjectRecord *project) { return lookup_var(project, "SIMULATE"); }

// A read-only variable needs both a running simulation and its own VF_SIMULATE flag; a constant
// with VF_READONLY alone stays locked even inside the block.
static int may_assign(ProjectRecord *project, const var_rec *var) {
    if (!(var->flags & VF_READONLY)) return 1;
    var_rec *sim = simulate_switch(project);
    return sim && sim->value != 0 && (var->flags & VF_SIMULATE);
}

// The source of "= @NAME": the next token must be a variable reference.
static var_rec *source_var(int handle, ProjectRecord *project, int keyword_is_error) {
    int t = get_token(handle, project);
    if (t != TK_VARIABLE && keyword_is_error) syntax_unexpected("%s", token_text);
    // Null tells the caller that the token was no variable; token_text still holds that token for
    // the message.
    var_rec *src = t == TK_VARIABLE ? find_var(project, handle, token_text) : nullptr;
    return src;
}

// "(" expression ")" of an integer, byte or drive assignment.
static int32_t paren_value(int handle, ProjectRecord *project) {
    expect_text(handle, "(");
    int32_t value = eval_expr(project, handle);
    // eval_expr stops before the ")", so it has to be taken off here or the next statement would
    // start with it.
    get_token(handle, project);
    return value;
}

// Serves integers and bytes. The value may be another variable, a parenthesised expression or a
// literal starting with a digit; a bare -5 starts with "-" and lands in the error branch.
static void assign_integer(int handle, ProjectRecord *project, var_rec *var, int c) {
    int32_t value;
    if (c == '@') {
        var_rec *src = source_var(handle, project, 1);
        if (!src) syntax_unexpected("%s", token_text);
        if (src->type != VAR_INTEGER && src->type != VAR_BYTE) {
            syntax_expected("An integer or byte variable");
            value = 0;
        } else {
            value = var_int_value(src);
        }
    } else if (c == '(') {
        value = paren_value(handle, project);
    } else if (c >= '0' && c <= '9') {
        value = read_number(handle, var->name, -2147483647, 2147483647);
    } else {
        syntax_unexpected("Character '%c'in rvalue for @Integer assignment", c);
    }
    // A byte lives in the letter field and keeps the low eight bits: 300 is stored as 44.
    if (var->type == VAR_INTEGER)
        var->value = value;
    else
        var->letter = (uint8_t)value;
}

static void assign_string(int handle, ProjectRecord *project, var_rec *var, int c) {
    if (c == '@') {
        var_rec *src = source_var(handle, project, 0);
        if (!src) syntax_unexpected("%s", token_text);
        if (src->type != VAR_QSTRING) {
            syntax_expected("@QString type variable");
            return;
        }
        // Assigning a variable to itself leaves the text untouched.
        if (src != var) set_var_text(var, src->text);
        return;
    }
    if (c != '"') {
        syntax_expected("Definition for %s", var->name);
        set_var_text(var, nullptr);
        return;
    }
    char *text = get_str(handle, project);
    set_var_text(var, text);
    // The record keeps its own copy of the text, so the buffer from get_str is released here.
    if (text) EMemFree(&text);
}

static void assign_dir(int handle, ProjectRecord *project, var_rec *var, int c) {
    if (c == '@') {
        int t = get_token(handle, project);
        if (t != TK_VARIABLE) syntax_unexpected("%s", token_text);
        var_rec *src = find_var(project, handle, token_text);
        if (!src) syntax_unexpected("%s", token_text);
        if (src->type != VAR_DIR && src->type != VAR_QSTRING) {
            syntax_expected("@Dir or @QString type variable");
            return;
        }
        if (src != var) set_var_text(var, src->text);
    } else if (c != '"') {
        syntax_expected("A subdirectory");
        return;
    } else {
        char *text = get_str(handle, project);
        set_var_text(var, text);
        if (text) EMemFree(&text);
    }
    // Runs for literals and copied variables alike, since a @QString source may lack the closing
    // backslash or carry a drive. The error returns above skip it.
    normalise_dir(var);
}

static void assign_drive(int handle, ProjectRecord *project, var_rec *var, int c) {
    // Starting from the present letter means that a value of no accepted form leaves the drive
    // unchanged.
    int letter = var->letter;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        // The letter was only peeked at, so it must be consumed here.
        readch(handle, 1);
        letter = c;
    } else if (c == '(') {
        // An expression gives a character code: (65) means drive A, and bits above the low eight
        // are dropped.
        letter = paren_value(handle, project) & 0xFF;
    } else if (c == '@') {
        var_rec *src = source_var(handle, project, 0);
        if (!src) syntax_unexpected("%s", token_text);
        if (src->type != VAR_DRIVE) {
            syntax_expected("A drive variable");
            letter = src->type == VAR_BYTE ? src->letter : 0;
        } else {
            letter = src->letter;
        }
    } else {
        syntax_expected("A drive letter or a legal drive specifier");
    }
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    // The output drive keeps the letter as given, recognised by record or by name; other drives go
    // through lower_drive.
    if (var != project->outdrive && compare_blind(var->name, "@OUTDRIVE") != 0)
        letter = lower_drive(letter);
    var->letter = (uint8_t)letter;
}

// c is the first character of the value, peeked but not consumed, so each routine still has to
// read it.
typedef void (*assign_fn)(int handle, ProjectRecord *project, var_rec *var, int c);

static const struct {
    int type;
    assign_fn assign;
} assign_table[] = {
    {VAR_INTEGER, assign_integer}, {VAR_BYTE, assign_integer}, {VAR_QSTRING, assign_string},
    {VAR_DIR, assign_dir},         {VAR_DRIVE, assign_drive},
};

int assign_var(int handle, ProjectRecord *project, int token) {
    if (token != TK_VARIABLE || peek_next(handle) != '=') return 0;
    char name[TOKEN_TEXT_SIZE];
    // Reading the value overwrites token_text, so the target's name is saved for the messages.
    std::memcpy(name, token_text, sizeof name);
    var_rec *var = find_var(project, handle, name);
    if (!var) error_exit("Illegal variable reference: \"%s\"", name);
    if (!may_assign(project, var)) syntax_unexpected("Setting read-only variable %s", name);
    expect_text(handle, "=");
    skip_blanks(handle);
    int c = peek(handle);
    for (const auto &a : assign_table) {
        if (a.type == var->type) {
            a.assign(handle, project, var, c);
            return 1;
        }
    }
    return 0;
}

static const struct {
    int token;
    int type;
} declaration_table[] = {
    {TK_INTEGER, VAR_INTEGER}, {TK_DIR, VAR_DIR},   {TK_DRIVE, VAR_DRIVE},
    {TK_QSTRING, VAR_QSTRING}, {TK_BYTE, VAR_BYTE},
};

// Zero means "not a declaration", so no type in the table may be 0.
static int declared_type(int token) {
    for (const auto &d : declaration_table)
        if (d.token == token) return d.type;
    return 0;
}

static void declare(int handle, ProjectRecord *project, int type) {
    char *name = read_word(handle);
    if (!name) {
        syntax_expected("variable identifier");
        return;
    }
    // Capitals come before the duplicate check, so "Count" and "COUNT" clash.
    to_upper(name);
    if (lookup_var(project, name)) error_exit("Creating duplicate variable with the name %s", name);
    insert_var(project, name, type, 0);
    // Poses as a variable reference just read, so that assign_var can handle an "=" after the
    // name. Without one it returns 0, which is ignored, and the new record stays as created.
    std::strncpy(token_text, name, TOKEN_TEXT_SIZE - 1);
    token_text[TOKEN_TEXT_SIZE - 1] = 0;
    EMemFree(&name);
    assign_var(handle, project, TK_VARIABLE);
}

void define_vars(int handle, ProjectRecord *project) {
    for (;;) {
        int t = get_token(handle, project);
        int type = declared_type(t);
        if (type) {
            declare(handle, project, type);
        } else if (t == TK_ENDVARS) {
            return;
        } else if (t == TK_GOTO) {
            // The token is put back and goto_pending set, so the jump is left to the code outside
            // this block.
            unget_token(t);
            goto_pending = 1;
            return;
        } else if (do_conditional(handle, project, t)) {
            // After a true @IF its declarations are read by this same loop, up to the @ENDIF.
            continue;
        } else if (t == TK_EOF) {
            syntax_unexpected("End of file");
        } else {
            syntax_unexpected("%s", token_text);
        }
    }
}

void simulate_block(int handle, ProjectRecord *project) {
    var_rec *sim = simulate_switch(project);
    // Must be set before the first statement, because may_assign looks it up at each read-only
    // assignment.
    if (sim) sim->value = 1;
    for (;;) {
        int t = get_token(handle, project);
        if (t == TK_EOF) syntax_unexpected("End of file");
        if (t == TK_GOTO) {
            unget_token(t);
            goto_pending = 1;
            // Leaves by break rather than return, so the switch is cleared below on a jump too.
            break;
        }
        if (t == TK_ENDSIMULATE) break;
        if (!assign_var(handle, project, t) && !do_conditional(handle, project, t))
            syntax_unexpected("%s", token_text);
    }
    // Only the switch is reset; values assigned in the block stay in their variables.
    if (sim) sim->value = 0;
}
