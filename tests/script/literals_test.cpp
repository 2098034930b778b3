// The literal readers on real script files: numbers with K and M and their ranges,
// quoted strings with escapes, substitution and limits, file names, argument lists,
// and the save area that lets a function read its arguments inside a string.
#include "script_fixture.h"

#include "install/runtime/files.h"
#include "install/script/literals.h"
#include "install/vars/args.h"
#include "install/vars/builtins.h"
#include "install/vars/store.h"

#include <cstring>

// A project with one variable of each kind the readers substitute, and @GETCWD's
// reader registered as a run's set-up registers it.
static ProjectRecord *sample_project() {
    set_cwd_text_reader(cwd_text);
    ProjectRecord *p = empty_project();
    insert_var(p, "@I", VAR_INTEGER, 0)->value = 42;
    set_var_text(insert_var(p, "@STR", VAR_QSTRING, 0), "str");
    set_var_text(insert_var(p, "@D", VAR_DIR, 0), "C:\\SETUP\\");
    set_var_text(insert_var(p, "@R", VAR_DIR, 0), "\\");
    set_var_text(insert_var(p, "@P", VAR_DIR, 0), "\\APPS\\");
    insert_var(p, "@V", VAR_DRIVE, 0)->letter = 'C';
    insert_var(p, "@B", VAR_BYTE, 0)->letter = 'Z';
    return p;
}

struct NumberCase {
    std::string script;
    int32_t value;
    int next; // the character read after the number
};

TEST(ReadNumber, SuffixesSignsAndTheEnd) {
    const NumberCase cases[] = {
        {"2K", 2048, SCRIPT_EOF}, {"1M ", 1024000, ' '}, {"1440k,", 1474560, ','},
        {"  -3)", -3, ')'},       {"12x", 12, 'x'},      {"2147483647 ", 2147483647, ' '},
        {"007m ", 7168000, ' '},
    };
    for (const auto &c : cases) {
        ScriptFile sf(c.script);
        EXPECT_EQ(c.value, read_number(sf.handle, "Test", -2147483647, 2147483647)) << c.script;
        EXPECT_EQ(c.value, token_number) << c.script;
        EXPECT_EQ(c.next, readch(sf.handle, 1)) << c.script;
    }
    // Digits that run into the end of the script give -1.
    ScriptFile end("12");
    EXPECT_EQ(-1, read_number(end.handle, "Test", 0, 100));
}

TEST(ReadNumber, RangeReports) {
    struct {
        const char *script;
        const char *message;
    } cases[] = {
        {"101 ", "101 is too high for Size -- number may be at most 100"},
        {"-1 ", "-1 is too low for Size -- number must be at least 0"},
        {"1K ", "1024 is too high for Size -- number may be at most 100"},
        // Beyond 32 bits the number is still reported, not wrapped into range.
        {"4294967296 ", "4294967296 is too high for Size -- number may be at most 100"},
        // Far beyond, digits and suffix keep the number on its own side of the range.
        {"18014398509482M ", "is too high for Size"},
        {"99999999999999999999M ", "is too high for Size"},
        {"-18014398509482M ", "is too low for Size"},
        {"-99999999999999999999K ", "is too low for Size"},
    };
    for (const auto &c : cases) {
        std::string text = EXPECT_REPORT(c.script, 1, read_number(handle, "Size", 0, 100));
        EXPECT_NE(std::string::npos, text.find(c.message)) << c.script << "\n" << text;
    }
}

TEST(ReadNumber, MissingDigitsAreExpectedAndReadingGoesOn) {
    std::string text =
        EXPECT_REPORT("\n x", 5, std::exit(read_number(handle, "Size", 0, 9) == 0 ? 5 : 6));
    EXPECT_NE(std::string::npos,
              text.find("LINE: 2 SYNTAX ERROR:\n\n\"a number\"\n\nexpected but not found"))
        << text;
}

struct StringCase {
    const char *name;
    std::string script;
    std::string expected;
};

