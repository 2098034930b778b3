// The expression evaluator on script text: a table of expressions and their values,
// the group and option sets and their tests, the conditional statements, and the
// evaluator's reports.
#include "../script/script_fixture.h"

#include "install/vars/expr.h"
#include "install/vars/store.h"

#include <cstring>

// The count outlives a single evaluation, so a test that checks it sets it back to 0 before each
// case.
static int calls;
// A script function hands back its result through its own variable record, so @MARK yields 1 on
// the first call after a reset, 2 on the next.
static void f_mark(ProjectRecord *, int, var_rec *self) { self->value = ++calls; }

// @AA = 2, @V a drive holding C, @Y a byte holding Z, @STR a string, @MARK a function
// that counts its calls; groups A and C, options 3..7.
static ProjectRecord *expr_project() {
    // Integers are kept in value, drives and bytes in letter; the rows that read @V and @Y depend
    // on that difference.
    ProjectRecord *p = empty_project();
    insert_var(p, "@AA", VAR_INTEGER, 0)->value = 2;
    insert_var(p, "@V", VAR_DRIVE, 0)->letter = 'C';
    insert_var(p, "@Y", VAR_BYTE, 0)->letter = 'Z';
    set_var_text(insert_var(p, "@STR", VAR_QSTRING, 0), "s");
    insert_func(p, "@MARK", VAR_INTEGER, f_mark);
    f_setgroups(p, 'A', SET_ADD);
    f_setgroups(p, 'C', SET_ADD);
    set_option(p, 3, 7, SET_ADD);
    return p;
}

// The value of the expression, which must stop before the ")" that follows it.
static int32_t value_of(const std::string &expr, ProjectRecord *p) {
    // The added ")" gives the expression something to stop at. Reading it back afterwards shows
    // that the evaluator neither stopped early nor swallowed the token that ended the expression.
    ScriptFile sf(expr + " )");
    int32_t v = eval_expr(p, sf.handle);
    EXPECT_EQ(TK_RPAREN, get_token(sf.handle, p)) << expr;
    return v;
}

struct ExprCase {
    const char *expr;
    int32_t value;
};

// Some rows worked out: 3 > 2 > 1 is 1 > 1, so 0; 6 & 3 ^ 1 | 8 is 2 ^ 1 = 3, then 3 | 8 = 11. 1K
// is 1024 but 1M is 1024000, which makes 1025024. "- @AA + 1" is -(2 + 1) = -3, while in "-1 < 1"
// the minus belongs to the number, as -(1 < 1) would give 0. 99 is the code of 'c' and matches
// group C, and "x@AA" expands to x2 before it is compared.
static const ExprCase expr_cases[] = {
    // precedence and grouping from the left
    {"2 + 3 * 4", 14},
    {"10 - 4 - 3", 3},
    {"(1 + 2) * 3", 9},
    {"2 * 3 + 4 * 5", 26},
    {"1 + 2 > 2", 1},
    {"3 > 2 > 1", 0},
    {"1 < 2 == 1", 1},
    {"6 & 3 ^ 1 | 8", 11},
    {"1 | 2 && 0", 0},
    {"0 && 1 || 1", 1},
    {"16 / 4 / 2", 2},
    {"2 + 3 ? 7 : 8", 7},
    // division toward zero, remainder with the sign of the left side, wrapping
    {"7 / 2", 3},
    {"-7 / 2", -3},
    {"-7 % 2", -1},
    {"7 % -2", 1},
    {"2147483647 + 1", INT32_MIN},
    {"65536 * 65536", 0},
    {"(0 - 2147483647 - 1) / -1", INT32_MIN},
    {"1K + 1M", 1025024},
    // comparisons are signed and give 1 or 0
    {"-1 < 1", 1},
    {"5 >= 5", 1},
    {"5 <= 4", 0},
    {"3 != 3", 0},
    // logical operators; or keeps a true left value
    {"5 || 0", 5},
    {"0 || 5", 1},
    {"0 || 0", 0},
    {"5 && 7", 1},
    {"0 && 7", 0},
    // the conditional
    {"1 ? 2 : 3", 2},
    {"0 ? 2 : 3", 3},
    // unary operators take the whole rest of the expression
    {"- @AA + 1", -3},
    {"! @AA - 2", 1},
    {"!0 + 1", 0},
    {"(-@AA) + 1", -1},
    // operands: variables, characters, letters
    {"@AA", 2},
    {"@V", 'C'},
    {"@Y", 'Z'},
    {"'C' == @V", 1},
    {"C == @V", 1},
    {"c == @V", 0},
    {"' '", ' '},
    {"(C)", 'C'},
    {"(c)", 'C'},
    {"1 ? C: 0", 'C'},
    // string comparisons, without regard to case
    {"\"abc\" == \"ABC\"", 1},
    {"\"abc\" != \"ABC\"", 0},
    {"\"a\" == \"b\" || 4", 1},
    {"\"x@AA\" == \"X2\"", 1},
    // selection tests
    {"'A' [= @GROUP", 1},
    {"'b' [= @GROUP", 0},
    {"'b' [! @GROUP", 1},
    {"99 [= @GROUP", 1},
    {"5 [= @OPTION", 1},
    {"8 [= @OPTION", 0},
    {"8 [! @OPTION", 1},
    {"1 + 2 [= @OPTION", 1},
};

