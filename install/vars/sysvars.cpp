// The system variables: the predefined names of the script language, created in one
// fixed order before the script is opened, and the probes of the machine that fill
// the read-only ones. The probe values carry VF_SIMULATE so that a @SIMULATE block can
// rehearse an installation for another machine.
#include "install/vars/sysvars.h"

#include <cstring>

#include "install/disks/target.h"
#include "install/model/hooks.h"
#include "install/model/project.h"
#include "install/runtime/fatal.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/screen.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/args.h"
#include "install/vars/builtins.h"
#include "install/vars/store.h"

uint16_t com_ports[5];
uint16_t lpt_ports[5];

namespace {

const int RO_SIM = VF_READONLY | VF_SIMULATE;

// Where the initial value of a plain variable comes from.
enum Source {
    S_ZERO,  // 0 / no text
    S_CONST, // the constant of the entry
    S_FUNC,  // a computed name: its routine and type come from builtin_table
    S_PROBE, // one of the machine probes below
};

enum Probe {
    P_NONE,
    P_COMTOTAL,
    P_LPTTOTAL,
    P_STARTUPDRIVE,
    P_STARTUPDIR,
    P_NDP,
    P_KEYBOARD,
    P_ANSISYS,
    P_OSMAJOR,
    P_OSMINOR,
    P_NETBIOS,
    P_MACHINEID,
    P_CPU,
    P_VIDEOMODE,
    P_VIDEORAM,
    P_VIDEOGRAPH,
    P_VIDEOMONITOR,
    P_VIDEOCARD,
};

struct SysVarDef {
    const char *name;
    int type;
    int flags;
    Source source;
    int32_t value; // S_CONST: the value; S_PROBE: the Probe
};

// Every predefined name, in the order of the variable list.
const SysVarDef SYSVARS[] = {
    {"@COMTOTAL", VAR_INTEGER, RO_SIM, S_PROBE, P_COMTOTAL},
    {"@LPTTOTAL", VAR_INTEGER, RO_SIM, S_PROBE, P_LPTTOTAL},
    {"@COM", 0, 0, S_FUNC, 0},
    {"@LPT", 0, 0, S_FUNC, 0},
    {"@OUTDRIVE", VAR_DRIVE, 0, S_ZERO, 0},
    {"@INDRIVE", VAR_DRIVE, 0, S_ZERO, 0},
    {"@NAME", VAR_QSTRING, 0, S_ZERO, 0},
    {"@VERSION", VAR_QSTRING, 0, S_ZERO, 0},
    {"@SUBDIR", VAR_DIR, 0, S_ZERO, 0},
    {"@STARTUPDRIVE", VAR_DRIVE, RO_SIM, S_PROBE, P_STARTUPDRIVE},
    {"@STARTUPDIR", VAR_DIR, RO_SIM, S_PROBE, P_STARTUPDIR},
    {"@IMMEDIATE", VAR_INTEGER, 0, S_ZERO, 0},
    {"@FORMATALLOWED", VAR_INTEGER, VF_READONLY, S_ZERO, 0},
    {"@INDISKBELL", VAR_INTEGER, 0, S_ZERO, 0},
    {"@OUTDISKBELL", VAR_INTEGER, 0, S_ZERO, 0},
    {"@TRUE", VAR_INTEGER, VF_READONLY, S_CONST, 1},
    {"@FALSE", VAR_INTEGER, VF_READONLY, S_CONST, 0},
    {"@BOOTDRIVE", 0, 0, S_FUNC, 0},
    {"@NDP", VAR_INTEGER, RO_SIM, S_PROBE, P_NDP},
    {"@KEYBOARD", VAR_INTEGER, RO_SIM, S_PROBE, P_KEYBOARD},
    {"@ANSISYS", VAR_INTEGER, RO_SIM, S_PROBE, P_ANSISYS},
    {"@CRCFILE", 0, 0, S_FUNC, 0},
    {"@FILECRC", 0, 0, S_FUNC, 0},
    {"@WRITE", 0, 0, S_FUNC, 0},
    {"@OSMAJOR", VAR_INTEGER, RO_SIM, S_PROBE, P_OSMAJOR},
    {"@OSMINOR", VAR_INTEGER, RO_SIM, S_PROBE, P_OSMINOR},
    {"@REMOVABLE", 0, 0, S_FUNC, 0},
    {"@EXISTS", 0, 0, S_FUNC, 0},
    {"@DIREXISTS", 0, 0, S_FUNC, 0},
    {"@NETBIOS", VAR_INTEGER, RO_SIM, S_PROBE, P_NETBIOS},
    {"@DISKSIZE", 0, 0, S_FUNC, 0},
    {"@DISKFREE", 0, 0, S_FUNC, 0},
    {"@MACHINEID", VAR_INTEGER, RO_SIM, S_PROBE, P_MACHINEID},
    {"@CPU", VAR_INTEGER, RO_SIM, S_PROBE, P_CPU},
    {"@EMMMAJOR", VAR_INTEGER, RO_SIM, S_ZERO, 0},
    {"@EMMMINOR", VAR_INTEGER, RO_SIM, S_ZERO, 0},
    {"@EMMAVAIL", VAR_INTEGER, RO_SIM, S_ZERO, 0},
    {"@EMMTOTAL", VAR_INTEGER, RO_SIM, S_ZERO, 0},
    {"@VIDEOMODE", VAR_INTEGER, RO_SIM, S_PROBE, P_VIDEOMODE},
    {"@VIDEORAM", VAR_INTEGER, RO_SIM, S_PROBE, P_VIDEORAM},
    {"@VIDEOGRAPH", VAR_INTEGER, RO_SIM, S_PROBE, P_VIDEOGRAPH},
    {"@VIDEOMONITOR", VAR_INTEGER, RO_SIM, S_PROBE, P_VIDEOMONITOR},
    {"@VIDEOCARD", VAR_INTEGER, RO_SIM, S_PROBE, P_VIDEOCARD},
    {"@SYSTEM", 0, 0, S_FUNC, 0},
    {"@SPAWN", 0, 0, S_FUNC, 0},
    {"@DRIVEEXISTS", 0, 0, S_FUNC, 0},
    {"@DRIVESIZE", 0, 0, S_FUNC, 0},
    {"@DRIVEFREE", 0, 0, S_FUNC, 0},
    {"@DRIVEREMOTE", 0, 0, S_FUNC, 0},
    {"@EXIT", 0, 0, S_FUNC, 0},
    {"@LOCALWINDOW", 0, 0, S_FUNC, 0},
    {"REQUIRES_HARDDISK", VAR_INTEGER, 0, S_ZERO, 0},
    {"@FLUSHOPTIONS", 0, 0, S_FUNC, 0},
    {"@SETOPTION", 0, 0, S_FUNC, 0},
    {"@CLEAROPTION", 0, 0, S_FUNC, 0},
    {"@FLUSHGROUPS", 0, 0, S_FUNC, 0},
    {"@SETGROUP", 0, 0, S_FUNC, 0},
    {"@CLEARGROUP", 0, 0, S_FUNC, 0},
    {"@ASSUMEHARDDISK", VAR_INTEGER, 0, S_ZERO, 0},
    {"@EVAL", 0, 0, S_FUNC, 0},
    {"@MOVE", 0, 0, S_FUNC, 0},
    {"@MOVECSTR", 0, 0, S_FUNC, 0},
    {"@MOVECCSTR", 0, 0, S_FUNC, 0},
    {"@RETURNVALUE", 0, 0, S_FUNC, 0},
    {"@SCRIPTLINE", 0, 0, S_FUNC, 0},
    {"@SCRIPTFILE", VAR_QSTRING, VF_READONLY, S_ZERO, 0},
    {"@MIN", 0, 0, S_FUNC, 0},
    {"@MAX", 0, 0, S_FUNC, 0},
    {"@STRLEN", 0, 0, S_FUNC, 0},
    {"@FLUSHKEYBOARD", 0, 0, S_FUNC, 0},
    {"@FILESIZE", 0, 0, S_FUNC, 0},
    {"@FILEDATE", 0, 0, S_FUNC, 0},
    {"@SYSTEMDATE", 0, 0, S_FUNC, 0},
    {"@STRTODATE", 0, 0, S_FUNC, 0},
    {"@DATETOSTR", 0, 0, S_FUNC, 0},
    {"SIMULATE", VAR_INTEGER, 0, S_ZERO, 0},
    {"@SETENV", 0, 0, S_FUNC, 0},
    {"@GETENV", 0, 0, S_FUNC, 0},
    {"@STRHEAD", 0, 0, S_FUNC, 0},
    {"@STRTAIL", 0, 0, S_FUNC, 0},
    {"@STRMID", 0, 0, S_FUNC, 0},
    {"@STRDEL", 0, 0, S_FUNC, 0},
    {"@STRINDEX", 0, 0, S_FUNC, 0},
    {"@STRFIND", 0, 0, S_FUNC, 0},
    {"@STRRFIND", 0, 0, S_FUNC, 0},
    {"@STRTOKEN", 0, 0, S_FUNC, 0},
    {"@STRTOINT", 0, 0, S_FUNC, 0},
    {"@COMPLETIONBAR", VAR_INTEGER, 0, S_CONST, 1},
    {"COMPLETIONTAG", VAR_INTEGER, 0, S_ZERO, 0},
};

// The start-up directory of the current drive, "X:\DIR\" with its final backslash.
char startup_dir[201];

// @ANSISYS: a console that obeys escape sequences moves the cursor to line 5 for
// ESC [ 5 ; 5 f. The characters go to the console cell by cell at the top-left corner
// (not as text of the run, so they stay out of the transcript) and the cursor row is
// read back; blanks cover them again in case they were shown.
int probe_ansi(void) {
    static const char SEQ[] = "\x1b[5;5f";
    unsigned row0, col0, row, col;
    get_cursor_pos(&row0, &col0);
    set_cursor_pos(0, 0);
    unsigned attr = get_text_attr();
    for (unsigned i = 0; SEQ[i]; ++i) put_cell(0, i, (unsigned char)SEQ[i], attr);
    get_cursor_pos(&row, &col);
    set_cursor_pos(row0, col0);
    for (unsigned i = 0; i < 7 && col0 + i < SCR_COLS; ++i) put_cell(row0, col0 + i, ' ', attr);
    set_cursor_pos(row0, col0);
    return row == 4 ? 1 : 0;
}

// @KEYBOARD: the keyboard device answers its type, where the system has one.
int probe_keyboard(void) {
    int h = -1;
    if (os_open("KBD$", OS_READ, OS_OPEN_EXISTING, &h) != 0) return 0;
    // No host keyboard device reports a type; the open itself is all there is.
    os_close(h);
    return 0;
}

int32_t probe_value(int probe) {
    int major = 0, minor = 0;
    switch (probe) {
    case P_COMTOTAL: return com_ports[0];
    case P_LPTTOTAL: return lpt_ports[0];
    case P_NDP:       // device configuration item 3: nothing to ask on this host
    case P_MACHINEID: // device configuration item 5: likewise
        return 0;
    case P_KEYBOARD: return probe_keyboard();
    case P_ANSISYS: return probe_ansi();
    case P_OSMAJOR: os_version(&major, &minor); return major;
    case P_OSMINOR: os_version(&major, &minor); return minor;
    case P_NETBIOS: {
        int n = 0;
        for (int d = 0; d < 26; ++d)
            if (drive_table(d)->flags & DR_REMOTE) ++n;
        return n;
    }
    case P_CPU:
        // The flags-register test: every processor this runs on lets bits 12 to 15
        // be cleared and set and the alignment-check bit be changed.
        return 486;
    case P_VIDEOMODE: return video_mode;
    case P_VIDEORAM: return video_ram;
    case P_VIDEOGRAPH: return video_graph;
    case P_VIDEOMONITOR: return video_monitor;
    case P_VIDEOCARD: return video_card;
    }
    return 0;
}

var_rec *create(ProjectRecord *project, const SysVarDef &d) {
    if (d.source == S_FUNC) {
        const BuiltinEntry *b = find_builtin(d.name);
        if (!b) fatal_error("init_system_vars: built-in missing from the table");
        return insert_func(project, d.name, b->type, b->routine);
    }
    var_rec *v = insert_var(project, d.name, d.type, d.flags);
    int32_t value = 0;
    if (d.source == S_CONST) value = d.value;
    if (d.source == S_PROBE) {
        if (d.value == P_STARTUPDRIVE) {
            v->letter = (uint8_t)startup_dir[0];
            return v;
        }
        if (d.value == P_STARTUPDIR) {
            set_var_text(v, startup_dir + 2);
            return v;
        }
        value = probe_value((int)d.value);
    }
    if (d.type == VAR_INTEGER)
        v->value = value;
    else if (d.type == VAR_DRIVE || d.type == VAR_BYTE)
        v->letter = (uint8_t)value;
    return v;
}

var_rec *plain(ProjectRecord *project, const char *name, int32_t value) {
    var_rec *v = insert_var(project, name, VAR_INTEGER, 0);
    v->value = value;
    return v;
}

} // namespace

