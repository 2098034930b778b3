// The compile driver: the one forward walk over the script with its dispatch table,
// the project definition block, labels and jumps, @CHAIN, @FINISH and the finishing
// block with @EXECUTE, and the output-drive check. Called by the installation run;
// the block readers of the other modules raise goto_pending (install/script/lexer.h).
#pragma once

#include <cstdint>

struct ProjectRecord;

enum {
    COMPILE_SCRATCH_SIZE = 500, // the scratch text ("compile: temp str")
};

// Low byte of the token number of the block statement being read (0 for others).
// Labels record it; the forward search of a jump tracks nesting with it.
extern int16_t open_block;
// True while @FINISH stopped the walk and the finishing block is still to come.
extern int32_t finish_pending;

// The 500-byte scratch text of the compiler (label names, current directories) that
// the variable store also uses for directory values; allocated on first use.
char *compile_scratch(void);

// Walks the script from the current position to its end or to @FINISH, then checks
// the output drive. The script is closed when it returns (*handle becomes -1 when the
// caller passes its own variable; the handle is passed by value).
void compile(int handle, ProjectRecord *project);
// The same walk for the continuation of a disk block in immediate mode: returns as
// soon as the next @DEFINEDISK keyword has been read (consumed).
void compile_until_disk(int handle, ProjectRecord *project);
// Shows the text of a display, menu or finishing block up to its next "@" statement
// and returns that statement's token; the end of the script inside the block stops
// the run.
int next_block_statement(int handle, ProjectRecord *project);
// The body of @DEFINEPROJECT ... @ENDPROJECT, after the keyword.
void define_project(int handle, ProjectRecord *project);
// Runs the finishing block after the deferred phases; nothing if @FINISH was not met.
void finish_block(ProjectRecord *project);

// The output-drive check of the end of the walk; strict refuses an output drive equal
// to the input drive of any kind (the continuation walk), else only a floppy disk.
void check_out_drive(ProjectRecord *project, int strict);
// Jumps to the label name (any case) as @GOTO does, searching forward when needed.
// Returns 1 when the jump re-entered a block (its opening keyword is pushed back).
int goto_label(int *handle, ProjectRecord *project, const char *name);
// Removes every label variable from the project's variable list (@CHAIN).
void remove_labels(ProjectRecord *project);
// The handle of the script being walked (-1 while it is closed).
int compile_handle(void);
// The compiler's state as at the start of a run (the walk, the flags published above,
// the disk reader), for a run started again in the same process (the tests' fixtures).
// The work buffers stay allocated.
void compiler_reset(void);
