// The line editor and the list menu, driven by key scripts: editing keys, classes,
// limits and markers; menu moves, scrolling and check marks.
#include "screen_fixture.h"

#include <cstring>

using EditorTest = ScreenTest;

// A short text opens with the cursor behind its last character, so cases that work at the front
// begin with Home. A refused key beeps and changes nothing: with a maximum of 3, d is refused
// after "abc", Backspace takes the c, and e fits again, giving "abe".
TEST_F(EditorTest, EditingKeys) {
    struct Case {
        const char *what;
        const char *text;
        unsigned maximum;
        int cls;
        const char *script;
        const char *result;
        // The key that ended the editing: 13 for Enter, 27 for Esc, 72 for Up, 80 for Down.
        int key;
        unsigned long beeps;
    } cases[] = {
        {"typing inserts at the cursor", "abc", 20, EC_ANY, "Home x Right y Enter", "xaybc", 13, 0},
        {"Ins switches to overwrite", "abc", 20, EC_ANY, "Home Ins x y Enter", "xyc", 13, 0},
        {"overwrite grows at the end", "ab", 20, EC_ANY, "Ins Left x y z Enter", "axyz", 13, 0},
        {"Backspace removes before the cursor", "abc", 20, EC_ANY, "Left Backspace Enter", "ac", 13,
         0},
        {"Backspace at the start beeps", "abc", 20, EC_ANY, "Home Backspace Enter", "abc", 13, 1},
        {"Del removes under the cursor", "abc", 20, EC_ANY, "Home Del Enter", "bc", 13, 0},
        {"Del at the end beeps", "abc", 20, EC_ANY, "Del Enter", "abc", 13, 1},
        {"Left at 0 and Right at the end beep", "ab", 20, EC_ANY, "Right Home Left Enter", "ab", 13,
         2},
        {"full field beeps, Backspace still works", "abc", 3, EC_ANY, "d Backspace e Enter", "abe",
         13, 1},
        {"digits only", "", 20, EC_DIGITS, "1 a 2 - Enter", "12", 13, 2},
        {"path characters", "", 20, EC_PATH, "C : \\ \"a.b\" * Enter", "C:\\a.b", 13, 1},
        {"path characters without colon", "", 20, EC_PATH_NO_COLON, "C : x Enter", "Cx", 13, 1},
        {"letters", "", 20, EC_ALPHA, "a 1 B Space Enter", "aB", 13, 2},
        {"hexadecimal", "", 20, EC_HEX, "f g 0 A Enter", "f0A", 13, 1},
        {"high characters only in class 0", "", 20, EC_ALNUM, "\"é\" a Enter", "a", 13, 1},
        {"control characters are refused", "", 20, EC_ANY, "Ctrl+A Tab a Enter", "a", 13, 2},
        {"unknown class takes nothing", "", 20, 9, "a 1 Enter", "", 13, 2},
        {"Esc empties, Esc again returns", "abc", 20, EC_ANY, "Esc Esc", "", 27, 0},
        {"Esc then typing starts afresh", "abc", 20, EC_ANY, "Esc x Enter", "x", 13, 0},
        {"Up returns with the text", "abc", 20, EC_ANY, "x Up", "abcx", 72, 0},
        {"Down returns with the text", "abc", 20, EC_ANY, "Down", "abc", 80, 0},
        {"Ctrl+Left to the previous word", "foo bar  baz", 20, EC_ANY,
         "Ctrl+Left X Ctrl+Left Ctrl+Left Y Enter", "foo Ybar  Xbaz", 13, 0},
        {"Ctrl+Left without a word before goes to 0", "  foo", 20, EC_ANY,
         "Home Right Ctrl+Left X Enter", "X  foo", 13, 0},
        {"Ctrl+Left at the start beeps", "foo", 20, EC_ANY, "Home Ctrl+Left Enter", "foo", 13, 1},
        {"Ctrl+Right to the next word or the end", "foo, bar", 20, EC_ANY,
         "Home Ctrl+Right X Ctrl+Right Y Ctrl+Right Enter", "foo, XbarY", 13, 1},
        {"Ctrl+Home and Ctrl+End", "abc", 20, EC_ANY, "Ctrl+Home X Ctrl+End Y Enter", "XabcY", 13,
         0},
        {"other extended keys are ignored", "ab", 20, EC_ANY, "F1 PgUp x Enter", "abx", 13, 0},
        {"text beyond the maximum is cut", "abcdef", 4, EC_ANY, "Enter", "abcd", 13, 0},
    };
    for (const Case &c : cases) {
        char buf[64];
        strcpy(buf, c.text);
        // The mode is a global that outlasts a call. Without this reset the cases after an Ins
        // would run in overwrite mode.
        edit_insert_mode = 1;
        keys(c.script);
        unsigned long beeps = beep_count;
        // At 30 the field is wider than the texts here, so scrolling plays no part. The maximum,
        // not the width, limits the length: "abcdef" with 4 comes back as "abcd".
        int key = edit_field(10, 5, c.maximum, ' ', buf, c.cls, 0x2F, 30);
        EXPECT_EQ(key, c.key) << c.what;
        EXPECT_STREQ(buf, c.result) << c.what;
        // Counted as a difference because beep_count is never reset. In the Ctrl+Right case the
        // cursor goes to the b of bar, then to the end, and only the third press, with nowhere
        // left to go, beeps.
        EXPECT_EQ(beep_count - beeps, c.beeps) << c.what;
    }
}

