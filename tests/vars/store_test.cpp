// The variable store: records and lookup, assignments of every type from script text,
// the declaration block, the simulation block and their reports.
#include "../script/script_fixture.h"

#include "install/compiler/compile.h"
#include "install/vars/store.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Each test builds a project record, feeds the store either direct calls or a short script behind
// a handle, and then looks the records up again to see what they hold. Assignments go through
// run_assignment, which reads one token and passes it on, so the script position after the call is
// checked as well as the value. Inputs that must be reported run through EXPECT_REPORT, which is
// given the expected exit status and yields the text to search. The present drives and the pending
// jump are set without a project argument, so tests that depend on them set them up themselves.
static int refreshes;
// The value stored equals the number of runs since refreshes was last zeroed, so a record's value
// shows whether a lookup ran the routine.
static void f_count(ProjectRecord *, int, var_rec *self) { self->value = ++refreshes; }

TEST(Store, RecordsInCreationOrderFoundWithoutCase) {
    ProjectRecord *p = empty_project();
    var_rec *a = insert_var(p, "@alpha", VAR_INTEGER, VF_READONLY | 0x80);
    var_rec *b = insert_func(p, "@Count", VAR_INTEGER, f_count);
    EXPECT_EQ(a, p->vars);
    EXPECT_EQ(b, a->next);
    EXPECT_STREQ("@ALPHA", a->name);
    EXPECT_EQ(VF_READONLY, a->flags); // only the three flag bits are kept
    EXPECT_EQ(VF_COMPUTED | VF_READONLY, b->flags);

    // Zeroed here so that the counts below are exact: finding @COUNT through find_var raises it to
    // 1, and get_var and lookup_var must leave it at 1.
    refreshes = 0;
    EXPECT_EQ(a, find_var(p, -1, "@Alpha"));
    EXPECT_EQ(b, find_var(p, -1, "@COUNT"));
    EXPECT_EQ(1, b->value); // a lookup runs the routine
    EXPECT_EQ(b, get_var(p, "@count"));
    EXPECT_EQ(b, lookup_var(p, "@count"));
    EXPECT_EQ(1, refreshes); // these two do not
    EXPECT_EQ(nullptr, find_var(p, -1, "@BETA"));
}

// Many records, names met twice, records taken out and a project record cleared: the
// list keeps creation order, the first record of a name is the one found, whatever
// the number of records.
TEST(Store, LookupsKeepTheListsRulesAtAnySize) {
    ProjectRecord *p = empty_project();
    const int n = 100000;
    std::vector<var_rec *> made;
    char name[32];
    for (int i = 0; i < n; i++) {
        // One record in a thousand is a label, so 100 labels lie scattered among the 100000
        // records and their later removal has to unlink from many places in the list, its head
        // included.
        bool label = i % 1000 == 0;
        std::snprintf(name, sizeof name, label ? "LABEL_%d" : "@v%d", i);
        made.push_back(insert_var(p, name, label ? VAR_LABEL : VAR_INTEGER, 0));
    }
    var_rec *twin = insert_var(p, "@v1", VAR_QSTRING, 0); // no duplicate check: the first wins
    int i = 0;
    // The walk compares pointers, so it proves order and identity together. The counter runs on
    // past n for the twin, which is why it ends at n + 1.
    for (var_rec *v = p->vars; v; v = v->next, i++)
        if (i < n) {
            ASSERT_EQ(v, made[i]) << i;
        }
    EXPECT_EQ(i, n + 1);
    // The names are asked for in the opposite case to the one they were made with. 0 and 77000
    // divide by 1000 and are labels; 1, 2, 77777 and 99999 are integers.
    for (int k : {0, 1, 2, 77000, 77777, n - 1}) {
        std::snprintf(name, sizeof name, k % 1000 ? "@V%d" : "label_%d", k);
        EXPECT_EQ(lookup_var(p, name), made[k]) << name;
    }
    EXPECT_EQ(lookup_var(p, "@V1"), made[1]);
    EXPECT_NE(lookup_var(p, "@V1"), twin);
    // Record 0 was made as LABEL_0, so no @v0 exists.
    EXPECT_EQ(lookup_var(p, "@V0"), nullptr);

    // The labels go as @CHAIN takes them out; the rest is found as before, and new
    // records come after the old ones.
    remove_labels(p);
    EXPECT_EQ(lookup_var(p, "LABEL_77000"), nullptr);
    // From here on the test uses pointers in made for integer records alone, since the label
    // records have been taken out.
    EXPECT_EQ(lookup_var(p, "@v99999"), made[99999]);
    // Reusing a removed name must give the new record, so nothing remembered about the old label
    // may answer the lookup.
    var_rec *after = insert_var(p, "LABEL_77000", VAR_LABEL, 0);
    EXPECT_EQ(lookup_var(p, "label_77000"), after);
    var_rec *last = p->vars;
    while (last->next) last = last->next;
    EXPECT_EQ(last, after);

    // A cleared record starts a list of its own; another project keeps its own.
    ProjectRecord *q = empty_project();
    var_rec *mine = insert_var(q, "@v1", VAR_INTEGER, 0);
    EXPECT_EQ(lookup_var(q, "@V1"), mine);
    EXPECT_EQ(lookup_var(p, "@V1"), made[1]);
    // This empties the list without calling the store. A lookup must therefore notice from the
    // project record itself that its earlier records no longer count.
    std::memset(p, 0, sizeof *p);
    EXPECT_EQ(lookup_var(p, "@V1"), nullptr);
    var_rec *fresh = insert_var(p, "@v1", VAR_INTEGER, 0);
    EXPECT_EQ(p->vars, fresh);
    EXPECT_EQ(lookup_var(p, "@v1"), fresh);
}

