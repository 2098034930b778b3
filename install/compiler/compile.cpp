// The compile driver: one forward walk over the script. Each statement takes effect as
// it is read; block keywords go through the dispatch table to their readers, every
// other token to assignments, verbs and conditionals. Jumps seek the script to the
// positions that labels remember; @CHAIN continues in another script; @FINISH leaves
// the rest of the script for the finishing block, which runs after the deferred phases.
#include "install/compiler/compile.h"

#include "install/compiler/disks.h"
#include "install/compiler/groups.h"
#include "install/compiler/input.h"
#include "install/compiler/outdrive.h"
#include "install/compiler/verbs.h"
#include "install/disks/distdisk.h"
#include "install/disks/target.h"
#include "install/engine/buffers.h"
#include "install/engine/output.h"
#include "install/model/entries.h"
#include "install/model/project.h"
#include "install/runtime/errtext.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/dialogs.h"
#include "install/screen/keys.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/startup/startup.h"
#include "install/vars/args.h"
#include "install/vars/builtins.h"
#include "install/vars/expr.h"
#include "install/vars/store.h"
#include "install/vars/sysvars.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Runs an INSTALL script statement by statement and holds the state that the walk, the jumps and
// the finishing block share. compile and compile_until_disk both enter walk, which reads through
// walker.walk_handle, so a reader can close or replace the script under the loop. open_block holds
// the keyword of the block being read; a jump to a label inside a block pushes that keyword back,
// and the loop enters its reader again. @FINISH only sets finish_pending and closes the script, so
// finish_block must be called after the walk to run that block through its own handle.
int16_t open_block;
int32_t finish_pending;

// The walk over the script: its handle and scratch text, what the first compile remembered,
// whether the immediate-mode text was shown, and the handle of the finishing block.
struct CompileState {
    char *scratch;        // "compile: temp str"
    int installing_shown; // the immediate-mode progress text was shown
    // 1 until a full compile has read its first token, which must then be @DEFINEPROJECT;
    // compiler_reset sets it back to 1.
    int first_compile = 1;
    int walk_handle = -1;  // the script being walked
    int first_handle = -1; // remembered by the first compile
    ProjectRecord *first_project;
    int finish_handle = -1;
};
static CompileState walker;

// Puts the walk back to its starting values, so the next full compile counts as the first again.
// The scratch text and the label buffer are allocated once and stay: the scratch pointer is
// carried over and the label is only emptied.
void compiler_reset(void) {
    CompileState fresh{};
    fresh.scratch = walker.scratch;
    walker = fresh;
    goto_pending = 0;
    open_block = 0;
    finish_pending = 0;
    if (script_label) script_label[0] = 0;
    reset_disk_reader();
}

char *compile_scratch(void) {
    if (!walker.scratch) {
        EMemCalloc(&walker.scratch, 1, COMPILE_SCRATCH_SIZE, "compile: temp str");
        mem_keep(&walker.scratch);
    }
    return walker.scratch;
}

// @CHAIN can replace the script during a walk, so the handle first passed to compile may no longer
// be the current one.
int compile_handle(void) { return walker.walk_handle; }

static void set_script_label(const char *text) {
    if (!script_label) {
        EMemCalloc(&script_label, 1, SCRIPT_LABEL_SIZE, "compile");
        mem_keep(&script_label);
    }
    size_t n = strlen(text);
    if (n >= SCRIPT_LABEL_SIZE) n = SCRIPT_LABEL_SIZE - 1;
    memcpy(script_label, text, n);
    script_label[n] = 0;
}

// 0 stands for both a missing record and a letter not yet set, so the result has to be tested
// before it serves as a table index.
static int drive_letter_of(var_rec *var) { return var ? toupper(var->letter) : 0; }

// ---------------------------------------------------------------------------------
// Output-drive check.

