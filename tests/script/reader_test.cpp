// The script reader on real files: comments, Ctrl-Z, the carriage return pushed after
// a line feed, line counting, push-back and look-ahead, positions and their
// arithmetic, close and reopen, open_data's location rules and the reader's reports.
#include "script_fixture.h"

#include "install/compiler/compile.h"
#include "install/runtime/files.h"
#include "install/vars/store.h"

struct ReadCase {
    const char *name;
    std::string script;
    int comments;
    std::string expected;
};

static const ReadCase read_cases[] = {
    {"slash_alone", "a/b", 1, "a/b"},
    {"line_comment", "a//x y\nb", 1, "a\n\rb"},
    {"line_comment_at_end", "a//x", 1, "a"},
    {"block_comment_is_one_blank", "a/* x\n y */b", 1, "a b"},
    {"slash_star_slash_does_not_close", "/*/ x */c", 1, " c"},
    {"comments_off", "a/*b*/c//d", 0, "a/*b*/c//d"},
    {"lf_gives_cr_after_it", "a\nb", 1, "a\n\rb"},
    {"crlf", "a\r\nb", 1, "a\r\n\rb"},
    {"ctrl_z_at_end", "ab\x1A", 1, "ab"},
    {"ctrl_z_in_middle",
     "a\x1A"
     "b",
     1,
     "a\x1A"
     "b"},
    {"slash_before_line_feed", "a/\nb", 1, "a/\n\rb"},
};

class ReadTable : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadTable, HandsOutCharacters) {
    ScriptFile sf(GetParam().script);
    EXPECT_EQ(GetParam().expected, read_all(sf.handle, GetParam().comments));
}

INSTANTIATE_TEST_SUITE_P(Reader, ReadTable, testing::ValuesIn(read_cases),
                         [](const testing::TestParamInfo<ReadCase> &i) {
                             return std::string(i.param.name);
                         });

TEST(Reader, CtrlZEndsOnlyAtTheEndOfABuffer) {
    // A Ctrl-Z as byte 1,024 ends the first buffer and reads as the end; one byte
    // earlier it is an ordinary character.
    std::string at_end = std::string(1023, 'x') + "\x1A" + "tail";
    ScriptFile a(at_end);
    EXPECT_EQ(std::string(1023, 'x'), read_all(a.handle, 0));
    std::string inside = std::string(1022, 'x') + "\x1A" + "y";
    ScriptFile b(inside);
    EXPECT_EQ(inside, read_all(b.handle, 0));
}

TEST(Reader, LinesCountLineFeedsOfTheFileOnly) {
    ScriptFile sf("a\nb\r\nc/* 1\n2\n */d// x\ne/\nf");
    read_all(sf.handle, 1);
    // Six line feeds: two in the comment, one after each of a, b, the line comment and "/".
    EXPECT_EQ(7u, script_line);

    ScriptFile again("a\nb");
    EXPECT_EQ('a', readch(again.handle, 1));
    EXPECT_EQ('\n', readch(again.handle, 1));
    EXPECT_EQ(2u, script_line);
    EXPECT_EQ('\r', readch(again.handle, 1));
    unreadch('\n');
    EXPECT_EQ(1u, script_line); // given back, and counted when read again
    EXPECT_EQ('\n', readch(again.handle, 1));
    EXPECT_EQ(2u, script_line);
}

TEST(Reader, LineStartFlag) {
    ScriptFile sf("ab c\n12x");
    readch(sf.handle, 1);
    readch(sf.handle, 1);
    EXPECT_TRUE(script_line_start); // only letters since the start
    readch(sf.handle, 1);
    EXPECT_FALSE(script_line_start); // a blank
    readch(sf.handle, 1);
    readch(sf.handle, 1);
    EXPECT_TRUE(script_line_start); // the line feed
    readch(sf.handle, 1);
    readch(sf.handle, 1);
    readch(sf.handle, 1);
    EXPECT_TRUE(script_line_start);
}

TEST(Reader, PositionArithmetic) {
    ScriptFile sf("ab\ncd");
    EXPECT_EQ(0, script_position(sf.handle));
    readch(sf.handle, 1);
    readch(sf.handle, 1);
    EXPECT_EQ(2, script_position(sf.handle));
    EXPECT_EQ('\n', readch(sf.handle, 1));
    // The carriage return pushed after the line feed counts as a byte.
    EXPECT_EQ(2, script_position(sf.handle));
    EXPECT_EQ('\r', readch(sf.handle, 1));
    EXPECT_EQ(3, script_position(sf.handle));
    unreadch('x');
    unreadch('y');
    EXPECT_EQ(1, script_position(sf.handle));

    // Positions across buffer refills: 1,500 of 2,500 bytes read.
    std::string big(2500, 'z');
    big[1500] = 'Q';
    ScriptFile b(big);
    for (int i = 0; i < 1500; i++) readch(b.handle, 0);
    int32_t pos = script_position(b.handle);
    EXPECT_EQ(1500, pos);
    // A jump: seek there, reset, read.
    long where;
    ASSERT_EQ(0, os_seek(b.handle, pos, OS_SEEK_SET, &where));
    reset_reader();
    EXPECT_EQ(0u, script_line);
    EXPECT_EQ(2147483647, script_allowance);
    EXPECT_EQ('Q', readch(b.handle, 0));
}

