// The reset of the script module; see state.h.
#include "install/script/state.h"

void script_reset(void) {
    reset_reader_state();
    reset_lexer_state();
    reset_literals_state();
    reset_location_state();
}
