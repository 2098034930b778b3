// The cell screen: the character writer at the viewport's edges, wputs splitting and
// tabs, window geometry and drawing, frames, the save stack, colour sets.
#include "screen_fixture.h"

#include <cstring>

#include "install/runtime/memory.h"

// Copies the lines a window holds. A null slot becomes "<null>", so it shows up as a mismatch
// instead of breaking the string constructor.
static std::vector<std::string> lines_of(int h) {
    std::vector<std::string> v;
    Window *w = window_table[h];
    for (int i = 0; i < w->line_count; i++) v.push_back(w->lines[i] ? w->lines[i] : "<null>");
    return v;
}

TEST_F(ScreenTest, WputsSplitsLinesAndExpandsTabs) {
    std::string s150(150, 'x'), s79(std::string(79, 'a') + "\tZ");
    // A window line takes 72 characters, so 150 become 72, 72 and 6. Tab stops are at index 7, 15
    // and so on of the whole text, line feeds included: in "ab\ncd\tX" the tab is at index 5 and
    // gives two blanks. At index 79 no stop is left and the tab becomes one blank.
    struct Case {
        const char *what;
        const char *text;
        std::vector<std::string> lines;
    } cases[] = {
        {"null format", nullptr, {" "}},
        {"empty text", "", {""}},
        {"final line feed", "abc\n", {"abc"}},
        {"empty middle line", "abc\n\ndef", {"abc", "", "def"}},
        {"long line", s150.c_str(), {std::string(72, 'x'), std::string(72, 'x'), "xxxxxx"}},
        {"tab at 7", "1234567\tX", {"1234567        X"}},
        {"tab at 6", "123456\tX", {"123456 X"}},
        {"tab counts from the text's start", "ab\ncd\tX", {"ab", "cd  X"}},
        {"tab with no stop", s79.c_str(), {std::string(72, 'a'), "aaaaaaa Z"}},
    };
    for (const Case &c : cases) {
        // wputs adds to the lines already there, so each case needs an emptied window.
        clear_window(win_message);
        if (c.text)
            wputs(win_message, "%s", c.text);
        else
            wputs(win_message, nullptr);
        EXPECT_EQ(lines_of(win_message), c.lines) << c.what;
    }
}

TEST_F(ScreenTest, WputsStaysInsideItsBufferAndLineSlots) {
    std::string tabs(150, '\t');
    wputs(win_message, "%s", tabs.c_str()); // every tab grows: the text is cut, not overrun
    unsigned total = 0;
    for (auto &l : lines_of(win_message)) total += (unsigned)l.size();
    EXPECT_LE(total, 199u);
    clear_window(win_message);
    for (int i = 0; i < 30; i++) wputs(win_message, "line %d", i);
    EXPECT_EQ(window_table[win_message]->line_count, WIN_LINES);
    EXPECT_EQ(lines_of(win_message).back(), "line 24");
}

TEST_F(ScreenTest, WputsToTheScreenWritesIntoTheViewport) {
    set_viewport(5, 10, 7, 30);
    clear_viewport();
    // wputs expands the tab before the text reaches the screen, so y lands at column 10 + 7 = 17.
    // scr_putc, given the tab itself, would go to the screen's column 15. The line feed also
    // returns to the viewport's left edge.
    wputs(win_screen, "x\ty\n%s", "z");
    EXPECT_EQ(row_text(5, 10, 9), "x      y "); // the tab stops by the text's index 7
    EXPECT_EQ(ch_at(6, 10), 'z');
}

