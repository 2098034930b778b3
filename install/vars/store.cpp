// The variable store: the one list of variable records of the run, its declarations,
// the assignment statement by target type, and the @SIMULATE block.
#include "install/vars/store.h"

#include "install/disks/target.h"
#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/text.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/expr.h"

#include <cstring>

enum { DIR_TEXT_SIZE = 500 };

static void to_upper(char *p) {
    for (; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            *p -= 'a' - 'A';
}

// ---------------------------------------------------------------------------------
// The index of the list. The list is what the script sees: creation order, the first
// record of a name wins. Walking it from its head for every lookup and to its tail for
// every new record makes a script of many variables cost the square of their number,
// so the store keeps the list's tail and, by a hash of the capitals of each name, its
// first record of that name. Both are kept as records are appended, and are made again
// from the list whenever it is not the one they were made for: another project record,
// another head, records taken out (var_list_changed), or the memory manager's blocks
// released. The hash slots come from the memory manager without a tag, in blocks under
// its size limit; where they cannot be had, lookups walk the list as before.

enum { INDEX_SEGMENT = 4096 };   // slots per block

static struct {
    ProjectRecord *project;
    var_rec *head;             // the list they were made for
    var_rec *tail;
    unsigned long generation;  // mem_generation then
    unsigned long count;       // records in the list
    unsigned long slots;       // hash slots, a power of two; 0 = no index
    var_rec ***segments;       // slots / INDEX_SEGMENT blocks of slots
} vlist;

static unsigned long name_hash(const char *name) {
    unsigned long h = 2166136261UL;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
        unsigned char c = *p >= 'a' && *p <= 'z' ? (unsigned char)(*p - 'a' + 'A') : *p;
        h = (h ^ c) * 16777619UL;
    }
    return h;
}

static var_rec **slot_at(unsigned long i) {
    return &vlist.segments[i / INDEX_SEGMENT][i % INDEX_SEGMENT];
}

static void drop_index(void) {
    if (vlist.segments && vlist.generation == mem_generation) {
        for (unsigned long s = 0; s < vlist.slots / INDEX_SEGMENT; s++)
            if (vlist.segments[s]) EMemFree(&vlist.segments[s]);
        EMemFree(&vlist.segments);
    }
    vlist.segments = nullptr;
    vlist.slots = 0;
}

// Enters a record unless an earlier one of its name is there.
static void index_put(var_rec *v) {
    unsigned long mask = vlist.slots - 1;
    for (unsigned long i = name_hash(v->name) & mask;; i = (i + 1) & mask) {
        var_rec **slot = slot_at(i);
        if (!*slot) {
            *slot = v;
            return;
        }
        if (compare_blind((*slot)->name, v->name) == 0) return;
    }
}

// Slots for at least twice the records, filled from the list; false (and no index)
// when the memory manager has not the blocks.
static bool make_index(unsigned long records) {
    drop_index();
    unsigned long slots = INDEX_SEGMENT;
    while (slots < 2 * records + 2) slots *= 2;
    unsigned long nseg = slots / INDEX_SEGMENT;
    if (nseg * sizeof(var_rec **) >= 65535) return false;   // a larger table than that is never needed
    if (EMemCalloc(&vlist.segments, (unsigned)nseg, sizeof(var_rec **), nullptr) != 0) {
        vlist.segments = nullptr;
        return false;
    }
    vlist.slots = slots;
    for (unsigned long s = 0; s < nseg; s++)
        if (EMemCalloc(&vlist.segments[s], INDEX_SEGMENT, sizeof(var_rec *), nullptr) != 0) {
            vlist.segments[s] = nullptr;
            drop_index();
            return false;
        }
    for (var_rec *v = vlist.head; v; v = v->next) index_put(v);
    return true;
}

// The tail and the index of this project's list, made again when out of date.
static void sync_list(ProjectRecord *project) {
    if (vlist.project == project && vlist.head == project->vars && vlist.generation == mem_generation &&
        (!vlist.tail || !vlist.tail->next))
        return;
    if (vlist.generation != mem_generation) vlist.segments = nullptr;   // released with the rest
    drop_index();
    vlist.project = project;
    vlist.head = project->vars;
    vlist.generation = mem_generation;
    vlist.tail = nullptr;
    vlist.count = 0;
    for (var_rec *v = project->vars; v; v = v->next) {
        vlist.tail = v;
        vlist.count++;
    }
    make_index(vlist.count);
}

void var_list_changed(ProjectRecord *project) {
    if (vlist.project == project) vlist.project = nullptr;
}

var_rec *insert_var(ProjectRecord *project, const char *name, int type, int flags) {
    var_rec *rec = nullptr;
    EMemCalloc(&rec, 1, sizeof(var_rec), project->vars ? "insert_var 2" : "insert_var");
    EMemStrDup(&rec->name, name);
    to_upper(rec->name);
    rec->type = (int16_t)type;
    rec->flags = (uint8_t)(flags & (VF_COMPUTED | VF_READONLY | VF_SIMULATE));
    sync_list(project);
    if (vlist.tail) vlist.tail->next = rec;
    else project->vars = vlist.head = rec;
    vlist.tail = rec;
    vlist.count++;
    if (vlist.slots && 2 * vlist.count + 2 > vlist.slots) make_index(vlist.count);
    else if (vlist.slots) index_put(rec);
    return rec;
}

