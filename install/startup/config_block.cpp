// The @SETCONFIG ... @ENDCONFIG block: files, buffers, last drive and device lines the
// CONFIG editor makes sure of later. The request is kept over all blocks of a run.
#include "install/startup/startup.h"

#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/expr.h"

#include <cctype>

namespace {

// One extra entry stays empty: the device list ends at its first empty entry.
enum { DEVICE_SLOTS = CONFIG_MAX_DEVICES + 1 };

// Where the next @DEVICE of this block goes: each block starts again from the first.
int device_next = 0;

void read_lastdrive(int handle, ConfigRequest *rq) {
    expect_text(handle, "=");
    skip_blanks(handle);
    int c = readch(handle, 1);
    if (c < 0 || c >= 128 || !std::isalpha(c))
        syntax_unexpected("%c as a parameter to %s", c < 0 ? ' ' : c, keyword_text(TK_LASTDRIVE));
    c = std::toupper(c);
    if (c < 'A' || c > 'Z') syntax_expected("a letter from A and Z");
    rq->last_drive = static_cast<char>(c);
}

void read_device(int handle, ProjectRecord *project, ConfigRequest *rq) {
    expect_text(handle, "=");
    char *text = get_str(handle, project);
    if (text == nullptr || text[0] == '\0') {
        syntax_expected("a DEVICE name");
        if (text != nullptr) EMemFree(&text);
        return;
    }
    if (device_next >= CONFIG_MAX_DEVICES)
        error_exit("only %d %s commands allowed", CONFIG_MAX_DEVICES, keyword_text(TK_DEVICE));
    if (rq->devices[device_next] != nullptr) EMemFree(&rq->devices[device_next]);
    rq->devices[device_next++] = text;
    if (device_next > rq->device_count) rq->device_count = device_next;
}

} // namespace

void get_config(int handle, ProjectRecord *project) {
    ConfigRequest *rq = project->config;
    if (rq == nullptr) {
        EMemCalloc(&rq, 1, sizeof(ConfigRequest), "get_config 1");
        EMemCalloc(&rq->devices, DEVICE_SLOTS, sizeof(char *), "get_config 1");
        project->config = rq;
    }
    rq->last_drive = 0;
    rq->mode = TK_SCREENPROTO;
    rq->flags = STARTUP_VERBOSE;
    device_next = 0;

    for (;;) {
        int token = get_token(handle, project);
        if (do_conditional(handle, project, token)) continue;
        switch (token) {
        case TK_FILES:
            expect_text(handle, "=");
            rq->files = static_cast<uint16_t>(read_number(handle, "@Files", 8, 255));
            break;
        case TK_BUFFERS:
            expect_text(handle, "=");
            rq->buffers = static_cast<uint16_t>(read_number(handle, "@Buffers", 1, 99));
            break;
        case TK_LASTDRIVE: read_lastdrive(handle, rq); break;
        case TK_DEVICE: read_device(handle, project, rq); break;
        case TK_OVERWRITE:
        case TK_ASKOVERWRITE:
        case TK_DISKPROTO:
        case TK_SCREENPROTO: rq->mode = token; break;
        case TK_TERSE: rq->flags &= static_cast<uint8_t>(~STARTUP_VERBOSE); break;
        case TK_GOTO:
            unget_token(token);
            goto_pending = 1;
            return;
        case TK_ENDCONFIG: return;
        default: syntax_unexpected("%s", token == TK_EOF ? "end of file" : token_text);
        }
    }
}
