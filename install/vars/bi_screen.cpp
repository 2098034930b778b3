// The screen procedures of the script language: @MOVE, @MOVECSTR, @MOVECCSTR,
// @LOCALWINDOW and @FLUSHKEYBOARD. The script counts rows and columns from 0 inside
// the screen frame; the procedures add 1 to reach screen positions.
#include "install/vars/args.h"
#include "install/vars/builtins.h"

#include <cstring>

#include "install/runtime/memory.h"
#include "install/screen/screen.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/store.h"

LocalWindow local_window;

namespace {

// Writes text from (row, col) but never past the last screen column: a long text is
// cut there instead of running over the edge of the screen.
void put_clipped(long row, long col, const char *text, unsigned attr) {
    size_t room = col < SCR_COLS ? (size_t)(SCR_COLS - col) : 0;
    size_t len = std::strlen(text);
    if (len <= room) {
        put_text_at((unsigned)row, (unsigned)col, text, attr);
        return;
    }
    char *cut = nullptr;
    EMemCalloc(&cut, 1, (unsigned)room + 1, "permanent");
    std::memcpy(cut, text, room);
    put_text_at((unsigned)row, (unsigned)col, cut, attr);
    EMemFree(&cut);
}

} // namespace

void f_move(ProjectRecord *project, int handle, var_rec *self) {
    int32_t row = 0, col = 0;
    char *text = nullptr;
    get_args(project, handle, ARG_LONG, &row, ARG_LONG, &col, ARG_OPTIONAL, ARG_STRING, &text,
             ARG_END);
    long r = (long)row + 1, c = (long)col + 1;
    if (r < 1 || r > 23)
        error_exit("%s argument to %s() too %s", "Row", self->name, r < 1 ? "low" : "high");
    if (c < 1 || c > 78)
        error_exit("%s argument to %s() too %s", "Column", self->name, c < 1 ? "low" : "high");
    set_cursor_pos((unsigned)r, (unsigned)c);
    if (text) {
        put_clipped(r, c, text, get_text_attr());
        EMemFree(&text);
    }
}

void f_movecstr(ProjectRecord *project, int handle, var_rec *self) {
    unsigned row0, col0;
    get_cursor_pos(&row0, &col0);
    int32_t row = (int32_t)row0, col = (int32_t)col0, attr = get_text_attr();
    char *text = nullptr;
    get_args(project, handle, ARG_OPTIONAL, ARG_LONG, &row, ARG_LONG, &col, ARG_LONG, &attr,
             ARG_STRING, &text, ARG_END);
    if (!text) error_exit("String argument not specified to %s", self->name);
    long len = (long)std::strlen(text);
    long r = (long)row + 1, c = (long)col + 1;
    if (std::strcmp(self->name, "@MOVECCSTR") == 0) c = c < len / 2 ? 0 : c - len / 2;
    if (c + len > 78) c = 78 - len;
    if (c < 1) c = 1;
    if (r < 1) r = 1;
    if (r > 23) r = 23;
    put_clipped(r, c, text, (unsigned)attr & 0xFF);
    set_cursor_pos(row0, col0);
    EMemFree(&text);
}

void f_localwindow(ProjectRecord *project, int handle, var_rec *) {
    int32_t row = 0, col = 0;
    get_args(project, handle, ARG_LONG, &row, ARG_LONG, &col, ARG_END);
    if (row < 1 || row > 25 || col < 1 || col > 80)
        error_exit("Coordinates for @LocalWindow() out of bounds");
    local_window.row = (uint16_t)row;
    local_window.col = (uint16_t)col;
}

void f_flushkeyboard(ProjectRecord *project, int handle, var_rec *) {
    if (peek_next(handle) == '(') get_args(project, handle, ARG_END);
    while (key_waiting()) {
        // An extended key arrives in two parts; both are dropped.
        if (get_key() == 0) get_key();
    }
}
