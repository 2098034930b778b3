// The @SETAUTOEXEC ... @ENDAUTOEXEC block: the PATH nodes, verbatim lines and SET
// requests that the AUTOEXEC editor applies later, and the node splitting both use.
#include "install/startup/startup.h"

#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/text.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/args.h"
#include "install/vars/expr.h"

#include <cctype>
#include <cstring>

// Reads an AUTOEXEC request block from a script into an AutoexecRequest that stays on the project.
// get_autoexec loops over the tokens and hands PATH, verbatim and SET commands to readers that all
// append to that one request. Lists are cut at semicolons by split_node, which writes zero bytes
// into its text and moves the caller's cursor until it is null, so callers pass a buffer they may
// change. The request owns its strings, and a later block frees the former request before it
// starts its own.
char *split_node(char **cursor) {
    while (*cursor != nullptr) {
        char *piece = *cursor;
        char *semi = std::strchr(piece, ';');
        if (semi != nullptr) {
            *semi = '\0';
            *cursor = semi + 1;
        } else {
            *cursor = nullptr;
        }
        while (*piece && !is_name_char(static_cast<unsigned char>(*piece))) piece++;
        // A piece without any name character is skipped, not returned: "AA;;BB" gives "AA", then
        // "BB", then null.
        if (*piece == '\0') continue;
        char *end = piece;
        while (*end && is_name_char(static_cast<unsigned char>(*end))) end++;
        *end = '\0';
        // The result points into the caller's buffer, so it has to be copied before that buffer is
        // freed.
        return piece;
    }
    return nullptr;
}

// Works on a private copy because split_node cuts up its text; a null text counts as empty. The
// result is only a carrier: its name and kind stay zero, and the caller takes over both the holder
// and the nodes.
SetRecord *build_node_list(const char *text) {
    SetRecord *holder;
    EMemCalloc(&holder, 1, sizeof(SetRecord), "build_node_list: Allocating @Set var");
    char *copy = nullptr;
    EMemStrDup(&copy, text != nullptr ? text : "");
    char *cursor = copy;
    while (char *node = split_node(&cursor)) {
        ValueNode *v;
        EMemCalloc(&v, 1, sizeof(ValueNode), "build_node_list: Allocating node for @Set var");
        EMemStrDup(&v->text, node);
        if (holder->last != nullptr)
            holder->last->next = v;
        else
            holder->first = v;
        holder->last = v;
    }
    EMemFree(&copy);
    return holder;
}