TEST(Store, GetVarOfAMissingNameIsFatal) {
    std::string text = EXPECT_REPORT("", 1, get_var(empty_project(), "SIMULATE"));
    EXPECT_NE(std::string::npos, text.find("Nonexistant variable \"SIMULATE\" referenced!"))
        << text;
}

// The variables the assignment cases work on; drives A to D are present.
static ProjectRecord *assign_project() {
    // The starting values matter to the expected results: @AA is 5, @X is 3, @Y is 'Z' and @V is
    // 'B'. Integers keep theirs in value, bytes and drives in letter.
    ProjectRecord *p = empty_project();
    insert_var(p, "SIMULATE", VAR_INTEGER, 0);
    insert_var(p, "@AA", VAR_INTEGER, 0)->value = 5;
    insert_var(p, "@X", VAR_INTEGER, 0)->value = 3;
    insert_var(p, "@Y", VAR_BYTE, 0)->letter = 'Z';
    set_var_text(insert_var(p, "@STR", VAR_QSTRING, 0), "source");
    insert_var(p, "@T", VAR_QSTRING, 0);
    insert_var(p, "@D", VAR_DIR, 0);
    insert_var(p, "@V", VAR_DRIVE, 0)->letter = 'B';
    insert_var(p, "@W", VAR_DRIVE, 0);
    // The record is also reachable through p->outdrive. The table expects q to stay 'Q' in this
    // variable, while the same letter given to @W comes down to 'D'.
    p->outdrive = insert_var(p, "@OUTDRIVE", VAR_DRIVE, 0);
    set_present_drives("ABCD");
    return p;
}

// Reads the statement's first token and hands it to assign_var.
static int run_assignment(int handle, ProjectRecord *p) {
    // The result is 1 when the statement was taken as an assignment and 0 when it was not.
    int t = get_token(handle, p);
    return assign_var(handle, p, t);
}

// A non-null text selects the string comparison and number is then ignored; a null text selects
// the comparison with number.
struct AssignCase {
    const char *name;
    std::string script;
    const char *target;
    int32_t number;   // integer value or letter
    const char *text; // string and directory values
};