TEST(Reader, JumpBackToALabelKeepsLineNumbers) {
    // A jump restores the position and line taken after a label; reading on from
    // there must count the following lines as the first reading did.
    for (std::string nl : {"\r\n", "\n"}) {
        ScriptFile sf("a" + nl + "start:" + nl + "x" + nl + "y" + nl);
        ProjectRecord *p = empty_project();
        get_token(sf.handle, p);
        ASSERT_EQ(TK_LABELDEF, get_token(sf.handle, p));
        int32_t pos = script_position(sf.handle);
        uint32_t line = script_line;
        int32_t allowance = script_allowance;
        EXPECT_EQ(2u, line);
        get_token(sf.handle, p);
        get_token(sf.handle, p);
        long where;
        ASSERT_EQ(0, os_seek(sf.handle, pos, OS_SEEK_SET, &where));
        reset_reader();
        clear_token_pushback();
        script_line = line;
        script_allowance = allowance;
        EXPECT_EQ(TK_LETTER, get_token(sf.handle, p));
        EXPECT_STREQ("x", token_text);
        EXPECT_EQ(3u, script_line) << "line end size " << nl.size();
    }
}

TEST(Reader, AllowanceEndsTheScript) {
    ScriptFile sf("abcdef");
    script_allowance = 3;
    EXPECT_EQ("abc", read_all(sf.handle, 0));
}

TEST(Reader, PeekAndLookAhead) {
    ScriptFile sf("  \n /* c */ =x");
    EXPECT_EQ(' ', peek(sf.handle));
    EXPECT_EQ('=', peek_next(sf.handle));
    EXPECT_EQ(1u, script_line);
    // Nothing was consumed: the blanks come again, and the line is counted once.
    EXPECT_EQ(' ', readch(sf.handle, 1));
    skip_blanks(sf.handle);
    EXPECT_EQ('=', next_char(sf.handle));
    EXPECT_EQ(2u, script_line);
    EXPECT_EQ('x', next_char(sf.handle));
    EXPECT_EQ(SCRIPT_EOF, peek_next(sf.handle));
    EXPECT_EQ(SCRIPT_EOF, readch(sf.handle, 1));
}

TEST(Reader, UnreadstrKeepsTheOrderOfItsText) {
    ScriptFile sf("z");
    unreadstr("abc");
    EXPECT_EQ("abcz", read_all(sf.handle, 1));
    // 2,999 characters fit on the stack.
    unreadstr(std::string(2998, 'q').c_str());
    unreadch('p');
    EXPECT_EQ(2999u, unread_count());
    EXPECT_EQ('p', readch(sf.handle, 1));
    reset_reader();
    EXPECT_EQ(0u, unread_count());
}

TEST(Reader, CloseAndReopenAtTheSamePlace) {
    ScriptFile sf("line1\nline2 rest\n");
    ProjectRecord *p = empty_project();
    int h = open_data(p, "C:\\T.DAT");
    ScriptFile::fresh_reader();
    for (int i = 0; i < 8; i++) readch(h, 1); // "line1", LF, CR, "l"
    uint32_t line = script_line;
    close_script(&h);
    EXPECT_EQ(-1, h);
    reopen_script(p, &h);
    ASSERT_GE(h, 0);
    EXPECT_EQ(line, script_line);
    EXPECT_EQ("ine2", std::string(read_word(h)));
    os_close(h);
}

TEST(Reader, OpenDataLocationRules) {
    ScriptFile sf("x");
    fs::create_directories(sf.dir / "SUB");
    std::ofstream(sf.dir / "SUB" / "INSTALL.DAT") << "y";
    std::ofstream(sf.dir / "SUB" / "OTHER.TXT") << "z";
    ProjectRecord *p = empty_project();
    var_rec *file = insert_var(p, "@SCRIPTFILE", VAR_QSTRING, 0);

    // A directory alone gets the name INSTALL and the extension DAT, in capitals.
    int h = open_data(p, "c:\\sub\\");
    EXPECT_STREQ("C:\\SUB\\INSTALL.DAT", script_path);
    EXPECT_STREQ("C:\\SUB\\INSTALL.DAT", file->text);
    os_close(h);
    // An extension of its own is kept; no directory means the current one.
    ASSERT_EQ(0, os_chdir("C:\\SUB"));
    h = open_data(p, "other.txt");
    EXPECT_STREQ("C:\\SUB\\OTHER.TXT", script_path);
    os_close(h);
    // No path after the first open: the same file again.
    h = open_data(p, nullptr);
    EXPECT_STREQ("C:\\SUB\\OTHER.TXT", script_path);
    EXPECT_EQ('z', readch(h, 0));
    os_close(h);
    ScriptFile::fresh_reader();
}

