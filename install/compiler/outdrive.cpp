// The blocks that ask where the product goes and show text: @GETOUTDRIVE (drive menu
// with @SUPPRESS), @GETSUBDIR (the subdirectory question), @DISPLAY; and the question
// whether an output drive is a hard disk or a floppy disk. The text of a block is shown
// as it is read, so the author lays out the explanation around the question.
#include "install/compiler/outdrive.h"

#include "install/compiler/compile.h"
#include "install/compiler/verbs.h"
#include "install/disks/target.h"
#include "install/engine/output.h"
#include "install/model/project.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/args.h"
#include "install/vars/builtins.h"
#include "install/vars/expr.h"
#include "install/vars/store.h"
#include "install/vars/sysvars.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Runs the script blocks that ask for an output drive or a subdirectory, or that just show text.
// Each entry point fills a BlockState that the helpers share: read_target may replace the
// project's own variable with one named in the script, then read_block works through the
// statements up to the closing keyword. Only when that keyword is reached does the drive menu or
// input box appear and the answer go into the target variable. A @GOTO ends the block without a
// question. @DISPLAY uses read_block alone.
enum BlockKind { BLOCK_OUTDRIVE, BLOCK_SUBDIR, BLOCK_DISPLAY };

struct BlockState {
    BlockKind kind;
    // Not owned. It starts as the project's variable and may be null; the question is then still
    // asked, but the answer is not kept.
    var_rec *target;
    int eligible[26]; // @GETOUTDRIVE: present and not suppressed
    char prompt[SUBDIR_EDIT_MAX + 1];
    // Kept apart from the text so that an empty @PROMPT still counts as given and suppresses the
    // standard title.
    int has_prompt;
};

// Step 1 of @GETOUTDRIVE and @GETSUBDIR: the white space after the keyword goes to the
// screen, then an optional target variable.
static void read_target(int handle, ProjectRecord *project, BlockState *b) {
    int c;
    while ((c = readch(handle, 1)) != SCRIPT_EOF && is_blank(c)) scr_putc(c);
    // The first character that is not blank goes back in either case: it begins the block's text
    // or the token read next.
    unreadch(c);
    if (c != '@') return;
    int t = get_token(handle, project);
    if (t != TK_VARIABLE) {
        // Anything but a variable belongs to the body of the block, so it is put back for
        // read_block to meet.
        unreadstr(t == TK_ATAT ? "@@" : token_text);
        return;
    }
    // The name is copied because it may have to be pushed back after find_var, and token_text is
    // shared with the lexer.
    char name[TOKEN_TEXT_SIZE];
    snprintf(name, sizeof name, "%s", token_text);
    var_rec *v = find_var(project, handle, name);
    if (b->kind == BLOCK_OUTDRIVE) {
        // A variable of another type is passed over here, and the project's output drive remains
        // the target.
        if (v && v->type == VAR_DRIVE) b->target = v;
    } else {
        if (v && v->type == VAR_DIR)
            b->target = v;
        else
            unreadstr(name); // met again in the block's text and reported there
    }
}

// Accepts the letter in parentheses or directly after the keyword, in either case: c clears
// eligible[2], and drive C is left out of the menu.
static void read_suppress(int handle, ProjectRecord *project, BlockState *b) {
    const char *keyword = "@SUPPRESS";
    char c;
    if (peek_next(handle) == '(') {
        c = 0;
        get_args(project, handle, ARG_CHAR, &c, ARG_END);
    } else {
        c = (char)next_char(handle);
    }
    int letter = toupper((unsigned char)c);
    if (letter >= 'A' && letter <= 'Z')
        b->eligible[letter - 'A'] = 0;
    else
        syntax_expected("%c as a parameter to %s", c, keyword);
}

