// End-to-end checks of the compile driver, the menu blocks and the verbs against the
// behaviour a script author relies on: @CHAIN with a jump label, menus without
// entries, @SET without a letter, the places of the menus on the screen, the failed
// @EXECUTE notice and the argument list of @GETCWD in text.
#include "tests/support/runs.h"

#include <string>
#include <vector>

using e2e::project_header;
using e2e::RunResult;
using e2e::Tree;

namespace {

using Strings = std::vector<std::string>;

RunResult run_on_a(Tree &t, const std::string &script, const std::string &keys,
                   const std::string &drives = "A=a,floppy;C=c,hard") {
    t.disk("a", script);
    t.mkdir("c");
    return t.run(drives, keys);
}

// The rows of the last [SCREEN] record as code points (one per screen column).
std::vector<std::u32string> last_screen(const RunResult &r) {
    std::vector<std::u32string> rows;
    auto lines = r.lines();
    int start = -1;
    for (int i = 0; i < (int)lines.size(); i++)
        if (lines[i] == "[SCREEN]") start = i;
    if (start < 0) return rows;
    for (int i = start + 1; i < (int)lines.size() && lines[i] != "[END]"; i++) {
        std::u32string row;
        const std::string &s = lines[i];
        for (size_t k = 0; k < s.size();) {
            unsigned char c = (unsigned char)s[k];
            int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
            for (int j = 1; j < n && k + j < s.size(); j++)
                cp = (cp << 6) | ((unsigned char)s[k + j] & 0x3F);
            row += cp;
            k += n;
        }
        rows.push_back(row);
    }
    return rows;
}

// Row and column where text first appears on the last screen, or (-1, -1).
std::pair<int, int> find_on_screen(const RunResult &r, const std::string &text) {
    std::u32string want(text.begin(), text.end());
    auto rows = last_screen(r);
    for (int i = 0; i < (int)rows.size(); i++) {
        size_t at = rows[i].find(want);
        if (at != std::u32string::npos) return {i, (int)at};
    }
    return {-1, -1};
}

} // namespace

// The jump label of @CHAIN is searched as a plain @GOTO would search it: a label on
// the first line of the next script, or anywhere outside a block, is found and the
// walk goes on after it (it must not re-enter @CHAIN).
TEST(CompilerChain, JumpLabelOutsideABlockOfTheNextScript) {
    const char *second_scripts[] = {
        "there:\r\n@DISPLAY\r\nSECOND SCRIPT\r\n@ENDDISPLAY\r\n",
        "\r\n\r\nthere:\r\n@DISPLAY\r\nSECOND SCRIPT\r\n@ENDDISPLAY\r\n",
    };
    for (const char *second : second_scripts) {
        Tree t;
        t.disk("a1", project_header() + "@CHAIN(\"SECOND\", \"A:\\\\INSTALL.DAT\", \"there\")\r\n");
        t.write("a2/DISK.ID", "Demo\r\n1.0\r\nSECOND\r\n");
        t.write("a2/INSTALL.DAT", second);
        t.mkdir("c");
        RunResult r = t.run("A=a1|a2,floppy;C=c,hard", "", {}, {}, "a1/INSTALL");
        EXPECT_EQ(r.status, 0) << second << r.transcript << r.err;
        EXPECT_TRUE(r.has_line("> SECOND SCRIPT")) << second << r.transcript;
        EXPECT_FALSE(r.mentions("SYNTAX ERROR")) << second << r.transcript;
    }
}

// A menu block without entries is reported and then, its menu having nothing to
// choose, ends the installation as Esc in the menu does, with the script's status.
TEST(CompilerMenus, BlockWithoutEntriesEndsAsEsc) {
    struct Case {
        const char *block;
        const char *expected; // the syntax_expected report
        const char *window;   // the window of the abandon
        const char *text;
    } cases[] = {
        {"@GETGROUPS\r\nNothing here\r\n@ENDGROUPS\r\n", "\"@SET\"", "PRESS ANY KEY",
         "Aborting installation"},
        {"@GETOPTION\r\nNothing here\r\n@ENDOPTION\r\n", "\"@OPTION\"", "PRESS ANY KEY",
         "Execution terminated."},
    };
    for (const auto &c : cases) {
        Tree t;
        RunResult r = run_on_a(t,
                               project_header() + "@RETURNVALUE(7)\r\n" + c.block +
                                   "@DISPLAY\r\nNOT REACHED\r\n@ENDDISPLAY\r\n",
                               "Esc x");
        EXPECT_EQ(r.status, 7) << c.block << r.transcript << r.err;
        EXPECT_TRUE(r.in_order({"| " + std::string(c.expected), "| expected but not found"}))
            << r.transcript;
        Strings w = r.window(c.window);
        ASSERT_FALSE(w.empty()) << r.transcript;
        EXPECT_EQ(w[0], c.text) << r.transcript;
        EXPECT_FALSE(r.mentions("[MENU]")) << r.transcript;
        EXPECT_FALSE(r.mentions("NOT REACHED"));
    }
}

// @SET followed by something other than a letter is reported, and the entry still
// stands in the menu.
TEST(CompilerMenus, SetWithoutALetterIsReportedAndKeepsItsEntry) {
    Tree t;
    RunResult r = run_on_a(t,
                           project_header() + "@GETGROUPS\r\n@SET 1 = \"Digit\"\r\n"
                                              "@SET b = \"Letter\"\r\n@ENDGROUPS\r\n",
                           "Esc Down Enter");
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_TRUE(r.mentions("| \"a group designation letter\"")) << r.transcript;
    EXPECT_TRUE(r.in_order({"[MENU]", "| * Digit", "| Letter", "[END]"})) << r.transcript;
}

