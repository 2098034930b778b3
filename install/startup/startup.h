// The start-up file edits: the @SETAUTOEXEC and @SETCONFIG block readers (called by the
// compile driver when it meets the keywords) and the AUTOEXEC.OS2 / CONFIG.OS2 editors
// (called by the installation run after the install pass), with their shared machinery.
#pragma once

#include <cstdarg>
#include <cstdint>

struct ProjectRecord;

// Limits of the requests.
enum {
    AUTOEXEC_MAX_NODES = 356,    // path nodes of one @PATH
    AUTOEXEC_MAX_VERBATIM = 255, // @VERBATIM lines of one block
    CONFIG_MAX_DEVICES = 510,    // @DEVICE lines
    STARTUP_READ_AUTOEXEC = 253, // characters of an AUTOEXEC line that are kept
    STARTUP_READ_CONFIG = 254,   // characters of a CONFIG line that are kept
    STARTUP_LINE_LIMIT = 127,    // longest line the operating system takes
};

enum { STARTUP_VERBOSE = 1 }; // request flag: report every change
enum { SET_HANDLED = 1 };     // SetRecord flag: the variable was met in the file

// One value node of a @SET... request: a text and the next node.
struct ValueNode {
    char *text;
    ValueNode *next;
};

// One @SETREPLACE / @SETAPPEND / @SETPREPEND request, chained in script order.
struct SetRecord {
    int kind; // keyword number of @SETREPLACE, @SETAPPEND or @SETPREPEND
    char *name;
    ValueNode *first;
    ValueNode *last;
    SetRecord *next;
    uint8_t flags; // SET_HANDLED
};

// The AUTOEXEC wishes of the last @SETAUTOEXEC block (tag "get_autoexec 1").
struct AutoexecRequest {
    char **path_nodes; // AUTOEXEC_MAX_NODES entries, script order; emptied as used
    int path_count;
    char **verbatim; // AUTOEXEC_MAX_VERBATIM entries
    int verbatim_count;
    int mode; // keyword number of @OVERWRITE, @ASKOVERWRITE, @DISKPROTO, @SCREENPROTO
    SetRecord *sets;
    uint8_t flags; // STARTUP_VERBOSE
};

// The CONFIG wishes, kept over all @SETCONFIG blocks (tag "get_config 1").
struct ConfigRequest {
    char last_drive;  // 'A'..'Z' or 0
    uint16_t files;   // 0 or 8..255
    uint16_t buffers; // 0 or 1..99
    char **devices;   // CONFIG_MAX_DEVICES entries
    int device_count;
    int mode;
    uint8_t flags;
};

// Run state shared by both editors while one file is edited.
struct StartupFiles {
    int input;             // handle of the text being edited, or -1
    int output;            // handle of the text being written, or -1
    const char *verb;      // "has been" or "should be"
    char drive;            // letter of the drive the files are on
    int unreachable;       // the boot files could not be reached: prototypes on the output drive
    const char *proto_dir; // where the prototype went: "\" or the text of @SUBDIR
    // The new text is written under a temporary name; when it is complete the file it
    // replaces becomes the backup and the new text takes its name (temp_name empty when
    // nothing is written; backup_name empty when there is nothing to keep).
    char temp_name[260];
    char final_name[260];
    char backup_name[260];
    char written_name[260]; // the start-up file or prototype being written, for the trace
    int swapping; // the original is under the backup's name, the new text not yet in place
    // the line reader over the input
    unsigned char *rbuf;
    unsigned rfill, rpos;
    long rsize, rdone; // size of the input and bytes taken from it
    int rest;          // the line in hand goes on beyond what was kept
    int ended_lf;      // the line in hand ended with a line feed
};

// The block readers: handle is the open script, the block keyword already read.
void get_autoexec(int handle, ProjectRecord *project);
void get_config(int handle, ProjectRecord *project);

// The editors, run after the install pass (AUTOEXEC first, then CONFIG).
void modify_autoexec(ProjectRecord *project);
void modify_config(ProjectRecord *project);

// Cuts the next node off the text at *cursor (in place, at the next ";"); returns the
// run of name characters of the piece, or nullptr when the text is used up.
char *split_node(char **cursor);
// A holder whose nodes are those of split_node over the whole text.
SetRecord *build_node_list(const char *text);

// Decides the mode and opens the input and output; may change *mode and *drive.
void open_startup_files(ProjectRecord *project, int *mode, char *drive, const char *file,
                        const char *backup, const char *proto, StartupFiles *files);
// Whether the files on the boot drive can be edited; asked once per run.
bool boot_files_reachable(ProjectRecord *project);
// Writes one line and CR LF (nothing in @SCREENPROTO); how = 1 copies the rest of an
// over-long input line first.
void finish_line(StartupFiles *files, const char *text, int mode, int how);
// The closing report of either editor.
void report_startup_result(ProjectRecord *project, int changed, int path_result, int mode,
                           const StartupFiles *files, const char *file, const char *proto,
                           const char *backup);
// Whether a change is reported line by line in this mode with these flags.
bool startup_reports(int mode, uint8_t flags);
// One line-by-line report of either editor on the screen window, when startup_reports
// says the mode and flags want it.
void startup_vreport(int mode, uint8_t flags, const char *fmt, va_list ap);

// The line reader of both editors: the next line of the input without its line end
// (carriage returns before a line feed dropped; a Ctrl+Z that is the file's last byte
// ends it, one elsewhere is an ordinary byte). At most keep bytes go to line (which
// holds keep + 1); *length gets their count. 0 at the end of the input.
int read_startup_line(StartupFiles *files, char *line, unsigned keep, unsigned *length);
// finish_line for a line that may hold any byte.
void finish_bytes(StartupFiles *files, const char *text, unsigned length, int mode, int how);
// Closes input and output (naming them in the messages) and puts a complete temporary
// output in its place.
void close_startup_files(StartupFiles *files, const char *name);
// Forgets the boot-floppy answer (a new run; tests).
void startup_reset(void);
// An edit under way is undone: its new text removed, the original under its name.
// Registered as an exit handler by the first edit; callable by a run that ends
// without the exit handlers (the fuzz targets), before the edit's frame is left.
void undo_startup_edit(void);
