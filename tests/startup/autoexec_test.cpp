// AUTOEXEC.OS2 editing: requests against input files, byte for byte, in @OVERWRITE;
// and the node splitting on its own.
#include "startup_fixture.h"

#include <cstring>
#include <vector>

using namespace startup_test;

namespace {

// One row of the table that EditsInPlaceKeepingTheOriginal runs. The test wraps body in an
// @OVERWRITE block, writes input to disk, plays keys, and compares the resulting file with
// expected. The input serves twice, since AUTOEXEC.BAK must hold exactly those bytes afterwards. A
// row whose expected text equals its input states that the request changes nothing.
struct EditCase {
    const char *name;
    // Each item must end with its own newline, because the test puts @ENDAUTOEXEC directly behind
    // this text.
    std::string body;  // items of the @SETAUTOEXEC block
    std::string input; // AUTOEXEC.OS2 before
    // Key names separated by spaces. Rows that bring up a further message need a key more, such as
    // the over-long lines with "Esc Space" and the refused PATH with "Space Space".
    std::string keys;
    std::string expected; // AUTOEXEC.OS2 after
};

// Escaped twice: the four backslashes here are two in the script, and the script's own string
// turns those into the single one of C:\TOOLS in the edited file.
const std::string TOOLS = "@PATH = \"C:\\\\TOOLS\"\n";

std::vector<EditCase> edit_cases() {
    std::string x200(200, 'x'), y300(300, 'y');
    // These lengths straddle the limit for a PATH statement. "PATH " is 5 characters and ";C:\X"
    // another 5, so 116 letters give 126 characters and are accepted, while 117 would give 127 and
    // the line is left as it was. The line end is not counted here.
    std::string a116(116, 'A'), a117(117, 'A');
    const char raw[] = "A\0B\xff\r\n\xfe\xfd\r\n";
    // The length is passed because the data holds a zero byte after the first A, where a plain
    // conversion from const char * would stop. The subtraction drops the terminator of the
    // literal, leaving 10 bytes.
    std::string binary(raw, sizeof raw - 1);
    // Nodes and values are compared without regard to case, but whole: C:\TOOLSBIN does not count
    // as C:\TOOLS. Extending "path c:\dos" also puts the old text in capitals, whereas @SETAPPEND
    // and @SETPREPEND keep the case of what was there. A missing statement goes to the end of the
    // file. Literals like "A\x1a" "B" are in two pieces because B is a hexadecimal digit and would
    // otherwise be read as part of the escape.
    return {
        {"statement_in_lower_case", TOOLS, "path c:\\dos\r\n", "Space",
         "PATH C:\\DOS;C:\\TOOLS\r\n"},
        {"set_path_with_final_semicolon", TOOLS, "SET PATH=C:\\DOS;\r\n", "Space",
         "SET PATH=C:\\DOS;C:\\TOOLS\r\n"},
        {"node_present_other_case", TOOLS, "PATH c:\\tools;C:\\DOS\r\n", "Space",
         "PATH c:\\tools;C:\\DOS\r\n"},
        {"node_present_at_end", TOOLS, "PATH C:\\DOS;C:\\Tools\r\n", "Space",
         "PATH C:\\DOS;C:\\Tools\r\n"},
        {"longer_name_is_not_the_node", TOOLS, "PATH C:\\TOOLSBIN\r\n", "Space",
         "PATH C:\\TOOLSBIN;C:\\TOOLS\r\n"},
        {"no_statement_gets_one", TOOLS, "ECHO OFF\r\n", "Space", "ECHO OFF\r\nPATH=C:\\TOOLS\r\n"},
        {"pathchk_is_not_the_statement", TOOLS, "PATHCHK /Q\r\n", "Space",
         "PATHCHK /Q\r\nPATH=C:\\TOOLS\r\n"},
        {"nodes_split_at_semicolons", "@PATH = \"  C:\\\\DIR ; D:\\\\X Y\"\n", "REM\r\n", "Space",
         "REM\r\nPATH=C:\\DIR;D:\\X\r\n"},
        {"path_only_word", TOOLS, "PATH\r\n", "Space", "PATH C:\\TOOLS\r\n"},
        {"append", "@SETAPPEND(\"INCLUDE\", \"C:\\\\TOOLS\\\\INC\")\n", "set include=c:\\lib\r\n",
         "Space", "set include=c:\\lib;C:\\TOOLS\\INC\r\n"},
        {"prepend", "@SETPREPEND(\"INCLUDE\", \"C:\\\\TOOLS\\\\INC\")\n", "set include=c:\\lib\r\n",
         "Space", "set include=C:\\TOOLS\\INC;c:\\lib\r\n"},
        {"append_node_already_there", "@SETAPPEND(\"INCLUDE\", \"C:\\\\LIB;D:\\\\INC\")\n",
         "SET INCLUDE=c:\\lib;\r\n", "Space", "SET INCLUDE=c:\\lib;D:\\INC\r\n"},
        {"replace", "@SETREPLACE(\"TEMP\", \"C:\\\\TMP\")\n", "SET TEMP = D:\\T\r\n", "Space",
         "SET TEMP=C:\\TMP\r\n"},
        {"replace_same_value", "@SETREPLACE(\"TEMP\", \"C:\\\\TMP\")\n", "SET TEMP = c:\\tmp\r\n",
         "Space", "SET TEMP=c:\\tmp\r\n"},
        {"new_variables", "@SETREPLACE(\"FOO\", \"BAR\")\n@SETAPPEND(\"LIB\", \"A;B\")\n",
         "ECHO OFF\r\n", "Space", "ECHO OFF\r\nSET FOO=BAR\r\nSET LIB=A;B\r\n"},
        {"verbatim_present_in_any_form",
         "@VERBATIM \"@@ECHO OFF\"\n@VERBATIM = \"LH MOUSE\"\n@VERBATIM \"NEWCMD /X\"\n",
         "echo off\r\n@ lh mouse\r\n", "Space", "echo off\r\n@ lh mouse\r\nNEWCMD /X\r\n"},
        {"long_line_kept_whole", TOOLS, x200 + "\r\nPATH C:\\DOS\r\n", "Esc Space",
         x200 + "\r\nPATH C:\\DOS;C:\\TOOLS\r\n"},
        {"line_beyond_the_reader_kept_whole", TOOLS, y300 + "\r\nECHO\r\n", "Esc Space",
         y300 + "\r\nECHO\r\nPATH=C:\\TOOLS\r\n"},
        {"no_final_line_end", TOOLS, "ECHO OFF", "Space", "ECHO OFF\r\nPATH=C:\\TOOLS\r\n"},
        {"ctrl_z_at_the_end", TOOLS, "ECHO OFF\r\n\x1a", "Space", "ECHO OFF\r\nPATH=C:\\TOOLS\r\n"},
        {"ctrl_z_inside_kept", TOOLS,
         "A\x1a"
         "B\r\n\x1a\r\nC\r\n",
         "Space",
         "A\x1a"
         "B\r\n\x1a\r\nC\r\nPATH=C:\\TOOLS\r\n"},
        {"binary_bytes", TOOLS, binary, "Space", binary + "PATH=C:\\TOOLS\r\n"},
        {"line_feeds_only", TOOLS, "a\nb\n", "Space", "a\r\nb\r\nPATH=C:\\TOOLS\r\n"},
        {"carriage_return_inside_kept", TOOLS, "a\rb\r\n", "Space", "a\rb\r\nPATH=C:\\TOOLS\r\n"},
        {"blank_line_unchanged", TOOLS, " \t\r\nREM\r\n", "Space",
         " \t\r\nREM\r\nPATH=C:\\TOOLS\r\n"},
        {"conditional_items", "@IF (1 == 2)\n@VERBATIM \"NO\"\n@ELSE\n@VERBATIM \"YES\"\n@ENDIF\n",
         "REM\r\n", "Space", "REM\r\nYES\r\n"},
        {"jump_ends_the_block", "@VERBATIM \"A\"\n@GOTO SKIP\n@VERBATIM \"B\"\n", "REM\r\n",
         "Space", "REM\r\nA\r\n"},
        {"statement_reaching_127", "@PATH = \"C:\\\\X\"\n", "PATH " + a116 + "\r\n", "Space",
         "PATH " + a116 + ";C:\\X\r\n"},
        {"statement_reaching_128_refused", "@PATH = \"C:\\\\X\"\n", "PATH " + a117 + "\r\n",
         "Space Space", "PATH " + a117 + "\r\n"},
    };
}

// Empty on purpose: TEST_F takes the suite name from the class, so this reports the tests under
// Autoexec while Machine supplies the set-up.
class Autoexec : public Machine {};

// All rows share one fixture object, as GoogleTest builds a new one for each test and not for each
// turn of a loop. Files from one row therefore have to be cleared before the next.
TEST_F(Autoexec, EditsInPlaceKeepingTheOriginal) {
    for (const EditCase &e : edit_cases()) {
        SCOPED_TRACE(e.name);
        std::remove((c + "/AUTOEXEC.OS2").c_str());
        // A backup left by the row before could hide that none was made. The rows
        // conditional_items and jump_ends_the_block both start from "REM\r\n", so the stale file
        // would even compare equal.
        std::remove((c + "/AUTOEXEC.BAK").c_str());
        spit(c + "/AUTOEXEC.OS2", e.input);
        Outcome r = edit("@SETAUTOEXEC\n@OVERWRITE\n" + e.body + "@ENDAUTOEXEC\n", e.keys);
        EXPECT_EQ(r.status, 0) << r.transcript;
        EXPECT_EQ(slurp(c + "/AUTOEXEC.OS2"), e.expected);
        // Holds for the rows that change nothing too: with C:\Tools already in the PATH, the
        // backup is still expected.
        EXPECT_EQ(slurp(c + "/AUTOEXEC.BAK"), e.input);
        // Neither the temporary text nor a prototype may remain after an edit in place.
        EXPECT_FALSE(exists(c + "/AUTOEXEC.$$$"));
        EXPECT_FALSE(exists(c + "/AUTOEXEC.NEW"));
    }
}

TEST_F(Autoexec, ReportsOfAnEdit) {
    // PATH and TEMP exist and the line X does not, so the three requests below produce one report
    // each of a node added, a value changed and a line added.
    spit(c + "/AUTOEXEC.OS2", "PATH C:\\DOS\r\nSET TEMP=D:\\T\r\n");
    Outcome r = edit("@SETAUTOEXEC\n@OVERWRITE\n" + TOOLS +
                         "@SETREPLACE(\"TEMP\", \"C:\\\\TMP\")\n@VERBATIM \"X\"\n@ENDAUTOEXEC\n",
                     "Space");
    EXPECT_EQ(r.status, 0);
    // Each text is looked for anywhere in the transcript, so the order of the reports is not
    // checked here.
    for (const char *line : {"The node \"C:\\TOOLS\" has been added to the existing PATH command",
                             "The variable \"TEMP\" has been changed to equal \"C:\\TMP\"",
                             "The entire line \"X\" has been added",
                             "| The AUTOEXEC.OS2 file on drive C: has been created/modified.",
                             "| The original AUTOEXEC.OS2 file has been renamed to AUTOEXEC.BAK"})
        EXPECT_NE(r.transcript.find(line), std::string::npos) << line << "\n" << r.transcript;

    // @TERSE: the same edit without the line-by-line reports.
    spit(c + "/AUTOEXEC.OS2", "PATH C:\\DOS\r\n");
    r = edit("@SETAUTOEXEC\n@OVERWRITE\n@TERSE\n" + TOOLS + "@ENDAUTOEXEC\n", "Space");
    // The absence of a report would also be seen if no edit had taken place, which is why the file
    // itself is compared next.
    EXPECT_EQ(r.transcript.find("added to the existing PATH"), std::string::npos) << r.transcript;
    EXPECT_EQ(slurp(c + "/AUTOEXEC.OS2"), "PATH C:\\DOS;C:\\TOOLS\r\n");
}

TEST_F(Autoexec, ReportsOfWhatCouldNotBeDone) {
    // With 117 letters the statement would grow from 122 to 127 characters, one more than the
    // longest that the table above shows accepted.
    spit(c + "/AUTOEXEC.OS2", "PATH " + std::string(117, 'A') + "\r\n");
    // @PATH is written without the equals sign here, a form the block takes as well as the one in
    // TOOLS.
    Outcome r = edit("@SETAUTOEXEC\n@OVERWRITE\n@PATH \"C:\\\\X\"\n@ENDAUTOEXEC\n", "Space Space");
    EXPECT_EQ(r.status, 0);
    for (const char *line :
         {"| The directory \"C:\\X\" for the PATH statement",
          "| in the AUTOEXEC.OS2 file cannot be added, since adding", "| node using a text editor.",
          "| No changes have been made to AUTOEXEC.OS2, but please",
          "| the new node(s) into your PATH statement."})
        EXPECT_NE(r.transcript.find(line), std::string::npos) << line << "\n" << r.transcript;

    spit(c + "/AUTOEXEC.OS2", std::string(200, 'x') + "\r\nPATH C:\\TOOLS\r\n");
    r = edit("@SETAUTOEXEC\n@OVERWRITE\n" + TOOLS + "@ENDAUTOEXEC\n", "Esc Space");
    EXPECT_EQ(r.status, 0);
    for (const char *line :
         {"| Your AUTOEXEC.OS2 file appears to have an error.",
          "| Line 1 has a string that is longer than", "| This line is being ignored.",
          "| No changes need to be made to AUTOEXEC.OS2."})
        EXPECT_NE(r.transcript.find(line), std::string::npos) << line << "\n" << r.transcript;
}

// Mistakes in the block end the installation with their message.
TEST_F(Autoexec, BlockErrors) {
    // One item more than the 255 allowed. The number in each makes the lines differ, so it is
    // their count and not a repetition that is tested.
    std::string many;
    for (int i = 0; i < 256; i++) many += "@VERBATIM \"REM " + std::to_string(i) + "\"\n";
    // A status of 1 means that the mistake ended the installation, and 0 that it was reported and
    // the block was read on. The checks for SET and PATH inside @VERBATIM ignore case and accept a
    // tab after the word, as "Path\tc:" shows.
    struct Case {
        std::string body;
        const char *message;
        int status;
    } cases[] = {
        {TOOLS + TOOLS, "only 1 PATH command allowed", 1},
        {many, "only 255 @VERBATIM commands allowed", 1},
        {"@VERBATIM \"set x=1\"\n", "Do not use @Verbatim for SET commands; use @SetReplace()", 1},
        {"@VERBATIM \"Path\tc:\\\\x\"\n", "Do not use @Verbatim for PATH commands; use @Path", 1},
        {"@SETAPPEND(\"path\", \"C:\\\\X\")\n",
         "Don't use an @Set... on the PATH variable; use @Path instead.", 1},
        {"@FILES = 3\n", "was not expected", 1},
        {"@PATH = \"\"\n", "a PATH node", 0}, // reported, and the block goes on
        {"@PATH \"C:\\\\X\" @TERSE @VERBATIM \"\"\n", "a quoted text string", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.message);
        spit(c + "/AUTOEXEC.OS2", "REM\r\n");
        // No mode is given, unlike in the tests above, because only the message and the status
        // matter here.
        Outcome r = edit("@SETAUTOEXEC\n" + k.body + "@ENDAUTOEXEC\n", "Esc Space");
        EXPECT_EQ(r.status, k.status);
        EXPECT_NE(r.transcript.find(k.message), std::string::npos) << r.transcript;
    }
}

TEST_F(Autoexec, OverlongVerbatimIsDroppedAndTheBlockGoesOn) {
    spit(c + "/AUTOEXEC.OS2", "REM\r\n");
    // The two strings lie on either side of the limit: 128 characters are dropped with a message,
    // 127 are added whole.
    Outcome r = edit("@SETAUTOEXEC\n@OVERWRITE\n@VERBATIM \"" + std::string(128, 'v') +
                         "\"\n@VERBATIM \"" + std::string(127, 'w') + "\"\n@ENDAUTOEXEC\n",
                     "Esc Space");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.transcript.find("| @Verbatim string too long."), std::string::npos) << r.transcript;
    EXPECT_EQ(slurp(c + "/AUTOEXEC.OS2"), "REM\r\n" + std::string(127, 'w') + "\r\n");
}

