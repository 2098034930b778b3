// Tokens of script texts read from real files: keywords and synonyms, "@" words,
// numbers, words, letters, labels, operators, comments and Ctrl-Z; the push-back of
// one token; the lexer's fatal reports.
#include "script_fixture.h"

#include "install/script/literals.h"

struct Tok {
    int token;
    std::string text;
    bool operator==(const Tok &o) const { return token == o.token && text == o.text; }
};

static void PrintTo(const Tok &t, std::ostream *os) {
    *os << "{" << t.token << ", \"" << t.text << "\"}";
}

// Every token of the text up to the end; a number shows its value as its text.
static std::vector<Tok> tokens_of(const std::string &script) {
    ScriptFile sf(script);
    ProjectRecord *project = empty_project();
    std::vector<Tok> out;
    for (int i = 0; i < 100; i++) {
        int t = get_token(sf.handle, project);
        if (t == TK_EOF) break;
        out.push_back({t, t == TK_NUMBER ? std::to_string(token_number) : std::string(token_text)});
    }
    return out;
}

struct TokenCase {
    const char *name;
    std::string script;
    std::vector<Tok> expected;
};

static const TokenCase token_cases[] = {
    {"keyword_case", "@cls @Cls @CLS @CLSX", {{1, "@CLS"}, {1, "@CLS"}, {1, "@CLS"}, {0, "@CLSX"}}},
    {"synonyms",
     "@WELCOME @ENDWELCOME @F @S @O @A @GETQSTRING @GETDIR @FILEATTR",
     {{115, "@WELCOME"},
      {116, "@ENDWELCOME"},
      {13, "@F"},
      {46, "@S"},
      {21, "@O"},
      {49, "@A"},
      {127, "@GETQSTRING"},
      {16, "@GETDIR"},
      {142, "@FILEATTR"}}},
    {"last_keywords",
     "@ENDSIMULATE @GETCWD @OUT1440K",
     {{162, "@ENDSIMULATE"}, {151, "@GETCWD"}, {29, "@OUT1440K"}}},
    {"holes_and_names_match_nothing", "@STRING @NUMBER", {{0, "@STRING"}, {0, "@NUMBER"}}},
    {"at_at_and_invisible_at_bang", "@@ @!x @!", {{27, "@"}, {126, "x"}}},
    {"at_bang_ends_a_name", "@NAME@!s", {{0, "@NAME"}, {126, "s"}}},
    {"at_after_name_is_read_again", "@GROUP@x", {{17, "@GROUP"}, {0, "@X"}}},
    {"keyword_ends_at_non_alnum", "@IF(1)", {{88, "@IF"}, {308, "("}, {45, "1"}, {309, ")"}}},
    {"signed_numbers",
     "-5 - 5 -xy 12\n",
     {{45, "-5"}, {296, "-"}, {45, "5"}, {296, "-"}, {44, "xy"}, {45, "12"}}},
    {"number_suffixes", "2K 1M 1440k", {{45, "2048"}, {45, "1024000"}, {45, "1474560"}}},
    {"letters_and_words", "x xy A=B", {{126, "x"}, {44, "xy"}, {44, "A=B"}}},
    {"label_only_in_column_one",
     "start:\n start:\r\nend: x",
     {{149, "start"}, {44, "start:"}, {149, "end"}, {126, "x"}}},
    {"colons_in_at_names_at_line_start",
     "@lbl:\n @q:b",
     {{0, "@LBL:"}, {0, "@Q"}, {315, ":"}, {126, "b"}}},
    {"two_char_operators_greedy",
     "<= < = == != >= >",
     {{300, "<="}, {298, "<"}, {0, "="}, {302, "=="}, {301, "!="}, {299, ">="}, {297, ">"}}},
    {"all_operators",
     "/ * % + - > < & ^ | && || ( ) [= ' [! ! ? :",
     {{292, "/"},  {293, "*"}, {294, "%"},  {295, "+"},  {296, "-"},  {297, ">"}, {298, "<"},
      {303, "&"},  {304, "^"}, {305, "|"},  {306, "&&"}, {307, "||"}, {308, "("}, {309, ")"},
      {310, "[="}, {311, "'"}, {312, "[!"}, {313, "!"},  {314, "?"},  {315, ":"}}},
    {"bracket_takes_next_char", "[x y", {{0, "["}, {126, "y"}}},
    {"stray_character", "; $", {{0, ";"}, {0, "$"}}},
    {"quoted_string", "\"a /* b */\" c", {{120, "a /* b */"}, {126, "c"}}},
    {"slash_inside_word", "a/b", {{44, "a/b"}}},
    {"line_comment_ends_word", "a//x y\nb", {{126, "a"}, {126, "b"}}},
    {"block_comment_slash_star_slash", "p /*/ x */ q", {{126, "p"}, {126, "q"}}},
    {"block_comment_ends_word", "ab/* c */d", {{44, "ab"}, {126, "d"}}},
    {"ctrl_z_at_end", "@CLS\x1A", {{1, "@CLS"}}},
    {"ctrl_z_in_middle",
     "a\x1A"
     "b c",
     {{44, "a\x1A"
           "b"},
      {126, "c"}}},
    {"word_at_end_of_script", "xy", {{44, "xy"}}},
    // digits that run into the end of the script read as -1
    {"number_at_end_of_script", "12", {{45, "-1"}}},
};

class TokenTable : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenTable, GivesTokens) { EXPECT_EQ(GetParam().expected, tokens_of(GetParam().script)); }

INSTANTIATE_TEST_SUITE_P(Lexer, TokenTable, testing::ValuesIn(token_cases),
                         [](const testing::TestParamInfo<TokenCase> &i) {
                             return std::string(i.param.name);
                         });