TEST(Expr, Table) {
    ProjectRecord *p = expr_project();
    for (const auto &c : expr_cases) EXPECT_EQ(c.value, value_of(c.expr, p)) << c.expr;
}

// There is no short circuit: an operand or branch that cannot change the result is still
// evaluated, so a function called there has its side effects.
TEST(Expr, RightOperandsAlwaysRun) {
    ProjectRecord *p = expr_project();
    // In each row the result is settled without @MARK, so only the call count can show whether it
    // ran.
    const ExprCase cases[] = {
        {"1 || @MARK", 1}, {"0 && @MARK", 0}, {"1 ? 5 : @MARK", 5}, {"0 ? @MARK : 5", 5}};
    for (const auto &c : cases) {
        calls = 0;
        EXPECT_EQ(c.value, value_of(c.expr, p)) << c.expr;
        // Exactly 1 rules out both a skipped operand and one evaluated twice.
        EXPECT_EQ(1, calls) << c.expr;
    }
}

TEST(Expr, StopsBeforeCommaAndColon) {
    ProjectRecord *p = expr_project();
    ScriptFile sf("1 + 2, 3 : 4");
    EXPECT_EQ(3, eval_expr(p, sf.handle));
    EXPECT_EQ(',', readch(sf.handle, 1)); // the comma is back in the script as a character
    // The comma has been read by now, so this evaluation starts at the 3. A colon with no "?"
    // before it ends the expression without a report.
    EXPECT_EQ(3, eval_expr(p, sf.handle));
    EXPECT_EQ(TK_COLON, get_token(sf.handle, p));
}

// The body can exit only with 2 or 0, so status 1 means that the report itself ended the process.
// With 0 or 2 the evaluator reports and still returns: "1 ? 2 , 3" complains about the missing ":"
// and yields its first branch, 2.
TEST(Expr, Reports) {
    struct {
        const char *script;
        int status;
        const char *message;
    } cases[] = {
        {"7 / 0 )", 1, "attempted division by zero"},
        {"7 % (1 - 1) )", 1, "attempted division by zero"},
        {"1 2 )", 1, "\"number\"\n\nwas not expected"},
        {"@NOPE )", 1, "\"@NOPE\"\n\nwas not expected"},
        {"@STR )", 1, "\"variable type\"\n\nwas not expected"},
        {"1 + ; )", 1, "\";\"\n\nwas not expected"},
        {"1 ( )", 1, "\"(\"\n\nwas not expected"},
        {"1 ? 2 , 3 )", 2,
         "\"A ':' to finish the ternary operator; got ,\"\n\nexpected but not found"},
        {"300 [= @GROUP )", 0, "\"a letter\"\n\nexpected but not found"},
        {"70000 [= @OPTION )", 0, "\"a 16-bit integer\"\n\nexpected but not found"},
        {"5 [! @CLS )", 0, "\"@Group or @Option\"\n\nexpected but not found"},
        {"\"a\" \"b\" )", 0, "\"a == or != operator\"\n\nexpected but not found"},
        {"\"a\" == a )", 0, "\"a quoted string\"\n\nexpected but not found"},
    };
    for (const auto &c : cases) {
        std::string text = EXPECT_REPORT(c.script, c.status, {
            ProjectRecord *p = expr_project();
            int32_t v = eval_expr(p, handle);
            std::exit(v == 2 ? 2 : 0);
        });
        EXPECT_NE(std::string::npos, text.find(c.message)) << c.script << "\n" << text;
    }
}