TEST_F(ScreenTest, ScrPutcAtTheViewportEdges) {
    struct Case {
        const char *what;
        // The viewport is rows 5 to 7 and columns 10 to 30, but the cursor may start outside it,
        // as the cases at columns 2 and 40 do.
        unsigned row, col; // cursor before
        const char *text;
        // end_col can be 31, one past the right edge: a character in the last column leaves the
        // cursor there, and the wrap waits for the next character.
        unsigned end_row, end_col;
        // The cell to look at afterwards, which need not be where the cursor ended. A '.' there
        // means that the text left the cell alone.
        unsigned cell_row, cell_col;
        char cell; // expected character there
    } cases[] = {
        {"bottom-right scrolls first", 7, 30, "Q", 7, 11, 7, 10, 'Q'},
        {"rightmost column above the bottom is written", 5, 30, "Q", 5, 31, 5, 30, 'Q'},
        {"the next character wraps", 5, 30, "QR", 6, 11, 6, 10, 'R'},
        {"line feed keeps the column", 5, 15, "\n", 6, 15, 5, 15, '.'},
        {"x, line feed, y", 5, 12, "x\ny", 6, 11, 6, 10, 'y'},
        {"line feed on the bottom row scrolls", 7, 12, "\n", 7, 12, 7, 12, ' '},
        {"left of the viewport starts at its edge", 5, 2, "Q", 5, 11, 5, 10, 'Q'},
        {"right of the viewport wraps down", 5, 40, "Q", 6, 11, 6, 10, 'Q'},
        {"backspace at the left edge stays", 5, 10, "\b", 5, 10, 5, 10, ' '},
        {"backspace moves back and blanks", 5, 14, "\b", 5, 13, 5, 13, ' '},
        {"tab goes to the absolute stop", 5, 10, "\t", 5, 15, 5, 10, '.'},
        {"code 3 does nothing", 5, 12, "\x03", 5, 12, 5, 12, '.'},
        {"other control codes are glyphs", 5, 12, "\x10", 5, 13, 5, 12, '\x10'},
    };
    for (const Case &c : cases) {
        // The whole screen is blanked before the viewport is narrowed, so cells outside it are
        // blanks and the dots below fill just the inside.
        set_viewport(0, 0, 24, 79);
        text_attr = 0x1F;
        clear_viewport();
        set_viewport(5, 10, 7, 30);
        for (unsigned r = 5; r <= 7; r++)
            for (unsigned col = 10; col <= 30; col++) put_cell(r, col, '.', 0x1F);
        put_cell(7, 10, 'B', 0x1F); // moves up one row when the viewport scrolls
        set_cursor_pos(c.row, c.col);
        // scr_putc moves down on a line feed and keeps the column, so y would land at column 13.
        // Through scr_puts it starts at the left edge, column 10.
        if (strcmp(c.text, "x\ny") == 0)
            scr_puts(c.text); // the string writer adds the carriage return
        else
            for (const char *p = c.text; *p; p++) scr_putc(*p);
        unsigned r, col;
        get_cursor_pos(&r, &col);
        EXPECT_EQ(r, c.end_row) << c.what;
        EXPECT_EQ(col, c.end_col) << c.what;
        EXPECT_EQ((char)ch_at(c.cell_row, c.cell_col), c.cell) << c.what;
    }
    // After the bottom-right case the old bottom line moved up and the cell that
    // would be the bottom-right corner was never written.
    set_viewport(5, 10, 7, 30);
    put_cell(7, 10, 'B', 0x1F);
    put_cell(7, 30, '.', 0x1F);
    set_cursor_pos(7, 30);
    // The scroll comes before the write: B moves from row 7 to row 6, Q goes to the start of the
    // fresh row, and the corner holds the blank of that row, neither Q nor the old dot.
    scr_putc('Q');
    EXPECT_EQ(ch_at(6, 10), 'B');
    EXPECT_EQ(ch_at(7, 10), 'Q');
    EXPECT_EQ(ch_at(7, 30), ' ');
    EXPECT_EQ(ch_at(4, 10), ' '); // outside the viewport nothing moved
    // A tab in the last column has no stop: a new line instead.
    set_viewport(0, 0, 24, 79);
    set_cursor_pos(5, 79);
    scr_putc('\t');
    EXPECT_EQ(cursor_row, 6);
    EXPECT_EQ(cursor_col, 0);
}

