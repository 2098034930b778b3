// The expression evaluator and the conditional statements. Operands are read and
// combined as the tokens arrive; operators are found by token in a table of levels
// and combining routines. Also the group and option sets that the tests query.
#include "install/vars/expr.h"

#include "install/model/project.h"
#include "install/runtime/memory.h"
#include "install/runtime/text.h"
#include "install/script/lexer.h"
#include "install/script/reader.h"
#include "install/script/report.h"
#include "install/vars/store.h"

#include <cstring>

// Evaluates integer expressions straight from the script's tokens and uses them to choose which
// branch of a conditional runs. eval_expr sets the script and project, parse_expr guards the
// depth, and parse_level joins the operands from parse_primary by operator level. No tree is
// built, so both sides of an operator are computed even when the result ignores one. After a false
// condition parse_if reads on to the next branch, while a branch that has run is left through
// skip_to_endif. The expr object carries the state between these routines; group letters and
// option ranges live in the project record.
enum { COMPARE_BUFFER_SIZE = 255, GROUP_TEXT_SIZE = 27 };

// The expression reader: the script and project being read, the comparison buffer,
// the nesting depth and the project of the conditionals.
struct ExprState {
    // The script and project of the expression being read (eval_expr may nest when a
    // function in an operand reads its own arguments).
    int ex_handle = -1;
    ProjectRecord *ex_project;
    char *compare_buffer;        // tag "parse_if"
    int expr_depth;              // operands nested (see EXPR_DEPTH_LIMIT)
    ProjectRecord *cond_project; // the project of the conditional being read
};
static ExprState expr;

// The comparison buffer is carried over because string_comparison allocates it only while the
// pointer is null; clearing the pointer would lose the block and allocate a second one.
void expr_reset(void) {
    ExprState fresh{};
    fresh.compare_buffer = expr.compare_buffer;
    expr = fresh;
}

// ---- groups and options ----

int f_setgroups(ProjectRecord *project, int letter, int mode) {
    // Groups are kept in upper case, so 'c' and 'C' name the same group.
    if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
    char *groups = project->groups;
    // Letter 0 is kept away from strchr, which would find the terminating zero and report it as a
    // member.
    char *at = groups && letter ? std::strchr(groups, letter) : nullptr;
    switch (mode) {
    case SET_TEST: return at != nullptr;
    case SET_ADD:
        if (!at && letter) {
            if (!project->groups)
                EMemCalloc(&project->groups, GROUP_TEXT_SIZE, 1,
                           "f_setgroups: allocating new group list");
            size_t n = std::strlen(project->groups);
            // The 27 bytes hold 26 letters and the terminator. A further letter is dropped without
            // a message.
            if (n < GROUP_TEXT_SIZE - 1) {
                project->groups[n] = (char)letter;
                project->groups[n + 1] = 0;
            }
        }
        return 0;
    case SET_REMOVE:
        if (at) {
            // The last letter fills the gap, so order is not kept: taking A out of "ABC" leaves
            // "CB". Removing the only letter frees the list, and a null list counts as empty.
            size_t n = std::strlen(groups);
            *at = groups[n - 1];
            groups[n - 1] = 0;
            if (n == 1) EMemFree(&project->groups);
        }
        return 0;
    case SET_CLEAR:
        if (project->groups) EMemFree(&project->groups);
        return 0;
    }
    return 0;
}

// Puts the range at the head of the project's list. SET_REMOVE below depends on this when it
// splits a node during its walk.
static OptionNode *new_option(ProjectRecord *project, unsigned low, unsigned high) {
    OptionNode *node = nullptr;
    EMemCalloc(&node, 1, sizeof(OptionNode), "set_option: allocating new option");
    node->low = (uint16_t)low;
    node->high = (uint16_t)high;
    node->next = project->options;
    project->options = node;
    return node;
}

