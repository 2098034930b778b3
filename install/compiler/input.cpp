// The input blocks @GETSTRING ... @ENDSTRING and @GETINTEGER ... @ENDINTEGER: the free
// text of the block is shown as it is read, verbs and conditionals inside it run, and
// at the closing keyword the input box asks for the variable's new value.
#include "install/compiler/input.h"

#include <cstdio>
#include <cstring>

#include "install/compiler/verbs.h"
#include "install/runtime/memory.h"
#include "install/screen/dialogs.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/builtins.h"
#include "install/vars/expr.h"
#include "install/vars/store.h"

namespace {

// Copies at most limit characters of text into buf (limit + 1 bytes).
void copy_limited(char *buf, const char *text, unsigned limit) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > limit) n = limit;
    if (n) std::memcpy(buf, text, n);
    buf[n] = 0;
}

// The decimal number at the start of the answer. The field takes only digits, but a
// negative @DEFAULT is offered with its sign, and more digits fit than 32 bits hold:
// a longer number stops at the largest value.
int32_t answer_value(const char *text) {
    int negative = *text == '-';
    if (negative) ++text;
    uint64_t v = 0;
    for (const char *p = text; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (uint64_t)(*p - '0');
        if (v > 2147483647u) {
            v = 2147483647u;
            break;
        }
    }
    return negative ? -(int32_t)v : (int32_t)v;
}

void read_block(int handle, ProjectRecord *project, int integer) {
    const int closing = integer ? TK_ENDINTEGER : TK_ENDSTRING;
    char *prompt = nullptr, *edit = nullptr;
    const char *tag = integer ? "get_integer_block" : "get_string_block";
    EMemCalloc(&prompt, 1, INPUT_PROMPT_MAX + 1, tag);
    EMemCalloc(&edit, 1, INPUT_STRING_MAX + 1, tag);
    int32_t number = 0;

    // 1. White space before the variable goes to the screen.
    int c;
    while ((c = readch(handle, 1)) != SCRIPT_EOF && is_blank(c)) scr_putc(c);
    if (c != '@') syntax_expected(integer ? "a integer variable name" : "a string variable name");
    unreadch(c);

    // 2. The variable.
    int token = get_token(handle, project);
    var_rec *var = token == TK_VARIABLE ? find_var(project, handle, token_text) : nullptr;
    if (!var || var->type != (integer ? VAR_INTEGER : VAR_QSTRING))
        syntax_unexpected("%s", token_text);
    if (integer)
        number = var->value;
    else
        copy_limited(edit, var->text, INPUT_STRING_MAX);

    // 3. The free text, the settings and the statements of the block.
    for (;;) {
        while ((c = readch(handle, 1)) != '@') {
            if (c == SCRIPT_EOF) syntax_unexpected("end of file");
            scr_putc(c);
        }
        unreadch(c);
        token = get_token(handle, project);
        if (token == closing) break;
        if (token == TK_PROMPT) {
            expect_text(handle, "=");
            char *s = get_str(handle, project);
            copy_limited(prompt, s, INPUT_PROMPT_MAX);
            if (s) EMemFree(&s);
        } else if (token == TK_DEFAULT) {
            expect_text(handle, "=");
            if (integer) {
                number = read_number(handle, "@Default", -2147483647L, 2147483647L);
            } else {
                char *s = get_str(handle, project);
                copy_limited(edit, s, INPUT_STRING_MAX);
                if (s) EMemFree(&s);
            }
        } else if (token == TK_GOTO) {
            // The compile driver performs the jump; nothing is asked.
            unget_token(token);
            goto_pending = 1;
            EMemFree(&prompt);
            EMemFree(&edit);
            return;
        } else if (!execute_verb(handle, project, token, 1) &&
                   !do_conditional(handle, project, token)) {
            syntax_unexpected("%s", token_text);
        }
    }

    // 4. The title of the box.
    if (!prompt[0]) std::strcpy(prompt, integer ? " Enter Number: " : " Enter Text: ");

    // 5. Placement.
    int moved = 0;
    unsigned old_row = 0, old_col = 0;
    if (local_window.row || local_window.col) {
        old_row = get_window_center_row(win_input);
        old_col = get_window_center_col(win_input);
        set_window_center(win_input, local_window.row, local_window.col);
        moved = 1;
    } else {
        unsigned row, col;
        get_cursor_pos(&row, &col);
        set_window_center(win_input, row, col);
    }

    // 6. The question; Esc on an empty field abandons the installation.
    if (integer) std::snprintf(edit, INPUT_STRING_MAX + 1, "%ld", (long)number);
    int key = integer ? input_box(prompt, edit, INPUT_INTEGER_MAX, EC_DIGITS)
                      : input_box(prompt, edit, INPUT_STRING_MAX, EC_ANY);
    if (key == K_ESC) terminate_installation(0);

    // 7. The window goes back to its own place.
    if (moved) set_window_center(win_input, old_row, old_col);

    // 8. The answer (Enter, Up and Down all end the edit with the text as it stands).
    if (integer)
        var->value = edit[0] ? answer_value(edit) : 0;
    else
        set_var_text(var, edit);

    // 9. An empty viewport after the question.
    clear_viewport();
    EMemFree(&prompt);
    EMemFree(&edit);
}

} // namespace

void get_string_block(int handle, ProjectRecord *project) { read_block(handle, project, 0); }

void get_integer_block(int handle, ProjectRecord *project) { read_block(handle, project, 1); }