TEST_F(ScreenTest, SetViewportClipsAndRefuses) {
    // Too large a bottom or right edge is cut to the screen and the call still returns 1. A bottom
    // above the top, or a right edge left of the left one, returns 0 and leaves the viewport as it
    // was.
    EXPECT_EQ(set_viewport(3, 4, 99, 200), 1);
    EXPECT_EQ(viewport.bottom, 24);
    EXPECT_EQ(viewport.right, 79);
    EXPECT_EQ(set_viewport(10, 10, 9, 20), 0);
    EXPECT_EQ(set_viewport(10, 10, 20, 9), 0);
    EXPECT_EQ(viewport.top, 3); // unchanged
}

// The width is the longest line or the title, whichever is wider, plus a blank on each side. For
// 30 characters around column 39 the left is 39 - 15 = 24 and the right 24 + 31 = 55; two lines
// around row 13 give rows 12 and 13. At the left edge the right side is counted from column 1 (1 +
// 21 = 22), though drawing starts at 2.
TEST_F(ScreenTest, AutoSizedWindowGeometry) {
    struct Case {
        const char *what;
        unsigned crow, ccol;
        std::vector<std::string> lines;
        const char *title;
        unsigned top, left, bottom, right;
    } cases[] = {
        {"two lines",
         13,
         39,
         {std::string(10, 'a'), std::string(30, 'b')},
         nullptr,
         12,
         24,
         13,
         55},
        {"title wider than the text", 13, 39, {"ab"}, "  A LONG TITLE  ", 13, 31, 13, 48},
        {"left edge: at least 1, drawn from 2",
         13,
         3,
         {std::string(20, 'c')},
         nullptr,
         13,
         2,
         13,
         22},
        {"top edge: drawn from row 2", 0, 39, {"a", "b", "c"}, nullptr, 2, 39, 2, 41},
        {"no lines: one row", 9, 39, {}, nullptr, 9, 39, 9, 40},
    };
    for (const Case &c : cases) {
        int h = set_window(c.crow, c.ccol, 0x4F, 1, 1, c.title);
        for (auto &l : c.lines) wputs(h, "%s", l.c_str());
        // The test opens the window by hand, so it must also undo each step itself: the flag, the
        // lines, the saved screen and the handle.
        window_table[h]->flags |= WF_OPEN;
        put_window(h);
        Window *w = window_table[h];
        EXPECT_EQ(w->top, c.top) << c.what;
        EXPECT_EQ(w->left, c.left) << c.what;
        EXPECT_EQ(w->bottom, c.bottom) << c.what;
        EXPECT_EQ(w->right, c.right) << c.what;
        w->flags &= (uint8_t)~WF_OPEN;
        clear_window(h);
        // Takes off the entry that put_window pushed. Left there, the entries would pile up from
        // case to case.
        scr_pop();
        last_handle--; // keep the slots free for the next case
    }
}