int set_option(ProjectRecord *project, unsigned low, unsigned high, int mode) {
    OptionNode *cover = nullptr;
    // Only a single node that spans the whole of low..high counts. Nodes 1..5 and 6..10 together
    // do not cover 3..8, so adding 3..8 creates a third, overlapping node.
    for (OptionNode *o = project->options; o && !cover; o = o->next)
        if (o->low <= low && o->high >= high) cover = o;
    switch (mode) {
    case SET_TEST: return cover != nullptr;
    case SET_ADD:
        if (!cover) new_option(project, low, high);
        return 0;
    case SET_REMOVE: {
        // Removal takes out the one number low and does not use high. Since ranges may overlap,
        // the walk goes through the whole list instead of stopping at the first match.
        unsigned n = low;
        OptionNode **link = &project->options;
        while (*link) {
            OptionNode *o = *link;
            if (o->low <= n && o->high >= n) {
                if (o->low == n && o->high == n) {
                    *link = o->next;
                    EMemFree(&o);
                    // The link already points to the following node, so it must not be advanced
                    // again.
                    continue;
                }
                // A number inside a range splits it: removing 15 from 10..20 shortens this node to
                // 10..14 and adds a new node 16..20.
                if (o->low < n && n < o->high) {
                    unsigned top = o->high;
                    o->high = (uint16_t)(n - 1);
                    // The new node goes in at the head, ahead of the walk.
                    int at_head = link == &project->options;
                    new_option(project, n + 1, top);
                    // If the split node was first, the list head now points to the new node.
                    // Moving the link to that node's next field makes it refer to the split node
                    // again, so the step at the loop's end passes it.
                    if (at_head) link = &project->options->next;
                } else if (o->low == n) {
                    o->low = (uint16_t)(n + 1);
                } else {
                    o->high = (uint16_t)(n - 1);
                }
            }
            link = &(*link)->next;
        }
        return 0;
    }
    case SET_CLEAR:
        while (project->options) {
            OptionNode *o = project->options;
            project->options = o->next;
            EMemFree(&o);
        }
        return 0;
    }
    if (cover) error_exit("Internal error: Unknow option() command");
    return 0;
}

// ---- operators ----

static int32_t wrap(int64_t v) { return (int32_t)(uint32_t)(uint64_t)v; }

static int32_t op_div(int32_t a, int32_t b) {
    if (b == 0) error_exit("attempted division by zero");
    // Dividing the lowest 32-bit number by -1 overflows, which C++ leaves undefined; negating in
    // 64 bits and wrapping gives -2147483648 again.
    return b == -1 ? wrap(-(int64_t)a) : a / b;
}
static int32_t op_mod(int32_t a, int32_t b) {
    if (b == 0) error_exit("attempted division by zero");
    // A remainder by -1 is 0 for every value, and answering directly avoids the same overflow.
    return b == -1 ? 0 : a % b;
}
static int32_t op_mul(int32_t a, int32_t b) { return wrap((int64_t)a * b); }
static int32_t op_add(int32_t a, int32_t b) { return wrap((int64_t)a + b); }
static int32_t op_sub(int32_t a, int32_t b) { return wrap((int64_t)a - b); }
static int32_t op_gt(int32_t a, int32_t b) { return a > b; }
static int32_t op_lt(int32_t a, int32_t b) { return a < b; }
static int32_t op_ge(int32_t a, int32_t b) { return a >= b; }
static int32_t op_le(int32_t a, int32_t b) { return a <= b; }
static int32_t op_eq(int32_t a, int32_t b) { return a == b; }
static int32_t op_ne(int32_t a, int32_t b) { return a != b; }
static int32_t op_band(int32_t a, int32_t b) { return a & b; }
static int32_t op_xor(int32_t a, int32_t b) { return a ^ b; }
static int32_t op_bor(int32_t a, int32_t b) { return a | b; }
// Both values are already computed when this runs, so a division by zero on the right is reported
// even if the left is 0.
static int32_t op_land(int32_t a, int32_t b) { return a != 0 && b != 0; }
// Logical or keeps a true left value as it is.
static int32_t op_lor(int32_t a, int32_t b) { return a != 0 ? a : b != 0; }

