// A small program of the screen module alone, as the installer uses it: the
// background and frame, an error window, a list menu and an input box. The tests run
// it in a real terminal (tmux) and headless; it writes its answers to the file named
// by SCREEN_PROBE_OUT so that both kinds of run can be compared.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/dialogs.h"

static void answer(const char *fmt, const char *text, int n) {
    const char *out = os_getenv("SCREEN_PROBE_OUT");
    if (!out) return;
    if (FILE *f = fopen(out, "a")) {
        fprintf(f, fmt, text, n);
        fclose(f);
    }
}

int main(int argc, char **argv) {
    platform_init(argv[0]);
    if (const char *st = os_getenv("SCREEN_PROBE_STATUS")) set_return_value((short)atoi(st));
    atexit(EMemFreeAll);
    vinit(argc > 1 ? argv[1] : nullptr);
    atexit(restore_screen_at_exit);
    draw_background();
    wputs(win_screen, "Screen probe: the error window comes first.\n");
    if (os_getenv("SCREEN_PROBE_HOG")) // runs out of memory with the screen up
        for (;;) {
            void *p;
            EMemCalloc(&p, 60000, 1, "probe hog");
        }
    wputs(win_error, "LINE: 3 SYNTAX ERROR:");
    wputs(win_error, "%s", "");
    wputs(win_error, "\"@FOO\" was not expected");
    press_esc(win_error);

    char a[40] = "Drive A:", c[40] = "Drive C:", d[40] = "Drive D:";
    char *items[] = {a, c, d};
    wputs(win_screen, "Choose a drive:\n");
    int choice = list_menu(items, 6, 30, 8, 45, 2, 0, 0);
    answer("menu=%s%d\n", "", choice);

    char text[41] = "abc";
    int key = input_box("Enter Text:", text, 30, 0);
    answer("input=%s key=%d\n", text, key);

    // The last question asks for a disk: F12 in the terminal or Insert:A:n in a key
    // script changes the medium before the key that answers it.
    DriveInfo info;
    int have_a = os_drive_info('A', &info) == 0;
    if (have_a) want_medium('A', "NO SUCH DISK");
    wputs(win_anykey, "All done.");
    wait_key(win_anykey);
    if (have_a && os_drive_info('A', &info) == 0) answer("drive A member%s=%d\n", "", info.member);
    exit(exit_status);
}