TEST_F(EditorTest, InsertModeCarriesOverAndRestoresTheCursor) {
    char buf[16] = "ab";
    // Set to a known shape so that the check after the call can tell whether the editor put it
    // back, even when it ended in overwrite mode.
    set_cursor_shape(0x0C0D);
    keys("Ins Enter");
    edit_field(10, 5, 10, ' ', buf, EC_ANY, 0x2F, 10);
    EXPECT_EQ(edit_insert_mode, 0);
    EXPECT_EQ(get_cursor_shape(), 0x0C0Du);
    // x replaces the a and gives "xb"; in insert mode the result would be "xab".
    keys("Home x Enter"); // still overwriting in the next field
    edit_field(10, 5, 10, ' ', buf, EC_ANY, 0x2F, 10);
    EXPECT_STREQ(buf, "xb");
}

// The field takes two cells more than its width: a marker cell at col, the text from col + 1, and
// the other marker at col + 1 + width. A marker shows only on a side where text is hidden.
TEST_F(EditorTest, MarkersShowTextOutOfSight) {
    char buf[32] = "ABCDEFGHIJKLMNO"; // 15 characters in a field 10 wide
    const unsigned row = 10, col = 5, width = 10;
    clear_viewport();
    keys("Enter");
    edit_field(row, col, 20, '_', buf, EC_ANY, 0x2F, width);
    // Unlike a short text, one wider than the field opens at its first character.
    EXPECT_EQ(cursor_col, col + 1);  // the cursor starts at index 0
    EXPECT_EQ(ch_at(row, col), ' '); // no left marker
    EXPECT_EQ(ch_at(row, col + 1 + width), 16);
    // The marker keeps the background half of the field's colour and changes the other: 0x2F
    // becomes 0x2A, and 0x0F further down becomes 0x08.
    EXPECT_EQ(attr_at(row, col + 1 + width), 0x2A);
    EXPECT_EQ(row_text(row, col + 1, width), "ABCDEFGHIJ");
    // Each call opens the text at its front again, so End is needed to scroll. The last 10 of 15
    // characters remain in view, and the marker moves from the right to the left.
    keys("End Enter");
    edit_field(row, col, 20, '_', buf, EC_ANY, 0x2F, width);
    EXPECT_EQ(row_text(row, col + 1, width), "FGHIJKLMNO");
    EXPECT_EQ(ch_at(row, col), 17);
    EXPECT_EQ(attr_at(row, col), 0x2A);
    EXPECT_EQ(ch_at(row, col + 1 + width), ' ');
    // Fill characters follow a short text; the marker colour follows the field's.
    strcpy(buf, "ab");
    keys("Backspace Enter");
    edit_field(row, col, 20, '_', buf, EC_ANY, 0x78, width);
    EXPECT_EQ(row_text(row, col + 1, width), "a_________");
    // Fifteen characters again, so that the right marker appears and its colour can be read.
    strcpy(buf, std::string(15, 'z').c_str());
    keys("Enter");
    edit_field(row, col, 20, '_', buf, EC_ANY, 0x0F, width);
    EXPECT_EQ(attr_at(row, col + 1 + width), 0x08);
}

using MenuTest = ScreenTest;