TEST(Lexer, KeywordTableHoldsItsEntries) {
    int filled = 0;
    for (int i = 0; i < KEYWORD_COUNT; i++)
        if (keyword_table[i].text) {
            filled++;
            EXPECT_EQ(strlen(keyword_table[i].text), keyword_table[i].length) << i;
        }
    // 165 entries less the 40 holes of the language.
    EXPECT_EQ(125, filled);
    EXPECT_STREQ("@DISPLAY", keyword_text(115));
    EXPECT_STREQ("@GETDIR", keyword_text(136));
    EXPECT_STREQ("@CHAIN", keyword_text(141));
    EXPECT_STREQ("@FILEATTR", keyword_text(163));
    EXPECT_STREQ("@DISPLAY", keyword_text(TK_DISPLAY));
    EXPECT_STREQ("STRING", keyword_text(44));
    EXPECT_STREQ("", keyword_text(19));
    EXPECT_STREQ("", keyword_text(200));
}

TEST(Lexer, EveryKeywordTextIsFoundAtTheFirstEntryOfIt) {
    for (int i = 0; i < KEYWORD_COUNT; i++) {
        const KeywordEntry &e = keyword_table[i];
        if (!e.text) continue;
        int first = i;
        for (int j = 0; j < i; j++)
            if (keyword_table[j].text && std::string(keyword_table[j].text) == e.text) first = j;
        EXPECT_EQ(lookup_keyword(e.text, e.length), first) << e.text;
    }
    // Texts that are no keyword, or only part of one, or one given with a wrong length.
    const struct {
        const char *text;
        unsigned length;
    } others[] = {{"@CL", 3}, {"@CLSX", 5}, {"@cls", 4}, {"@", 1}, {"", 0}, {"@CLS", 3}};
    for (const auto &o : others) EXPECT_EQ(lookup_keyword(o.text, o.length), 0) << o.text;
    EXPECT_EQ(lookup_keyword("@CLS and more", 4), TK_CLS);
    std::string long_name = "@" + std::string(300, 'A');
    EXPECT_EQ(lookup_keyword(long_name.c_str(), (unsigned)long_name.size()), 0);
}

TEST(Lexer, LineNumbersCountLineFeedsOnce) {
    // Whether lines end in CR LF or LF alone, and although the lexer pushes the line
    // feed ending a word back and reads it again, every line counts once.
    for (std::string nl : {"\r\n", "\n"}) {
        ScriptFile sf("one" + nl + "two three" + nl + nl + "@CLS x" + nl + "y");
        ProjectRecord *p = empty_project();
        std::vector<uint32_t> lines;
        while (get_token(sf.handle, p) != TK_EOF) lines.push_back(script_line);
        // Each token is on its own line, whether or not the lexer looked past its end.
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 2, 4, 4, 5}), lines)
            << "line end size " << nl.size();
    }
}

TEST(Lexer, UngetTokenGivesTheTokenBackOnce) {
    ScriptFile sf("@CLS x");
    ProjectRecord *p = empty_project();
    EXPECT_EQ(TK_CLS, get_token(sf.handle, p));
    unget_token(TK_CLS);
    EXPECT_EQ(TK_CLS, get_token(sf.handle, p));
    EXPECT_EQ(TK_LETTER, get_token(sf.handle, p));
    EXPECT_EQ(TK_EOF, get_token(sf.handle, p));
}

TEST(Lexer, ReadWordAndExpectText) {
    ScriptFile sf("  LABEL_1 rest\n= (x");
    char *w = read_word(sf.handle);
    ASSERT_NE(nullptr, w);
    EXPECT_STREQ("LABEL_1", w);
    EXPECT_EQ(' ', readch(sf.handle, 1)); // the blank that ended it was pushed back
    EXPECT_STREQ("rest", read_word(sf.handle));
    expect_text(sf.handle, "=");
    expect_text(sf.handle, "(");
    EXPECT_EQ('x', readch(sf.handle, 1));
    EXPECT_EQ(nullptr, read_word(sf.handle)); // the script ends before any blank
    EXPECT_EQ(SCRIPT_EOF, readch(sf.handle, 1));
}

TEST(Lexer, NameCharacters) {
    std::string yes = "azAZ09:$&#@!%'`()-{}_/\\.";
    for (char c : yes) EXPECT_TRUE(is_name_char((unsigned char)c)) << c;
    for (int c : {int(' '), int('"'), int(','), int(';'), int('='), int('*'), int('+'), int('['),
                  0x80, 0xFF, int(SCRIPT_EOF)})
        EXPECT_FALSE(is_name_char(c)) << c;
}

TEST(LexerReports, SecondUngetIsFatal) {
    std::string text = EXPECT_REPORT("x", 1, unget_token(1); unget_token(2));
    EXPECT_NE(std::string::npos, text.find("diagnostic: unget_token")) << text;
}

TEST(LexerReports, OverlongAtNameIsFatal) {
    std::string ok = "@" + std::string(253, 'A');
    EXPECT_EQ(0, tokens_of(ok + " x")[0].token);
    std::string text =
        EXPECT_REPORT("@" + std::string(254, 'A') + " x", 1, get_token(handle, empty_project()));
    EXPECT_NE(std::string::npos, text.find("Unterminated string")) << text;
}

TEST(LexerReports, ExpectTextReportsAndGoesOn) {
    // syntax_expected shows the line and returns; the reading goes on after the
    // character that differed.
    std::string text = EXPECT_REPORT("\n\n x y", 7, expect_text(handle, "=");
                                     std::exit(readch(handle, 1) == ' ' ? 7 : 8));
    EXPECT_NE(std::string::npos,
              text.find("LINE: 3 SYNTAX ERROR:\n\n\"=\"\n\nexpected but not found"))
        << text;
}