typedef int32_t (*combine_fn)(int32_t left, int32_t right);

// Combining routine null: the operator reads its own right-hand side.
static const struct {
    int16_t token;
    // A lower level binds tighter. parse_level takes only operators whose level is below its
    // limit.
    int16_t level;
    combine_fn combine;
} operator_levels[] = {
    {TK_MUL, 3, op_mul},        {TK_DIV, 3, op_div},    {TK_MOD, 3, op_mod},
    {TK_PLUS, 4, op_add},       {TK_MINUS, 4, op_sub},  {TK_GT, 6, op_gt},
    {TK_LT, 6, op_lt},          {TK_GE, 6, op_ge},      {TK_LE, 6, op_le},
    {TK_EQ, 7, op_eq},          {TK_NE, 7, op_ne},      {TK_BAND, 8, op_band},
    {TK_XOR, 9, op_xor},        {TK_BOR, 10, op_bor},   {TK_INSET, 11, nullptr},
    {TK_NOTINSET, 11, nullptr}, {TK_LAND, 12, op_land}, {TK_LOR, 13, op_lor},
    {TK_QUESTION, 14, nullptr},
};

static int operator_index(int token) {
    for (unsigned i = 0; i < sizeof operator_levels / sizeof operator_levels[0]; i++)
        if (operator_levels[i].token == token) return (int)i;
    return -1;
}

// "[=" / "[!" followed by @GROUP or @OPTION.
static int32_t selection_test(int32_t left, int negate) {
    int t = get_token(expr.ex_handle, expr.ex_project);
    int32_t answer = left;
    if (t == TK_GROUP) {
        // The left value is a character code here, so 65 asks about group A; for @OPTION it is the
        // option number itself.
        if (left < 0 || left > 255) syntax_expected("a letter");
        answer = f_setgroups(expr.ex_project, left & 0xFF, SET_TEST);
    } else if (t == TK_OPTION) {
        if (left < 0 || left > 65535) syntax_expected("a 16-bit integer");
        answer =
            set_option(expr.ex_project, (unsigned)left & 0xFFFF, (unsigned)left & 0xFFFF, SET_TEST);
    } else {
        syntax_expected("@Group or @Option");
    }
    if (negate) return answer == 0;
    return answer;
}

// The comma has no token of its own but arrives as a variable named ",". It is therefore put back
// as text with unreadstr.
static int is_comma(int token) {
    return token == TK_VARIABLE && token_text[0] == ',' && token_text[1] == 0;
}

// Operands nest through parse_expr; a corrupt script of nothing but "(" or "-" must
// end with a report, not run the program out of stack.
enum { EXPR_DEPTH_LIMIT = 1000 };

static int32_t parse_level(int limit);

int32_t parse_expr(int limit) {
    // A nested eval_expr does not reset the count, so expressions inside function arguments add to
    // the same limit.
    if (++expr.expr_depth > EXPR_DEPTH_LIMIT) error_exit("Expression nested too deeply");
    int32_t result = parse_level(limit);
    expr.expr_depth--;
    return result;
}