// Some results worked out: 2k is 2 * 1024 = 2048; 300 keeps its low eight bits, 300 - 256 = 44; @X
// + 64 is 67, 'C', and @X + 96 is 99, 'c', which is raised to 'C'. In the directory rows the
// script itself holds doubled backslashes, and the stored text has single ones.
static const AssignCase assign_cases[] = {
    {"integer_number", "@AA = 7", "@AA", 7, nullptr},
    {"integer_k_suffix", "@AA=2k", "@AA", 2048, nullptr},
    {"integer_expression_of_itself", "@AA = (@AA * 2)", "@AA", 10, nullptr},
    {"integer_negative_in_parentheses", "@AA = (-5)", "@AA", -5, nullptr},
    {"integer_from_byte", "@AA = @Y", "@AA", 'Z', nullptr},
    {"byte_low_bits", "@Y = 300", "@Y", 44, nullptr},
    {"byte_character", "@Y = ('a')", "@Y", 'a', nullptr},
    {"string_literal_substituted", "@T = \"x@AA\"", "@T", 0, "x5"},
    {"string_from_string", "@T = @STR", "@T", 0, "source"},
    {"dir_drive_dropped", "@D = \"d:\\\\apps\\\\new\"", "@D", 0, "\\APPS\\NEW\\"},
    {"dir_root", "@D = \"\\\\\"", "@D", 0, "\\"},
    {"dir_cut_at_semicolon", "@D = \"  tools;old\"", "@D", 0, "\\TOOLS\\"},
    {"dir_cut_at_blank", "@D = \"c:\\\\util tools\"", "@D", 0, "\\UTIL\\"},
    {"dir_empty", "@D = \"\"", "@D", 0, "\\"},
    {"dir_from_string", "@D = @STR", "@D", 0, "\\SOURCE\\"},
    {"drive_letter_upper", "@W = c", "@W", 'C', nullptr},
    {"drive_lowered_to_present", "@W = q", "@W", 'D', nullptr},
    {"outdrive_not_lowered", "@OUTDRIVE = q", "@OUTDRIVE", 'Q', nullptr},
    {"drive_expression", "@W = (@X + 64)", "@W", 'C', nullptr},
    {"drive_expression_lower_case", "@W = (@X + 96)", "@W", 'C', nullptr},
    {"drive_from_drive", "@W = @V", "@W", 'B', nullptr},
    // Below "A" there is no drive to lower to: the value stays as given.
    {"drive_below_a_kept", "@W = (53)", "@W", '5', nullptr},
};

class AssignTable : public testing::TestWithParam<AssignCase> {};

TEST_P(AssignTable, Assigns) {
    const AssignCase &c = GetParam();
    // The extra @NEXT gives a known token after the statement, so reading too much or too little
    // shows up at the end of the test.
    ScriptFile sf(c.script + " @NEXT");
    ProjectRecord *p = assign_project();
    EXPECT_EQ(1, run_assignment(sf.handle, p));
    var_rec *v = lookup_var(p, c.target);
    if (c.text) {
        ASSERT_NE(nullptr, v->text);
        EXPECT_STREQ(c.text, v->text);
    } else {
        EXPECT_EQ(c.number, var_int_value(v));
    }
    // The statement took exactly its own text.
    EXPECT_EQ(TK_VARIABLE, get_token(sf.handle, p));
    EXPECT_STREQ("@NEXT", token_text);
}

INSTANTIATE_TEST_SUITE_P(Store, AssignTable, testing::ValuesIn(assign_cases),
                         [](const testing::TestParamInfo<AssignCase> &i) {
                             // The name becomes part of the test's name, so each row needs its
                             // own, made of letters, digits and underscores.
                             return std::string(i.param.name);
                         });

TEST(Store, StringCopiesAreTheTargetsOwn) {
    ScriptFile sf("@T = @STR @STR = \"changed\"");
    ProjectRecord *p = assign_project();
    run_assignment(sf.handle, p);
    // The second statement changes @STR after @T was copied from it. If the two shared one text,
    // @T would no longer read "source".
    run_assignment(sf.handle, p);
    EXPECT_STREQ("changed", lookup_var(p, "@STR")->text);
    EXPECT_STREQ("source", lookup_var(p, "@T")->text);
}

TEST(Store, DriveWithNoPresentDriveBelowEndsAtSign) {
    ScriptFile sf("@W = B");
    ProjectRecord *p = assign_project();
    // Must come after assign_project, which sets A to D. With D alone present, B steps down past A
    // and stops at '@', the character just before 'A'.
    set_present_drives("D");
    run_assignment(sf.handle, p);
    EXPECT_EQ('@', lookup_var(p, "@W")->letter);
}