// Step 2, common to the three blocks: 1 at the closing keyword, 0 at @GOTO.
static int read_block(int handle, ProjectRecord *project, BlockState *b, int closing) {
    for (;;) {
        int t = next_block_statement(handle, project);
        if (t == closing) return 1;
        if (t == TK_GOTO) {
            // The token goes back so that the @GOTO is read again after this block returns 0. The
            // two blocks that ask a question also raise goto_pending.
            unget_token(t);
            if (b->kind != BLOCK_DISPLAY) goto_pending = 1;
            return 0;
        }
        if (t == TK_SUPPRESS && b->kind == BLOCK_OUTDRIVE) {
            read_suppress(handle, project, b);
            continue;
        }
        // @DEFAULT is a setting of @GETSUBDIR only; elsewhere it falls through to the verbs and
        // conditionals and is reported if neither takes it.
        if ((t == TK_PROMPT && b->kind != BLOCK_DISPLAY) ||
            (t == TK_DEFAULT && b->kind == BLOCK_SUBDIR)) {
            expect_text(handle, "=");
            char *s = get_str(handle, project);
            if (t == TK_PROMPT) {
                snprintf(b->prompt, sizeof b->prompt, "%s", s);
                b->has_prompt = 1;
            } else if (b->target) {
                // The default is stored in the target variable at once, in capitals, and
                // get_subdir later takes its proposed text from there. It therefore stays in the
                // variable even if a @GOTO then skips the question.
                for (char *p = s; *p; p++) *p = (char)toupper((unsigned char)*p);
                set_var_text(b->target, s);
            }
            EMemFree(&s);
            continue;
        }
        if (execute_verb(handle, project, t, 1)) continue;
        if (do_conditional(handle, project, t)) continue;
        syntax_unexpected("%s", token_text);
    }
}

// ---------------------------------------------------------------------------------

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void get_out_drive(int handle, ProjectRecord *project) {
    BlockState b{};
    b.kind = BLOCK_OUTDRIVE;
    b.target = project->outdrive;
    for (int i = 0; i < 26; i++) b.eligible[i] = 1;
    read_target(handle, project, &b);
    if (!read_block(handle, project, &b, TK_ENDOUTDRIVE)) return;

    char *items[26];
    char letters[26];
    int n = 0, initial = 0;
    int current = b.target ? toupper(b.target->letter) : 0;
    for (int i = 0; i < 26; i++) {
        // Menu positions and drive numbers differ once a drive is skipped, so letters[] keeps the
        // way back from the choice to the drive.
        if (!(drive_table(i)->flags & DR_PRESENT) || !b.eligible[i]) continue;
        EMemCalloc(&items[n], 1, 12, "get_out_drive");
        snprintf(items[n], 12, "Drive %c:", 'A' + i);
        letters[n] = (char)('A' + i);
        // Ends on the last listed drive not beyond the current one: with A, C and F listed and D
        // current, the menu opens on C. Without a current drive it opens on the first entry.
        if ('A' + i <= current) initial = n;
        n++;
    }
    // The distance from first to last visible row, at most 10, so up to 11 drives show at once.
    int r = n - 1 > 10 ? 10 : n - 1;
    int top = 5, left = 34;
    if (local_window.row || local_window.col) {
        top = local_window.row - r / 2;
        if (top < 2)
            top = 2;
        else if (top > 22 - r)
            top = 22 - r;
        // The box is 10 columns wide, so 5 centres it on the given column; the limit of 67 keeps
        // its right edge at column 77 or less.
        left = clamp(local_window.col - 5, 2, 67);
    }
    // With no drive left to offer, the menu is not opened and the result is the same as a
    // cancelled menu.
    int choice =
        n > 0 ? list_menu(items, top, left, top + (r < 0 ? 0 : r), left + 10, n - 1, initial, 0)
              : -1;
    if (choice < 0) terminate_installation(0);
    if (b.target) {
        // The letter is stored before the disk type is asked for. ask_disk_type takes the drive as
        // a number from 0, so C is passed as 2.
        b.target->letter = (uint8_t)letters[choice];
        ask_disk_type(project, letters[choice] - 'A');
    }
    clear_viewport();
    for (int i = 0; i < n; i++) EMemFree(&items[i]);
}