var_rec *insert_func(ProjectRecord *project, const char *name, int type, var_refresh_fn refresh) {
    var_rec *rec = insert_var(project, name, type, VF_COMPUTED | VF_READONLY);
    rec->refresh = refresh;
    return rec;
}

var_rec *lookup_var(ProjectRecord *project, const char *name) {
    if (!project || !name)
        return nullptr;
    sync_list(project);
    if (!vlist.slots) {
        for (var_rec *v = project->vars; v; v = v->next)
            if (compare_blind(v->name, name) == 0)
                return v;
        return nullptr;
    }
    unsigned long mask = vlist.slots - 1;
    for (unsigned long i = name_hash(name) & mask;; i = (i + 1) & mask) {
        var_rec *v = *slot_at(i);
        if (!v || compare_blind(v->name, name) == 0)
            return v;
    }
}

// A function's arguments may name functions in turn, each reading its own list; a
// script of nothing but nested calls must end with a report, not run the program out
// of stack. The depth allowed is that of the substitution save area (2,000 bytes at two
// or more a level), so no script that a string could hold is refused.
enum { REFRESH_DEPTH_LIMIT = 1000 };
// The nesting depth of function-variable refreshes.
struct StoreState {
    int refresh_depth;
};
static StoreState store;

var_rec *find_var(ProjectRecord *project, int handle, const char *name) {
    var_rec *v = lookup_var(project, name);
    if (v && (v->flags & VF_COMPUTED) && v->refresh) {
        if (++store.refresh_depth > REFRESH_DEPTH_LIMIT)
            error_exit("Exceeded maximum recursion space for argument processing");
        v->refresh(project, handle, v);
        store.refresh_depth--;
    }
    return v;
}

var_rec *get_var(ProjectRecord *project, const char *name) {
    var_rec *v = lookup_var(project, name);
    if (!v)
        error_exit("Nonexistant variable \"%s\" referenced!", name);
    return v;
}

void set_var_text(var_rec *var, const char *text) {
    if (var->text)
        EMemFree(&var->text);
    if (text)
        EMemStrDup(&var->text, text);
}

int32_t var_int_value(const var_rec *var) {
    if (var->type == VAR_INTEGER)
        return var->value;
    if (var->type == VAR_DRIVE || var->type == VAR_BYTE)
        return var->letter;
    return 0;
}

int drive_is_present(int letter) {
    if (letter >= 'a' && letter <= 'z')
        letter -= 'a' - 'A';
    if (letter < 'A' || letter > 'Z')
        return 0;
    return (drive_table(letter - 'A')->flags & DR_PRESENT) != 0;
}

int lower_drive(int letter) {
    // Only a letter from "A" on is lowered; walking off the bottom of the drives
    // leaves the character before "A". A value below "A" is kept as it was given.
    while (letter >= 'A' && !drive_is_present(letter))
        letter--;
    return letter;
}

void normalise_dir(var_rec *var) {
    char text[DIR_TEXT_SIZE];
    const char *src = var->text ? var->text : "";
    std::strncpy(text, src, sizeof text - 1);
    text[sizeof text - 1] = 0;
    to_upper(text);
    char *p = text;
    while (*p && is_blank((unsigned char)*p))
        p++;
    char *end = p;
    while (*end && !is_blank((unsigned char)*end) && *end != ';')
        end++;
    *end = 0;
    if (p[0] && p[1] == ':')
        p += 2;
    // The result must keep its closing backslash, so an overlong text is cut short
    // before it rather than losing it.
    char out[DIR_TEXT_SIZE];
    size_t n = 0;
    if (*p != '\\')
        out[n++] = '\\';
    size_t len = std::strlen(p);
    if (len > DIR_TEXT_SIZE - 3)
        len = DIR_TEXT_SIZE - 3;
    std::memcpy(out + n, p, len);
    n += len;
    if (out[n - 1] != '\\')
        out[n++] = '\\';
    out[n] = 0;
    set_var_text(var, out);
}

// The internal switch SIMULATE: non-zero inside a @SIMULATE block.
static var_rec *simulate_switch(ProjectRecord *project) { return lookup_var(project, "SIMULATE"); }

static int may_assign(ProjectRecord *project, const var_rec *var) {
    if (!(var->flags & VF_READONLY))
        return 1;
    var_rec *sim = simulate_switch(project);
    return sim && sim->value != 0 && (var->flags & VF_SIMULATE);
}

// The source of "= @NAME": the next token must be a variable reference.
static var_rec *source_var(int handle, ProjectRecord *project, int keyword_is_error) {
    int t = get_token(handle, project);
    if (t != TK_VARIABLE && keyword_is_error)
        syntax_unexpected("%s", token_text);
    var_rec *src = t == TK_VARIABLE ? find_var(project, handle, token_text) : nullptr;
    return src;
}

