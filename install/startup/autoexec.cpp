// The AUTOEXEC editor: applies the request of the @SETAUTOEXEC block to AUTOEXEC.OS2 on
// the boot drive (or to a prototype, or lists the changes): PATH nodes into the PATH
// statement, SET lines replaced or extended, verbatim lines added once.
#include "install/startup/startup.h"

#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/text.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/vars/sysvars.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char *const FILE_NAME = "AUTOEXEC.OS2";

// The PATH statement can grow to 127 characters; a line read is at most 253.
enum { WORK_SIZE = 512 };

// One run's state, zeroed by modify_autoexec and passed to each step. The line steps record in it
// and in the request what they found; add_missing then works from what is left: path_done still 0,
// sets without SET_HANDLED, verbatim texts not emptied.
struct AutoexecRun {
    ProjectRecord *project;
    AutoexecRequest *rq;
    StartupFiles files;
    uint32_t line_no;
    // Set by the first PATH statement met. Later ones get no nodes, and add_missing writes no PATH
    // line of its own.
    int path_done;
    int changed;
    int path_result; // 0 nothing, 1 nodes added, 2 a node could not be added
};

bool is_ws(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void report(AutoexecRun *r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void report(AutoexecRun *r, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    startup_vreport(r->rq->mode, r->rq->flags, fmt, ap);
    va_end(ap);
}

void write_line(AutoexecRun *r, const char *text) { finish_line(&r->files, text, r->rq->mode, 0); }

// Changes the text in place and keeps its length, so a position found in the capitals copy also
// holds in the original line. The cast matters because toupper is undefined for negative char
// values.
void upper(char *s) {
    for (; *s; s++) *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// After the leading white space, and after an "@" and its white space.
size_t command_position(const char *u) {
    size_t i = 0;
    while (u[i] == ' ' || u[i] == '\t') i++;
    // For "  @ SET X=1" the result is 4, the index of the "S".
    if (u[i] == '@') {
        i++;
        while (u[i] == ' ' || u[i] == '\t') i++;
    }
    return i;
}

bool is_separator(int c) { return is_ws(c) || c == '=' || c == ';'; }

// Matches "PATH" and "PATH=C:\" but not "PATHS". p[n] is read only after n characters have
// matched, so it is at worst the terminator.
bool word_then_end(const char *p, const char *word) {
    size_t n = std::strlen(word);
    return std::strncmp(p, word, n) == 0 &&
           (p[n] == '\0' || is_separator(static_cast<unsigned char>(p[n])));
}

// Expects the capitals copy. Accepts the word PATH itself or SET, separators and PATH; "SET
// MYPATH=..." is refused because the word after the separators differs.
bool is_path_statement(const char *u, size_t cmd) {
    const char *p = u + cmd;
    if (word_then_end(p, "PATH")) return true;
    if (std::strncmp(p, "SET", 3) != 0 || !is_separator(static_cast<unsigned char>(p[3])))
        return false;
    p += 3;
    while (*p && is_separator(static_cast<unsigned char>(*p))) p++;
    return word_then_end(p, "PATH");
}

// A coarse first test on the first "PATH" in the line only. "SET MYPATH=X" fails it and so goes on
// to the SET handling in edit_line, while "ECHO PATH" passes and is then turned down by
// is_path_statement.
bool path_at_word_start(const char *u) {
    const char *hit = std::strstr(u, "PATH");
    return hit != nullptr && (hit == u || hit[-1] == ' ' || hit[-1] == '\t' || hit[-1] == '@');
}

bool fname_char(int c) { return is_fname_char(std::tolower(c)); }

// A node is in the statement when it occurs there and is not the start of a longer name.
bool node_present(const char *u, const char *node) {
    size_t n = std::strlen(node);
    // An empty node counts as present, so it never adds a lone ";" to the statement.
    if (n == 0) return true;
    // The search goes on after a hit inside a longer name, since the node itself may still follow
    // later in the statement.
    for (const char *p = std::strstr(u, node); p != nullptr; p = std::strstr(p + 1, node))
        if (!fname_char(static_cast<unsigned char>(p[n]))) return true;
    return false;
}

void refuse_node(AutoexecRun *r, const char *node) {
    wputs(win_anykey, "The directory \"%s\" for the PATH statement", node);
    wputs(win_anykey, "in the %s file cannot be added, since adding",
          r->rq->mode == TK_DISKPROTO ? "AUTOEXEC.NEW" : FILE_NAME);
    wputs(win_anykey, "it would make the total length of the PATH statement");
    wputs(win_anykey, "more than 127 characters long (which is");
    wputs(win_anykey, "the maximum size DOS allows).  You should reduce");
    wputs(win_anykey, "the size of your PATH statement and then add this");
    wputs(win_anykey, "node using a text editor.");
    wait_key(win_anykey);
    // A 2 never replaces a 1: once process_path has added a node, a later refusal leaves the
    // result at 1.
    if (r->path_result != 1) r->path_result = 2;
}

// Works on two copies of the line: u, in capitals, is extended in place and must be a WORK_SIZE
// buffer; o is the line in its own letter case, written when no node was added.
void process_path(AutoexecRun *r, const char *o, char *u) {
    r->path_done = 1;
    size_t len = std::strlen(u);
    while (len > 0 && is_ws(static_cast<unsigned char>(u[len - 1]))) len--;
    u[len] = '\0';
    const char *cmd = u + command_position(u);
    // Nodes are appended as "node;", so the statement must first end in something a node can
    // follow: "PATH C:\A" gets a ";", "PATH=" stays as it is, and a bare "PATH" gets a space.
    if (std::strcmp(cmd, "PATH") == 0 || std::strcmp(cmd, "SET PATH") == 0)
        std::strcat(u, " ");
    else if (len > 0 && u[len - 1] != ';' && u[len - 1] != '=')
        std::strcat(u, ";");

    AutoexecRequest *rq = r->rq;
    for (int i = 0; i < rq->path_count; i++) {
        char *node = rq->path_nodes[i];
        if (node == nullptr) continue;
        // The statement is in capitals, and node_present compares exactly, so the node must be in
        // capitals too.
        upper(node);
        if (!node_present(u, node)) {
            // This mode only lists the changes: u is not extended, the length limit is not
            // applied, and the function returns below without writing the line.
            if (rq->mode == TK_SCREENPROTO) {
                report(r, "The node \"%s\" %s added to the existing PATH command\n", node,
                       r->files.verb);
                r->changed = 1;
                r->path_result = 1;
            } else if (std::strlen(node) + std::strlen(u) + 1 >= 128) {
                // Reached when statement, node and closing ";" come to 128 or more. With 100
                // characters in u, a node of 26 still fits (127) and one of 27 is refused.
                refuse_node(r, node);
            } else {
                std::strcat(u, node);
                std::strcat(u, ";");
                r->changed = 1;
                r->path_result = 1;
                report(r, "The node \"%s\" %s added to the existing PATH command\n", node,
                       r->files.verb);
            }
        }
        // Present, added or refused, the node is released here. add_missing does not visit the
        // list again, because path_done is set.
        EMemFree(&rq->path_nodes[i]);
    }
    if (rq->mode == TK_SCREENPROTO) return;
    // Only a statement that gained a node goes out in capitals, without its last ";". Otherwise,
    // also after a refusal, the original text is written.
    if (r->path_result == 1) {
        len = std::strlen(u);
        while (len > 0 && is_ws(static_cast<unsigned char>(u[len - 1]))) len--;
        if (len > 0 && u[len - 1] == ';') len--;
        u[len] = '\0';
        write_line(r, u);
    } else {
        write_line(r, o);
    }
}

bool node_among(const SetRecord *list, const char *text) {
    for (const ValueNode *v = list->first; v != nullptr; v = v->next)
        if (compare_blind(v->text, text) == 0) return true;
    return false;
}

void free_holder(SetRecord *holder) {
    for (ValueNode *v = holder->first; v != nullptr;) {
        // The link must be read before the node that holds it is released.
        ValueNode *next = v->next;
        EMemFree(&v->text);
        EMemFree(&v);
        v = next;
    }
    // Releases through the local copy of the pointer; the caller's own pointer must not be used
    // afterwards.
    EMemFree(&holder);
}

// Appends text to a growing block of the memory manager.
void append(char **buf, size_t *size, const char *text) {
    // Start with a null *buf and a *size of 0; the first call then allocates. The text must not
    // lie inside *buf, which may be released before the text is copied.
    size_t have = *buf != nullptr ? std::strlen(*buf) : 0, add = std::strlen(text);
    if (have + add + 1 > *size) {
        // Twice the need, so that a run of short appends seldom moves the block: 10 characters
        // plus 5 need 16 bytes and get 32.
        size_t want = (have + add + 1) * 2;
        if (want > MEM_MAX_BLOCK) want = MEM_MAX_BLOCK;
        if (have + add + 1 > want) return; // a value of 64K does not grow further
        char *bigger;
        EMemCalloc(&bigger, static_cast<unsigned>(want), 1, "modify_autoexec: SET value");
        if (*buf != nullptr) {
            std::memcpy(bigger, *buf, have);
            EMemFree(buf);
        }
        *buf = bigger;
        *size = want;
    }
    // The extra byte copies the terminator, so the block is a complete string after each append.
    std::memcpy(*buf + have, text, add + 1);
}

// Applies the requested sets to one SET line. The name and value come from the original line, so
// their letter case survives; cmd was found in the capitals copy and fits both.
void process_set(AutoexecRun *r, const char *o, size_t cmd) {
    const char *p = o + cmd + 3;
    while (*p == ' ' || *p == '\t') p++;
    const char *name = p;
    while (*p && !is_ws(static_cast<unsigned char>(*p)) && *p != '=') p++;
    size_t name_len = static_cast<size_t>(p - name);
    while (*p == ' ' || *p == '\t') p++;
    // A line without a name or without "=", such as "SET" or "SET FOO", assigns nothing and is
    // copied unchanged.
    if (name_len == 0 || *p != '=') {
        write_line(r, o);
        return;
    }
    p++;
    while (*p == ' ' || *p == '\t') p++;
    // "SET X=" is copied too, before any record is marked, so a request for X is still open when
    // add_missing runs.
    if (*p == '\0') {
        write_line(r, o);
        return;
    }
    char name_text[WORK_SIZE];
    std::snprintf(name_text, sizeof name_text, "%.*s", static_cast<int>(name_len), name);

    char *value = nullptr;
    size_t size = 0;
    append(&value, &size, p);
    bool matched = false;
    // Several records may name the same variable. They apply in list order, each to the value left
    // by the one before, until a replacement ends the loop.
    for (SetRecord *s = r->rq->sets; s != nullptr; s = s->next) {
        // A handled record is skipped, so a second SET line of the same name does not get the same
        // change again.
        if ((s->flags & SET_HANDLED) || compare_blind(s->name, name_text) != 0) continue;
        s->flags |= SET_HANDLED;
        matched = true;
        if (s->kind == TK_SETREPLACE) {
            const char *wanted = s->first != nullptr ? s->first->text : "";
            // Values that differ only in letter case count as equal: the file's spelling stays and
            // no change is reported.
            if (compare_blind(value, wanted) != 0) {
                // Cutting the string to nothing makes append start again at the front of the same
                // block.
                value[0] = '\0';
                append(&value, &size, wanted);
                report(r, "The variable \"%s\" %s changed to equal \"%s\"\n", name_text,
                       r->files.verb, value);
                r->changed = 1;
            }
            break;
        }
        SetRecord *existing = build_node_list(value);
        char *built = nullptr;
        size_t built_size = 0;
        // Makes built a real empty string even if neither list contributes a node.
        append(&built, &built_size, "");
        auto add_existing = [&]() {
            for (ValueNode *v = existing->first; v != nullptr; v = v->next) {
                append(&built, &built_size, v->text);
                append(&built, &built_size, ";");
            }
        };
        auto add_new = [&]() {
            for (ValueNode *v = s->first; v != nullptr; v = v->next) {
                // Nodes already in the variable are neither repeated nor reported.
                if (node_among(existing, v->text)) continue;
                append(&built, &built_size, v->text);
                append(&built, &built_size, ";");
                report(r, "The node \"%s\" %s added to the \"%s\" variable\n", v->text,
                       r->files.verb, name_text);
                r->changed = 1;
            }
        };
        // With A and B in the file and B and C requested, SETAPPEND gives "A;B;C;" and the other
        // kind "C;A;B;". The last ";" is taken off when the line is written.
        if (s->kind == TK_SETAPPEND) {
            add_existing();
            add_new();
        } else {
            add_new();
            add_existing();
        }
        free_holder(existing);
        EMemFree(&value);
        // The result becomes the input for the next record of this name; the old value must be
        // released first.
        value = built;
        size = built_size;
    }
    // With no open record for the name, the original line goes out untouched. A matched line is
    // rebuilt below even if its value did not change.
    if (!matched) {
        EMemFree(&value);
        write_line(r, o);
        return;
    }
    char *line = nullptr;
    size_t line_size = 0;
    char head[WORK_SIZE + 8];
    // "%.3s" keeps the line's own spelling of the command, "set" or "SET". The buffer holds the
    // longest case: 4 characters, a name of 511, "=" and the terminator make 517 of 520 bytes.
    std::snprintf(head, sizeof head, "%.3s %s=", o + cmd, name_text);
    append(&line, &line_size, head);
    append(&line, &line_size, value);
    size_t len = std::strlen(line);
    while (len > 0 && is_ws(static_cast<unsigned char>(line[len - 1]))) len--;
    if (len > 0 && line[len - 1] == ';') line[len - 1] = '\0';
    write_line(r, line);
    EMemFree(&line);
    EMemFree(&value);
}

// Crosses off a requested line that the file already has by emptying its text, which add_missing
// skips. A leading "@" and letter case do not count: "@ECHO OFF" is met by "echo off".
void drop_present_verbatim(AutoexecRun *r, const char *o) {
    const char *text = o + command_position(o);
    AutoexecRequest *rq = r->rq;
    for (int i = 0; i < rq->verbatim_count; i++) {
        char *v = rq->verbatim[i];
        if (v == nullptr || v[0] == '\0') continue;
        if (compare_blind(v[0] == '@' ? v + 1 : v, text) == 0) v[0] = '\0';
    }
}

// Sends each line one way, and the order of the tests matters: lines unfit for string handling
// first, then blank ones, the first PATH statement, SET, and the rest.
void edit_line(AutoexecRun *r, char *line, unsigned length) {
    AutoexecRequest *rq = r->rq;
    StartupFiles *f = &r->files;
    // A line the system would not take, or one holding a zero byte, goes out as it came.
    if (length > STARTUP_LINE_LIMIT || f->rest) {
        wputs(win_error, "Your %s file appears to have an error.", FILE_NAME);
        wputs(win_error, "Line %lu has a string that is longer than",
              static_cast<unsigned long>(r->line_no));
        wputs(win_error, "the maximum length your operating system allows.");
        wputs(win_error, "%s", "");
        wputs(win_error, "This line is being ignored.");
        wputs(win_error, "%s", "");
        press_esc(win_error);
        finish_bytes(f, line, length, rq->mode, 1);
        return;
    }
    // String functions would stop at the zero byte and lose what follows, so the line is written
    // by its length.
    if (std::memchr(line, 0, length) != nullptr) {
        finish_bytes(f, line, length, rq->mode, 0);
        return;
    }
    // Lines that are empty or hold only spaces and tabs skip the trimming below and keep their
    // blanks.
    if (f->ended_lf && std::strspn(line, " \t") == length) {
        write_line(r, line);
        return;
    }
    char o[WORK_SIZE], u[WORK_SIZE];
    std::snprintf(o, sizeof o, "%s", line);
    size_t len = std::strlen(o);
    if (len > 0 && is_ws(static_cast<unsigned char>(o[len - 1]))) o[len - 1] = '\0';
    // u serves for recognising commands, o for output. Both have the same length, so cmd is an
    // index into either.
    std::snprintf(u, sizeof u, "%s", o);
    upper(u);
    size_t cmd = command_position(u);

    if (!r->path_done && path_at_word_start(u)) {
        if (is_path_statement(u, cmd))
            process_path(r, o, u);
        else
            write_line(r, o);
        return;
    }
    // The white space test keeps a command such as "SETUP" from being taken for SET.
    if (std::strncmp(u + cmd, "SET", 3) == 0 && is_ws(static_cast<unsigned char>(u[cmd + 3]))) {
        process_set(r, o, cmd);
        return;
    }
    drop_present_verbatim(r, o);
    write_line(r, o);
}

// What the file did not have: the PATH statement, the new variables, the new lines.
void add_missing(AutoexecRun *r) {
    AutoexecRequest *rq = r->rq;
    const char *verb = r->files.verb;
    // Runs after the last line was read, since only then is it certain that the file has no PATH
    // statement.
    if (!r->path_done) {
        char line[WORK_SIZE] = "PATH=";
        bool any = false;
        for (int i = 0; i < rq->path_count; i++) {
            char *node = rq->path_nodes[i];
            if (node == nullptr) continue;
            upper(node);
            // The new statement keeps to the same 127 characters as an existing one.
            if (rq->mode != TK_SCREENPROTO && std::strlen(line) + std::strlen(node) + 1 >= 128) {
                refuse_node(r, node);
            } else if (std::strlen(line) + std::strlen(node) + 2 < sizeof line) {
                std::strcat(line, node);
                std::strcat(line, ";");
                any = true;
            }
            EMemFree(&rq->path_nodes[i]);
        }
        // Without a usable node no PATH line is written; otherwise the ";" after the last node is
        // cut off.
        if (any) {
            line[std::strlen(line) - 1] = '\0';
            report(r, "A \"%s\" line %s added\n", line, verb);
            write_line(r, line);
            r->changed = 1;
        }
    }
    for (SetRecord *s = rq->sets; s != nullptr; s = s->next) {
        if (s->flags & SET_HANDLED) continue;
        char *line = nullptr;
        size_t size = 0;
        append(&line, &size, "SET ");
        append(&line, &size, s->name);
        append(&line, &size, "=");
        for (ValueNode *v = s->first; v != nullptr; v = v->next) {
            append(&line, &size, v->text);
            // The separator goes between nodes only, so there is none to remove at the end.
            if (s->kind != TK_SETREPLACE && v->next != nullptr) append(&line, &size, ";");
        }
        // Skips "SET ", the name and "=" to show the value alone: for TMP the offset is 3 + 5 = 8.
        report(r, "The new variable \"%s\" %s set to \"%s\"\n", s->name, verb,
               line + std::strlen(s->name) + 5);
        write_line(r, line);
        EMemFree(&line);
        r->changed = 1;
    }
    for (int i = 0; i < rq->verbatim_count; i++) {
        char *v = rq->verbatim[i];
        // Emptied entries were found in the file by drop_present_verbatim.
        if (v == nullptr || v[0] == '\0') continue;
        report(r, "The entire line \"%s\" %s added\n", v, verb);
        write_line(r, v);
        r->changed = 1;
    }
}

} // namespace

// Leaves the file unopened when nothing was requested. Otherwise it opens the files, passes every
// line through edit_line, adds what is missing, closes and reports the result.
void modify_autoexec(ProjectRecord *project) {
    AutoexecRequest *rq = project->autoexec;
    if (rq == nullptr) return;
    bool any_node = false;
    // The count alone does not show that there is work, since entries of the node list may be
    // null.
    for (int i = 0; i < rq->path_count; i++) any_node = any_node || rq->path_nodes[i] != nullptr;
    if (!any_node && rq->verbatim_count == 0 && rq->sets == nullptr) return;

    AutoexecRun r{};
    r.project = project;
    r.rq = rq;
    char drive = boot_drive(project);
    // Mode and drive are passed by address, so later steps read the mode from the request and not
    // from an earlier copy.
    open_startup_files(project, &rq->mode, &drive, FILE_NAME, "AUTOEXEC.BAK", "AUTOEXEC.NEW",
                       &r.files);

    char line[STARTUP_READ_AUTOEXEC + 1];
    unsigned length = 0;
    while (read_startup_line(&r.files, line, STARTUP_READ_AUTOEXEC, &length)) {
        // Counted before the edit so that the error message numbers lines from 1.
        r.line_no++;
        edit_line(&r, line, length);
    }
    // Must follow the whole read loop, whose marks it depends on, and precede the closing, since
    // it still writes lines.
    add_missing(&r);

    close_startup_files(&r.files, "AUTOEXEC");
    wputs(win_screen, "\n\n");
    report_startup_result(project, r.changed, r.path_result, rq->mode, &r.files, FILE_NAME,
                          "AUTOEXEC.NEW", "AUTOEXEC.BAK");
}