TEST_F(ScreenTest, ErrorWindowIsDrawnWithBorderTitleShadowAndComesOffCleanly) {
    draw_background();
    unsigned char before[SCR_ROWS][SCR_COLS][2];
    memcpy(before, screen_buf, sizeof before);
    // A copy by value, because put_window moves the viewport to the window's interior and scr_pop
    // has to bring this one back.
    Viewport vp = viewport;
    wputs(win_error, "%s", std::string(20, 'E').c_str());
    window_table[win_error]->flags |= WF_OPEN;
    put_window(win_error);
    Window *w = window_table[win_error];
    // centre (9, 39), 20 wide: interior rows 9..9, columns 29..50
    ASSERT_EQ(w->top, 9);
    ASSERT_EQ(w->left, 29);
    ASSERT_EQ(w->right, 50);
    EXPECT_EQ(ch_at(8, 28), 0xC9);
    EXPECT_EQ(ch_at(8, 51), 0xBB);
    EXPECT_EQ(ch_at(10, 28), 0xC8);
    EXPECT_EQ(ch_at(9, 51), 0xBA);
    EXPECT_EQ(attr_at(8, 28), 0x4F);
    // The border is 24 columns wide and the title 7, so it starts at 28 + (24 - 7) / 2 = 36.
    EXPECT_EQ(row_text(8, 36, 7), " ERROR "); // centred in the top border
    EXPECT_EQ(row_text(9, 30, 20), std::string(20, 'E'));
    EXPECT_EQ(attr_at(9, 30), 0x4F);
    // The shadow: two columns right of the border from the second row, a line below.
    EXPECT_EQ(attr_at(9, 52), 0x07);
    EXPECT_EQ(attr_at(10, 53), 0x07);
    EXPECT_EQ(attr_at(8, 52), 0x1F);
    EXPECT_EQ(attr_at(11, 31), 0x0F);
    EXPECT_EQ(attr_at(11, 53), 0x0F);
    EXPECT_EQ(ch_at(11, 31), before[11][31][0]); // characters stay under the shadow
    EXPECT_EQ(viewport.top, 9);
    EXPECT_EQ(viewport.left, 29);
    w->flags &= (uint8_t)~WF_OPEN;
    clear_window(win_error);
    scr_pop();
    // Compares characters and attributes of the whole screen, so a shadow cell that was not put
    // back would show as well.
    EXPECT_EQ(memcmp(before, screen_buf, sizeof before), 0);
    EXPECT_EQ(viewport.top, vp.top);
    EXPECT_EQ(viewport.right, vp.right);
    EXPECT_EQ(w->line_count, 0);
}

// One leading / or - is dropped, case is ignored, and "BW80" counts as bw. Anything else gives the
// colour set: "--mono" still has a dash after the first is dropped, so it is no match.
TEST_F(ScreenTest, ColourSetsFromTheArgument) {
    struct Case {
        const char *arg;
        int cls;
        int mono;
        uint8_t error, input, message;
        int shadow;
        // The centre column of win_verify, 39 in the colour set and 40 in the other two.
        unsigned ccol;
    } cases[] = {
        {nullptr, 3, 0, 0x4F, 0x2F, 0x4F, 1, 39},  {"/mono", 7, 1, 0x0F, 0x0F, 0x0F, 0, 40},
        {"MONO", 7, 1, 0x0F, 0x0F, 0x0F, 0, 40},   {"-bw", 2, 1, 0x78, 0x0F, 0x0F, 0, 40},
        {"/BW80", 2, 1, 0x78, 0x0F, 0x0F, 0, 40},  {"-colour", 3, 0, 0x4F, 0x2F, 0x4F, 1, 39},
        {"--mono", 3, 0, 0x4F, 0x2F, 0x4F, 1, 39},
    };
    for (const Case &c : cases) {
        // SetUp has already started the screen without an argument; this second start must replace
        // the windows' attributes, flags and centres.
        start_screen(c.arg);
        // Streaming a null char pointer is not allowed, so the case without an argument gets a
        // printable name.
        const char *a = c.arg ? c.arg : "(none)";
        EXPECT_EQ(display_class, c.cls) << a;
        EXPECT_EQ(mono_flag, c.mono) << a;
        EXPECT_EQ(text_attr, c.mono ? 0x0F : 0x1F) << a;
        EXPECT_EQ(window_table[win_error]->attr, c.error) << a;
        EXPECT_EQ(window_table[win_input]->attr, c.input) << a;
        EXPECT_EQ(window_table[win_message]->attr, c.message) << a;
        EXPECT_EQ((window_table[win_anykey]->flags & WF_SHADOW) != 0, c.shadow != 0) << a;
        EXPECT_EQ(window_table[win_verify]->centre_col, c.ccol) << a;
        EXPECT_EQ(video_mode, 3) << a; // the argument never changes the published values
        EXPECT_EQ(video_card, 'V') << a;
    }
    // Checked on the state the last case left, which is the colour set.
    EXPECT_STREQ(window_table[win_anykey]->title, " PRESS ANY KEY ");
    EXPECT_EQ(window_table[win_status]->title, nullptr);
    EXPECT_EQ(window_table[win_status]->centre_row, 20);
}

