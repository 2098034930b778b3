// Groups and options: the two menu blocks (@GETGROUPS, @GETOPTION) with their single
// choice and check-box modes, and the six procedures that set, clear and flush groups
// and options from the script. The sets themselves are kept by f_setgroups and
// set_option (install/vars/expr.h).
#include "install/compiler/groups.h"

#include "install/compiler/compile.h"
#include "install/compiler/verbs.h"
#include "install/model/project.h"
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

#include <cctype>
#include <cstring>

// The entry buffers are a little larger than the 80 bytes the texts need: the list
// menu writes its mark texts at the box width, which an overlong check-box menu
// pushes past 80.
enum { ENTRY_ALLOC = MENU_ENTRY_SIZE + 8 };

// Reads a menu block statement by statement, collects its texts with their group letters or option
// numbers, shows them in a list menu and writes the answer into the project's sets. Both readers
// run on next_block_statement until the closing keyword; what they don't handle themselves goes to
// other_statement. Check-box state lives in marks shared with the list menu, indexed like the
// entries, so each reader clears them before it starts. A @GOTO leaves the block early, with no
// menu shown and no choice stored. The procedures at the end change the same sets straight from
// script arguments.
static void other_statement(int handle, ProjectRecord *project, int t) {
    // do_conditional is tried only for a token that execute_verb did not take; a token neither
    // accepts is reported by its text.
    if (!execute_verb(handle, project, t, 1) && !do_conditional(handle, project, t))
        syntax_unexpected("%s", token_text);
}

// Placement of a menu of width w and r + 1 visible rows.
static void place_menu(int w, int r, int *top, int *left) {
    // A row and column that are both zero mean that no position was given, and the default place
    // is used. Otherwise the menu is centred on the given point and pushed back inside the screen.
    // With w = 20 and r = 5, the point 12,40 gives top 10 and left 30; at row 21 the top would be
    // 19 and is held at 22 - 5 = 17.
    if (local_window.row || local_window.col) {
        int t = local_window.row - r / 2;
        if (t > 22 - r) t = 22 - r;
        // The lower limit is applied last, so it wins over the limit above when both would apply.
        if (t <= 1) t = 2;
        int l = local_window.col - w / 2;
        if (l > 77 - w) l = 77 - w;
        if (l <= 1) l = 2;
        *top = t;
        *left = l;
    } else {
        *top = 5;
        *left = (80 - w) / 2;
    }
}

