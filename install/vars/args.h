// The argument lists of the built-in functions and verbs: "(" arguments ")" read by a
// specification of (type, destination) pairs. Called by the built-ins, the string
// reader's @GETCWD, the blocks and the verbs.
#pragma once

#include <cstdint>

struct ProjectRecord;

// get_args specification types: (type, destination) pairs ended by ARG_END;
// ARG_OPTIONAL takes no destination and makes every following argument optional.
enum {
    ARG_END = -1,
    ARG_OPTIONAL = 0,
    ARG_CHAR = 1,   // char *: a single character, or an @Drive / @Byte variable
    ARG_WORD = 2,   // uint16_t *: an integer expression in 0..65,535
    ARG_STRING = 5, // char **: quoted string, @QString variable or unquoted word (new text)
    ARG_LONG = 7,   // int32_t *: an integer expression
};

// Reads "(" arguments ")" by the specification; returns the number of arguments read.
// The statement name in messages is token_text at the call.
int get_args(ProjectRecord *project, int handle, ...);