// Turns an answer into a directory in capitals with a backslash at both ends: "games " becomes
// "\GAMES\", and an empty or blank answer becomes "\". The answer may have SUBDIR_ANSWER_MAX
// characters; out needs three bytes more, for the two backslashes and the terminator.
void normalise_subdir_answer(const char *answer, char *out, unsigned size) {
    char work[SUBDIR_ANSWER_MAX + 3];
    snprintf(work, sizeof work, "%s", answer);
    for (char *p = work; *p; p++) *p = (char)toupper((unsigned char)*p);
    if (!work[0]) strcpy(work, "\\");
    // Trailing blanks must go before the backslash test, or "GAMES " would end as "GAMES \".
    size_t n = strlen(work);
    while (n > 0 && isspace((unsigned char)work[n - 1])) work[--n] = 0;
    // The test for n == 0 comes first because an all-blank answer has been cut to nothing and has
    // no last character to look at.
    if (n == 0 || work[n - 1] != '\\') {
        work[n++] = '\\';
        work[n] = 0;
    }
    const char *p = work;
    while (*p && isspace((unsigned char)*p)) p++;
    snprintf(out, size, "%s%s", *p == '\\' ? "" : "\\", p);
}

void get_subdir(int handle, ProjectRecord *project) {
    BlockState b{};
    b.kind = BLOCK_SUBDIR;
    b.target = project->subdir;
    read_target(handle, project, &b);
    if (!read_block(handle, project, &b, TK_ENDSUBDIR)) return;

    const char *prompt = b.has_prompt ? b.prompt : " Please Enter The Subdirectory Name: ";
    char edit[SUBDIR_ANSWER_MAX + 1];
    // The box opens with the variable's present text, which a @DEFAULT in the block may just have
    // set, or with a lone backslash.
    if (b.target && b.target->text && b.target->text[0])
        snprintf(edit, SUBDIR_EDIT_MAX + 1, "%s", trim_dir(b.target->text));
    else
        strcpy(edit, "\\");

    // The old centre is saved because a position given by the script holds for this question only.
    // Without one the box is centred on the cursor, and that centre is left in place.
    unsigned old_row = get_window_center_row(win_input);
    unsigned old_col = get_window_center_col(win_input);
    int local = local_window.row || local_window.col;
    if (local) {
        set_window_center(win_input, local_window.row, local_window.col);
    } else {
        unsigned row, col;
        get_cursor_pos(&row, &col);
        set_window_center(win_input, row, col);
    }
    int key = input_box(prompt, edit, SUBDIR_ANSWER_MAX, EC_PATH_NO_COLON);
    // Restored before the Esc test, so the window is back in its place even when the installation
    // is ended.
    if (local) set_window_center(win_input, old_row, old_col);
    if (key == 27) terminate_installation(0);

    char *answer = nullptr;
    EMemCalloc(&answer, 1, SUBDIR_ANSWER_MAX + 3, "get_subdir");
    normalise_subdir_answer(edit, answer, SUBDIR_ANSWER_MAX + 3);
    if (b.target) {
        // The variable takes over the answer buffer, so it must not be freed here. Its old text
        // can go because edit held a copy of its own. Without a target the buffer is released
        // instead.
        if (b.target->text) EMemFree(&b.target->text);
        b.target->text = answer;
    } else {
        EMemFree(&answer);
    }
    clear_viewport();
}

void display_block(int handle, ProjectRecord *project) {
    BlockState b{};
    // The kind must be set explicitly: a zeroed state would count as BLOCK_OUTDRIVE and accept
    // @SUPPRESS and @PROMPT.
    b.kind = BLOCK_DISPLAY;
    // The result is not needed, since nothing follows the text whether the block was closed or
    // left by @GOTO.
    read_block(handle, project, &b, TK_ENDDISPLAY);
}
