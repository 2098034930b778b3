// The script verbs. Every statement loop and block reader offers the tokens it does not
// handle to execute_verb, which looks them up in the verb table below; a verb reads its
// own arguments. The file-name helpers the verbs share (EDirFind, expand_wild, has_wild,
// full_path) live here too.
#include "install/compiler/verbs.h"

#include "install/compiler/compile.h"
#include "install/disks/target.h"
#include "install/engine/output.h"
#include "install/model/hooks.h"
#include "install/model/project.h"
#include "install/runtime/files.h"
#include "install/runtime/memory.h"
#include "install/runtime/os.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen.h"
#include "install/script/lexer.h"
#include "install/script/literals.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/args.h"
#include "install/vars/store.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------
// Small text helpers.

static void upcase(char *s) {
    for (; s && *s; s++) *s = (char)toupper((unsigned char)*s);
}

// Drops the one trailing backslash of a text longer than one character.
static void drop_trailing_backslash(char *s) {
    // A lone backslash names the root directory, so a text of one character is left as it is.
    size_t n = strlen(s);
    if (n > 1 && s[n - 1] == '\\') s[n - 1] = 0;
}

// Copies at most size - 1 characters and ends the result with a zero, so a longer text is cut
// without notice. With size 0 nothing is written, not even the terminator. The copy goes through
// memcpy, so src and dst must not overlap.
static void copy_text(char *dst, const char *src, size_t size) {
    if (size == 0) return;
    size_t n = strlen(src);
    if (n >= size) n = size - 1;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Length of the directory part of a path: up to and including its last backslash.
static size_t dir_part_len(const char *path) {
    // The separator is counted, so the result can serve directly as a copy length and as the
    // offset of the last component: C:\A\B.TXT gives 5. Only backslashes count; a path like
    // C:B.TXT gives 0.
    const char *p = strrchr(path, '\\');
    return p ? (size_t)(p - path + 1) : 0;
}

static int is_drive_prefix(const char *s) { return isalpha((unsigned char)s[0]) && s[1] == ':'; }

// ---------------------------------------------------------------------------------
// File-name helpers.

int has_wild(const char *text) { return text && (strchr(text, '*') || strchr(text, '?')); }

// The searches return a bare entry name, so the directory part of pattern is put in front again:
// C:\A\*.TXT with the entry B.TXT gives C:\A\B.TXT. The directory is taken from pattern on each
// call, so a continuing call must pass the same pattern and the same buf as the one that began the
// search.
int EDirFind(int first, const char *pattern, FindRecord *buf, unsigned attr, char *found) {
    static char *work; // pattern directory + found name ("EDirFind()")
    if (!pattern || !*pattern) return 1;
    if (!work) {
        EMemCalloc(&work, 1, VERB_PATH_SIZE, "EDirFind()");
        mem_keep(&work);
    }
    int rc = first ? find_first(pattern, buf, attr) : find_next(buf);
    if (rc != 0) return rc;
    size_t d = dir_part_len(pattern);
    // Cutting the directory part at 246 characters keeps 14 of the 260 bytes for the entry's name
    // and the terminator.
    if (d > VERB_PATH_SIZE - 14) d = VERB_PATH_SIZE - 14;
    memcpy(work, pattern, d);
    work[d] = 0;
    strcat(work, buf->name);
    if (found) strcpy(found, work);
    return 0;
}

// Walks the pattern's last component while j walks the name beside it. Literals and question marks
// each move j one character on, a star copies up to the end of the current part. A?C.* on XYZ.TXT:
// A replaces X, the question mark takes Y, C replaces Z, the dot moves j to TXT and the star
// copies it, which gives AYC.TXT.
char *expand_wild(const char *pattern, char *name) {
    static char *result; // "expand_wild"
    if (!result) {
        EMemCalloc(&result, 1, WILD_RESULT_SIZE, "expand_wild");
        mem_keep(&result);
    }
    size_t k = 0;
    auto put = [&](char c) {
        // Characters past 149 are dropped here, which keeps room for the terminator whatever the
        // lengths of pattern and name.
        if (k < WILD_RESULT_SIZE - 1) result[k++] = c;
    };

    size_t d = dir_part_len(pattern);
    for (size_t i = 0; i < d; i++) put(pattern[i]);
    const char *comp = pattern + d;

    const char *fname = name + dir_part_len(name);
    // The name is split at its first dot, so A.B.C has the base A and the extension B.C. Without a
    // dot the whole name is the base and the extension is empty.
    const char *dot = strchr(fname, '.');
    const char *end = name + strlen(name);
    const char *base_end = dot ? dot : end;
    const char *j = fname;
    int ext = 0;

    for (const char *p = comp; *p; p++) {
        char c = *p;
        if (c == '*') {
            while (j < base_end) put(*j++);
            // In the extension part a star has already copied everything up to the end of the
            // name, so whatever the pattern holds after it is ignored.
            if (ext) break;
            while (p[1] && p[1] != '.') p++;
            // Pattern characters between a star and the next dot have been skipped by now, so
            // A*B.C works like A*.C.
            if (!p[1]) {
                // A star that no dot follows takes the rest of the name, extension too.
                while (j < end) put(*j++);
                break;
            }
            // The star consumes the dot that follows it and writes it here. Setting c to the dot
            // lets the test below switch to the extension just as for a dot met by itself.
            p++;
            c = '.';
            put('.');
        } else if (c == '?') {
            if (j < base_end) put(*j);
        } else {
            put(c);
        }
        if (c == '.') {
            // The pattern's dot goes on at the start of the name's extension, wherever
            // the characters before it left the position.
            ext = 1;
            // From here on the part being copied ends where the name ends, so stars and question
            // marks draw on the extension.
            base_end = end;
            j = dot ? dot + 1 : end;
            continue;
        }
        // Stopping at base_end keeps a long base pattern from running into the extension before
        // its dot is reached.
        if (j < base_end) j++;
    }
    // A name cannot end in a dot (FOO with *.* stays FOO).
    if (k > d && result[k - 1] == '.') k--;
    result[k] = 0;
    // The name is overwritten only now, because j, dot and end point into it during the whole
    // walk.
    strcpy(name, result);
    return name;
}

// Builds the result in work from a base directory and the rest of the path, then copies it back
// over path. With the cwd C:\APP\DATA, the path ..\BIN starts from C:\APP\DATA\, loses DATA and
// becomes C:\APP\BIN. The buffer behind path must hold size bytes, since the result is usually
// longer than the input.
char *full_path(char *path, unsigned size, const char *cwd) {
    char work[FULLPATH_WORK_SIZE + 1];
    char drive_cwd[FULLPATH_WORK_SIZE + 1];

    for (char *p = path; *p; p++)
        if (*p == '/') *p = '\\';
    // A colon from the third character on: not a path this routine can complete.
    if (path[0] && path[1] && strchr(path + 2, ':')) return path;

    const char *base = cwd ? cwd : "";
    const char *rest = path;
    if (is_drive_prefix(path)) {
        // A drive followed by a backslash is already complete and is returned as it stands, with
        // any dot components left in it.
        if (path[2] == '\\') return path;
        // For a form such as D:FOO the given cwd does not apply; the base is the current directory
        // of drive D. That drive is selected only for the query, and the previous one is selected
        // again right after.
        int old = current_drive();
        select_drive(toupper((unsigned char)path[0]) - 'A');
        EGetCWD(drive_cwd, FULLPATH_WORK_SIZE);
        select_drive(old);
        base = drive_cwd;
        rest = path + 2;
    }

    // The base is cut to 254 characters, one fewer than work could take, so that the backslash
    // appended below still fits with its terminator.
    copy_text(work, base, sizeof work - 1);
    for (char *p = work; *p; p++)
        if (*p == '/') *p = '\\';
    size_t n = strlen(work);
    if (n == 0 || work[n - 1] != '\\') {
        work[n++] = '\\';
        work[n] = 0;
    }

    // The leading dot components: "." and ".." each with their backslash.
    while (rest[0] == '.') {
        if (rest[1] == '\\') {
            rest += 2;
        } else if (rest[1] == 0) {
            rest += 1;
        } else if (rest[1] == '.' && rest[2] == 0) {
            rest += 2; // two dots at the end go nowhere
        } else if (rest[1] == '.' && rest[2] == '\\') {
            // Drop the last directory of the working text, never the root.
            size_t len = strlen(work);
            // The root is three characters long with a drive (C:\) and one without. The walk back
            // stops there, so surplus parent steps stay at the root.
            size_t root = is_drive_prefix(work) ? 3 : 1;
            if (len > root) {
                size_t i = len - 1; // the trailing backslash
                while (i > root && work[i - 1] != '\\') i--;
                work[i] = 0;
            }
            rest += 3;
        } else {
            wputs(win_error, "Illegal path specified (> 2 periods!)");
            wputs(win_error, "Filename: %s", path);
            press_esc(win_error);
            break; // the rest is taken as written
        }
    }
    // A rest that begins with a backslash counts from the root, so only the drive of the base is
    // kept: \FOO with the cwd C:\APP gives C:\FOO. A base without a drive contributes nothing.
    if (rest[0] == '\\') {
        if (is_drive_prefix(work))
            work[2] = 0;
        else
            work[0] = 0;
    }
    size_t wl = strlen(work);
    copy_text(work + wl, rest, sizeof work - wl);
    copy_text(path, work, size);
    return path;
}

// ---------------------------------------------------------------------------------
// Reading the arguments of the verbs.

// One type-5 argument in parentheses; null when none could be read.
static char *one_string_arg(ProjectRecord *project, int handle) {
    // Starting from null is what lets the callers tell a missing argument from a given one. They
    // own the text and free it.
    char *text = nullptr;
    get_args(project, handle, ARG_STRING, &text, ARG_END);
    return text;
}

// Both texts or neither: when one is missing, the other is released here and the verb gives up.
// After a return of 1 the caller has to free both.
static int two_string_args(ProjectRecord *project, int handle, char **a, char **b) {
    *a = *b = nullptr;
    get_args(project, handle, ARG_STRING, a, ARG_STRING, b, ARG_END);
    if (!*a || !*b) {
        EMemFree(a);
        EMemFree(b);
        return 0;
    }
    return 1;
}

static void free_text(char **p) {
    if (*p) EMemFree(p);
}

// ---------------------------------------------------------------------------------
// The verbs. Each takes (handle, project, token, display) and returns 1 when taken.

struct VerbContext {
    int handle;
    ProjectRecord *project;
    int token;
    // With 0 the text verbs and @GETCWD refuse the token before reading anything, so the calling
    // loop can still treat it as not handled.
    int display;
};

typedef int (*verb_fn)(VerbContext *v);

// Writes straight from token_text, the lexer's shared buffer, so it must run before another token
// is read. It serves both words and single letters.
static int verb_text_word(VerbContext *v) {
    if (!v->display) return 0;
    wputs(win_screen, "%s", token_text);
    return 1;
}

static int verb_text_number(VerbContext *v) {
    if (!v->display) return 0;
    wputs(win_screen, "%ld", (long)token_number);
    return 1;
}

static int verb_text_string(VerbContext *v) {
    if (!v->display) return 0;
    wputs(win_screen, "\"%s\"", token_text);
    return 1;
}

static int verb_atat(VerbContext *v) {
    if (!v->display) return 0;
    scr_putc('@');
    return 1;
}

static int verb_cls(VerbContext *v) {
    if (!v->display) return 0;
    clear_viewport();
    return 1;
}

static int verb_pause(VerbContext *v) {
    if (!v->display) return 0;
    esc_prompt();
    return 1;
}

static int verb_getcwd(VerbContext *v) {
    if (!v->display) return 0;
    // The value -1 survives when the optional argument is left out and then means the current
    // drive.
    int32_t drive = -1;
    get_args(v->project, v->handle, ARG_OPTIONAL, ARG_LONG, &drive, ARG_END);
    int old = current_drive();
    if (drive != -1) {
        // The low byte holds the drive letter; d becomes D and thus drive 3. The letter is checked
        // before it is used as an index into the drive table.
        int letter = drive & 0xFF;
        if (!isalpha(letter)) error_exit("Drive specified in @GetCwd() is not a valid drive");
        letter = toupper(letter);
        if (!(drive_table(letter - 'A')->flags & DR_PRESENT))
            error_exit("Drive specified in @GetCwd() is not available");
        select_drive(letter - 'A');
    }
    char text[FULLPATH_WORK_SIZE + 1];
    text[0] = 0;
    EGetCWD(text, FULLPATH_WORK_SIZE);
    // The earlier drive is selected again before anything is written, so asking about another
    // drive leaves the current one unchanged.
    select_drive(old);
    wputs(win_screen, "%s", text);
    return 1;
}

static int verb_variable(VerbContext *v) {
    char name[TOKEN_TEXT_SIZE];
    copy_text(name, token_text, sizeof name);
    var_rec *var = find_var(v->project, v->handle, name);
    if (var) {
        // A known variable outside a display block is still taken, only without output, so the
        // caller does not see it as an unknown token.
        if (!v->display) return 1;
        switch (var->type) {
        case VAR_INTEGER: wputs(win_screen, "%ld", (long)var->value); break;
        case VAR_QSTRING:
            if (var->text) wputs(win_screen, "%s", var->text);
            break;
        case VAR_DIR:
            if (var->text) wputs(win_screen, "%s", trim_dir(var->text));
            break;
        case VAR_DRIVE:
        case VAR_BYTE: wputs(win_screen, "%c", var->letter); break;
        default: break;
        }
        return 1;
    }
    // A name that is no variable but consists of a single punctuation character is written as that
    // character. Letters, digits, blanks and longer names return 0 and stay with the caller.
    unsigned char c = (unsigned char)name[0];
    if (c && !name[1] && !isalnum(c) && !isspace(c)) {
        wputs(win_screen, "%c", c);
        return 1;
    }
    return 0;
}

// Labels live among the variables under the prefix LABEL_, which keeps them apart from a variable
// of the same name. Upper case makes the spelling irrelevant: start is stored as LABEL_START. The
// eight extra bytes cover the six characters of the prefix.
static int verb_label(VerbContext *v) {
    char name[TOKEN_TEXT_SIZE + 8];
    snprintf(name, sizeof name, "LABEL_%s", token_text);
    upcase(name);
    if (find_var(v->project, v->handle, name)) return 1; // the first definition wins
    // The position is taken once the label's own token has been read, so it points behind the
    // label. Block, line and allowance are stored with it because together they describe that
    // place in the script.
    int32_t pos = script_position(v->handle);
    var_rec *label = insert_var(v->project, name, VAR_LABEL, 0);
    label->value = pos;
    label->letter = (uint8_t)(open_block & 0xFF);
    label->line = script_line;
    label->allowance = script_allowance;
    return 1;
}

static int verb_chdir(VerbContext *v) {
    char *text = nullptr;
    // The character is only looked at, since both readers below expect to find their own opening
    // parenthesis or quote.
    int c = peek_next(v->handle);
    if (c == '(')
        text = one_string_arg(v->project, v->handle);
    else if (c == '"')
        text = get_str(v->handle, v->project);
    else
        syntax_expected("a directory");
    if (!text) return 1;
    upcase(text);
    drop_trailing_backslash(text);
    os_chdir(text);
    EMemFree(&text);
    return 1;
}

static int verb_chdrive(VerbContext *v) {
    // Three spellings are accepted: a letter in parentheses, a drive variable, or the bare letter.
    // In the first two the character just read is pushed back, so that the argument or token
    // reader sees the whole construct.
    int letter;
    int c = next_char(v->handle);
    if (c == '(') {
        unreadch(c);
        char ch = 0;
        get_args(v->project, v->handle, ARG_CHAR, &ch, ARG_END);
        letter = (unsigned char)ch;
    } else if (c == '@') {
        unreadch(c);
        int t = get_token(v->handle, v->project);
        var_rec *var = t == TK_VARIABLE ? find_var(v->project, v->handle, token_text) : nullptr;
        if (!var || var->type != VAR_DRIVE) syntax_unexpected("%s", token_text);
        letter = var->letter;
    } else {
        letter = c;
    }
    // The negative test comes first because isalpha is not defined for such values, apart from
    // EOF. The upper limit turns away letters a locale may add above z.
    if (letter < 0 || !isalpha(letter) || letter > 'z') {
        syntax_expected("a drive letter");
        return 1;
    }
    os_select_drive((char)toupper(letter));
    return 1;
}

// Applies the attribute letters of @FILEATTR to attr.
static unsigned apply_attr_letters(unsigned attr, const char *letters) {
    // The letters come in pairs of attribute and sign, hence the step of two: R+A- sets the
    // read-only bit and clears the archive bit. Attributes not mentioned keep their state. Only
    // capitals match, so the text must be converted before the call.
    for (const char *p = letters; *p; p += 2) {
        unsigned bit;
        switch (*p) {
        case 'R': bit = OS_A_RDONLY; break;
        case 'H': bit = OS_A_HIDDEN; break;
        case 'S': bit = OS_A_SYSTEM; break;
        case 'A': bit = OS_A_ARCH; break;
        default: syntax_unexpected("Letter in @FileAttr() 2nd parameter");
        }
        if (p[1] == '+')
            attr |= bit;
        else if (p[1] == '-')
            attr &= ~bit;
        else
            syntax_unexpected("Letter in @FileAttr() after '%c' in 2nd parameter", *p);
    }
    return attr;
}

static int verb_chmod(VerbContext *v) {
    char *pattern, *letters;
    if (!two_string_args(v->project, v->handle, &pattern, &letters)) return 1;
    upcase(pattern);
    upcase(letters);
    FindRecord buf;
    char found[VERB_PATH_SIZE];
    // The first round starts the search and the later ones continue it in the same buf. Any
    // nonzero code ends the loop, whether nothing is left or an error occurred.
    for (int first = 1; EDirFind(first, pattern, &buf, ATTR_SEARCH_ALL, found) == 0; first = 0) {
        unsigned attr;
        if (os_get_attr(found, &attr) != 0) continue;
        // The search also finds directories, so the directory bit can be among the attributes
        // read. It marks the kind of entry and is not an attribute to set, so it is masked out.
        os_set_attr(found, apply_attr_letters(attr, letters) & ~(unsigned)OS_A_SUBDIR);
    }
    EMemFree(&pattern);
    EMemFree(&letters);
    return 1;
}

// A file or directory a verb has made goes into the record of what the installation
// created, as the copying's own do: a FILE or DIR line with the full DOS path. A path
// the current directory completes is completed here (full_path would report one with
// three dots, which the verb has already met as written, so that one stays as it is).
static void trace_made(const char *path) {
    char full[VERB_PATH_SIZE];
    copy_text(full, path, sizeof full);
    if (!(is_drive_prefix(full) && full[2] == '\\') && !strstr(full, "...")) {
        char cwd[FULLPATH_WORK_SIZE + 1] = "";
        EGetCWD(cwd, sizeof cwd);
        full_path(full, sizeof full, cwd);
    }
    // The disk decides between DIR and FILE, so the call must come after the file or directory has
    // been made. When the attributes cannot be read, the line says FILE.
    unsigned attr = 0;
    int dir = os_get_attr(full, &attr) == 0 && (attr & OS_A_SUBDIR);
    hook_trace(dir ? "DIR %s\n" : "FILE %s\n", full);
}

// Settles first what the target is, then builds one destination per file found. For a target
// D:\OUT\*.BAK the file A.TXT first becomes D:\OUT\A.TXT, which expand_wild turns into
// D:\OUT\A.BAK. A directory target keeps the source name, and a plain file target is used
// unchanged.
static int verb_copy(VerbContext *v) {
    char *source, *target;
    if (!two_string_args(v->project, v->handle, &source, &target)) return 1;
    upcase(source);
    upcase(target);
    for (size_t n = strlen(target); n > 0 && isspace((unsigned char)target[n - 1]); n--)
        target[n - 1] = 0;

    enum { FILE_TARGET, DIR_TARGET, WILD_TARGET } kind = FILE_TARGET;
    FindRecord buf;
    char found[VERB_PATH_SIZE];
    size_t tlen = strlen(target);
    // Only the last component decides about wildcards, because expand_wild copies the directory
    // part as it is.
    if (has_wild(target + dir_part_len(target))) {
        kind = WILD_TARGET;
    } else if (EDirFind(1, target, &buf, ATTR_SEARCH_ALL, found) == 0 && (buf.attr & OS_A_SUBDIR)) {
        kind = DIR_TARGET;
    } else if (tlen > 0 && (target[tlen - 1] == '\\' || (tlen == 2 && target[1] == ':'))) {
        // A target written with its trailing backslash (or a bare drive) names the
        // directory itself, which the search above cannot find by name.
        char probe[VERB_PATH_SIZE];
        copy_text(probe, target, sizeof probe);
        drop_trailing_backslash(probe);
        size_t n = strlen(probe);
        // A root has no directory entry of its own, so it counts as a directory without being
        // looked up.
        int root = (n == 2 && probe[1] == ':') || (n == 1 && probe[0] == '\\');
        if (root || dir_exists(probe)) kind = DIR_TARGET;
    }

    char base[VERB_PATH_SIZE];
    if (kind == WILD_TARGET) {
        size_t d = dir_part_len(target);
        if (d >= sizeof base) d = sizeof base - 1;
        memcpy(base, target, d);
        base[d] = 0;
    } else {
        copy_text(base, target, sizeof base);
    }
    // The file names are appended directly to base, so it has to end in a backslash: D:\OUT
    // becomes D:\OUT\.
    if (kind != FILE_TARGET) {
        size_t n = strlen(base);
        if (n > 0 && base[n - 1] != '\\' && n + 1 < sizeof base) {
            base[n] = '\\';
            base[n + 1] = 0;
        }
    }

    // This search reuses buf and found, which is possible because the look at the target is over
    // and its outcome is held in kind.
    for (int first = 1; EDirFind(first, source, &buf, ATTR_SEARCH_ALL, found) == 0; first = 0) {
        if (buf.attr & OS_A_SUBDIR) continue; // a directory is not a file to copy
        char dest[VERB_PATH_SIZE];
        if (kind == FILE_TARGET) {
            copy_text(dest, target, sizeof dest);
        } else {
            snprintf(dest, sizeof dest, "%s%s", base, buf.name);
            if (kind == WILD_TARGET) {
                char name[WILD_RESULT_SIZE];
                copy_text(name, dest, sizeof name);
                expand_wild(target, name);
                copy_text(dest, name, sizeof dest);
            }
        }
        // A copy that fails leaves no line in the record, and the loop goes on with the next file.
        if (s_copy(found, dest) != -1) trace_made(dest);
    }
    EMemFree(&source);
    EMemFree(&target);
    return 1;
}

static int verb_mkdir(VerbContext *v) {
    char *text = one_string_arg(v->project, v->handle);
    if (!text) return 1;
    upcase(text);
    drop_trailing_backslash(text);

    int drive;
    const char *p = text;
    // The text is in capitals by now, so subtracting A gives the drive number directly: D:\NEW is
    // drive 3 with the path \NEW.
    if (is_drive_prefix(text)) {
        drive = text[0] - 'A';
        p = text + 2;
    } else {
        drive = current_drive();
    }
    char path[VERB_PATH_SIZE];
    copy_text(path, p, sizeof path);
    char *scratch = compile_scratch();

    // Leading blanks are passed over only for this test of whether the path starts at the root;
    // path itself keeps them.
    const char *q = path;
    while (isspace((unsigned char)*q)) q++;
    if (*q != '\\') {
        select_drive(drive);
        if (current_drive() != drive) {
            EMemFree(&text);
            return 1;
        }
        scratch[0] = 0;
        EGetCWD(scratch, COMPILE_SCRATCH_SIZE);
        if (!scratch[0]) error_exit("execute_verb: Couldn't get current directory in @MkDir()");
        full_path(path, sizeof path, scratch);
    }

    // The name to look up always carries a drive: full_path may have supplied one, otherwise the
    // letter is put in front here.
    char probe[VERB_PATH_SIZE + 4];
    if (is_drive_prefix(path))
        copy_text(probe, path, sizeof probe);
    else
        snprintf(probe, sizeof probe, "%c:%s", 'A' + drive, path);
    // Something of that name is already there, so nothing is made.
    if (file_exists(probe)) {
        EMemFree(&text);
        return 1;
    }

    // The flag is forced on while the directories are made. Only this one bit is saved and put
    // back, so changes to the other project flags in the meantime are kept.
    uint8_t terse = v->project->flags & PF_TERSE;
    v->project->flags |= PF_TERSE;
    int old_drive = current_drive();
    select_drive(drive);
    if (current_drive() != drive) {
        v->project->flags = (uint8_t)((v->project->flags & ~PF_TERSE) | terse);
        EMemFree(&text);
        return 1;
    }
    scratch[0] = 0;
    EGetCWD(scratch, COMPILE_SCRATCH_SIZE);
    if (!scratch[0]) error_exit("execute_verb: Could not get current directory in @MkDir()");
    upcase(scratch);
    // The scratch buffer is shared, so the directory to return to is kept in a local copy while
    // mkpath runs.
    char saved_dir[COMPILE_SCRATCH_SIZE];
    copy_text(saved_dir, scratch, sizeof saved_dir);

    mkpath(v->project, drive, path);

    // The drive is selected before the directory is changed back, and each step is checked,
    // because continuing in the wrong directory would misplace later relative paths.
    int saved_drive = is_drive_prefix(saved_dir) ? saved_dir[0] - 'A' : drive;
    select_drive(saved_drive);
    if (current_drive() != saved_drive)
        error_exit("execute_verb: Could not change to original drive %c in @MkDir()",
                   'A' + saved_drive);
    if (os_chdir(saved_dir) != 0)
        error_exit("execute_verb: Could not change to original directory in @MkDir()");
    select_drive(old_drive);
    if (current_drive() != old_drive)
        error_exit("execute_verb: Could not change to original drive in @MkDir()");

    v->project->flags = (uint8_t)((v->project->flags & ~PF_TERSE) | terse);
    EMemFree(&text);
    return 1;
}

static int verb_rmdir(VerbContext *v) {
    char *text = one_string_arg(v->project, v->handle);
    if (!text) return 1;
    upcase(text);
    drop_trailing_backslash(text);
    // The result is not looked at, so a directory that cannot be removed does not stop the script.
    os_rmdir(text);
    EMemFree(&text);
    return 1;
}

// The new name is completed against the directory of the source, not the current one. For
// C:\APP\OLD.TXT and *.BAK the found name OLD.TXT becomes OLD.BAK and then C:\APP\OLD.BAK. There
// is no loop, so a source with wildcards renames just the first match.
static int verb_rename(VerbContext *v) {
    char *source, *newname;
    if (!two_string_args(v->project, v->handle, &source, &newname)) return 1;
    upcase(source);
    char *scratch = compile_scratch();
    scratch[0] = 0;
    EGetCWD(scratch, COMPILE_SCRATCH_SIZE);
    char src[VERB_PATH_SIZE];
    copy_text(src, source, sizeof src);
    full_path(src, sizeof src, scratch);

    upcase(newname);
    size_t d = dir_part_len(src);
    if (d >= COMPILE_SCRATCH_SIZE) d = COMPILE_SCRATCH_SIZE - 1;
    // From here scratch no longer holds the current directory but the directory part of the
    // completed source, trailing backslash included.
    memcpy(scratch, src, d);
    scratch[d] = 0;
    if (newname[0] && newname[1] == ':')
        error_exit("Drive specified in second argument to @Rename()");
    char srcdir[COMPILE_SCRATCH_SIZE];
    copy_text(srcdir, scratch, sizeof srcdir);

    FindRecord buf;
    char found[VERB_PATH_SIZE];
    if (EDirFind(1, src, &buf, ATTR_SEARCH_ALL, found) == 0) {
        char target[WILD_RESULT_SIZE];
        copy_text(target, buf.name, sizeof target);
        expand_wild(newname, target);
        full_path(target, sizeof target, srcdir);
        // An existing target is left alone and the rename skipped; only a rename that succeeded is
        // recorded.
        if (!file_exists(target) && rename_file(found, target) == 0) trace_made(target);
    }
    EMemFree(&source);
    EMemFree(&newname);
    return 1;
}

static int verb_delete(VerbContext *v) {
    char *pattern = one_string_arg(v->project, v->handle);
    if (!pattern) return 1;
    upcase(pattern);
    FindRecord buf;
    char found[VERB_PATH_SIZE];
    // Directories are outside this search mask, so a wide pattern such as *.* removes files but no
    // subdirectories.
    for (int first = 1; EDirFind(first, pattern, &buf, ATTR_SEARCH_FILES, found) == 0; first = 0)
        delete_file(found);
    free_text(&pattern);
    return 1;
}

// There is no return statement, so this relies on terminate_installation not coming back.
static int verb_abort(VerbContext *) { terminate_installation(0); }

// The verb table: token number to routine.
static const struct {
    int token;
    verb_fn routine;
} verb_table[] = {
    {TK_VARIABLE, verb_variable},
    {TK_WORD, verb_text_word},
    {TK_LETTER, verb_text_word},
    {TK_NUMBER, verb_text_number},
    {TK_STRING, verb_text_string},
    {TK_ATAT, verb_atat},
    {TK_CLS, verb_cls},
    {TK_PAUSE, verb_pause},
    {TK_GETCWD, verb_getcwd},
    {TK_LABELDEF, verb_label},
    {TK_CHDIR, verb_chdir},
    {TK_CHDRIVE, verb_chdrive},
    {TK_CHMOD, verb_chmod},
    {TK_COPY, verb_copy},
    {TK_MKDIR, verb_mkdir},
    {TK_RMDIR, verb_rmdir},
    {TK_RENAME, verb_rename},
    {TK_DELETE, verb_delete},
    {TK_ABORT, verb_abort},
};

// Goes through the table from the top and runs the first entry for the token. A token without an
// entry gives 0 with none of its arguments read, so the caller can still try it elsewhere. A new
// verb needs just a routine and a table line.
int execute_verb(int handle, ProjectRecord *project, int token, int display) {
    for (const auto &entry : verb_table) {
        if (entry.token == token) {
            VerbContext v{handle, project, token, display};
            return entry.routine(&v);
        }
    }
    return 0;
}