// The depth has a limit so that a script cannot exhaust the stack: 200 levels must work, 5000 must
// end in a report.
TEST(Expr, DeepNestingEndsWithAReport) {
    std::string ok = std::string(200, '(') + "1" + std::string(200, ')');
    EXPECT_EQ(1, value_of(ok, expr_project()));
    std::string text = EXPECT_REPORT(std::string(5000, '(') + "1" + std::string(5000, ')') + " )",
                                     1, eval_expr(expr_project(), handle));
    EXPECT_NE(std::string::npos, text.find("Expression nested too deeply")) << text.substr(0, 200);
    // Unary operators nest as parentheses do, each taking the rest of the expression as its
    // operand, so they need the same limit.
    std::string minus =
        EXPECT_REPORT(std::string(5000, '!') + "1 )", 1, eval_expr(expr_project(), handle));
    EXPECT_NE(std::string::npos, minus.find("Expression nested too deeply"))
        << minus.substr(0, 200);
}

TEST(Groups, AddRemoveTestClear) {
    ProjectRecord *p = empty_project();
    f_setgroups(p, 'b', SET_ADD);
    f_setgroups(p, 'B', SET_ADD);
    // Letters are folded to upper case and a second add of the same letter changes nothing.
    EXPECT_STREQ("B", p->groups);
    EXPECT_EQ(1, f_setgroups(p, 'b', SET_TEST));
    f_setgroups(p, 'B', SET_REMOVE);
    EXPECT_EQ(nullptr, p->groups); // the only letter: the text is released

    for (char c = 'A'; c <= 'Z'; c++) f_setgroups(p, c, SET_ADD);
    f_setgroups(p, 'C', SET_REMOVE);
    // Removal moves the last letter into the gap instead of shifting the rest: Z takes the place
    // of C, so the order of the letters is not kept.
    EXPECT_STREQ("ABZDEFGHIJKLMNOPQRSTUVWXY", p->groups);
    f_setgroups(p, 'Y', SET_REMOVE); // the last letter: the text is shortened
    EXPECT_STREQ("ABZDEFGHIJKLMNOPQRSTUVWX", p->groups);
    EXPECT_EQ(0, f_setgroups(p, 'C', SET_TEST));
    f_setgroups(p, 'C', SET_REMOVE);
    // Removing the absent C leaves the text alone: 26 letters less C and Y are 24.
    EXPECT_EQ(24u, strlen(p->groups));
    f_setgroups(p, 0, SET_CLEAR);
    EXPECT_EQ(nullptr, p->groups);
    EXPECT_EQ(0, f_setgroups(p, 'A', SET_TEST));
}

static std::string chosen(ProjectRecord *p, unsigned upto = 12) {
    std::string s;
    // Each number is tested as a range of its own, so the result does not depend on how the ranges
    // are divided among nodes. Going up to 12 also shows numbers wrongly added above 10.
    for (unsigned n = 0; n <= upto; n++)
        if (set_option(p, n, n, SET_TEST)) s += std::to_string(n) + " ";
    return s;
}

TEST(Options, RangesAndRemoval) {
    ProjectRecord *p = empty_project();
    set_option(p, 3, 5, SET_ADD);
    EXPECT_EQ("3 4 5 ", chosen(p));
    EXPECT_EQ(1, set_option(p, 3, 5, SET_TEST));
    EXPECT_EQ(0, set_option(p, 3, 6, SET_TEST)); // one node must cover the whole range
    set_option(p, 4, 4, SET_ADD);                // covered already: no new node
    EXPECT_EQ(nullptr, p->options->next);

    set_option(p, 1, 10, SET_ADD);
    set_option(p, 4, 4, SET_REMOVE); // both ranges held 4
    // Taking 4 out of 3..5 leaves 3 and 5, and out of 1..10 leaves 1..3 and 5..10. A removal that
    // stopped at the first range holding 4 would leave it chosen through the other.
    EXPECT_EQ("1 2 3 5 6 7 8 9 10 ", chosen(p));
    set_option(p, 1, 1, SET_REMOVE);
    set_option(p, 10, 10, SET_REMOVE);
    set_option(p, 3, 3, SET_REMOVE);
    // 1 and 10 come off the ends of a range, while 3 has to go from both remains that hold it.
    EXPECT_EQ("2 5 6 7 8 9 ", chosen(p));
    set_option(p, 0, 0, SET_CLEAR);
    EXPECT_EQ(nullptr, p->options);

    set_option(p, 7, 7, SET_ADD);
    set_option(p, 7, 7, SET_REMOVE); // a node of only that number goes
    EXPECT_EQ(nullptr, p->options);
    set_option(p, 0, 65535, SET_ADD);
    // The upper end of the 16-bit numbers: a remainder starting at 65535 + 1 would wrap to 0 and
    // bring the whole range back.
    set_option(p, 65535, 65535, SET_REMOVE);
    EXPECT_EQ(1, set_option(p, 0, 65534, SET_TEST));
    EXPECT_EQ(0, set_option(p, 65535, 65535, SET_TEST));

    std::string text = EXPECT_REPORT("", 1, set_option(p, 5, 5, 9));
    EXPECT_NE(std::string::npos, text.find("Internal error: Unknow option() command")) << text;
}