TEST(Store, NotAnAssignmentLeavesTheScript) {
    ScriptFile sf("@AA + 1");
    ProjectRecord *p = assign_project();
    EXPECT_EQ(0, run_assignment(sf.handle, p));
    // The plus sign is still there to read, so finding that no assignment follows must not use up
    // the token after the name.
    EXPECT_EQ(TK_PLUS, get_token(sf.handle, p));
    ScriptFile keyword("@CLS = 1");
    EXPECT_EQ(0, run_assignment(keyword.handle, p));
}

TEST(Store, AssignmentReports) {
    struct {
        std::string script;
        // 1 means the report itself ended the run. 3 comes from the std::exit(3) after
        // run_assignment, so it proves that the statement returned after reporting.
        int status;
        const char *message;
    } cases[] = {
        {"\n@AA = -5", 1,
         "LINE: 2 SYNTAX ERROR:\n\n\"Character '-'in rvalue for @Integer assignment\"\n\nwas not expected"},
        {"@NOPE = 1", 1, "Illegal variable reference: \"@NOPE\""},
        {"@RO = 1", 1, "\"Setting read-only variable @RO\"\n\nwas not expected"},
        {"@AA = @NOPE", 1, "\"@NOPE\"\n\nwas not expected"},
        {"@AA = @STR", 3, "\"An integer or byte variable\"\n\nexpected but not found"},
        {"@T = @AA", 3, "\"@QString type variable\"\n\nexpected but not found"},
        {"@T = x", 3, "\"Definition for @T\"\n\nexpected but not found"},
        {"@D = @AA", 3, "\"@Dir or @QString type variable\"\n\nexpected but not found"},
        {"@D = @CLS", 1, "\"@CLS\"\n\nwas not expected"},
        {"@D = 5", 3, "\"A subdirectory\"\n\nexpected but not found"},
        {"@W = @AA", 3, "\"A drive variable\"\n\nexpected but not found"},
        {"@W = 5", 3, "\"A drive letter or a legal drive specifier\"\n\nexpected but not found"},
    };
    for (const auto &c : cases) {
        std::string text = EXPECT_REPORT(c.script, c.status, {
            ProjectRecord *p = assign_project();
            insert_var(p, "@RO", VAR_INTEGER, VF_READONLY | VF_SIMULATE);
            run_assignment(handle, p);
            std::exit(3);
        });
        EXPECT_NE(std::string::npos, text.find(c.message)) << c.script << "\n" << text;
    }
}

// The exit status carries the verdict: 4 for the right value, 5 for a wrong one. @AA starts at 5,
// so finding 0 shows that it was overwritten.
TEST(Store, ExpectedReportsLeaveDefinedValues) {
    // After the report the statement goes on with a defined value:
    // no integer value gives 0; a byte's letter lowered to a present drive.
    EXPECT_REPORT("@AA = @STR", 4, {
        ProjectRecord *p = assign_project();
        run_assignment(handle, p);
        std::exit(lookup_var(p, "@AA")->value == 0 ? 4 : 5);
    });
    // @Y holds 'Z', which is reported as no drive variable but still used, and comes down to 'D',
    // the highest present drive.
    EXPECT_REPORT("@W = @Y", 4, {
        ProjectRecord *p = assign_project();
        run_assignment(handle, p);
        std::exit(lookup_var(p, "@W")->letter == 'D' ? 4 : 5);
    });
}

TEST(Store, DefineVars) {
    ScriptFile sf("@INTEGER @COUNT = 5\n"
                  "  @QSTRING @title = \"t@COUNT\" @DIR @D\n"
                  "  @IF(0) @BYTE @SKIPPED @ELSE @BYTE @B = 65 @ENDIF\n"
                  "  @DRIVE @V @ENDVARS @NEXT");
    ProjectRecord *p = empty_project();
    define_vars(sf.handle, p);
    EXPECT_EQ(5, lookup_var(p, "@COUNT")->value);
    // The title is built from @COUNT, declared just before it, so a declaration's value must be in
    // place before the next one is read.
    EXPECT_STREQ("t5", lookup_var(p, "@TITLE")->text);
    EXPECT_EQ(VAR_DIR, lookup_var(p, "@D")->type);
    EXPECT_EQ(nullptr, lookup_var(p, "@D")->text);
    // The branch not taken must create no record at all, while the @ELSE branch creates @B with
    // 65, 'A'.
    EXPECT_EQ(nullptr, lookup_var(p, "@SKIPPED"));
    EXPECT_EQ('A', lookup_var(p, "@B")->letter);
    EXPECT_EQ(0, lookup_var(p, "@V")->letter);
    EXPECT_EQ(TK_VARIABLE, get_token(sf.handle, p));
    EXPECT_STREQ("@NEXT", token_text);
}