// In code page 437 the top row is the lower half block 0xDC, the bottom row the upper half block
// 0xDF and the sides the full block 0xDB. The viewport ends one cell inside, so text and scrolling
// there leave the frame alone.
TEST_F(ScreenTest, BackgroundIsBlueWithAHalfBlockFrame) {
    draw_background();
    EXPECT_EQ(ch_at(0, 0), 0xDC);
    EXPECT_EQ(ch_at(0, 40), 0xDC);
    EXPECT_EQ(ch_at(24, 0), 0xDF);
    EXPECT_EQ(ch_at(24, 79), 0xDF);
    EXPECT_EQ(ch_at(12, 0), 0xDB);
    EXPECT_EQ(ch_at(12, 79), 0xDB);
    EXPECT_EQ(attr_at(0, 0), 0x0F);
    EXPECT_EQ(attr_at(12, 40), 0x1F);
    EXPECT_EQ(text_attr, 0x1F);
    EXPECT_EQ(viewport.top, 1);
    EXPECT_EQ(viewport.left, 1);
    EXPECT_EQ(viewport.bottom, 23);
    EXPECT_EQ(viewport.right, 78);
    start_screen("mono");
    draw_background();
    EXPECT_EQ(attr_at(12, 40), 0x0F);
}

// Styles 0 and 1 are single and double lines. Style 2 has double horizontals with single
// verticals, style 3 the reverse, and style 4 is the half-block frame. Top and bottom have
// separate fields because style 4 uses different characters for them.
TEST_F(ScreenTest, DrawBoxStyles) {
    struct Case {
        unsigned style;
        unsigned char tl, tr, bl, br, v, top, bottom;
    } cases[] = {
        {0, 0xDA, 0xBF, 0xC0, 0xD9, 0xB3, 0xC4, 0xC4},
        {1, 0xC9, 0xBB, 0xC8, 0xBC, 0xBA, 0xCD, 0xCD},
        {2, 0xD5, 0xB8, 0xD4, 0xBE, 0xB3, 0xCD, 0xCD},
        {3, 0xD6, 0xB7, 0xD3, 0xBD, 0xBA, 0xC4, 0xC4},
        {4, 0xDC, 0xDC, 0xDF, 0xDF, 0xDB, 0xDC, 0xDF},
    };
    for (const Case &c : cases) {
        set_viewport(0, 0, 24, 79);
        clear_viewport();
        draw_box(2, 3, 6, 10, c.style, 0x2F);
        EXPECT_EQ(ch_at(2, 3), c.tl) << c.style;
        EXPECT_EQ(ch_at(2, 10), c.tr) << c.style;
        EXPECT_EQ(ch_at(6, 3), c.bl) << c.style;
        EXPECT_EQ(ch_at(6, 10), c.br) << c.style;
        EXPECT_EQ(ch_at(4, 3), c.v) << c.style;
        EXPECT_EQ(ch_at(4, 10), c.v) << c.style;
        EXPECT_EQ(ch_at(2, 4), c.top) << c.style;
        EXPECT_EQ(ch_at(6, 9), c.bottom) << c.style;
        EXPECT_EQ(ch_at(4, 5), ' ') << c.style;
        EXPECT_EQ(attr_at(2, 3), 0x2F) << c.style;
    }
}

