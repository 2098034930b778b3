// The input blocks driven by key scripts: what the box offers, what is stored, the
// free text shown before it, @PROMPT, @DEFAULT, @GOTO, placement, and the reports.
#include "builtins_fixture.h"

#include "install/compiler/compile.h"
#include "install/compiler/input.h"
#include "install/screen/dialogs.h"
#include "install/screen/screen_state.h"

namespace {

// One input block about to be read: the script text begins right after the word that opens the
// block, so tests call get_string_block or get_integer_block directly. The variables are inserted
// once the member run has been built, because its constructor makes the list they join. Their
// starting values, "abc" and 12, are what the boxes offer when the block has no @DEFAULT.
struct Block {
    ScriptRun run;
    explicit Block(const std::string &text) : run(text) {
        set_var_text(insert_var(run.project, "@TXT", VAR_QSTRING, 0), "abc");
        insert_var(run.project, "@NUM", VAR_INTEGER, 0)->value = 12;
        set_var_text(insert_var(run.project, "@OTHER", VAR_QSTRING, 0), "other-value");
    }
};

// Exit status of a child that ran the block: 42 when the check held, 43 when not.
const int HELD = 42;

// The block runs in a child, whose changes to variables do not reach the test process. The stored
// value is therefore compared inside the child and comes back as the exit status, while the
// offered text is looked up in the transcript.
TEST(InputBlocks, StringBlockOffersStoresAndShowsItsText) {
    struct Case {
        const char *script;
        const char *keys;
        const char *offered;
        const char *stored;
    };
    // Typing continues after the offered text, so X makes "abcX". Down accepts the box just as
    // Enter does, and a first Esc empties it, so the Enter after it stores an empty text. Blanks
    // around a prompt are dropped.
    const Case cases[] = {
        {" @TXT\nPlease type it:\n@ENDSTRING", "\"X\" Enter", "[INPUT Enter Text:] abc", "abcX"},
        {" @TXT @DEFAULT = \"dflt\" @ENDSTRING", "Enter", "[INPUT Enter Text:] dflt", "dflt"},
        {" @TXT @PROMPT = \" Your name: \" @ENDSTRING", "Backspace Down", "[INPUT Your name:] abc",
         "ab"},
        {" @TXT @ENDSTRING", "Esc Enter", "[INPUT Enter Text:] abc", ""},
    };
    for (const Case &c : cases) {
        Block b(c.script);
        std::string tr = child_transcript(
            b.run, HELD,
            [&](ScriptRun &r) {
                get_string_block(r.file.handle, r.project);
                std::exit(std::strcmp(r.var("@TXT")->text, c.stored) == 0 ? HELD : 43);
            },
            c.keys);
        EXPECT_NE(tr.find(c.offered), std::string::npos) << c.script << "\n" << tr;
    }
}

// @OTHER inside the free text must appear as its value. The screen can only be examined in the
// child, before it exits, whereas the order of text and box is read from the transcript
// afterwards.
TEST(InputBlocks, FreeTextAndVariablesAreShownBeforeTheBox) {
    Block b(" @TXT\nFirst line @OTHER shown\n@ENDSTRING");
    std::string tr = child_transcript(
        b.run, HELD,
        [](ScriptRun &r) {
            get_string_block(r.file.handle, r.project);
            // Afterwards the viewport is empty.
            for (unsigned row = viewport.top; row <= viewport.bottom; row++)
                for (unsigned col = viewport.left; col <= viewport.right; col++)
                    if (screen_buf[row][col][0] != ' ') std::exit(43);
            std::exit(HELD);
        },
        "Enter");
    // The transcript grows in the order things are shown, so a smaller position means shown
    // earlier.
    size_t text = tr.find("First line other-value shown");
    size_t box = tr.find("[INPUT");
    ASSERT_NE(text, std::string::npos) << tr;
    EXPECT_LT(text, box);
}

TEST(InputBlocks, IntegerBlockTakesDigitsOnly) {
    struct Case {
        const char *script;
        const char *keys;
        const char *offered;
        int32_t stored;
    };
    // Typed digits join the offered number: 12 and a 7 give 127. A typed minus is ignored, so -5
    // stores 5, yet a negative @DEFAULT is offered and kept. An emptied box stores 0, and a number
    // too large for 32 bits is held at 2147483647.
    const Case cases[] = {
        {" @NUM @ENDINTEGER", "Backspace Backspace Enter", "[INPUT Enter Number:] 12", 0},
        {" @NUM @ENDINTEGER", "Esc \"-5\" Enter", "[INPUT Enter Number:] 12", 5},
        {" @NUM @ENDINTEGER", "\"7\" Up", "[INPUT Enter Number:] 12", 127},
        {" @NUM @DEFAULT = 300 @ENDINTEGER", "Enter", "[INPUT Enter Number:] 300", 300},
        {" @NUM @DEFAULT = -4 @ENDINTEGER", "Enter", "[INPUT Enter Number:] -4", -4},
        {" @NUM @ENDINTEGER", "Esc \"99999999999\" Enter", "[INPUT", 2147483647},
    };
    for (const Case &c : cases) {
        Block b(c.script);
        std::string tr = child_transcript(
            b.run, HELD,
            [&](ScriptRun &r) {
                get_integer_block(r.file.handle, r.project);
                // The child's error output is printed with a failed exit expectation, which makes
                // the wrong number visible.
                if (r.var("@NUM")->value != c.stored)
                    std::fprintf(stderr, "stored %ld\n", (long)r.var("@NUM")->value);
                std::exit(r.var("@NUM")->value == c.stored ? HELD : 43);
            },
            c.keys);
        EXPECT_NE(tr.find(c.offered), std::string::npos) << c.script << "\n" << tr;
    }
}

// No child or keys are needed, since the block ends before its box opens. The @GOTO token must
// still be there for the next reader, and @TXT must keep its old value.
TEST(InputBlocks, GotoLeavesWithoutAsking) {
    Block b(" @TXT text @GOTO there @ENDSTRING");
    compiler_reset();
    get_string_block(b.run.file.handle, b.run.project);
    EXPECT_EQ(goto_pending, 1);
    EXPECT_EQ(get_token(b.run.file.handle, b.run.project), TK_GOTO);
    EXPECT_STREQ(b.run.var("@TXT")->text, "abc");
    compiler_reset();
}

// Both blocks are read from one handle, the second call going on where the first stopped, and each
// Enter answers one box. The different exit statuses tell which check failed.
TEST(InputBlocks, LocalWindowPlacesTheBoxAndIsPutBack) {
    Block b(" @TXT @ENDSTRING@TXT@ENDSTRING");
    child_transcript(
        b.run, HELD,
        [](ScriptRun &r) {
            unsigned row0 = get_window_center_row(win_input),
                     col0 = get_window_center_col(win_input);
            local_window = {5, 60};
            get_string_block(r.file.handle, r.project);
            if (get_window_center_row(win_input) != row0 ||
                get_window_center_col(win_input) != col0)
                std::exit(44);
            // The box stood on the row below the local row, 30 columns left of it.
            if (window_table[win_input]->top != 6 || window_table[win_input]->left != 30)
                std::exit(45);
            // Without a local window the box goes where the cursor is, and stays there.
            local_window = {0, 0};
            set_cursor_pos(7, 33);
            get_string_block(r.file.handle, r.project);
            std::exit(get_window_center_row(win_input) == 7 &&
                              get_window_center_col(win_input) == 33
                          ? HELD
                          : 43);
        },
        "Enter Enter");
}

// Status 1 is a report that ends the run and 2 is the user giving up. A block that returned
// normally would reach the exit with 99 in child_run and fail the case.
TEST(InputBlocks, Reports) {
    struct Case {
        const char *script;
        bool integer;
        int status;
        const char *keys;
        const char *text;
    };
    const Case cases[] = {
        {" @NUM @ENDSTRING", false, 1, "Esc", "@NUM"}, // not a string
        {" @TXT @ENDINTEGER", true, 1, "Esc", "@TXT"},
        {" x @TXT @ENDSTRING", false, 1, "Esc Esc", "a string variable name"},
        {" @TXT no end", false, 1, "Esc", "end of file"},
        {" @TXT @ENDSTRING", false, 2, "Esc Esc x", "Execution terminated."}, // abandoned
    };
    for (const Case &c : cases) {
        Block b(c.script);
        std::string shown = child_windows(
            b.run, c.status,
            [&](ScriptRun &r) {
                if (c.integer)
                    get_integer_block(r.file.handle, r.project);
                else
                    get_string_block(r.file.handle, r.project);
            },
            c.keys);
        EXPECT_NE(shown.find(c.text), std::string::npos) << c.script << ": " << shown;
    }
}

} // namespace