// A statement loop like the compiler's: conditionals go to do_conditional, words and
// letters are the "statements", whose texts are collected.
static std::string run_statements(const std::string &script) {
    ScriptFile sf(script);
    ProjectRecord *p = expr_project();
    std::string ran;
    for (;;) {
        int t = get_token(sf.handle, p);
        if (t == TK_EOF) return ran;
        // A nonzero result means that the token was a conditional and has been dealt with,
        // including the skipping of branches not taken, so only statements that run reach the next
        // line.
        if (do_conditional(sf.handle, p, t)) continue;
        ran += std::string(token_text) + " ";
    }
}

// The d after @ENDIF shows that reading resumes at the right place. Once a branch has run, later
// ones are skipped even if their condition is true, and an @ELSE inside a skipped inner @IF must
// not be taken for the outer one's.
TEST(Conditionals, BranchesRun) {
    struct {
        const char *script;
        const char *ran;
    } cases[] = {
        {"@IF(0) a @ELSEIF(1) b @ELSE c @ENDIF d", "b d "},
        {"@IF(1) a @ELSEIF(1) b @ELSE c @ENDIF d", "a d "},
        {"@IF(0) a @ELSEIF(0) b @ELSE c @ENDIF d", "c d "},
        {"@IF(0) a @ELSEIF(0) b @ENDIF d", "d "},
        {"@IF(@AA == 2) a @ENDIF d", "a d "},
        {"@IF (0) a @IF(1) x @ELSE y @ENDIF b @ELSE c @ENDIF d", "c d "},
        {"@IF(1) a @IF(0) x @ELSEIF(1) z @ELSE y @ENDIF b @ELSE c @ENDIF d", "a z b d "},
        {"@IF(0) a @ELSEIF(1) b @IF(1) x @ENDIF @ELSE c @ENDIF d", "b x d "},
        {"@IF('C' [= @GROUP) g @ENDIF @IF(9 [= @OPTION) o @ENDIF", "g "},
        {"@if(1)\na\n@endif", "a "},
    };
    for (const auto &c : cases) EXPECT_EQ(c.ran, run_statements(c.script)) << c.script;
}

// The skipped branch holds 50000 open @IFs, far beyond what a call per level could be relied on to
// survive. The final @ELSE belongs to the outermost @IF, so aa runs only if each inner @ENDIF was
// matched.
TEST(Conditionals, DeeplyNestedSkippedBranch) {
    std::string script = "@IF(0) ";
    for (int i = 0; i < 50000; i++) script += "@IF(1) ";
    for (int i = 0; i < 50000; i++) script += "@ENDIF ";
    EXPECT_EQ("aa ", run_statements(script + "@ELSE aa @ENDIF"));
}

TEST(Conditionals, OnlyConditionalTokensAreTaken) {
    ScriptFile sf("x");
    EXPECT_EQ(0, do_conditional(sf.handle, empty_project(), TK_CLS));
    EXPECT_EQ(0, do_conditional(sf.handle, empty_project(), TK_VARIABLE));
}

TEST(Conditionals, Reports) {
    // In the fourth row the single @ENDIF closes the inner @IF, so the outer one is still open at
    // the end. In the last row the @ENDIF lies inside the open quote and closes nothing.
    struct {
        std::string script;
        const char *message;
    } cases[] = {
        {"@IF(1 @CLS a @ENDIF", "\"@CLS\"\n\nwas not expected"},
        {"@IF(0) a\n b", "LINE: 2 SYNTAX ERROR:\n\n\"end of file\"\n\nwas not expected"},
        {"@IF(1) a @ELSE b", "\"end of file\"\n\nwas not expected"},
        {"@IF(0) @IF(1) a @ENDIF", "\"end of file\"\n\nwas not expected"},
        // skipped text is still read as tokens
        {"@IF(0)\n\"open @ENDIF", "Unterminated quoted string starting on line 2"},
    };
    for (const auto &c : cases) {
        std::string text = EXPECT_REPORT(c.script, 1, {
            ProjectRecord *p = expr_project();
            for (;;) {
                int t = get_token(handle, p);
                // Reaching the end of the script without a report exits with 0, which does not
                // match the expected status 1.
                if (!do_conditional(handle, p, t) && t == TK_EOF) std::exit(0);
            }
        });
        EXPECT_NE(std::string::npos, text.find(c.message)) << c.script << "\n" << text;
    }
}
