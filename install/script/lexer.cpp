// The lexer: one token at a time from the script reader. The first character of a
// token picks its reader through a table of character classes; operators are found
// in a table of their texts.
#include "install/script/lexer.h"

#include "install/runtime/memory.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/script/state.h"

#include <cstring>

char token_text[TOKEN_TEXT_SIZE];
int32_t token_number;
int16_t goto_pending;

// The token pushed back by unget_token, if any.
struct LexerState {
    int pushed_token;
    int token_pushed;
};
static LexerState lexer;

void reset_lexer_state(void) {
    lexer = LexerState{};
    token_text[0] = 0;
    token_number = 0;
}

// A keyword or variable name has at most 253 characters after its "@".
enum { AT_NAME_LIMIT = 254 };

// Operators: the two-character ones are tried before the one-character ones.
static const struct {
    char first;
    char second;
    int16_t token;
} operator_table[] = {
    {'>', '=', TK_GE},        {'<', '=', TK_LE},  {'!', '=', TK_NE},     {'=', '=', TK_EQ},
    {'&', '&', TK_LAND},      {'|', '|', TK_LOR}, {'[', '=', TK_INSET},  {'[', '!', TK_NOTINSET},
    {'/', 0, TK_DIV},         {'*', 0, TK_MUL},   {'%', 0, TK_MOD},      {'+', 0, TK_PLUS},
    {'-', 0, TK_MINUS},       {'>', 0, TK_GT},    {'<', 0, TK_LT},       {'&', 0, TK_BAND},
    {'^', 0, TK_XOR},         {'|', 0, TK_BOR},   {'(', 0, TK_LPAREN},   {')', 0, TK_RPAREN},
    {'\'', 0, TK_APOSTROPHE}, {'!', 0, TK_NOT},   {'?', 0, TK_QUESTION}, {':', 0, TK_COLON},
};

static int is_digit(int c) { return c >= '0' && c <= '9'; }
static int is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int is_name_char(int c) {
    if (c < 0 || c >= 128) return 0;
    if (is_alnum_char(c)) return 1;
    return c != 0 && std::strchr(":$&#@!%'`()-{}_/\\.", c) != nullptr;
}

int unget_token(int token) {
    if (lexer.token_pushed) error_exit("diagnostic: unget_token");
    lexer.pushed_token = token;
    lexer.token_pushed = 1;
    return token;
}

void clear_token_pushback(void) { lexer.token_pushed = 0; }

char *read_word(int handle) {
    skip_blanks(handle);
    unsigned n = 0;
    int c = 0;
    while (n < TOKEN_TEXT_SIZE - 1) {
        c = readch(handle, 1);
        if (c == SCRIPT_EOF || is_blank(c)) break;
        token_text[n++] = (char)c;
    }
    token_text[n] = 0;
    if (n < TOKEN_TEXT_SIZE - 1) {
        unreadch(c);
        if (c == SCRIPT_EOF) return nullptr;
    }
    char *word = nullptr;
    EMemStrDup(&word, token_text);
    return word;
}

void expect_text(int handle, const char *text) {
    skip_blanks(handle);
    for (const char *p = text; *p; p++) {
        int c = readch(handle, 1);
        if (c != (unsigned char)*p) {
            syntax_expected("%s", text);
            return;
        }
    }
}

// The "@" words: keywords, variable names, "@@" and the invisible "@!". Returns -2
// when "@!" was dropped and the token must be read again.
static int at_token(int handle, int at_line_start) {
    unsigned n = 0;
    token_text[n++] = (char)readch(handle, 1); // the "@"
    int c;
    for (;;) {
        c = readch(handle, 1);
        if (n - 1 >= AT_NAME_LIMIT) break;
        if (is_alnum_char(c) || (at_line_start && c == ':')) {
            token_text[n++] = (char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            continue;
        }
        break;
    }
    token_text[n] = 0;
    if (n - 1 >= AT_NAME_LIMIT) error_exit("Unterminated string");
    if (n == 1 && c == '@') return TK_ATAT;
    if (n == 1 && c == '!') {
        token_text[0] = 0;
        return -2;
    }
    if (c == '@') {
        // "@!" ends a name inside running text and leaves no trace.
        int after = readch(handle, 1);
        if (after != '!') {
            unreadch(after);
            unreadch('@');
        }
    } else {
        unreadch(c);
    }
    return keyword_synonym(lookup_keyword(token_text, n));
}

static int number_token(int handle) {
    token_number = read_number(handle, "Token", -2147483647, 2147483647);
    return TK_NUMBER;
}

static int word_token(int handle, int at_line_start) {
    char *word = read_word(handle);
    // A word that runs into the end of the script is still the word it reads.
    if (word) EMemFree(&word);
    size_t n = std::strlen(token_text);
    if (n == 1) return TK_LETTER;
    if (at_line_start && n > 0 && token_text[n - 1] == ':') {
        token_text[n - 1] = 0;
        return TK_LABELDEF;
    }
    return TK_WORD;
}

static int string_token(int handle, ProjectRecord *project) {
    char *text = get_str(handle, project);
    std::strncpy(token_text, text ? text : "", TOKEN_TEXT_SIZE - 1);
    token_text[TOKEN_TEXT_SIZE - 1] = 0;
    if (text) EMemFree(&text);
    return TK_STRING;
}

static int operator_token(int handle, int c) {
    token_text[0] = (char)c;
    token_text[1] = 0;
    int has_pair = 0;
    for (const auto &op : operator_table)
        if (op.first == c && op.second) has_pair = 1;
    if (has_pair) {
        int next = readch(handle, 1);
        for (const auto &op : operator_table) {
            if (op.first == c && op.second && op.second == next) {
                token_text[1] = (char)next;
                token_text[2] = 0;
                return op.token;
            }
        }
        // After "[" the next character is always taken: "[" pairs or is nothing.
        if (c == '[') return TK_INVALID;
        unreadch(next);
    }
    for (const auto &op : operator_table)
        if (op.first == c && !op.second) return op.token;
    return TK_INVALID;
}

int get_token(int handle, ProjectRecord *project) {
    if (lexer.token_pushed) {
        lexer.token_pushed = 0;
        return lexer.pushed_token;
    }
    for (;;) {
        token_text[0] = 0;
        // The line-start state that counts is the one before the token's first
        // character was read: reading an "@" clears it.
        int c;
        int at_line_start;
        for (;;) {
            at_line_start = script_line_start;
            c = readch(handle, 1);
            if (c == SCRIPT_EOF || !is_blank(c)) break;
        }
        if (c == SCRIPT_EOF) return TK_EOF;
        if (c == '@') {
            unreadch(c);
            int t = at_token(handle, at_line_start);
            if (t == -2) continue;
            return t;
        }
        if (is_digit(c)) {
            unreadch(c);
            return number_token(handle);
        }
        if (c == '-') {
            int next = readch(handle, 1);
            unreadch(next);
            if (is_digit(next)) {
                unreadch(c);
                return number_token(handle);
            }
            return operator_token(handle, c);
        }
        if (is_letter(c)) {
            unreadch(c);
            return word_token(handle, at_line_start);
        }
        if (c == '"') {
            unreadch(c);
            return string_token(handle, project);
        }
        return operator_token(handle, c);
    }
}