void check_out_drive(ProjectRecord *project, int strict) {
    int letter = drive_letter_of(project->outdrive);
    if (letter < 'A' || letter > 'Z') error_exit("The output drive letter was not specified");
    // Falls back to the next lower letter until a present drive is found, and stores it in the
    // project: F becomes C when C is the highest drive present. Running past A is an error.
    while (!(drive_table(letter - 'A')->flags & DR_PRESENT)) {
        if (letter == 'A') error_exit("Invalid output drive letter");
        letter--;
        project->outdrive->letter = (uint8_t)letter;
    }
    // In a full compile only a floppy is refused as both input and output; the continuation walk
    // passes strict as 1 and refuses any shared letter.
    if (letter == drive_letter_of(project->indrive) &&
        (strict || drive_table(letter - 'A')->disk_type == DT_FLOPPY))
        error_exit("The output drive cannot be the same as the input drive");
}

// ---------------------------------------------------------------------------------
// Labels and jumps.

static void label_name(char *out, size_t size, const char *name) {
    // The prefix keeps labels apart from other variables in the same list, and upper case makes
    // the match ignore case: "start" is looked up as LABEL_START.
    snprintf(out, size, "LABEL_%s", name);
    for (char *p = out; *p; p++) *p = (char)toupper((unsigned char)*p);
}

// The closing keyword of a block and the block it closes.
static int closes_block(int token) {
    switch (token) {
    case TK_ENDDISK: return TK_DEFINEDISK;
    case TK_ENDGROUPS: return TK_GETGROUPS;
    case TK_ENDOUTDRIVE: return TK_GETOUTDRIVE;
    case TK_ENDPROJECT: return TK_DEFINEPROJECT;
    case TK_ENDSUBDIR: return TK_GETSUBDIR;
    case TK_ENDFINISH: return TK_FINISH;
    case TK_ENDOPTION: return TK_GETOPTION;
    case TK_ENDAUTOEXEC: return TK_SETAUTOEXEC;
    case TK_ENDCONFIG: return TK_SETCONFIG;
    case TK_ENDDISPLAY: return TK_DISPLAY;
    case TK_ENDVARS: return TK_DEFINEVARS;
    case TK_ENDSTRING: return TK_GETSTRING;
    case TK_ENDINTEGER: return TK_GETINTEGER;
    case TK_ENDPATCH: return TK_BEGINPATCH;
    case TK_ENDSIMULATE: return TK_SIMULATE;
    default: return 0;
    }
}

// Lists the same keywords that closes_block returns. The two must stay in step: a block missing
// here would not be noted in open_block by goto_label, and its closing keyword would then be
// reported as unexpected.
static int opens_block(int token) {
    switch (token) {
    case TK_DEFINEDISK:
    case TK_DEFINEPROJECT:
    case TK_GETGROUPS:
    case TK_GETOUTDRIVE:
    case TK_GETSUBDIR:
    case TK_FINISH:
    case TK_GETOPTION:
    case TK_SETAUTOEXEC:
    case TK_SETCONFIG:
    case TK_DISPLAY:
    case TK_DEFINEVARS:
    case TK_GETSTRING:
    case TK_GETINTEGER:
    case TK_BEGINPATCH:
    case TK_SIMULATE: return 1;
    default: return 0;
    }
}

// Seeks the script to a label and restores the reader's state there.
static void seek_label(int handle, var_rec *label) {
    // Whatever the reader and the pushback still held belongs to the old position and has to go,
    // or the next token would come from there. Line and allowance come from the label because the
    // seek passes over the lines between.
    checked_seek(handle, label->value, CS_SET, "The INSTALL script");
    reset_reader();
    clear_token_pushback();
    script_line = label->line;
    script_allowance = label->allowance;
}

