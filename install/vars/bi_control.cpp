// Program control from the script: @RETURNVALUE sets the run's exit status, @EXIT ends
// the run at once, and @SYSTEM, @SPAWN and @WRITE, which this installer does not carry
// out, say so on the standard output.
#include "install/vars/args.h"
#include "install/vars/builtins.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "install/runtime/memory.h"
#include "install/screen/dialogs.h"
#include "install/script/literals.h"
#include "install/vars/store.h"

void f_returnvalue(ProjectRecord *project, int handle, var_rec *) {
    int32_t n = 0;
    get_args(project, handle, ARG_LONG, &n, ARG_END);
    set_return_value((short)n);
}

void f_exit(ProjectRecord *, int, var_rec *) {
    // The ordinary exit, so that the screen is restored and memory released.
    program_exit(EXIT_COMPLETED, -1);
}

void f_system(ProjectRecord *, int, var_rec *self) {
    // Nothing of the script's text reaches a command interpreter: the request is only
    // reported, and the function's value stays 0.
    if (std::strcmp(self->name, "@SPAWN") == 0)
        std::fputs("@Spawn() is not supported under OS/2 yet.\n", stdout);
    else
        std::fputs("@System() is not supported under OS/2 yet.\n", stdout);
    std::fflush(stdout);
    self->value = 0;
}

void f_write(ProjectRecord *project, int handle, var_rec *) {
    char *a = nullptr, *b = nullptr, *c = nullptr;
    get_args(project, handle, ARG_OPTIONAL, ARG_STRING, &a, ARG_STRING, &b, ARG_STRING, &c,
             ARG_END);
    std::fputs("@Write() is not supported under OS/2 yet.\n", stdout);
    std::fflush(stdout);
    if (a) EMemFree(&a);
    if (b) EMemFree(&b);
    if (c) EMemFree(&c);
}
