// The dialogs, driven headless through the key script: their answers, which keys
// beep, the Esc way out with the run's status, and a screen left as it was found.
#include "screen_fixture.h"

#include <cstring>

using DialogTest = ScreenTest;

// Runs a dialog over a prepared background and checks that it leaves the screen,
// the save stack and the window's stored lines as they were.
template <class F> static void leaves_screen_alone(int window, F dialog) {
    draw_background();
    unsigned char before[SCR_ROWS][SCR_COLS][2];
    // Copies both bytes of each cell, so a wrong colour left behind fails just as a wrong
    // character does.
    memcpy(before, screen_buf, sizeof before);
    dialog();
    EXPECT_EQ(memcmp(before, screen_buf, sizeof before), 0);
    // A depth above 0 would mean that a saved screen area was never taken back, even if the
    // picture looks right.
    EXPECT_EQ(save_depth, 0);
    // The caller puts a line into the window first, so 0 here shows that the dialog used up the
    // stored text and the next one won't repeat it.
    EXPECT_EQ(window_table[window]->line_count, 0);
    EXPECT_EQ(window_table[window]->flags & WF_OPEN, 0);
}

// The numbers of the answers are fixed here: yes is 1 and no 0, ignore is 0 and retry 2. Abort
// doesn't return and is left to the death tests.
TEST_F(DialogTest, AnswersAndBeeps) {
    struct Case {
        const char *what;
        const char *script;
        int (*dialog)(void);
        int result;
        unsigned long beeps;
        int left; // keys left in the script afterwards
    } cases[] = {
        {"yes/no ignores x silently", "x n", [] { return ask_yes_no(win_verify); }, 0, 0, 0},
        {"yes/no y", "y n", [] { return ask_yes_no(win_verify); }, 1, 0, 1},
        {"yes/no upper case", "Y", [] { return ask_yes_no(win_verify); }, 1, 0, 0},
        {"abort/retry/ignore beeps for x, r", "x r",
         [] { return ask_abort_retry_ignore(win_alert); }, 2, 1, 0},
        {"abort/retry/ignore i", "I", [] { return ask_abort_retry_ignore(win_alert); }, 0, 0, 0},
        {"retry/abort r", "Up q r",
         [] {
             // This dialog returns nothing, so the 0 in the table is the lambda's own; what is
             // tested is the beeps and the keys left. Up and q beep once each, then r ends it.
             ask_retry_abort(win_alert);
             return 0;
         },
         0, 2, 0},
        {"ok/cancel o", "x O",
         [] {
             ask_ok_cancel(win_message);
             return 0;
         },
         0, 1, 0},
        {"press Esc beeps until Esc", "Enter a Esc z",
         [] {
             press_esc(win_error);
             return 0;
         },
         0, 2, 1},
        {"wait for a key takes an extended key whole", "Down z",
         [] {
             wait_key(win_anykey);
             return 0;
         },
         0, 0, 1},
        {"Esc prompt goes on with other keys", "Enter",
         [] {
             esc_prompt();
             return 0;
         },
         0, 0, 0},
    };
    for (const Case &c : cases) {
        keys(c.script);
        // beep_count runs on from case to case, so only the difference belongs to this one.
        unsigned long beeps = beep_count;
        int result = -99;
        // The window is picked from the label, so a new case needs a label holding one of these
        // words. Without one it falls to win_anykey, and the checks would look at the wrong
        // window.
        int window = strstr(c.what, "yes/no")                                    ? win_verify
                     : strstr(c.what, "ignore") || strstr(c.what, "retry/abort") ? win_alert
                     : strstr(c.what, "ok/")                                     ? win_message
                     : strstr(c.what, "Esc prompt")                              ? win_status
                     : strstr(c.what, "press")                                   ? win_error
                                                                                 : win_anykey;
        wputs(window, "a question");
        leaves_screen_alone(window, [&] { result = c.dialog(); });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(beep_count - beeps, c.beeps) << c.what;
        // Shows that the dialog stopped at its answer: of "y n" the y is taken and the n stays for
        // the next question.
        EXPECT_EQ(keyscript_pending(), c.left) << c.what;
    }
}

TEST_F(DialogTest, DialogsAddTheirQuestionToTheWindow) {
    std::string t = temp_path("dialog_text.txt");
    transcript_open(t.c_str());
    // One script serves both dialogs: r answers the first, o the second. Keys that neither takes
    // would show up in the transcript.
    keys("r o");
    // Stored before the dialog opens, so the message must come out above the question in the same
    // window.
    wputs(win_alert, "Unable to access disk drive.");
    ask_retry_abort(win_alert);
    ask_ok_cancel(win_message);
    transcript_exit(0);
    EXPECT_EQ(
        read_file(t),
        "[WINDOW VERIFY]\n| Unable to access disk drive.\n| Do you want to Retry or Abort (R/A)?\n[END]\n"
        "[KEY r]\n"
        "[WINDOW]\n| Continue installation: Ok or Cancel (O/C)?\n[END]\n"
        "[KEY o]\n[EXIT 0]\n");
}

