// Groups and options: the @GETGROUPS and @GETOPTION menu blocks with their check-box
// mode. Called by the compile driver after the block keyword. The six procedures
// (@SETGROUP ... @FLUSHOPTIONS) are declared in install/vars/builtins.h and live in
// groups.cpp; the set operations f_setgroups and set_option in install/vars/expr.h.
#pragma once

struct ProjectRecord;

enum {
    GROUP_MENU_MAX = 26,   // entries of one @GETGROUPS block
    OPTION_MENU_MAX = 600, // entries of one @GETOPTION block
    MENU_TEXT_MAX = 76,    // characters of one menu text
    MENU_ENTRY_SIZE = 80,  // bytes of one entry buffer
};

// The body of @GETGROUPS ... @ENDGROUPS, after the keyword.
void get_groups(int handle, ProjectRecord *project);
// The body of @GETOPTION ... @ENDOPTION, after the keyword.
void get_option(int handle, ProjectRecord *project);
