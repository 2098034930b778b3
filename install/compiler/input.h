// Interactive value input: the @GETSTRING (@GETQSTRING) ... @ENDSTRING and
// @GETINTEGER ... @ENDINTEGER blocks, which show their free text and then ask for the
// variable's value in the input box. Called by the compile driver after the keyword.
#pragma once

struct ProjectRecord;

enum {
    INPUT_PROMPT_MAX = 99,  // characters of @PROMPT that are kept
    INPUT_STRING_MAX = 255, // longest string answer
    INPUT_INTEGER_MAX = 17, // longest integer answer (digits only)
};

void get_string_block(int handle, ProjectRecord *project);
void get_integer_block(int handle, ProjectRecord *project);
