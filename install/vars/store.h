// The variable store: the @DEFINEVARS block, the assignment statement and the
// @SIMULATE block over the variable records (install/script/variables.h), and the
// value helper of directories. Called by the compiler, the blocks and the
// built-ins.
#pragma once

#include <cstdint>

#include "install/script/variables.h"

struct ProjectRecord;

// The assignment statement for a variable-reference token (code 0) followed by "=";
// 1 when handled, 0 when the statement is not an assignment.
int assign_var(int handle, ProjectRecord *project, int token);
// The body of @DEFINEVARS ... @ENDVARS, after the keyword.
void define_vars(int handle, ProjectRecord *project);
// The body of @SIMULATE ... @ENDSIMULATE, after the keyword.
void simulate_block(int handle, ProjectRecord *project);

// The value helper of directories.
// The directory normalisation of an assignment, in place on the record's text.
void normalise_dir(var_rec *var);