// A known label is used at once. Otherwise the script is read forward from here, executing nothing
// but label definitions and tracking only which block is open, until the name turns up or the end
// of the script makes it an error. Returns 1 when the label stands inside a block, whose keyword
// is then pushed back, and 0 otherwise.
int goto_label(int *handle, ProjectRecord *project, const char *name) {
    char upper[TOKEN_TEXT_SIZE];
    snprintf(upper, sizeof upper, "%s", name);
    for (char *p = upper; *p; p++) *p = (char)toupper((unsigned char)*p);
    char var_name[TOKEN_TEXT_SIZE + 8];
    label_name(var_name, sizeof var_name, upper);

    var_rec *label = find_var(project, *handle, var_name);
    while (!label) {
        int t = get_token(*handle, project);
        if (t == TK_EOF) error_exit("@Goto() label \"%s\" not found", upper);
        if (t == TK_LABELDEF) {
            execute_verb(*handle, project, t, 0);
            label = find_var(project, *handle, var_name);
        } else if (opens_block(t)) {
            open_block = (int16_t)(t & 0xFF);
        } else if (int opened = closes_block(t)) {
            // The search may start inside a block that a @GOTO is leaving; open_block still names
            // that block, so its closing keyword matches.
            if (open_block != opened) syntax_unexpected("%s", keyword_text(t));
            open_block = 0;
        }
    }
    if (label->type != VAR_LABEL) error_exit("@Goto() label \"%s\" not found", upper);
    seek_label(*handle, label);
    // For a label inside @GETGROUPS, the script stands just after the label but the next token
    // read is @GETGROUPS again, so its reader takes the remaining statements of the block.
    if (label->letter != 0) {
        unget_token(label->letter);
        return 1;
    }
    return 0;
}

// Labels hold positions in one script and mean nothing in the next, so do_chain drops them; other
// variables stay. link points at the pointer to the current entry, so the first entry is unlinked
// like the rest, before it is freed.
void remove_labels(ProjectRecord *project) {
    var_list_changed(project);
    var_rec **link = &project->vars;
    while (*link) {
        var_rec *v = *link;
        if (v->type == VAR_LABEL) {
            *link = v->next;
            if (v->name) EMemFree(&v->name);
            if (v->text) EMemFree(&v->text);
            EMemFree(&v);
        } else {
            link = &v->next;
        }
    }
}

// ---------------------------------------------------------------------------------
// @DEFINEPROJECT.

static int has_text(var_rec *v) { return v && v->text && v->text[0]; }

void define_project(int handle, ProjectRecord *project) {
    for (;;) {
        int t = get_token(handle, project);
        switch (t) {
        case TK_EOF: syntax_unexpected("end of file");
        case TK_GROUP: {
            expect_text(handle, "=");
            if (peek_next(handle) != '"') {
                // Without the text there is nothing to select; the statement is skipped.
                syntax_expected("the project default group(s)");
                break;
            }
            char *groups = get_str(handle, project);
            // The old selection is cleared first, so the text replaces it: "ab" clears what was
            // there and then adds A and B.
            f_setgroups(project, 0, SET_CLEAR);
            for (char *p = groups; *p; p++)
                f_setgroups(project, toupper((unsigned char)*p), SET_ADD);
            EMemFree(&groups);
            break;
        }
        case TK_VERIFY: project->flags |= PF_VERIFY; break;
        case TK_TERSE: project->flags |= PF_TERSE; break;
        case TK_REQUIRES:
            if (peek_next(handle) == '@') {
                if (get_token(handle, project) != TK_HARDDISK) syntax_unexpected("%s", token_text);
                set_sysvar_value(project, "REQUIRES_HARDDISK", 1);
                set_sysvar_value(project, "@ASSUMEHARDDISK", 1);
            } else {
                int32_t n = read_number(handle, "@Requires", 0, 2147483647);
                // -1 lies outside the accepted range and marks a missing number; required_space
                // then keeps its value.
                if (n == -1)
                    syntax_expected("a project file space requirement number");
                else
                    project->required_space = (uint32_t)n;
            }
            break;
        case TK_GOTO:
            // The jump is left to the walk: the token goes back to be read again there, and
            // goto_pending tells the walk to keep open_block, because the search starts inside
            // this block. The checks at @ENDPROJECT do not run on this way out.
            unget_token(t);
            goto_pending = 1;
            return;
        case TK_ENDPROJECT:
            // Checked only at the end, since the assignments may come in any order.
            if (!drive_letter_of(project->outdrive)) syntax_expected("@OUTDRIVE");
            if (!has_text(project->subdir)) syntax_expected("@SUBDIR");
            if (!has_text(project->name)) syntax_expected("@NAME");
            if (!has_text(project->version)) syntax_expected("@VERSION");
            return;
        default:
            if (!assign_var(handle, project, t) && !do_conditional(handle, project, t))
                syntax_unexpected("%s", token_text);
            break;
        }
    }
}