static const StringCase string_cases[] = {
    {"plain", "  \"plain text\"", "plain text"},
    {"comment_marks_kept", "\"a /* b */ // c\"", "a /* b */ // c"},
    {"escapes", "\"\\\" \\@ \\a\\b\\n\\r\\t \\\\\"", "\" @ \a\b\n\r\t \\"},
    {"hex_escapes", "\"\\x41\\X4a\\x4141\\x41g\"", "AJAAg"},
    {"hex_without_digits_is_zero", "\"\\x41\\x\"", "A"},
    {"integer_string_drive", "\"n=@I s=@STR v=@V\"", "n=42 s=str v=C"},
    {"at_at_byte_and_keyword", "\"@@x @B @cls\"", "@x @ @CLS"},
    {"at_bang_ends_name", "\"@I@!s\"", "42s"},
    {"dir_then_escaped_backslash", "\"@D\\\\README\"", "C:\\SETUP\\README"},
    {"root_then_escaped_backslash", "\"@R\\\\README\"", "\\README"},
    {"dir_over_preceding_backslash", "\"C:\\\\@P\\\\F\"", "C:\\APPS\\F"},
    {"dir_keeps_leading_backslash", "\"\\\\@P\"", "\\\\APPS"},
    {"unknown_keyword_text", "\"@ENDWELCOME\"", "@ENDDISPLAY"},
};

class StringTable : public testing::TestWithParam<StringCase> {};

TEST_P(StringTable, Reads) {
    ScriptFile sf(GetParam().script + " rest");
    char *text = get_str(sf.handle, sample_project());
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(GetParam().expected, std::string(text));
    EXPECT_EQ(' ', readch(sf.handle, 1)); // the closing quote was the last character taken
}

INSTANTIATE_TEST_SUITE_P(GetStr, StringTable, testing::ValuesIn(string_cases),
                         [](const testing::TestParamInfo<StringCase> &i) {
                             return std::string(i.param.name);
                         });

TEST(GetStr, CurrentDirectory) {
    ScriptFile sf("\"[@GETCWD()] [@GETCWD(67)] C:\\\\@GETCWD()\\\\F\"");
    fs::create_directories(sf.dir / "SUB");
    ASSERT_EQ(0, os_chdir("C:\\SUB"));
    set_present_drives("C");
    char *text = get_str(sf.handle, sample_project());
    EXPECT_STREQ("[\\SUB] [\\SUB] C:\\SUB\\F", text);
}

TEST(GetStr, LengthLimit) {
    ScriptFile ok("\"" + std::string(499, 'a') + "\"");
    char *text = get_str(ok.handle, sample_project());
    EXPECT_EQ(499u, strlen(text));
    ScriptFile ok2("\"" + std::string(496, 'a') + "@STR\"");
    EXPECT_EQ(499u, strlen(get_str(ok2.handle, sample_project())));

    const char *message = "String starting on line 2 exceeds maximum length of 500 bytes";
    std::string chars =
        EXPECT_REPORT("\n\"" + std::string(500, 'a') + "\"", 1, get_str(handle, sample_project()));
    EXPECT_NE(std::string::npos, chars.find(message)) << chars;
    // An inserted value that would pass the end counts as reaching it.
    std::string inserted = EXPECT_REPORT("\n\"" + std::string(497, 'a') + "@STR\"", 1,
                                         get_str(handle, sample_project()));
    EXPECT_NE(std::string::npos, inserted.find(message)) << inserted;
}

TEST(GetStr, Reports) {
    struct {
        std::string script;
        const char *message;
    } cases[] = {
        {"\n\n\"abc\n",
         "LINE: 4 SYNTAX ERROR:\n\n\"Unterminated quoted string starting on line 3\"\n\nwas not expected"},
        {"\"a\\q\"", "LINE: 1 SYNTAX ERROR:\n\n\"character following \\\"\n\nwas not expected"},
        {"\n\"a @NOPE b\"", "LINE: 2 SYNTAX ERROR:\n\n\"@NOPE\"\n\nwas not expected"},
        {"\"@GETCWD(1)\"", "Drive specified in @GetCwd() is not a valid drive"},
        {"\"@GETCWD(90)\"", "Drive specified in @GetCwd() is not available"},
    };
    for (const auto &c : cases) {
        std::string text =
            EXPECT_REPORT(c.script, 1, set_present_drives("C"); get_str(handle, sample_project()));
        EXPECT_NE(std::string::npos, text.find(c.message)) << c.script << "\n" << text;
    }
}