TEST(Store, DefineVarsStopsForAJump) {
    ScriptFile sf("@INTEGER @X @GOTO there");
    ProjectRecord *p = empty_project();
    // goto_pending outlives a single project, so it is cleared before the block and again
    // afterwards, to keep the jump from reaching later tests.
    compiler_reset();
    define_vars(sf.handle, p);
    EXPECT_EQ(1, goto_pending);
    // The block ends at the jump but leaves @GOTO unread for the caller.
    EXPECT_EQ(TK_GOTO, get_token(sf.handle, p));
    compiler_reset();
}

TEST(Store, DefineVarsReports) {
    struct {
        std::string script;
        const char *message;
    } cases[] = {
        {"@INTEGER @AA\n@integer @aa\n", "Creating duplicate variable with the name @AA"},
        {"@INTEGER @AA\n\n", "LINE: 3 SYNTAX ERROR:\n\n\"End of file\"\n\nwas not expected"},
        {"@INTEGER @AA @CLS", "\"@CLS\"\n\nwas not expected"},
    };
    for (const auto &c : cases) {
        // insert_var accepts a name twice, so the refusal of a duplicate has to come from
        // define_vars, and it must ignore case as @aa against @AA shows.
        std::string text = EXPECT_REPORT(c.script, 1, define_vars(handle, empty_project()));
        EXPECT_NE(std::string::npos, text.find(c.message)) << c.script << "\n" << text;
    }
}

TEST(Store, SimulateBlockOpensReadOnlyMachineValues) {
    ScriptFile sf("@CPU = 386 @IF(1) @PLATFORM = 9 @ENDIF @ENDSIMULATE @NEXT");
    ProjectRecord *p = empty_project();
    var_rec *sim = insert_var(p, "SIMULATE", VAR_INTEGER, 0);
    var_rec *cpu = insert_var(p, "@CPU", VAR_INTEGER, VF_READONLY | VF_SIMULATE);
    var_rec *platform = insert_var(p, "@PLATFORM", VAR_INTEGER, 0);
    // @CPU can be set here because it carries VF_SIMULATE beside VF_READONLY; @PLATFORM is an
    // ordinary variable, reached through a condition inside the block.
    simulate_block(sf.handle, p);
    EXPECT_EQ(386, cpu->value);
    EXPECT_EQ(9, platform->value);
    EXPECT_EQ(0, sim->value);
    EXPECT_EQ(TK_VARIABLE, get_token(sf.handle, p));

    // Outside the block the same assignment is refused, and inside it a read-only
    // value without VF_SIMULATE stays refused.
    for (std::string script : {"@CPU = 1", "@TRUE = 0 @ENDSIMULATE"}) {
        // The second character picks the route: @CPU is assigned directly, outside a block, and
        // @TRUE through simulate_block.
        std::string text = EXPECT_REPORT(script, 1, {
            ProjectRecord *q = empty_project();
            insert_var(q, "SIMULATE", VAR_INTEGER, 0);
            insert_var(q, "@CPU", VAR_INTEGER, VF_READONLY | VF_SIMULATE);
            insert_var(q, "@TRUE", VAR_INTEGER, VF_READONLY);
            if (script[1] == 'C')
                run_assignment(handle, q);
            else
                simulate_block(handle, q);
        });
        EXPECT_NE(std::string::npos, text.find("Setting read-only variable")) << script << "\n"
                                                                              << text;
    }
    // The assignment itself is allowed; the report comes from reaching the end of the script
    // before @ENDSIMULATE.
    std::string eof = EXPECT_REPORT("@CPU = 1", 1, simulate_block(handle, p));
    EXPECT_NE(std::string::npos, eof.find("\"End of file\"\n\nwas not expected")) << eof;
}