TEST(ReaderReports, UnterminatedCommentNamesItsFirstLine) {
    std::string text = EXPECT_REPORT("a\nb /* open\n\n\nnever closed", 2, read_all(handle, 1));
    EXPECT_NE(std::string::npos,
              text.find("A comment beginning on line 2\nswallowed the entire script file."))
        << text;
}

TEST(ReaderReports, PushBackOverflowIsFatal) {
    std::string one = EXPECT_REPORT("x", 1, for (int i = 0; i < 3000; i++) unreadch('a'));
    EXPECT_NE(std::string::npos,
              one.find("Internal error: Unread too many characters in unreadch()"))
        << one;
    std::string many = EXPECT_REPORT("x", 1, unreadstr(std::string(3000, 'a').c_str()));
    EXPECT_NE(std::string::npos,
              many.find("Internal error: unread too many characters in unreadstr()"))
        << many;
}

// The text of every "[MENU]" record of a transcript, one item a line.
static std::string menu_text(const std::string &transcript) {
    std::ifstream in(transcript);
    std::string line, out;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line == "[MENU]") {
            inside = true;
            continue;
        }
        if (line == "[END]")
            inside = false;
        else if (inside)
            out += line + "\n";
    }
    return out;
}

TEST(ReaderReports, MissingScriptAsksForTheInputDrive) {
    // C: has no INSTALL.DAT; the user goes down to D:, where the script is.
    ScriptFile sf("x");
    fs::path d = sf.dir / "D";
    fs::create_directories(d);
    std::ofstream(d / "INSTALL.DAT") << "@CLS";
    std::string map = "C=" + (sf.dir / "C").string() + ";D=" + d.string();
    fs::create_directories(sf.dir / "C");
    std::string tr = temp_transcript();
    EXPECT_EXIT(
        {
            setenv("INSTALL_DRIVES", map.c_str(), 1);
            platform_init(nullptr);
            headless_screen(tr, "Down Enter");
            set_present_drives("CD");
            ProjectRecord *p = empty_project();
            int h = open_data(p, "C:\\INSTALL.DAT");
            std::exit(std::string(script_path) == "D:\\INSTALL.DAT" && readch(h, 0) == '@' ? 5 : 6);
        },
        testing::ExitedWithCode(5), "");
    std::string menu = menu_text(tr);
    EXPECT_NE(std::string::npos, menu.find("* Drive C:")) << menu;
    EXPECT_NE(std::string::npos, menu.find("Drive D:")) << menu;
    EXPECT_EQ(std::string::npos, menu.find("Drive A:")) << menu;
    EXPECT_NE(std::string::npos,
              read_file(tr).find("INSTALL.EXE could not find the software you are installing."));
    std::remove(tr.c_str());
}

TEST(ReaderReports, RemovedScriptDiskIsAskedBack) {
    std::string text = EXPECT_REPORT("x", 2, {
        ProjectRecord *p = empty_project();
        p->indrive = insert_var(p, "@INDRIVE", VAR_DRIVE, 0);
        int h = open_data(p, "C:\\T.DAT");
        p->indrive->letter = 'C';
        script_label = (char *)"PRODUCT DISK 1";
        close_script(&h);
        remove(report_file_.path("T.DAT").c_str());
        reopen_script(p, &h);
    });
    EXPECT_NE(std::string::npos, text.find("Please remove the disk in drive C:\n"
                                           "and replace it with the disk labeled:\n\n"
                                           "PRODUCT DISK 1\n\n"
                                           "Press the [Esc] key to abort\n"
                                           "Any other key to continue..."))
        << text;
}

TEST(ReaderReports, ReadErrorAsksRetryOrAbort) {
    std::string text = EXPECT_REPORT("x", 2, {
        reset_reader();
        headless_screen(report_tr_, "A Esc");
        readch(1000, 1); // no such handle
    });
    EXPECT_NE(std::string::npos,
              text.find("Unable to access disk drive.\n\n"
                        "If you have removed or replaced the disk in this drive\n"
                        "when this operation was started, then please replace it.\n"
                        "Also, please make sure the disk drive door is shut."))
        << text;
}