// All 26 text buffers are allocated before reading, so release can free the whole array whatever
// count has reached.
void get_groups(int handle, ProjectRecord *project) {
    clear_marks();
    char *entries[GROUP_MENU_MAX];
    char letters[GROUP_MENU_MAX];
    for (int i = 0; i < GROUP_MENU_MAX; i++) EMemCalloc(&entries[i], 1, ENTRY_ALLOC, "get_groups");
    int count = 0, empty = 1, check = 0;
    auto release = [&]() {
        for (int i = 0; i < GROUP_MENU_MAX; i++) EMemFree(&entries[i]);
    };

    for (;;) {
        int t = next_block_statement(handle, project);
        if (t == TK_ENDGROUPS) break;
        switch (t) {
        case TK_PROMPT: {
            expect_text(handle, "=");
            char *s = get_str(handle, project);
            EMemFree(&s);
            break;
        }
        case TK_SET: {
            // The end-of-script value is kept away from toupper and fails the letter test below.
            int c = next_char(handle);
            if (c != SCRIPT_EOF) c = toupper(c);
            if (c < 'A' || c > 'Z') syntax_expected("a group designation letter");
            if (count == GROUP_MENU_MAX) error_exit("only 26 groups are allowed");
            letters[count] = (char)c;
            expect_text(handle, "=");
            char *s = get_str(handle, project);
            size_t len = strlen(s);
            // A check-box entry needs three more characters, so its text may have 73 instead of
            // 76. The test uses check as it stands now, so @CHECKBOX has to come before the
            // entries it is meant for.
            if (len > MENU_TEXT_MAX || (check && len + 3 > MENU_TEXT_MAX))
                error_exit("string too long");
            // A group that is already set starts out checked. The mark takes the index of the
            // entry being stored, so this must run before count is raised.
            if (check && f_setgroups(project, c, SET_TEST)) set_mark(count, 1);
            strcpy(entries[count], s);
            count++;
            empty = 0;
            EMemFree(&s);
            skip_blanks(handle);
            break;
        }
        case TK_CHECKBOX: check = 1; break;
        case TK_GOTO:
            // The token goes back to the lexer and goto_pending is raised, so that the jump is
            // performed outside this block; the buffers must be freed here because the normal end
            // is not reached.
            unget_token(t);
            goto_pending = 1;
            release();
            return;
        default: other_statement(handle, project, t); break;
        }
    }

    // A block without entries is reported; its menu then has nothing to choose, which
    // ends the installation as Esc does.
    if (empty) syntax_expected("@SET");

    int longest = 0;
    for (int i = 0; i < count; i++)
        if ((int)strlen(entries[i]) > longest) longest = (int)strlen(entries[i]);
    // The width is the longest text plus 3, or plus 7 with check boxes: 20 characters give 23 or
    // 27. Above 75 the user gets a warning and the menu still follows.
    int w = longest - 1 + 4 + (check ? 4 : 0);
    if (w > 75) {
        wputs(win_anykey, "WARNING: %s string too long", "@SET");
        wait_key(win_anykey);
    }
    // r is the distance from the first to the last visible row, not their number: 5 entries give
    // 4, and 13 or more give 12, which is 13 rows.
    int r = count > 12 ? 12 : count - 1;
    int top, left;
    place_menu(w, r, &top, &left);

    int choice = list_menu(entries, top, left, top + r, left + w, count - 1, 0, check);
    if (choice < 0) {
        wputs(win_anykey, "Aborting installation");
        wait_key(win_anykey);
        program_abandon();
    }
    // A single choice only adds its group; groups set earlier stay set, even when they are listed
    // in this same menu.
    if (!check) {
        f_setgroups(project, letters[choice], SET_ADD);
    } else {
        // Every listed group is written, so unchecking one removes it, while groups outside the
        // menu keep their state. If a letter is listed twice, the later entry decides.
        for (int i = 0; i < count; i++)
            f_setgroups(project, letters[i], is_marked(i) ? SET_ADD : SET_REMOVE);
    }
    release();
    clear_viewport();
}

