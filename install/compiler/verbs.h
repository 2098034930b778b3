// The script verbs: execute_verb takes every statement token that the statement loops
// do not handle (file and directory verbs, label definitions, running text of the
// prompt blocks), through a table from token to routine. Also the file-name helpers
// of the verbs: EDirFind, expand_wild, has_wild, full_path.
#pragma once

struct ProjectRecord;
struct FindRecord;

enum {
    VERB_PATH_SIZE = 260,     // path buffers of the verbs
    WILD_RESULT_SIZE = 150,   // expand_wild result and the @RENAME target
    FULLPATH_WORK_SIZE = 255, // full_path and @GETCWD working texts
    ATTR_SEARCH_ALL = 0x37,   // read-only, hidden, system, directory, archive
    ATTR_SEARCH_FILES = 0x27, // the same without directories (@DELETE)
};

// 1 when the token was taken, 0 when not. display 1: the token stands in the text of a
// block that shows text (words, numbers, strings and variable values are written).
int execute_verb(int handle, ProjectRecord *project, int token, int display);

// Directory search: first != 0 starts a search for pattern, else continues it. 0 when
// an entry was found (found = the pattern's directory part + the entry's name, at most
// 259 characters), else the error code (1 for an empty or null pattern).
int EDirFind(int first, const char *pattern, FindRecord *buf, unsigned attr, char *found);
// Replaces name by the pattern's directory part and the pattern's last component
// applied to name's file-name part (*.BAK on FOO.TXT gives FOO.BAK). name must hold
// 150 bytes. Returns name.
char *expand_wild(const char *pattern, char *name);
// 1 when the text contains "*" or "?".
int has_wild(const char *text);
// Makes path absolute in place against cwd ("X:\DIR"), at most size - 1 characters.
char *full_path(char *path, unsigned size, const char *cwd);