// The middle case shows the rule: one row below the cursor, in the same column. The corner cases
// show the limits: rows 3 and 22, columns 22 and 57.
TEST_F(DialogTest, EscPromptIsPlacedNearTheCursorWithinLimits) {
    struct Case {
        unsigned row, col, crow, ccol;
    } cases[] = {
        {0, 0, 3, 22},
        {10, 40, 11, 40},
        {24, 79, 22, 57},
    };
    for (const Case &c : cases) {
        keys("x");
        set_cursor_pos(c.row, c.col);
        esc_prompt();
        EXPECT_EQ(get_window_center_row(win_status), c.crow);
        EXPECT_EQ(get_window_center_col(win_status), c.ccol);
    }
}

// The script starts with Esc, which must not count as an abort here. If the check took keys, the
// questions that follow would get the wrong ones.
TEST_F(DialogTest, CheckUserAbortLeavesScriptedKeysForTheQuestions) {
    keys("Esc y");
    EXPECT_EQ(check_user_abort(), 0);
    EXPECT_EQ(keyscript_pending(), 2);
}

// The box is 40 columns from left to right unless prompt or text need more: 60 characters of text
// around column 39 give 9 to 69. Around column 70 it would reach 90, so it is moved back to end at
// 75. The 80-character prompt is cut to the 72 that fit between 3 and 75.
TEST_F(DialogTest, InputBoxGeometryAndResult) {
    struct Case {
        const char *what;
        std::string prompt, text;
        unsigned crow, ccol;
        unsigned row, left, right, title_len;
    } cases[] = {
        {"default", "Enter Text:", "abc", 0, 0, 4, 3, 43, 11},
        {"80-character prompt", std::string(80, 'P'), "", 0, 0, 4, 3, 75, 72},
        {"long text widens", "Name:", std::string(60, 't'), 12, 39, 13, 9, 69, 5},
        {"pushed back from the right", "Name:", "", 21, 70, 22, 35, 75, 5},
    };
    for (const Case &c : cases) {
        set_window_center(win_input, c.crow, c.ccol);
        char buf[100];
        strcpy(buf, c.text.c_str());
        keys("Enter");
        // The result is the key that ended the input, 13 for Enter. The limit of 90 stays below
        // the size of buf, which leaves room for the terminating zero.
        EXPECT_EQ(input_box(c.prompt.c_str(), buf, 90, 0), 13) << c.what;
        Window *w = window_table[win_input];
        EXPECT_EQ(w->top, c.row) << c.what;
        EXPECT_EQ(w->left, c.left) << c.what;
        EXPECT_EQ(w->right, c.right) << c.what;
        EXPECT_EQ(strlen(w->title), c.title_len) << c.what;
        EXPECT_EQ(buf, c.text) << c.what;
        EXPECT_EQ(save_depth, 0) << c.what;
    }
}

TEST_F(DialogTest, InputBoxEditsTheCallersText) {
    char buf[32] = "abc";
    keys("Home \"x\" End \"yz\" Enter");
    EXPECT_EQ(input_box("Enter Text:", buf, 30, 0), 13);
    EXPECT_STREQ(buf, "xabcyz");
    keys("Down");
    // The second call starts from the text the first one left. Down ends the input as well, giving
    // 80 and keeping the text.
    EXPECT_EQ(input_box("Enter Text:", buf, 30, 0), 80);
    EXPECT_STREQ(buf, "xabcyz");
}

using DialogDeathTest = DialogTest;

// Each dialog runs in a child process, because abandoning ends the program. Status 7 can only come
// from set_return_value; a dialog that returned would reach exit(99).
TEST_F(DialogDeathTest, EscAbandonsWithTheRunsStatus) {
    struct Case {
        const char *what;
        const char *script;
        void (*dialog)(void);
    } cases[] = {
        {"yes/no", "Esc x", [] { ask_yes_no(win_verify); }},
        {"ok/cancel C", "c x", [] { ask_ok_cancel(win_message); }},
        {"abort/retry/ignore A", "a x", [] { ask_abort_retry_ignore(win_alert); }},
        {"retry/abort Esc", "Esc x", [] { ask_retry_abort(win_alert); }},
        {"wait for a key", "Esc x", [] { wait_key(win_anykey); }},
        {"Esc prompt", "Esc x", [] { esc_prompt(); }},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                keys(c.script);
                set_return_value(7);
                c.dialog();
                exit(99);
            },
            testing::ExitedWithCode(7), "")
            << c.what;
    }
}

TEST_F(DialogDeathTest, TerminateShowsItsTextAndWaitsForAKey) {
    std::string t = temp_path("terminate.txt");
    EXPECT_EXIT(
        {
            transcript_open(t.c_str());
            wputs(win_anykey, "old text");
            keys("Esc");
            set_return_value(3);
            terminate_installation(0);
        },
        testing::ExitedWithCode(3), "");
    // The child's memory is gone with it, so its transcript file is how the parent sees what was
    // shown.
    std::string got = read_file(t);
    EXPECT_NE(got.find("[WINDOW PRESS ANY KEY]\n| Execution terminated.\n"
                       "| Press any key to return to the operating system ...\n[END]\n[KEY Esc]\n"),
              std::string::npos)
        << got;
    // The line stored in the window beforehand must be dropped, not shown above the closing
    // message.
    EXPECT_EQ(got.find("old text"), std::string::npos);
    // With no key in the script the wait itself fails, and the message on the error stream proves
    // that a key was asked for with argument 1 too.
    EXPECT_EXIT(
        {
            keys("");
            terminate_installation(1);
        },
        testing::ExitedWithCode(1), "INSTALL: no more scripted keys");
}
