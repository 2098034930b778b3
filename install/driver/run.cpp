// The installation run: the program's entry steps in their fixed order, from the
// version switch to the exit status. Everything a product's installation does is
// decided by its script; this file only fixes the order of the phases and when each
// one runs, and owns the copy buffers and the one exit of a run.
#include "install/driver/run.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/compiler/compile.h"
#include "install/disks/target.h"
#include "install/driver/banner.h"
#include "install/engine/buffers.h"
#include "install/engine/decompress.h"
#include "install/engine/install.h"
#include "install/engine/output.h"
#include "install/model/hooks.h"
#include "install/model/project.h"
#include "install/runtime/exit.h"
#include "install/runtime/fatal.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/runtime/spinner.h"
#include "install/runtime/text.h"
#include "install/screen/console.h"
#include "install/screen/screen.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/script/state.h"
#include "install/startup/startup.h"
#include "install/vars/builtins.h"
#include "install/vars/expr.h"
#include "install/vars/store.h"
#include "install/vars/sysvars.h"

uint8_t highlight_attr;
char *default_script_path;

// The run's project record and its script while the compiler reads it.
static struct RunState {
    ProjectRecord *project;
    int script_handle = -1;
} run;

void exit_installation(void) {
    // A run that went past a damaged library did not install what it was asked to.
    if (run_damaged()) program_abandon();
    program_exit(EXIT_COMPLETED, exit_status);
}

void run_reset(void) {
    EMemFreeAll();
    press_reset();
    os_ready_stop();
    spinner_reset();
    reset_buffers();
    engine_reset();
    compiler_reset();
    script_reset();
    screen_reset();
    console_reset();
    startup_reset();
    target_reset();
    expr_reset();
    env_reset();
    reset_return_value();
    run = RunState{};
    default_script_path = nullptr;
}

// Every end of the run, whatever its way, gives the buffers back first, and takes
// away an output file it left unfinished.
static void run_exit_hook(int, int) {
    release_buffers();
    discard_output();
}

// The fatal report as the decompressor's error routine.
static void press_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void press_error(const char *fmt, ...) {
    char text[500];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    error_exit("%s", text);
}

// Step 3: "X:\DIR\INSTALL.DAT" beside the program itself.
static void make_script_path(void) {
    char drive[3] = "", dir[PATH_MAX_DOS] = "";
    const char *self = os_program_path();
    split_path(self ? self : "", drive, dir, nullptr, nullptr);
    size_t n = strlen(dir);
    if (n > 0 && dir[n - 1] == '\\') dir[--n] = 0;
    unsigned size = (unsigned)(n + strlen("X:\\INSTALL.DAT") + 1);
    EMemCalloc(&default_script_path, 1, size,
               "main: Insufficient Memory To Execute Installation Process");
    snprintf(default_script_path, size, "%c:%s\\INSTALL.DAT", drive[0] ? drive[0] : 'C', dir);
}

// The platform layer's failures that end the run are shown as the script's reports are.
static void error_window(const char *text) { error_exit("%s", text); }

int install_main(int argc, char **argv) {
    // 1, 2: the version switch, before anything else is touched.
    set_exit_hook(run_exit_hook);
    set_error_window_hook(error_window);
    hook_program_start();
    highlight_attr = 0x1F;
    if (argc > 1 && compare_blind(argv[1], "-v") == 0) {
        print_banner();
        program_exit(EXIT_COMPLETED, 0);
    }
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        print_usage();
        program_exit(EXIT_COMPLETED, 0);
    }
    // The drive map and the other settings are checked before the screen starts,
    // so that a bad one is reported on a plain error stream.
    platform_init(argc > 0 ? argv[0] : nullptr);
    // A run that could never get its first key is not begun.
    keyboard_check();
    // The keys, the recording and the transcript come before the first allocation, so
    // that an out-of-memory report from here on waits for its key and is recorded.
    keyboard_init();

    // 3, 4: the script path and the project record.
    make_script_path();
    EMemCalloc(&run.project, 1, sizeof *run.project, "main");
    hook_after_project();

    // 5 to 8: memory first, then the screen, so the screen is restored first at exit
    // (registered once in a process that runs one installation after another).
    static bool handlers_set;
    if (!handlers_set) std::atexit(EMemFreeAll);
    vinit(argc == 2 ? argv[1] : nullptr);
    if (!handlers_set) std::atexit(restore_screen_at_exit);
    handlers_set = true;
    if (mono_flag) highlight_attr = 0x0F;
    hook_after_screen();

    // 9 to 11: the system variables, the background, the script.
    init_system_vars(run.project);
    draw_background();
    int major = 0, minor = 0;
    os_version(&major, &minor);
    run.script_handle = open_data(run.project, major >= 3 ? default_script_path : nullptr);

    // 12, 13: the buffers of the copy and the decompressor; copies are always verified.
    EMemCalloc(&copy_buffer, 1, COPY_BUFFER_SIZE, "init");
    EMemCalloc(&work_buffer, 1, work_buffer_size, "init 2");
    press(PRESS_INIT | PRESS_DECOMPRESS, 0, -1, -1, nullptr, nullptr, press_error, press_error, 0,
          0, nullptr, nullptr, 0, 0);
    copy_fill = copy_buffer;
    copy_end = copy_buffer + COPY_BUFFER_SIZE;
    run.project->flags |= PF_VERIFY;

    // 14: the walk over the script (it closes the script when it returns).
    compile(run.script_handle, run.project);
    run.script_handle = -1;

    // 15: the progress message of deferred processing.
    if (immediate_mode(run.project) == 0) {
        if (run.project->flags & PF_TERSE) {
            clear_viewport();
            put_text_at(10, 17, "Installing Files - ", highlight_attr);
            put_text_at(10, 36, "Please Wait ...", highlight_attr);
            set_cursor_pos(2, 1);
            hide_cursor();
        } else {
            const char *name =
                run.project->name && run.project->name->text ? run.project->name->text : "";
            wputs(win_screen, "\nInstalling %s - Please Wait . . .\n", name);
        }
    }

    // 16, 17: the deferred phases, each only when the script asked for it.
    hook_before_install();
    if (run.project->disks) install(run.project);
    hook_after_install();
    if (run.project->autoexec) modify_autoexec(run.project);
    if (run.project->config) modify_config(run.project);

    // 18 to 20: the finishing block, the last hooks, the exit.
    finish_block(run.project);
    hook_before_exit_1();
    hook_before_exit_2();
    exit_installation();
}