TEST_F(ScreenTest, SaveStackHoldsElevenAndRestoresState) {
    // scr_push returns the new depth, 1 for the first entry. That leaves 0 free to mean a full
    // stack, with the reason in screen_error_msg.
    for (int i = 1; i <= SAVE_DEPTH; i++) EXPECT_EQ(scr_push(0, 0, 1, 1), i);
    EXPECT_EQ(scr_push(0, 0, 1, 1), 0);
    EXPECT_STREQ(screen_error_msg, "Not enough array storage for screen save");
    // Empties the stack again, so that the push and pop below work on an entry of their own.
    for (int i = 0; i < SAVE_DEPTH; i++) scr_pop();
    // One push and pop brings back cells, cursor, shape, attribute and viewport.
    set_viewport(2, 2, 10, 10);
    text_attr = 0x2F;
    set_cursor_pos(3, 4);
    block_cursor();
    put_cell(0, 0, 'A', 0x13);
    scr_push(0, 0, 24, 79);
    // From here to the pop, each thing the entry should hold is changed, so a value that scr_pop
    // forgot would keep its new setting and fail.
    put_cell(0, 0, 'B', 0x44);
    set_viewport(0, 0, 24, 79);
    text_attr = 0x07;
    set_cursor_pos(9, 9);
    hide_cursor();
    scr_pop();
    EXPECT_EQ(ch_at(0, 0), 'A');
    EXPECT_EQ(attr_at(0, 0), 0x13);
    EXPECT_EQ(text_attr, 0x2F);
    EXPECT_EQ(viewport.top, 2);
    EXPECT_EQ(cursor_row, 3);
    EXPECT_EQ(get_cursor_shape(), 0x0007u);
    // A rectangle reaching past the screen is clipped, not refused.
    EXPECT_EQ(scr_push((unsigned)-1, (unsigned)-1, 30, 90), 1);
    scr_pop();
}

TEST_F(ScreenTest, CursorShapes) {
    set_cursor_shape(0x0C0D);
    EXPECT_EQ(get_cursor_shape(), 0x0C0Du);
    // The high byte is the start line and the low byte the end line: 0x3D keeps 0x0D, so the shape
    // reads back as 0x0C0D.
    set_cursor_shape(0x0C3D); // the end line keeps its low four bits
    EXPECT_EQ(get_cursor_shape(), 0x0C0Du);
    underline_cursor();
    EXPECT_EQ(get_cursor_shape(), 0x0607u);
    block_cursor();
    EXPECT_EQ(get_cursor_shape(), 0x0007u);
    hide_cursor();
    EXPECT_EQ(get_cursor_shape(), (unsigned)CURSOR_HIDDEN);
}

TEST_F(ScreenTest, RestoreAtExitClearsInTheUsersAttribute) {
    draw_background();
    // After the call the viewport is the whole screen again, the frame is gone, and the cursor is
    // back at the top in its underline shape.
    restore_screen_at_exit();
    EXPECT_EQ(attr_at(12, 40), 0x07);
    EXPECT_EQ(ch_at(0, 0), ' ');
    EXPECT_EQ(cursor_row, 0);
    EXPECT_EQ(viewport.bottom, 24);
    EXPECT_EQ(get_cursor_shape(), 0x0607u);
}

using ScreenDeathTest = ScreenTest;

TEST_F(ScreenDeathTest, FatalScreenErrors) {
    // EXPECT_EXIT runs its statement in a child process, so neither the exit nor what the child
    // drew or saved reaches this test's own screen.
    EXPECT_EXIT(scr_pop(), testing::ExitedWithCode(1), "Internal Error - scr_pop");
    // 22 lines are one too many for put_window, although wputs still stores them;
    // TwentyOneLinesAreShown holds the other side of the limit.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 22; i++) wputs(win_message, "line %d", i);
            put_window(win_message);
        },
        testing::ExitedWithCode(1), "Diagnostic Error: unterminated array, put_window");
    EXPECT_EXIT(
        {
            for (int i = 0; i < 12; i++) {
                wputs(win_anykey, "level %d", i);
                // Each call saves the screen beneath and nothing here pops it, so the twelfth
                // finds the stack full and ends the program.
                put_window(win_anykey);
            }
        },
        testing::ExitedWithCode(1), "Not enough array storage for screen save");
    // The error window is drawn even when nothing more can be saved.
    for (int i = 0; i < SAVE_DEPTH; i++) scr_push(0, 0, 0, 0);
    wputs(win_error, "still shown");
    put_window(win_error);
    EXPECT_EQ(row_text(9, window_table[win_error]->left + 1, 11), "still shown");
}