// Works like get_groups, but with numbers instead of letters and with text buffers allocated one
// by one as the @OPTION entries arrive.
void get_option(int handle, ProjectRecord *project) {
    clear_marks();
    uint16_t *numbers = nullptr;
    char **entries = nullptr;
    EMemCalloc(&numbers, OPTION_MENU_MAX, sizeof *numbers, "get_option 1");
    EMemCalloc(&entries, OPTION_MENU_MAX, sizeof *entries, "get_option 2");
    int count = 0, check = 0;
    // Only the first count entries own a buffer. They must be freed before the pointer array that
    // leads to them.
    auto release = [&]() {
        for (int i = 0; i < count; i++) EMemFree(&entries[i]);
        EMemFree(&entries);
        EMemFree(&numbers);
    };

    for (;;) {
        int t = next_block_statement(handle, project);
        if (t == TK_ENDOPTION) break;
        switch (t) {
        case TK_PROMPT: {
            // Accepted as in the group menu; the option menu shows no prompt.
            expect_text(handle, "=");
            char *s = get_str(handle, project);
            EMemFree(&s);
            break;
        }
        case TK_OPTION: {
            if (count == OPTION_MENU_MAX)
                error_exit("Too many options in one @GetOption block; limit is %d",
                           OPTION_MENU_MAX);
            int32_t n = read_number(handle, "@Option", 0, 65535);
            expect_text(handle, "=");
            char *s = get_str(handle, project);
            size_t len = strlen(s);
            if (len > MENU_TEXT_MAX || (check && len > MENU_TEXT_MAX - 3))
                error_exit("string too long");
            // Keeps a negative number from wrapping in the 16-bit table, where -1 would become
            // 65535.
            if (n < 0) n = 0;
            numbers[count] = (uint16_t)n;
            EMemCalloc(&entries[count], 1, ENTRY_ALLOC, "get_options");
            strcpy(entries[count], s);
            // As in the group menu, an option that is already set starts checked, provided
            // @CHECKBOX came earlier in the block.
            if (check && set_option(project, (unsigned)n, (unsigned)n, SET_TEST))
                set_mark(count, 1);
            count++;
            EMemFree(&s);
            skip_blanks(handle);
            break;
        }
        case TK_CHECKBOX: check = 1; break;
        case TK_GOTO:
            unget_token(t);
            goto_pending = 1;
            release();
            return;
        default: other_statement(handle, project, t); break;
        }
    }

    if (count == 0) syntax_expected("@OPTION");

    int longest = 0;
    for (int i = 0; i < count; i++)
        if ((int)strlen(entries[i]) > longest) longest = (int)strlen(entries[i]);
    // One column wider than the group menu for the same text: 20 characters give 24, or 28 with
    // check boxes. The longest text that fits is therefore 71 or 67 characters, and a wider menu
    // is an error here, not a warning.
    int w = longest + 4 + (check ? 4 : 0);
    if (w > 75) error_exit("%s string too long", "@OPTION");
    int r = count > 12 ? 12 : count - 1;
    int top, left;
    place_menu(w, r, &top, &left);

    int choice = list_menu(entries, top, left, top + r, left + w, count - 1, 0, check);
    if (choice < 0) terminate_installation(0);
    if (!check) {
        set_option(project, numbers[choice], numbers[choice], SET_ADD);
    } else {
        // Each option is written as a range of one number, set or removed according to its mark;
        // options not listed are left alone.
        for (int i = 0; i < count; i++)
            set_option(project, numbers[i], numbers[i], is_marked(i) ? SET_ADD : SET_REMOVE);
    }
    release();
    clear_viewport();
}

// ---------------------------------------------------------------------------------
// The six procedures.

// An empty "()" may follow the flush procedures.
static void optional_empty_args(ProjectRecord *project, int handle) {
    // The next character is only looked at, so a procedure written without parentheses takes
    // nothing from the script. With them, get_args reads the empty list.
    if (peek_next(handle) == '(') get_args(project, handle, ARG_END);
}

// Lower and upper case name the same group. The cast keeps a character above 127 from reaching
// toupper as a negative value.
void f_setgroup(ProjectRecord *project, int handle, var_rec *) {
    char c = 0;
    get_args(project, handle, ARG_CHAR, &c, ARG_END);
    f_setgroups(project, toupper((unsigned char)c), SET_ADD);
}

void f_cleargroup(ProjectRecord *project, int handle, var_rec *) {
    char c = 0;
    get_args(project, handle, ARG_CHAR, &c, ARG_END);
    f_setgroups(project, toupper((unsigned char)c), SET_REMOVE);
}

// The set is emptied before the optional parentheses are read; the group argument 0 names no
// letter, since SET_CLEAR concerns the whole set.
void f_flushgroups(ProjectRecord *project, int handle, var_rec *) {
    f_setgroups(project, 0, SET_CLEAR);
    optional_empty_args(project, handle);
}

// Takes one number or a range: (5,9) sets 5 to 9, while (5) sets only 5. A second number that is
// not above the first is ignored, so (9,5) sets only 9.
void f_setoption(ProjectRecord *project, int handle, var_rec *) {
    uint16_t low = 0, high = 0;
    int n = get_args(project, handle, ARG_WORD, &low, ARG_OPTIONAL, ARG_WORD, &high, ARG_END);
    if (n >= 2 && high > low)
        set_option(project, low, high, SET_ADD);
    else
        set_option(project, low, low, SET_ADD);
}

// Removes a single option; unlike f_setoption it takes no range.
void f_clearoption(ProjectRecord *project, int handle, var_rec *) {
    uint16_t n = 0;
    get_args(project, handle, ARG_WORD, &n, ARG_END);
    set_option(project, n, n, SET_REMOVE);
}

void f_flushoptions(ProjectRecord *project, int handle, var_rec *) {
    set_option(project, 0, 0, SET_CLEAR);
    optional_empty_args(project, handle);
}