// Covers split_node and build_node_list with the same table, since both must cut a text into the
// same nodes. A node ends at the first character that cannot belong to a name, and the rest up to
// the next semicolon is skipped: "D:\X Y" gives D:\X and no Y. Pieces without any name character
// give no node.
TEST(SplitNode, NodesAreRunsOfNameCharacters) {
    struct Case {
        const char *text;
        std::vector<std::string> nodes;
    } cases[] = {
        {"  C:\\DIR ; D:\\X Y", {"C:\\DIR", "D:\\X"}},
        {";;C:\\A;", {"C:\\A"}},
        {"", {}},
        {" + ; , ", {}},
        {"A;B;C", {"A", "B", "C"}},
        {"\"C:\\Q\"*;x", {"C:\\Q", "x"}},
    };
    for (const Case &k : cases) {
        // split_node works through a char pointer, so it gets a writable copy instead of the
        // literal. strcpy does not check the size, so a new case may have at most 63 characters.
        char buffer[64];
        std::strcpy(buffer, k.text);
        // Each call moves the cursor past the node it returns, and a null result ends the loop.
        char *cursor = buffer;
        std::vector<std::string> got;
        while (char *node = split_node(&cursor)) got.push_back(node);
        EXPECT_EQ(got, k.nodes) << k.text;
        // The record itself must exist even for a text without nodes, as its first member is read
        // straight away; it is then null and the list stays empty.
        SetRecord *list = build_node_list(k.text);
        std::vector<std::string> listed;
        for (ValueNode *v = list->first; v != nullptr; v = v->next) listed.push_back(v->text);
        EXPECT_EQ(listed, k.nodes) << k.text;
    }
}

} // namespace