static int32_t parse_level(int limit) {
    int32_t result = parse_primary(expr.ex_project);
    for (;;) {
        int t = get_token(expr.ex_handle, expr.ex_project);
        // An expression ends at ")", ":" or a comma, and the ending token is left for the caller.
        // Any other token that is not an operator is a syntax error.
        if (t == TK_RPAREN || t == TK_COLON) {
            unget_token(t);
            return result;
        }
        if (is_comma(t)) {
            unreadstr(",");
            return result;
        }
        int i = operator_index(t);
        if (i < 0) {
            if (t == TK_NUMBER) syntax_unexpected("number");
            syntax_unexpected("%s", token_text);
        }
        int level = operator_levels[i].level;
        // An operator of the same level also stops here, which makes chains group from the left:
        // in 10-4-3 the right side of the first minus is just 4, giving 6 and then 3.
        if (level >= limit) {
            unget_token(t);
            return result;
        }
        if (t == TK_QUESTION) {
            // Both branches are read and computed before one is chosen. Limit 14 stops at another
            // "?", so a ternary inside a branch needs its own parentheses.
            int32_t first = parse_expr(14);
            int colon = get_token(expr.ex_handle, expr.ex_project);
            if (colon != TK_COLON)
                syntax_expected("A ':' to finish the ternary operator; got %s", token_text);
            int32_t second = parse_expr(14);
            return result != 0 ? first : second;
        }
        if (t == TK_INSET || t == TK_NOTINSET) {
            result = selection_test(result, t == TK_NOTINSET);
            continue;
        }
        // The right side takes only tighter operators. In 2+3*4 the plus reads with limit 4, the
        // level 3 multiplication is taken inside it, and 2 is added to 12.
        int32_t right = parse_expr(level);
        result = operator_levels[i].combine(result, right);
    }
}

// A quoted string on the left: "==" or "!=" and another quoted string, no case.
static int32_t string_comparison(void) {
    if (!expr.compare_buffer) {
        EMemCalloc(&expr.compare_buffer, COMPARE_BUFFER_SIZE, 1, "parse_if");
        mem_keep(&expr.compare_buffer);
    }
    // The left string is held to the buffer's 254 characters; a longer one is cut.
    size_t n = strnlen(token_text, COMPARE_BUFFER_SIZE - 1);
    // The left text is copied because the next get_token replaces token_text.
    std::memcpy(expr.compare_buffer, token_text, n);
    expr.compare_buffer[n] = 0;
    int op = get_token(expr.ex_handle, expr.ex_project);
    if (op != TK_EQ && op != TK_NE) {
        syntax_expected("a == or != operator");
        return 0;
    }
    if (get_token(expr.ex_handle, expr.ex_project) != TK_STRING) syntax_expected("a quoted string");
    int equal = compare_blind(expr.compare_buffer, token_text) == 0;
    return op == TK_EQ ? equal : !equal;
}

static int is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int32_t parse_primary(ProjectRecord *project) {
    int t = get_token(expr.ex_handle, project);
    switch (t) {
    case TK_NUMBER: return token_number;
    case TK_VARIABLE: {
        var_rec *var = find_var(project, expr.ex_handle, token_text);
        if (!var) syntax_unexpected("%s", token_text);
        // These types yield a number; a text variable is refused as an operand.
        if (var->type == VAR_INTEGER || var->type == VAR_DRIVE || var->type == VAR_BYTE)
            return var_int_value(var);
        syntax_unexpected("variable type");
    }
    case TK_LETTER:
        if (token_text[0] && !token_text[1]) return (unsigned char)token_text[0];
        break;
    case TK_WORD:
        // A letter directly followed by ")" or ":" reads as that letter.
        if (is_letter((unsigned char)token_text[0]) && !is_letter((unsigned char)token_text[1])) {
            int c = (unsigned char)token_text[0];
            // The rest of the word goes back to the reader: "b)" gives 66, the code of B, and the
            // ")" is read again as the end of the expression.
            unreadstr(token_text + 1);
            return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
        }
        break;
    case TK_APOSTROPHE: {
        // The character is read raw rather than as a token, and its case is kept. At a negative
        // read result the value is 0.
        int c = readch(expr.ex_handle, 0);
        expect_text(expr.ex_handle, "'");
        return c < 0 ? 0 : c;
    }
    case TK_STRING: return string_comparison();
    case TK_LPAREN: {
        // Limit 254 lies above every operator level, so the whole inner expression is read, a
        // ternary included.
        int32_t value = parse_expr(254);
        int close = get_token(expr.ex_handle, project);
        if (close != TK_RPAREN) {
            if (is_comma(close))
                unreadstr(",");
            else
                unget_token(close);
        }
        return value;
    }
    // With limit 255 the sign covers everything up to the ending token, not just the next operand:
    // a minus token before 2+3 gives -5. The not operator below reads the same way.
    case TK_MINUS: return wrap(-(int64_t)parse_expr(255));
    case TK_NOT: return parse_expr(255) == 0;
    }
    syntax_unexpected("%s", token_text);
}