// "(" expression ")" of an integer, byte or drive assignment.
static int32_t paren_value(int handle, ProjectRecord *project) {
    expect_text(handle, "(");
    int32_t value = eval_expr(project, handle);
    get_token(handle, project);
    return value;
}

static void assign_integer(int handle, ProjectRecord *project, var_rec *var, int c) {
    int32_t value;
    if (c == '@') {
        var_rec *src = source_var(handle, project, 1);
        if (!src)
            syntax_unexpected("%s", token_text);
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
    if (var->type == VAR_INTEGER)
        var->value = value;
    else
        var->letter = (uint8_t)value;
}

static void assign_string(int handle, ProjectRecord *project, var_rec *var, int c) {
    if (c == '@') {
        var_rec *src = source_var(handle, project, 0);
        if (!src)
            syntax_unexpected("%s", token_text);
        if (src->type != VAR_QSTRING) {
            syntax_expected("@QString type variable");
            return;
        }
        if (src != var)
            set_var_text(var, src->text);
        return;
    }
    if (c != '"') {
        syntax_expected("Definition for %s", var->name);
        set_var_text(var, nullptr);
        return;
    }
    char *text = get_str(handle, project);
    set_var_text(var, text);
    if (text)
        EMemFree(&text);
}

static void assign_dir(int handle, ProjectRecord *project, var_rec *var, int c) {
    if (c == '@') {
        int t = get_token(handle, project);
        if (t != TK_VARIABLE)
            syntax_unexpected("%s", token_text);
        var_rec *src = find_var(project, handle, token_text);
        if (!src)
            syntax_unexpected("%s", token_text);
        if (src->type != VAR_DIR && src->type != VAR_QSTRING) {
            syntax_expected("@Dir or @QString type variable");
            return;
        }
        if (src != var)
            set_var_text(var, src->text);
    } else if (c != '"') {
        syntax_expected("A subdirectory");
        return;
    } else {
        char *text = get_str(handle, project);
        set_var_text(var, text);
        if (text)
            EMemFree(&text);
    }
    normalise_dir(var);
}

static void assign_drive(int handle, ProjectRecord *project, var_rec *var, int c) {
    int letter = var->letter;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        readch(handle, 1);
        letter = c;
    } else if (c == '(') {
        letter = paren_value(handle, project) & 0xFF;
    } else if (c == '@') {
        var_rec *src = source_var(handle, project, 0);
        if (!src)
            syntax_unexpected("%s", token_text);
        if (src->type != VAR_DRIVE) {
            syntax_expected("A drive variable");
            letter = src->type == VAR_BYTE ? src->letter : 0;
        } else {
            letter = src->letter;
        }
    } else {
        syntax_expected("A drive letter or a legal drive specifier");
    }
    if (letter >= 'a' && letter <= 'z')
        letter -= 'a' - 'A';
    if (var != project->outdrive && compare_blind(var->name, "@OUTDRIVE") != 0)
        letter = lower_drive(letter);
    var->letter = (uint8_t)letter;
}

typedef void (*assign_fn)(int handle, ProjectRecord *project, var_rec *var, int c);

static const struct {
    int type;
    assign_fn assign;
} assign_table[] = {
    {VAR_INTEGER, assign_integer}, {VAR_BYTE, assign_integer}, {VAR_QSTRING, assign_string},
    {VAR_DIR, assign_dir},         {VAR_DRIVE, assign_drive},
};

int assign_var(int handle, ProjectRecord *project, int token) {
    if (token != TK_VARIABLE || peek_next(handle) != '=')
        return 0;
    char name[TOKEN_TEXT_SIZE];
    std::memcpy(name, token_text, sizeof name);
    var_rec *var = find_var(project, handle, name);
    if (!var)
        error_exit("Illegal variable reference: \"%s\"", name);
    if (!may_assign(project, var))
        syntax_unexpected("Setting read-only variable %s", name);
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

static int declared_type(int token) {
    for (const auto &d : declaration_table)
        if (d.token == token)
            return d.type;
    return 0;
}

static void declare(int handle, ProjectRecord *project, int type) {
    char *name = read_word(handle);
    if (!name) {
        syntax_expected("variable identifier");
        return;
    }
    to_upper(name);
    if (lookup_var(project, name))
        error_exit("Creating duplicate variable with the name %s", name);
    insert_var(project, name, type, 0);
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
            unget_token(t);
            goto_pending = 1;
            return;
        } else if (do_conditional(handle, project, t)) {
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
    if (sim)
        sim->value = 1;
    for (;;) {
        int t = get_token(handle, project);
        if (t == TK_EOF)
            syntax_unexpected("End of file");
        if (t == TK_GOTO) {
            unget_token(t);
            goto_pending = 1;
            break;
        }
        if (t == TK_ENDSIMULATE)
            break;
        if (!assign_var(handle, project, t) && !do_conditional(handle, project, t))
            syntax_unexpected("%s", token_text);
    }
    if (sim)
        sim->value = 0;
}