// The array of strings that list_menu takes. The pointers lead into the object's own text, so it
// must outlive the menu and must not be copied. There is room for 12 items; n must not be larger.
struct Items {
    char text[12][40];
    char *ptr[12];
    explicit Items(int n) {
        for (int i = 0; i < n; i++) {
            snprintf(text[i], sizeof text[i], "Item %d", i);
            ptr[i] = text[i];
        }
    }
};

// A page move goes by one less than the rows shown: with 3 rows, two PgDn lead from 0 to 4, and
// three PgUp from 9 to 3. Moves stop at the first and last item instead of wrapping round. The
// result is the index chosen, or -1 for Esc.
TEST_F(MenuTest, KeysMoveTheSelection) {
    struct Case {
        const char *what;
        int count;
        unsigned rows;
        int initial;
        const char *script;
        int result;
    } cases[] = {
        {"Enter takes the initial item", 5, 5, 2, "Enter", 2},
        {"Esc gives -1", 5, 5, 2, "Esc", -1},
        {"down and up", 5, 5, 0, "Down Down Up Enter", 1},
        {"up at the top stays", 5, 5, 0, "Up 8 Enter", 0},
        {"down at the bottom stays", 3, 5, 2, "Down Enter", 2},
        {"g jumps to the first item like Home", 5, 5, 3, "g Enter", 0},
        {"Home, 7 and Ctrl+A", 5, 5, 3, "Home Enter", 0},
        {"keypad 7", 5, 5, 3, "7 Enter", 0},
        {"Ctrl+A", 5, 5, 3, "Ctrl+A Enter", 0},
        {"End, o, 1, Ctrl+F", 9, 3, 0, "End Enter", 8},
        {"letter o", 9, 3, 0, "o Enter", 8},
        {"keypad 1", 9, 3, 0, "1 Enter", 8},
        {"Ctrl+F", 9, 3, 0, "Ctrl+F Enter", 8},
        {"letters h and p", 5, 5, 0, "p P h Enter", 1},
        {"keypad 2 and 8", 5, 5, 0, "2 2 8 Enter", 1},
        {"control diamond", 5, 5, 0, "Ctrl+X Ctrl+D Ctrl+E Ctrl+S Ctrl+X Enter", 1},
        {"3 items in 5 rows: PgDn selects the last", 3, 5, 0, "PgDn Enter", 2},
        {"PgDn and PgUp by the span", 10, 3, 0, "PgDn PgDn Enter", 4},
        {"PgDn keys", 10, 3, 0, "q 3 Ctrl+C Ctrl+Z Enter", 8},
        {"PgUp keys", 10, 3, 9, "PgUp i 9 Enter", 3},
        {"PgUp Ctrl keys", 10, 3, 9, "Ctrl+R Ctrl+W Enter", 5},
        {"scrolling down past the window", 10, 3, 0, "Down Down Down Down Enter", 4},
        {"initial item beyond the first page", 10, 3, 7, "Up Up Up Enter", 4},
        {"space moves down outside check mode", 5, 5, 0, "Space * + - Enter", 4},
        {"other keys do nothing", 5, 5, 1, "x F5 Enter", 1},
    };
    for (const Case &c : cases) {
        Items it(c.count);
        keys(c.script);
        clear_marks();
        // Rows and indexes are given as the last one, not as a count, hence the - 1 in both. The
        // closing 0 turns check mode off.
        int r = list_menu(it.ptr, 5, 20, 5 + c.rows - 1, 40, c.count - 1, c.initial, 0);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(save_depth, 0) << c.what;
        // Outside check mode Space, * and + only move the selection, so they must leave no mark.
        EXPECT_FALSE(is_marked(0)) << c.what;
        EXPECT_STREQ(it.ptr[0], "Item 0") << c.what;
    }
    keys("");
    // A last index of -1 means no items. The null list must not be read, and since the script is
    // empty, asking for a key would end the test program.
    EXPECT_EQ(list_menu(nullptr, 5, 20, 9, 40, -1, 0, 0), -1); // no items, no key read
    EXPECT_EQ(save_depth, 0);
}