int32_t eval_expr(ProjectRecord *project, int handle) {
    // The outer expression's script and project are put back at the end, so it can go on reading
    // after a function's arguments were evaluated.
    int saved_handle = expr.ex_handle;
    ProjectRecord *saved_project = expr.ex_project;
    expr.ex_handle = handle;
    expr.ex_project = project;
    int32_t value = parse_expr(255);
    expr.ex_handle = saved_handle;
    expr.ex_project = saved_project;
    return value;
}

// ---- conditionals ----

// "(" condition ")" of @IF and @ELSEIF.
static int32_t condition(int handle, ProjectRecord *project) {
    expect_text(handle, "(");
    int32_t value = eval_expr(project, handle);
    int t = get_token(handle, project);
    if (t != TK_RPAREN) unget_token(t);
    return value;
}

// Nested conditionals are counted rather than recursed into, so that any depth of
// them in a skipped branch costs no stack.
void skip_to_endif(int handle) {
    // Starts at 1 for the conditional already open. Inner @ELSE and @ELSEIF tokens are passed
    // over, since only @IF and @ENDIF change the count.
    unsigned long depth = 1;
    for (;;) {
        // The project comes from expr, so a caller must set cond_project first.
        int t = get_token(handle, expr.cond_project);
        if (t == TK_IF)
            depth++;
        else if (t == TK_ENDIF && --depth == 0)
            return;
        else if (t == TK_EOF)
            syntax_unexpected("end of file");
    }
}

void parse_if(int handle, ProjectRecord *project) {
    expr.cond_project = project;
    // A true condition leaves the reader at the start of the branch, and the statements there are
    // then run by the caller.
    if (condition(handle, project) != 0) return;
    for (;;) {
        int t = get_token(handle, project);
        switch (t) {
        // A conditional inside the skipped branch is passed whole, so that its @ELSE or @ENDIF is
        // not taken for one of ours.
        case TK_IF: skip_to_endif(handle); break;
        case TK_ELSEIF:
            if (condition(handle, project) != 0) return;
            break;
        case TK_ELSE:
        case TK_ENDIF: return;
        case TK_EOF: syntax_unexpected("end of file");
        }
    }
}

static void cond_if(int handle, ProjectRecord *project) { parse_if(handle, project); }
// Meeting @ELSEIF or @ELSE as a statement means an earlier branch has just been run, so the rest
// up to the matching @ENDIF is skipped without testing further conditions.
static void cond_skip(int handle, ProjectRecord *project) {
    expr.cond_project = project;
    skip_to_endif(handle);
}
// No record of open conditionals is kept, so there is nothing to close.
static void cond_endif(int, ProjectRecord *) {}

static const struct {
    int16_t token;
    void (*run)(int handle, ProjectRecord *project);
} conditional_table[] = {
    {TK_IF, cond_if},
    {TK_ELSEIF, cond_skip},
    {TK_ELSE, cond_skip},
    {TK_ENDIF, cond_endif},
};

// Returns 1 when the token was a conditional and has been handled, or 0 with nothing read from the
// script.
int do_conditional(int handle, ProjectRecord *project, int token) {
    for (const auto &c : conditional_table) {
        if (c.token == token) {
            c.run(handle, project);
            return 1;
        }
    }
    return 0;
}