// ---------------------------------------------------------------------------------
// The walk.

struct Walk {
    ProjectRecord *project;
    int until_disk; // the continuation walk of compile_until_disk
    int first_disk;
};

// WALK_ON goes on with the next token. WALK_LEAVE ends the loop but still runs the output drive
// check; WALK_RETURN leaves walk at once with the script open.
enum { WALK_ON = 0, WALK_LEAVE = 1, WALK_RETURN = 2 };

typedef int (*block_fn)(Walk *w, int token);

// The progress text shown once in immediate mode, before the first copy.
static void show_installing_immediate(ProjectRecord *project) {
    if (project->flags & PF_TERSE) {
        clear_viewport();
        put_text_at(10, 17, "Installing Files - ", get_text_attr());
        put_text_at(10, 36, "Please Wait ...", get_text_attr() | 0x80);
        set_cursor_pos(2, 1);
        hide_cursor();
    } else {
        const char *name = project->name && project->name->text ? project->name->text : "";
        wputs(win_screen, "\nInstalling %s - Please Wait . . .\n", name);
    }
}

static int do_definedisk(Walk *w, int) {
    // The continuation walk stops with the keyword already read and the block itself unread, so
    // its caller can go on at the first statement of the disk.
    if (w->until_disk) return WALK_RETURN;
    ProjectRecord *project = w->project;
    if (immediate_mode(project) && !walker.installing_shown) {
        show_installing_immediate(project);
        walker.installing_shown = 1;
    }
    if (w->first_disk && !drive_letter_of(project->outdrive))
        error_exit("The output drive letter was not specified");
    get_disk(walker.walk_handle, project);
    w->first_disk = 0;
    return WALK_ON;
}