namespace {

// Strings go first, then the arrays and records that point to them, and the request last. Each
// next pointer is read before its node is freed.
void free_request(AutoexecRequest *rq) {
    for (int i = 0; i < rq->path_count; i++)
        if (rq->path_nodes[i] != nullptr) EMemFree(&rq->path_nodes[i]);
    for (int i = 0; i < rq->verbatim_count; i++)
        if (rq->verbatim[i] != nullptr) EMemFree(&rq->verbatim[i]);
    for (SetRecord *s = rq->sets; s != nullptr;) {
        for (ValueNode *v = s->first; v != nullptr;) {
            ValueNode *next = v->next;
            if (v->text != nullptr) EMemFree(&v->text);
            EMemFree(&v);
            v = next;
        }
        SetRecord *next = s->next;
        if (s->name != nullptr) EMemFree(&s->name);
        EMemFree(&s);
        s = next;
    }
    EMemFree(&rq->path_nodes);
    EMemFree(&rq->verbatim);
    EMemFree(&rq);
}

// The "=" that may stand between @PATH or @VERBATIM and its string.
void optional_equals(int handle) {
    // A quote is left unread because get_str needs it as the start of the string.
    int c = peek_next(handle);
    if (c == '=')
        next_char(handle);
    else if (c != '"')
        syntax_expected("=");
}

// Needs white space straight after the word: "set A=1" matches, "settings" and a bare "set" do
// not. line[n] is looked at only after n characters matched, so the index stays within the string.
bool starts_with_word(const char *line, const char *word) {
    size_t n = std::strlen(word);
    return compare_blind_n(line, word, n) == 0 && line[n] != '\0' &&
           std::isspace(static_cast<unsigned char>(line[n]));
}

void read_path(int handle, ProjectRecord *project, AutoexecRequest *rq, bool *seen) {
    // The flag belongs to get_autoexec's current call, so the limit holds for one block.
    if (*seen) error_exit("only 1 PATH command allowed");
    *seen = true;
    optional_equals(handle);
    char *text = get_str(handle, project);
    if (text == nullptr || text[0] == '\0') {
        syntax_expected("a PATH node");
    } else {
        char *cursor = text;
        while (char *node = split_node(&cursor)) {
            // Tested before the store because path_nodes has exactly AUTOEXEC_MAX_NODES entries;
            // this relies on error_exit not returning.
            if (rq->path_count >= AUTOEXEC_MAX_NODES)
                error_exit("only %d PATH nodes allowed", AUTOEXEC_MAX_NODES);
            EMemStrDup(&rq->path_nodes[rq->path_count++], node);
        }
    }
    if (text != nullptr) EMemFree(&text);
}

void read_verbatim(int handle, ProjectRecord *project, AutoexecRequest *rq) {
    optional_equals(handle);
    char *text = get_str(handle, project);
    if (text == nullptr || text[0] == '\0') {
        syntax_expected("a quoted text string");
        if (text != nullptr) EMemFree(&text);
        return;
    }
    if (rq->verbatim_count >= AUTOEXEC_MAX_VERBATIM)
        error_exit("only 255 %s commands allowed", keyword_text(TK_VERBATIM));
    if (starts_with_word(text, "set"))
        error_exit("Do not use @Verbatim for SET commands; use @SetReplace()");
    if (starts_with_word(text, "path"))
        error_exit("Do not use @Verbatim for PATH commands; use @Path");
    // A string over the limit is explained to the user and dropped; the block is then read on.
    if (std::strlen(text) > STARTUP_LINE_LIMIT) {
        wputs(win_error, "@Verbatim string too long.");
        wputs(win_error, "%s", "");
        wputs(win_error, "The string must be less than 128 characters long");
        wputs(win_error, "(this is due to a limitation in the operating");
        wputs(win_error, "system, not in INSTALL).");
        wputs(win_error, "%s", "");
        press_esc(win_error);
        EMemFree(&text);
        return;
    }
    // The request takes over the string itself, without a copy; free_request releases it.
    rq->verbatim[rq->verbatim_count++] = text;
}

void read_set(int handle, ProjectRecord *project, AutoexecRequest *rq, int kind) {
    char *name = nullptr, *value = nullptr;
    get_args(project, handle, ARG_STRING, &name, ARG_STRING, &value, ARG_END);
    if (name != nullptr && compare_blind(name, "PATH") == 0)
        error_exit("Don't use an @Set... on the PATH variable; use @Path instead.");
    SetRecord *rec;
    EMemCalloc(&rec, 1, sizeof(SetRecord),
               "get_autoexec: Allocating new variable for an @Set... command");
    rec->kind = kind;
    rec->name = name;
    if (rec->name == nullptr) EMemStrDup(&rec->name, "");
    // Replacing keeps the value whole, semicolons included, while the other kinds split it: "A;B"
    // becomes one node here but the two nodes "A" and "B" through build_node_list.
    if (kind == TK_SETREPLACE) {
        ValueNode *v;
        EMemCalloc(&v, 1, sizeof(ValueNode),
                   "get_autoexec: Allocating new node for an @Set... command");
        v->text = value;
        if (v->text == nullptr) EMemStrDup(&v->text, "");
        // The node owns the value now; clearing the pointer keeps the free below from releasing
        // it.
        value = nullptr;
        rec->first = rec->last = v;
    } else {
        SetRecord *nodes = build_node_list(value);
        rec->first = nodes->first;
        rec->last = nodes->last;
        // Only the holder goes, since its nodes now belong to rec.
        EMemFree(&nodes);
    }
    if (value != nullptr) EMemFree(&value);
    // Following the links rather than the records means that an empty list needs no special case.
    SetRecord **tail = &rq->sets;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = rec;
}

} // namespace

void get_autoexec(int handle, ProjectRecord *project) {
    if (project->autoexec != nullptr) free_request(project->autoexec);
    AutoexecRequest *rq;
    EMemCalloc(&rq, 1, sizeof(AutoexecRequest), "get_autoexec 1");
    EMemCalloc(&rq->path_nodes, AUTOEXEC_MAX_NODES, sizeof(char *), "get_autoexec 1");
    EMemCalloc(&rq->verbatim, AUTOEXEC_MAX_VERBATIM, sizeof(char *), "get_autoexec 1");
    // Defaults for a block that names no mode; of several mode keywords the last one counts.
    rq->mode = TK_SCREENPROTO;
    rq->flags = STARTUP_VERBOSE;
    // Attached before reading starts, so a block left early through a goto keeps what it has read
    // so far.
    project->autoexec = rq;

    bool path_seen = false;
    for (;;) {
        int token = get_token(handle, project);
        if (do_conditional(handle, project, token)) continue;
        switch (token) {
        case TK_PATH: read_path(handle, project, rq, &path_seen); break;
        case TK_VERBATIM: read_verbatim(handle, project, rq); break;
        case TK_SETREPLACE:
        case TK_SETAPPEND:
        case TK_SETPREPEND: read_set(handle, project, rq, token); break;
        case TK_OVERWRITE:
        case TK_ASKOVERWRITE:
        case TK_DISKPROTO:
        case TK_SCREENPROTO: rq->mode = token; break;
        case TK_TERSE: rq->flags &= static_cast<uint8_t>(~STARTUP_VERBOSE); break;
        case TK_GOTO:
            // The jump is not made here: the token goes back and the flag is set for the caller to
            // act on.
            unget_token(token);
            goto_pending = 1;
            return;
        case TK_ENDAUTOEXEC: return;
        default: syntax_unexpected("%s", token == TK_EOF ? "end of file" : token_text);
        }
    }
}