var_rec *init_system_vars(ProjectRecord *project) {
    std::memset(project, 0, sizeof *project);
    init_save_area();
    set_cwd_text_reader(cwd_text);
    plain(project, "@PLATFORM", SYS_PLATFORM);
    plain(project, "@REVMAJOR", SYS_REVMAJOR);
    plain(project, "@REVMINOR", SYS_REVMINOR);
    var_rec *last = plain(project, "@REVSUB", SYS_REVSUB);

    script_line = 1;
    script_allowance = 134217727L;

    init_drive_table();

    EGetCWD(startup_dir, 200);
    startup_dir[200] = 0;
    size_t n = std::strlen(startup_dir);
    if (n == 0 || startup_dir[n - 1] != '\\') {
        startup_dir[n] = '\\';
        startup_dir[n + 1] = 0;
    }

    for (const SysVarDef &d : SYSVARS) {
        last = create(project, d);
        if (std::strcmp(d.name, "@OUTDRIVE") == 0)
            project->outdrive = last;
        else if (std::strcmp(d.name, "@INDRIVE") == 0)
            project->indrive = last;
        else if (std::strcmp(d.name, "@NAME") == 0)
            project->name = last;
        else if (std::strcmp(d.name, "@VERSION") == 0)
            project->version = last;
        else if (std::strcmp(d.name, "@SUBDIR") == 0)
            project->subdir = last;
    }
    hook_variables_ready(project);
    return last;
}

void f_port(ProjectRecord *project, int handle, var_rec *self) {
    int32_t n = 0;
    get_args(project, handle, ARG_LONG, &n, ARG_END);
    if (n < 1 || n > 4) syntax_unexpected("Parameter to %s() out of range", self->name);
    self->value = self->name[1] == 'C' ? com_ports[n] : lpt_ports[n];
}

void f_bootdrive(ProjectRecord *project, int, var_rec *self) {
    const char *comspec = os_getenv("COMSPEC");
    if (comspec && comspec[0] && comspec[1] == ':') {
        int c = (unsigned char)comspec[0];
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        self->letter = (uint8_t)c;
    } else {
        self->letter = project->outdrive ? project->outdrive->letter : 0;
    }
    // Settled once: later references read the stored letter.
    self->flags &= (uint8_t)~VF_COMPUTED;
}

char boot_drive(ProjectRecord *project) {
    var_rec *v = get_var(project, "@BOOTDRIVE");
    if ((v->flags & VF_COMPUTED) && v->refresh) v->refresh(project, -1, v);
    return (char)v->letter;
}