// Marks are written as one digit per item. Space and * toggle, + sets and - clears, and each then
// moves down: from "0100" Space makes "1100" and * on the second item makes "1000". On the last
// item there is nowhere to go, so two Spaces cancel out.
TEST_F(MenuTest, CheckModeMarks) {
    struct Case {
        const char *what;
        const char *preset;
        const char *script;
        const char *marks;
    } cases[] = {
        {"T marks all", "", "T Enter", "1111"},
        {"Y marks all", "", "y Enter", "1111"},
        {"N unmarks all", "1111", "n Enter", "0000"},
        {"U unmarks all", "1010", "U Enter", "0000"},
        {"S toggles every mark", "1100", "s Enter", "0011"},
        {"Del toggles every mark", "1100", "Del Enter", "0011"},
        {"space and * toggle then move down", "0100", "Space * Enter", "1000"},
        {"+ marks, - unmarks", "0011", "+ + - Enter", "1101"},
        {"the last item keeps its place", "0000", "End Space Space Enter", "0000"},
        {"Esc keeps the marks made", "0000", "Space Esc", "1000"},
    };
    for (const Case &c : cases) {
        Items it(4);
        clear_marks();
        // Ends with the preset string, so an empty one leaves the four items unmarked as
        // clear_marks left them.
        for (int i = 0; c.preset[i]; i++) set_mark(i, c.preset[i] == '1');
        keys(c.script);
        // The result is not looked at: the marks live outside the menu, and Esc doesn't take them
        // back.
        list_menu(it.ptr, 5, 20, 8, 40, 3, 0, 1);
        std::string got;
        for (int i = 0; i < 4; i++) got += is_marked(i) ? '1' : '0';
        EXPECT_EQ(got, c.marks) << c.what;
        // The YES or NO shown beside an item must not stay behind in the caller's strings.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(std::string(it.ptr[i]), "Item " + std::to_string(i)) << c.what;
    }
}

// The valid indexes are 0 to 3999. set_mark returns 1 when it takes the index and 0 when it
// refuses, and the mark at 3999 must not spill over to 3998.
TEST_F(MenuTest, MarkBitsReachFourThousandItems) {
    clear_marks();
    EXPECT_EQ(set_mark(3999, 1), 1);
    EXPECT_EQ(is_marked(3999), 1);
    EXPECT_EQ(is_marked(3998), 0);
    EXPECT_EQ(set_mark(4000, 1), 0); // beyond the bit set: refused, nothing overrun
    EXPECT_EQ(is_marked(4000), 0);
    clear_marks();
    EXPECT_EQ(is_marked(3999), 0);
}

using MenuDeathTest = MenuTest;

TEST_F(MenuDeathTest, TheScreenShowsTheMarksAndTheBlankLines) {
    // When the keys run out the screen goes into the transcript: what the menu shows.
    std::string t = temp_path("menu_screen.txt");
    // The script has no Enter, so after T the menu asks for a key that isn't there. That ends the
    // child with status 1, hence the test runs it in a process of its own. Three items in rows 5
    // to 9 leave two blank.
    EXPECT_EXIT(
        {
            transcript_open(t.c_str());
            Items it(3);
            clear_marks();
            keys("Down T");
            list_menu(it.ptr, 5, 20, 9, 40, 2, 0, 1);
        },
        testing::ExitedWithCode(1), "INSTALL: no more scripted keys");
    std::string got = read_file(t);
    size_t at = got.find("[SCREEN]\n");
    ASSERT_NE(at, std::string::npos) << got;
    std::vector<std::string> rows;
    // Skips the nine characters of the heading and its line end, so the first line read is screen
    // row 0.
    std::stringstream ss(got.substr(at + 9));
    for (std::string line; std::getline(ss, line) && line != "[END]";) rows.push_back(line);
    // One line per screen row, so an index into rows is the row number itself. ASSERT, because the
    // lines below index up to 10.
    ASSERT_EQ(rows.size(), 25u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(rows[5 + i],
                  "                   █  Item " + std::to_string(i) + "         YES █");
    // blank lines past the last item, inside the half-block frame
    EXPECT_EQ(rows[8], "                   █                     █");
    // The frame lies outside the area given to the menu: rows 4 and 10 around rows 5 to 9, with
    // its sides next to columns 20 and 40.
    EXPECT_EQ(rows[9], rows[8]);
    EXPECT_EQ(rows[4], "                   ▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄");
    EXPECT_EQ(rows[10], "                   ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀");
    // The list is recorded as the menu opens, before the keys, so it still says NO where the
    // screen after T says YES. The star is on the initial item.
    EXPECT_NE(
        got.find("[MENU]\n| * Item 0         NO\n| Item 1         NO\n| Item 2         NO\n[END]\n"
                 "[KEY Down]\n[KEY T]\n[SCREEN]\n"),
        std::string::npos)
        << got;
}