TEST_F(ScreenTest, WindowsShownWithoutASavedBackgroundLeaveTheStackBeneathAlone) {
    // A full stack: the error dialog and a menu still work, and each closes without
    // taking the entry of what lies beneath it.
    set_viewport(1, 1, 23, 78);
    // Fills the stack with one-cell entries, so that neither window below can save its background.
    for (int i = 0; i < SAVE_DEPTH; i++) scr_push(0, 0, 0, 0);
    wputs(win_error, "no room to save");
    keys("Esc");
    press_esc(win_error);
    // A close that popped without having pushed would lower the depth and bring back the viewport
    // of an entry that is not its own.
    EXPECT_EQ(save_depth, SAVE_DEPTH);
    EXPECT_EQ(viewport.top, 1);
    EXPECT_EQ(viewport.right, 78);
    char a[20] = "one", b[20] = "two";
    char *items[] = {a, b};
    // The keys must be queued before the menu asks for them. Down moves from index 0 to 1, and
    // Enter returns that index.
    keys("Down Enter");
    EXPECT_EQ(list_menu(items, 5, 10, 6, 20, 1, 0, 0), 1);
    EXPECT_EQ(save_depth, SAVE_DEPTH);
    for (int i = 0; i < SAVE_DEPTH; i++) scr_pop();
    EXPECT_EQ(save_depth, 0);
}

TEST_F(ScreenTest, TwentyOneLinesAreShown) {
    for (int i = 0; i < 21; i++) wputs(win_message, "line %d", i);
    window_table[win_message]->flags |= WF_OPEN;
    put_window(win_message);
    // Depth 1 shows that put_window got past its line check and saved the background.
    EXPECT_EQ(save_depth, 1);
}

TEST_F(ScreenTest, TranscriptLinesKeepTheColumnsOfTabs) {
    // The "> " line shows the text as the screen does: a tab's blanks up to its stop.
    std::string path = temp_path("tabs.txt");
    // Opened directly, since start_screen removed INSTALL_TRANSCRIPT from the environment.
    transcript_open(path.c_str());
    set_viewport(1, 1, 23, 78);
    clear_viewport();
    // The text starts at screen column 1 and the stops are columns 7 and 15, so five blanks follow
    // A and seven follow B.
    scr_puts("A\tB\tC\n");
    EXPECT_EQ(row_text(1, 1, 16), "A     B       C ");
    // Writes the [EXIT 0] line, so it has to come before the file is read.
    transcript_exit(0);
    EXPECT_EQ(read_file(path), "> A     B       C\n[EXIT 0]\n");
    std::remove(path.c_str());
}

// The steps run in a child process, where a failed EXPECT would not reach the parent, so the
// outcome travels as the exit code: 0 when the second run's text was shown and the third start
// emptied the window, otherwise 2, which differs from the 1 of a fatal screen error.
TEST_F(ScreenDeathTest, AStartAfterEverythingWasReleasedBeginsAfresh) {
    // As a second run in one process does: the first run's windows, texts and saved
    // screens went with EMemFreeAll, and the next start must not give them back again.
    EXPECT_EXIT(
        {
            wputs(win_error, "first run");
            put_window(win_error);
            scr_push(0, 0, 5, 5);
            EMemFreeAll();
            start_screen();
            wputs(win_error, "second run");
            put_window(win_error);
            bool shown = row_text(9, window_table[win_error]->left + 1, 10) == "second run";
            start_screen(); // and this one gives the second run's back
            std::exit(shown && window_table[win_error]->line_count == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}