// Where the menus stand: the group menu centred at row 5 or around @LOCALWINDOW within
// the screen (an overlong one is not narrowed), the drive menu at row 5, column 34
// or around @LOCALWINDOW. The keys run out at the menu, so the last screen shows it;
// the first item's text starts two columns right of the menu's left edge.
TEST(CompilerMenus, PlacementOnTheScreen) {
    std::string ten_drives = "A=a,floppy";
    for (char d = 'C'; d <= 'K'; d++)
        ten_drives += std::string(";") + d + "=" + std::string(1, (char)(d + 32));
    struct Case {
        std::string block;
        const char *item;
        int row, col; // of the first item's text
        std::string drives;
        const char *keys = "";
    } cases[] = {
        // w = 13 - 1 + 4 = 16: left = (80 - 16) / 2 = 32.
        {"@GETGROUPS\r\n@SET A = \"Alpha\"\r\n@SET B = \"Beta programs\"\r\n@ENDGROUPS\r\n",
         "Alpha", 5, 34, ""},
        // w = 76 - 1 + 4 = 79 gives left 0 after the warning.
        {"@GETGROUPS\r\n@SET A = \"" + std::string(76, 'w') + "\"\r\n@ENDGROUPS\r\n", "www", 5, 2,
         "", "x"},
        // r = 1: top 20 (at most 21); left 75 - 8 = 67, at most 77 - 16 = 61.
        {"@GETGROUPS\r\n@LOCALWINDOW(20, 75)\r\n@SET A = \"Alpha\"\r\n"
         "@SET B = \"Beta programs\"\r\n@ENDGROUPS\r\n",
         "Alpha", 20, 63, ""},
        // check mode: w = 16 + 4 = 20; local row 1 and column 3 are raised to 2.
        {"@GETGROUPS\r\n@CHECKBOX\r\n@LOCALWINDOW(1, 3)\r\n@SET A = \"Alpha\"\r\n"
         "@SET B = \"Beta programs\"\r\n@ENDGROUPS\r\n",
         "Alpha", 2, 4, ""},
        {"@GETOUTDRIVE\r\n@ENDOUTDRIVE\r\n", "Drive A:", 5, 36, ""},
        // three items, r = 2: top 3 - 1 = 2; left 40 - 5 = 35.
        {"@GETOUTDRIVE\r\n@LOCALWINDOW(3, 40)\r\n@ENDOUTDRIVE\r\n", "Drive A:", 2, 37,
         "A=a,floppy;C=c;D=d"},
        // ten items, r = 9: top 20 - 4 = 16 is lowered to 22 - 9 = 13; left at most 67.
        {"@GETOUTDRIVE\r\n@LOCALWINDOW(20, 79)\r\n@ENDOUTDRIVE\r\n", "Drive A:", 13, 69,
         ten_drives},
    };
    for (const auto &c : cases) {
        Tree t;
        for (char d = 'c'; d <= 'k'; d++) t.mkdir(std::string(1, d));
        RunResult r = run_on_a(t, project_header() + c.block, c.keys,
                               c.drives.empty() ? "A=a,floppy;C=c,hard" : c.drives);
        EXPECT_TRUE(r.mentions("[MENU]")) << c.block << r.transcript << r.err;
        EXPECT_EQ(find_on_screen(r, c.item), std::make_pair(c.row, c.col))
            << c.block << r.transcript;
    }
}

// A program that cannot be started: the system's explanation, then the notice, one
// key, and the finishing block goes on after the statement.
TEST(CompilerFinish, FailedExecuteShowsTheErrorTextThenTheNotice) {
    Tree t;
    RunResult r = run_on_a(t,
                           project_header() + "@FINISH\r\nBEFORE\r\n"
                                              "@EXECUTE(\"C:\\\\MISSING.EXE\", \"x\")\r\n"
                                              "AFTER\r\n@ENDFINISH\r\n",
                           "x");
    EXPECT_EQ(r.status, 0) << r.transcript << r.err;
    EXPECT_TRUE(r.in_order({"> BEFORE", "> Error: File not foundUnable to execute @Execute command",
                            "[KEY x]", "> AFTER"}))
        << r.transcript;
}

// @GETCWD in text reads an argument list like any function: without "(" the missing
// parenthesis is reported; with an empty list it shows the current directory.
TEST(CompilerVerbs, GetcwdInTextTakesAnArgumentList) {
    struct Case {
        const char *text;
        bool reported;
    } cases[] = {
        {"Here: @GETCWD()\r\n", false},
        {"Here: @GETCWD\r\n", true},
    };
    for (const auto &c : cases) {
        Tree t;
        RunResult r = run_on_a(t, project_header() + "@DISPLAY\r\n" + c.text + "@ENDDISPLAY\r\n",
                               "Esc Esc Esc");
        EXPECT_EQ(r.mentions("| \"(\""), c.reported) << c.text << r.transcript;
        if (!c.reported) {
            EXPECT_EQ(r.status, 0) << r.transcript << r.err;
            EXPECT_TRUE(r.has_line("> Here: A:\\")) << r.transcript;
        }
    }
}