// @UPPER("text"): a function variable that reads its own argument with get_args.
static void f_upper(ProjectRecord *project, int handle, var_rec *self) {
    char *arg = nullptr;
    get_args(project, handle, ARG_STRING, &arg, ARG_END);
    for (char *p = arg; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p -= 32;
    set_var_text(self, arg);
    EMemFree(&arg);
}

TEST(GetStr, FunctionInsideStringKeepsTheOuterText) {
    ProjectRecord *p = sample_project();
    insert_func(p, "@UPPER", VAR_QSTRING, f_upper);
    ScriptFile sf("\"<@UPPER(\"ab@STR\")> and @UPPER(\"x@UPPER(\"y\")z\")!\"");
    EXPECT_STREQ("<ABSTR> and XYZ!", get_str(sf.handle, p));
    EXPECT_EQ(0u, save_area_top());
}

TEST(GetStr, SaveAreaExhaustion) {
    // Five nested calls each saving 452 bytes pass the 2,000 of the area.
    std::string script = "\"";
    for (int i = 0; i < 5; i++) script += std::string(450, 'a') + "@UPPER(\"";
    script += "x";
    for (int i = 0; i < 5; i++) script += "\")";
    script += "\"";
    std::string text = EXPECT_REPORT(script, 1, {
        ProjectRecord *p = sample_project();
        insert_func(p, "@UPPER", VAR_QSTRING, f_upper);
        get_str(handle, p);
    });
    EXPECT_NE(std::string::npos,
              text.find("Exceeded maximum recursion space for argument processing"))
        << text;
}

TEST(GetFname, ReadsNameCharactersAndVariables) {
    struct {
        std::string script;
        std::string expected;
        int next;
    } cases[] = {
        {"  C:\\DIR\\FILE.EXT rest", "C:\\DIR\\FILE.EXT", ' '},
        {"a.b,c", "a.b", ','},
        {"~$x(1)^*?", "~$x(1)^*?", SCRIPT_EOF},
        {"@P\\X.DAT\n", "\\APPS\\\\X.DAT", '\n'},
        {"@STR.TXT@@1;", "str.TXT@1", ';'},
    };
    for (const auto &c : cases) {
        ScriptFile sf(c.script);
        char *name = get_fname(sample_project(), sf.handle);
        EXPECT_EQ(c.expected, std::string(name)) << c.script;
        EXPECT_EQ(c.next, readch(sf.handle, 1)) << c.script;
    }
}

TEST(GetFname, Reports) {
    struct {
        std::string script;
        const char *message;
    } cases[] = {
        {"  ,x", "\"\"\n\nwas not expected"},
        {"a@CLS", "\"@CLS\"\n\nwas not expected"},
        {"a@I", "\"@I\"\n\nwas not expected"},
        {"a@NOPE", "\"@NOPE\"\n\nwas not expected"},
        {std::string(256, 'f'), "filename too long"},
        {std::string(250, 'f') + "@STR@STR", "filename too long"},
    };
    for (const auto &c : cases) {
        std::string text = EXPECT_REPORT(c.script, 1, get_fname(sample_project(), handle));
        EXPECT_NE(std::string::npos, text.find(c.message)) << c.script << "\n" << text;
    }
    ScriptFile longest(std::string(255, 'f'));
    EXPECT_EQ(255u, strlen(get_fname(sample_project(), longest.handle)));
}

TEST(GetArgs, EveryTypeInOneList) {
    ScriptFile sf("( A , @V,@B, 65535, -5 * 2, \"q s\", @STR) next ");
    char a = 0, v = 0, b = 0;
    uint16_t w = 0;
    int32_t l = 0;
    char *s1 = nullptr, *s2 = nullptr;
    strcpy(token_text, "@TEST");
    EXPECT_EQ(7, get_args(sample_project(), sf.handle, ARG_CHAR, &a, ARG_CHAR, &v, ARG_CHAR, &b,
                          ARG_WORD, &w, ARG_LONG, &l, ARG_STRING, &s1, ARG_STRING, &s2, ARG_END));
    EXPECT_EQ('A', a);
    EXPECT_EQ('C', v);
    EXPECT_EQ('Z', b);
    EXPECT_EQ(65535, w);
    EXPECT_EQ(-10, l);
    EXPECT_STREQ("q s", s1);
    EXPECT_STREQ("str", s2);
    EXPECT_STREQ("next", read_word(sf.handle));
}

TEST(GetArgs, OptionalArguments) {
    struct {
        std::string script;
        int count;
        int32_t first, second;
    } cases[] = {
        {"()", 0, 111, 222}, {"( )", 0, 111, 222},    {"(,5)", 1, 111, 5},
        {"(7)", 1, 7, 222},  {"(7, (1+1))", 2, 7, 2}, {"(0,65535)", 2, 0, 65535},
    };
    for (const auto &c : cases) {
        ScriptFile sf(c.script + " ");
        int32_t first = 111, second = 222;
        EXPECT_EQ(c.count, get_args(sample_project(), sf.handle, ARG_OPTIONAL, ARG_LONG, &first,
                                    ARG_LONG, &second, ARG_END))
            << c.script;
        EXPECT_EQ(c.first, first) << c.script;
        EXPECT_EQ(c.second, second) << c.script;
        EXPECT_EQ(' ', readch(sf.handle, 1)) << c.script;
    }
}

TEST(GetArgs, Reports) {
    struct {
        std::string script;
        int type;
        int status;
        const char *message;
    } cases[] = {
        {"(65536)", ARG_WORD, 1,
         "\"Argument 1 in @SETOPTION():\nInteger expression result 65536 out of range\nMust be between 0 and 65535\"\n\nwas not expected"},
        {"(-1)", ARG_WORD, 1, "Integer expression result -1 out of range"},
        {"(@I)", ARG_CHAR, 0,
         "\"Single letter or @Drive or @Byte variable\nfor argument 1 in @SETOPTION()\"\n\nexpected but not found"},
        {"(@I)", ARG_STRING, 0,
         "\"Unquoted string constant or @QString variable\nfor argument 1 in @SETOPTION()\"\n\nexpected but not found"},
        {"(x", ARG_CHAR, 0, "\")\"\n\nexpected but not found"},
        // An unquoted word is reported, then read up to the list's punctuation.
        {"(word)", ARG_STRING, 6,
         "\"Quoted string or @QString variable for argument 1 in @SETOPTION()\"\n\nexpected but not found"},
    };
    for (const auto &c : cases) {
        std::string text = EXPECT_REPORT(c.script + " ", c.status, {
            alignas(8) char buf[16];
            strcpy(token_text, "@SETOPTION");
            get_args(sample_project(), handle, c.type, buf, ARG_END);
            std::exit(c.type == ARG_STRING && strcmp(*(char **)buf, "word") == 0 ? 6 : 0);
        });
        EXPECT_NE(std::string::npos, text.find(c.message)) << c.script << "\n" << text;
    }
}

TEST(GetStr, MissingQuoteIsExpectedAndGivesAnEmptyText) {
    std::string text = EXPECT_REPORT("\n x\"", 4, {
        char *s = get_str(handle, sample_project());
        std::exit(s && !*s && readch(handle, 1) == '"' ? 4 : 5);
    });
    EXPECT_NE(std::string::npos,
              text.find("LINE: 2 SYNTAX ERROR:\n\n\"\"\"\n\nexpected but not found"))
        << text;
}