static int do_defineproject(Walk *w, int) {
    define_project(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_getgroups(Walk *w, int) {
    get_groups(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_getoutdrive(Walk *w, int) {
    get_out_drive(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_getsubdir(Walk *w, int) {
    get_subdir(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_finish(Walk *, int) {
    finish_pending = 1;
    close_script(&walker.walk_handle);
    return WALK_LEAVE;
}

static int do_getoption(Walk *w, int) {
    get_option(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_setautoexec(Walk *w, int) {
    get_autoexec(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_setconfig(Walk *w, int) {
    get_config(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_display(Walk *w, int) {
    display_block(walker.walk_handle, w->project);
    clear_viewport();
    return WALK_ON;
}

static int do_definevars(Walk *w, int) {
    define_vars(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_getstring(Walk *w, int) {
    get_string_block(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_getinteger(Walk *w, int) {
    get_integer_block(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_simulate(Walk *w, int) {
    simulate_block(walker.walk_handle, w->project);
    return WALK_ON;
}

static int do_goto(Walk *w, int) {
    // A name that the end of the script ends (no line end after it) is still the
    // name: read_word leaves it in token_text.
    char *name = read_word(walker.walk_handle);
    // The result is not needed: a block keyword pushed back by goto_label is the next token the
    // walk reads.
    goto_label(&walker.walk_handle, w->project, name ? name : token_text);
    if (name) EMemFree(&name);
    return WALK_ON;
}

static int do_chain(Walk *w, int) {
    ProjectRecord *project = w->project;
    char *old_label = nullptr;
    EMemStrDup(&old_label, script_label ? script_label : "");

    char *label = nullptr, *path = nullptr, *jump = nullptr;
    get_args(project, walker.walk_handle, ARG_STRING, &label, ARG_OPTIONAL, ARG_STRING, &path,
             ARG_STRING, &jump, ARG_END);
    set_script_label(label ? label : "");
    if (label) EMemFree(&label);

    close_script(&walker.walk_handle);

    int indrive = drive_letter_of(project->indrive);
    int drive = indrive;
    // Decides whether to ask for a disk. A path such as C:\NEXT on a hard disk needs none, nor
    // does a drive other than the input drive once a hard disk is required. A path without a drive
    // letter counts as the input drive and asks.
    int ask = 1;
    if (path && isalpha((unsigned char)path[0]) && path[1] == ':') {
        drive = toupper((unsigned char)path[0]);
        if (drive_table(drive - 'A')->disk_type == DT_HARD)
            ask = 0;
        else if (requires_harddisk(project) && drive != indrive)
            ask = 0;
    }
    if (ask) {
        DiskEntry disk{};
        disk.label = script_label;
        // With no drive letter from the path or the project there is no drive to ask about, but
        // new_in_disk is still called.
        if (drive >= 'A' && drive <= 'Z') want_medium((char)drive, script_label);
        new_in_disk(project, &disk);
    }

    walker.walk_handle = open_data(project, path);
    EMemFree(&old_label);
    reset_reader();
    clear_token_pushback();
    script_line = 1;
    // The new script starts at the start of a line, so a label on its first line is
    // a label; the closing parenthesis of this statement does not count against it.
    script_line_start = 1;
    // Must come before the jump below: a label of the same name from the old script would
    // otherwise be found and its position used in the new one.
    remove_labels(project);
    if (path) EMemFree(&path);

    if (jump) {
        // The jump is that of a plain @GOTO: no block is open, so the labels that its
        // search meets outside blocks do not re-enter @CHAIN.
        open_block = 0;
        goto_label(&walker.walk_handle, project, jump);
        EMemFree(&jump);
    }
    return WALK_ON;
}

// The dispatch table: block keyword to reader.
static const struct {
    int token;
    block_fn reader;
} dispatch_table[] = {
    {TK_DEFINEDISK, do_definedisk},
    {TK_DEFINEPROJECT, do_defineproject},
    {TK_GETGROUPS, do_getgroups},
    {TK_GETOUTDRIVE, do_getoutdrive},
    {TK_GETSUBDIR, do_getsubdir},
    {TK_FINISH, do_finish},
    {TK_GETOPTION, do_getoption},
    {TK_SETAUTOEXEC, do_setautoexec},
    {TK_SETCONFIG, do_setconfig},
    {TK_DISPLAY, do_display},
    {TK_DEFINEVARS, do_definevars},
    {TK_GETSTRING, do_getstring},
    {TK_GETINTEGER, do_getinteger},
    {TK_CHAIN, do_chain},
    {TK_GOTO, do_goto},
    {TK_SIMULATE, do_simulate},
};

static block_fn find_reader(int token) {
    for (const auto &e : dispatch_table)
        if (e.token == token) return e.reader;
    return nullptr;
}

static void walk(int handle, ProjectRecord *project, int until_disk) {
    walker.walk_handle = handle;
    compile_scratch();
    Walk w{project, until_disk, 1};

    // Only a full compile sets up the label and clears the drive totals; the continuation walk
    // keeps what the earlier compile left.
    if (!until_disk) {
        char label[SCRIPT_LABEL_SIZE];
        label[0] = 0;
        int indrive = drive_letter_of(project->indrive);
        if (indrive < 'A' || indrive > 'Z' ||
            !read_id(indrive, nullptr, 0, nullptr, 0, label, SCRIPT_LABEL_SIZE))
            label[0] = 0;
        set_script_label(label);
        for (int d = 0; d < 26; d++) {
            drive_table(d)->planned = 0;
            drive_table(d)->reclaim = 0;
        }
        int t = get_token(walker.walk_handle, project);
        if (walker.first_compile) {
            walker.first_compile = 0;
            walker.first_handle = handle;
            walker.first_project = project;
            if (t != TK_DEFINEPROJECT) syntax_expected("@DEFINEPROJECT");
        }
        unget_token(t);
    }

    for (;;) {
        int t = get_token(walker.walk_handle, project);
        if (t == TK_EOF) break;
        local_window.row = 0;
        local_window.col = 0;
        // A plain @GOTO starts outside any block. One handed over by a block reader keeps
        // open_block, so that goto_label can match that block's closing keyword. The flag counts
        // for this one token.
        if (t == TK_GOTO) {
            if (!goto_pending) open_block = 0;
        } else {
            open_block = (int16_t)(t & 0xFF);
        }
        goto_pending = 0;

        block_fn reader = find_reader(t);
        if (reader) {
            int r = reader(&w, t);
            if (r == WALK_RETURN) return;
            if (r == WALK_LEAVE) break;
            continue;
        }
        open_block = 0;
        if (assign_var(walker.walk_handle, project, t)) continue;
        if (execute_verb(walker.walk_handle, project, t, 0)) continue;
        if (do_conditional(walker.walk_handle, project, t)) continue;
        syntax_unexpected("%s", token_text);
    }

    check_out_drive(project, until_disk);
    if (walker.walk_handle != -1) close_script(&walker.walk_handle);
}

void compile(int handle, ProjectRecord *project) { walk(handle, project, 0); }

// Stops just after the next @DEFINEDISK and leaves the script open under compile_handle; without
// one it goes on to the end of the script or to @FINISH, and the script is closed.
void compile_until_disk(int handle, ProjectRecord *project) { walk(handle, project, 1); }

// ---------------------------------------------------------------------------------
// The finishing block.

// Splits "PROGRAM ARGS" at the blank that ends the first word.
static void split_command(char *command, char **program, char **args) {
    char *p = command;
    while (*p && isspace((unsigned char)*p)) p++;
    char *start = p;
    while (*p && !isspace((unsigned char)*p)) p++;
    // Only the first blank is dropped, so a second one stays at the front of the arguments. A
    // command of one word gives empty arguments.
    char *rest = p;
    if (*rest) rest++;
    char saved = *p;
    *p = 0;
    EMemStrDup(program, start);
    *p = saved;
    EMemStrDup(args, rest);
}

// @EXECUTE inside the finishing block. Returns only when the program could not be
// started (the walk then goes on after the statement).
static void finish_execute(ProjectRecord *project, ProjectRecord *copy) {
    char *program = nullptr, *args = nullptr;
    // With parentheses the command is either one string to be split or two strings; without them
    // it is two quoted strings with a comma between.
    if (peek_next(walker.finish_handle) == '(') {
        char *first = nullptr, *second = nullptr;
        int n = get_args(project, walker.finish_handle, ARG_STRING, &first, ARG_OPTIONAL,
                         ARG_STRING, &second, ARG_END);
        if (!first) {
            if (second) EMemFree(&second);
            return;
        }
        if (n >= 2 && second) {
            // The two strings change owner here and are freed at the end; the split makes copies,
            // so in that case first is freed at once.
            program = first;
            args = second;
        } else {
            split_command(first, &program, &args);
            EMemFree(&first);
            if (second) EMemFree(&second);
        }
    } else {
        if (peek_next(walker.finish_handle) != '"') {
            syntax_expected("an operating system command string");
            return;
        }
        program = get_str(walker.finish_handle, copy);
        expect_text(walker.finish_handle, ",");
        if (peek_next(walker.finish_handle) != '"') {
            syntax_expected("an operating system command string");
            EMemFree(&program);
            return;
        }
        args = get_str(walker.finish_handle, copy);
    }

    // A program that starts does not come back here, so the script is closed and pending output is
    // flushed first.
    close_script(&walker.finish_handle);
    screen_flush();
    int code = os_exec(program, args);

    // Still here: the program could not be started.
    unsigned short c = (unsigned short)code;
    const char *text = code ? dosprob(&c) : nullptr;
    if (text) scr_puts(text);
    scr_puts("Unable to execute @Execute command");
    // A key that reads as 0 has a second code waiting, which is taken here so that no later prompt
    // gets it.
    if (get_key() == 0) get_key();
    EMemFree(&program);
    EMemFree(&args);
    reopen_script(copy, &walker.finish_handle);
}

// A jump inside the finishing block: only to labels of the block itself.
static void finish_goto(ProjectRecord *project, ProjectRecord *copy) {
    char *name = read_word(walker.finish_handle);
    char upper[TOKEN_TEXT_SIZE];
    snprintf(upper, sizeof upper, "%s", name ? name : token_text);
    if (name) EMemFree(&name);
    for (char *p = upper; *p; p++) *p = (char)toupper((unsigned char)*p);
    char var_name[TOKEN_TEXT_SIZE + 8];
    label_name(var_name, sizeof var_name, upper);

    var_rec *label = find_var(project, walker.finish_handle, var_name);
    while (!label) {
        int t = get_token(walker.finish_handle, project);
        if (t == TK_EOF) error_exit("@Goto() label \"%s\" not found", upper);
        if (t == TK_ENDFINISH) error_exit("No destination for local @Goto inside @Finish block");
        if (t == TK_LABELDEF) {
            execute_verb(walker.finish_handle, copy, t, 1);
            label = find_var(project, walker.finish_handle, var_name);
        }
    }
    // A label recorded during the main walk can be found too; its letter then names another block
    // or none, and only TK_FINISH is accepted.
    if (label->type != VAR_LABEL || label->letter != TK_FINISH)
        error_exit("Cannot use @Goto to exit the @Finish block");
    // No keyword is pushed back as in goto_label, since the loop of finish_block is already inside
    // the block.
    seek_label(walker.finish_handle, label);
}

// Text between statements is not skipped but copied to the screen character by character. The @
// goes back so that get_token sees the whole keyword, and the end of the script inside the block
// is an error.
int next_block_statement(int handle, ProjectRecord *project) {
    for (;;) {
        int c = readch(handle, 1);
        if (c == SCRIPT_EOF) syntax_unexpected("end of file");
        if (c != '@') {
            scr_putc(c);
            continue;
        }
        unreadch(c);
        return get_token(handle, project);
    }
}

void finish_block(ProjectRecord *project) {
    // A script without @FINISH, or a walk that did not reach it, leaves nothing to run.
    if (!finish_pending) return;
    restore_screen_at_exit();
    ProjectRecord copy = *project;
    release_buffers();
    // Labels met in the block's own searches stand in the finishing block.
    open_block = TK_FINISH;
    reopen_script(&copy, &walker.finish_handle);

    for (;;) {
        int t = next_block_statement(walker.finish_handle, project);
        switch (t) {
        case TK_ENDFINISH:
            clear_viewport();
            if (walker.finish_handle != -1) close_script(&walker.finish_handle);
            return;
        case TK_PAUSE: {
            scr_puts("\nPress any key to continue ...");
            int k = get_key();
            if (k == K_ESC) terminate_installation(0);
            if (k == 0) get_key();
            scr_puts("\n");
            break;
        }
        case TK_EXECUTE: finish_execute(project, &copy); break;
        case TK_GOTO: finish_goto(project, &copy); break;
        default:
            if (!execute_verb(walker.finish_handle, &copy, t, 1) &&
                !do_conditional(walker.finish_handle, project, t))
                syntax_unexpected("%s", token_text);
            break;
        }
    }
}
