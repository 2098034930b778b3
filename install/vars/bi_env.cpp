// The environment functions @GETENV and @SETENV. Every setting given to the
// environment lives for the rest of the run in one 512-byte area, because the
// environment keeps the text itself as its entry; programs started later inherit it.
#include "install/vars/args.h"
#include "install/vars/builtins.h"

#include <cstdio>
#include <cstring>

#include "install/model/hooks.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/store.h"

namespace {

char env_area[ENV_AREA_SIZE];
unsigned env_fill;

void upcase(char *s) {
    for (; *s; ++s)
        if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

} // namespace

unsigned env_area_used(void) { return env_fill; }

void env_reset(void) {
    // The names the run set leave the environment with the area's texts.
    for (unsigned at = 0; at < env_fill;) {
        char *entry = env_area + at;
        unsigned len = (unsigned)std::strlen(entry);
        char *eq = std::strchr(entry, '=');
        if (eq && eq != entry) {
            eq[1] = 0;
            os_putenv(entry);
        }
        at += len + 1;
    }
    std::memset(env_area, 0, sizeof env_area);
    env_fill = 0;
}

void f_getenv(ProjectRecord *project, int handle, var_rec *self) {
    char *name = nullptr;
    int c = peek_next(handle);
    if (c == '(')
        get_args(project, handle, ARG_STRING, &name, ARG_END);
    else if (c == '"')
        name = get_str(handle, project);
    else
        syntax_expected("an environment variable name");
    const char *value = nullptr;
    if (name) {
        upcase(name);
        value = os_getenv(name);
        EMemFree(&name);
    }
    hook_builtin();
    set_var_text(self, value ? value : "");
}

void f_setenv(ProjectRecord *project, int handle, var_rec *) {
    char *name = nullptr, *value = nullptr;
    get_args(project, handle, ARG_STRING, &name, ARG_OPTIONAL, ARG_STRING, &value, ARG_END);
    if (!name) EMemStrDup(&name, "");
    upcase(name);
    const char *v = value ? value : "";
    unsigned len = (unsigned)(std::strlen(name) + std::strlen(v));
    char *text = nullptr;
    EMemCalloc(&text, 1, len + 2, "f_setenv: allocating final string memory");
    std::snprintf(text, len + 2, "%s=%s", name, v);
    if (env_fill + len + 2 > ENV_AREA_SIZE)
        error_exit("Maximum total length of all @PutEnv() strings must be\nless than %d bytes",
                   ENV_AREA_SIZE);
    char *entry = env_area + env_fill;
    std::memcpy(entry, text, len + 2);
    // An empty value removes the name; the environment still takes the text.
    if (os_putenv(entry) == 0) env_fill += len + 2;
    EMemFree(&text);
    EMemFree(&name);
    if (value) EMemFree(&value);
}
