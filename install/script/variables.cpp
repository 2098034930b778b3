// The variable records of the run: the one list hanging from the project record, its
// index, creation and lookup (a computed record refreshed at each lookup), and the
// values of the named switches read by the layers above.
#include "install/script/variables.h"

#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/text.h"
#include "install/script/report.h"

#include <cstring>

static void to_upper(char *p) {
    for (; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p -= 'a' - 'A';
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

// Slots per block, and the fewest slots of an index: the system variables alone fill a
// table of 256 to less than half, and a small one stays on a page or two.
enum { INDEX_SEGMENT = 4096, INDEX_FIRST = 256 };

static struct {
    ProjectRecord *project;
    var_rec *head; // the list they were made for
    var_rec *tail;
    unsigned long generation; // mem_generation then
    unsigned long count;      // records in the list
    unsigned long slots;      // hash slots, a power of two; 0 = no index
    var_rec ***segments;      // blocks of INDEX_SEGMENT slots (one smaller block below that)
} vlist;

static unsigned long segments_of(unsigned long slots) {
    return (slots + INDEX_SEGMENT - 1) / INDEX_SEGMENT;
}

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
        for (unsigned long s = 0; s < segments_of(vlist.slots); s++)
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
    unsigned long slots = INDEX_FIRST;
    while (slots < 2 * records + 2) slots *= 2;
    unsigned long nseg = segments_of(slots);
    unsigned per_segment = slots < INDEX_SEGMENT ? (unsigned)slots : (unsigned)INDEX_SEGMENT;
    if (nseg * sizeof(var_rec **) >= 65535)
        return false; // a larger table than that is never needed
    if (EMemCalloc(&vlist.segments, (unsigned)nseg, sizeof(var_rec **), nullptr) != 0) {
        vlist.segments = nullptr;
        return false;
    }
    vlist.slots = slots;
    for (unsigned long s = 0; s < nseg; s++)
        if (EMemCalloc(&vlist.segments[s], per_segment, sizeof(var_rec *), nullptr) != 0) {
            vlist.segments[s] = nullptr;
            drop_index();
            return false;
        }
    for (var_rec *v = vlist.head; v; v = v->next) index_put(v);
    return true;
}

// The tail and the index of this project's list, made again when out of date.
static void sync_list(ProjectRecord *project) {
    if (vlist.project == project && vlist.head == project->vars &&
        vlist.generation == mem_generation && (!vlist.tail || !vlist.tail->next))
        return;
    if (vlist.generation != mem_generation) vlist.segments = nullptr; // released with the rest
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
    if (vlist.tail)
        vlist.tail->next = rec;
    else
        project->vars = vlist.head = rec;
    vlist.tail = rec;
    vlist.count++;
    if (vlist.slots && 2 * vlist.count + 2 > vlist.slots)
        make_index(vlist.count);
    else if (vlist.slots)
        index_put(rec);
    return rec;
}

var_rec *insert_func(ProjectRecord *project, const char *name, int type, var_refresh_fn refresh) {
    var_rec *rec = insert_var(project, name, type, VF_COMPUTED | VF_READONLY);
    rec->refresh = refresh;
    return rec;
}

var_rec *lookup_var(ProjectRecord *project, const char *name) {
    if (!project || !name) return nullptr;
    sync_list(project);
    if (!vlist.slots) {
        for (var_rec *v = project->vars; v; v = v->next)
            if (compare_blind(v->name, name) == 0) return v;
        return nullptr;
    }
    unsigned long mask = vlist.slots - 1;
    for (unsigned long i = name_hash(name) & mask;; i = (i + 1) & mask) {
        var_rec *v = *slot_at(i);
        if (!v || compare_blind(v->name, name) == 0) return v;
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
    if (!v) error_exit("Nonexistant variable \"%s\" referenced!", name);
    return v;
}

void set_var_text(var_rec *var, const char *text) {
    if (var->text) EMemFree(&var->text);
    if (text) EMemStrDup(&var->text, text);
}

int32_t var_int_value(const var_rec *var) {
    if (var->type == VAR_INTEGER) return var->value;
    if (var->type == VAR_DRIVE || var->type == VAR_BYTE) return var->letter;
    return 0;
}

int32_t sysvar_value(ProjectRecord *project, const char *name) {
    return var_int_value(get_var(project, name));
}

void set_sysvar_value(ProjectRecord *project, const char *name, int32_t value) {
    var_rec *v = get_var(project, name);
    if (v->type == VAR_DRIVE || v->type == VAR_BYTE)
        v->letter = (uint8_t)value;
    else
        v->value = value;
}

int32_t immediate_mode(ProjectRecord *project) { return sysvar_value(project, "@IMMEDIATE"); }

int32_t requires_harddisk(ProjectRecord *project) {
    return sysvar_value(project, "REQUIRES_HARDDISK");
}

int32_t assume_harddisk(ProjectRecord *project) { return sysvar_value(project, "@ASSUMEHARDDISK"); }
