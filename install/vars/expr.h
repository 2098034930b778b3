// The expression evaluator: 32-bit integer expressions read straight off the token
// stream, the group and option sets with their tests, and the conditional statements.
// Called by assignments, get_args, the blocks and every statement loop (do_conditional).
#pragma once

#include <cstdint>

struct ProjectRecord;

// One chosen option range low..high of the project's option list, newest first
// (tag "set_option: allocating new option").
struct OptionNode {
    uint16_t low;
    uint16_t high;
    OptionNode *next;
};

// Modes of f_setgroups and set_option.
enum { SET_TEST = 0, SET_ADD = 1, SET_REMOVE = 2, SET_CLEAR = 3 };

// Groups: letter (capitalised first) tested, added, removed or all cleared.
int f_setgroups(ProjectRecord *project, int letter, int mode);
// Options: range low..high tested (covered by one node), added, removed (low = high),
// or all cleared.
int set_option(ProjectRecord *project, unsigned low, unsigned high, int mode);

// One whole expression; stops before a ")", "," or ":" that does not belong to it.
int32_t eval_expr(ProjectRecord *project, int handle);
// The reader's state as at the program's start (no expression under way).
void expr_reset(void);
// The operator loop: operators of a level below limit are taken (lower binds tighter).
int32_t parse_expr(int limit);
// One operand.
int32_t parse_primary(ProjectRecord *project);

// The @IF statement, after the keyword.
void parse_if(int handle, ProjectRecord *project);
// Skips to the @ENDIF that closes the current conditional.
void skip_to_endif(int handle);
// Statement-loop contract: for @IF, @ELSEIF, @ELSE and @ENDIF carries the statement
// out and returns 1 (a true @IF returns with its statements to run; a later @ELSEIF
// or @ELSE skips to @ENDIF; @ENDIF does nothing); any other token returns 0.
int do_conditional(int handle, ProjectRecord *project, int token);
