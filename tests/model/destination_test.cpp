// The destination rule: a destination as written after an out-class keyword becomes a
// full path, is kept relative when it lies below the output directory, and is turned
// back into the same full path when the file is written.
#include <gtest/gtest.h>

#include <string>

#include "install/model/destination.h"

TEST(Destination, WrittenTextIsKeptRelativeOnlyBelowTheOutputDirectory) {
    struct Case {
        int chosen;           // @OUTDRIVE letter, 0 = none chosen
        const char *subdir;   // @SUBDIR text, null = none
        int letter;           // the destination's own drive, 0 = none
        const char *rest;     // the destination after its drive
        const char *full;     // the full path it names
        const char *relative; // what is kept below the output directory, null = absolute
    } cases[] = {
        {0, nullptr, 0, "FOO.TXT", "C:\\FOO.TXT", "FOO.TXT"},
        {'D', "\\APP\\", 0, "BIN\\X.EXE", "D:\\APP\\BIN\\X.EXE", "BIN\\X.EXE"},
        {'D', "\\APP\\", 0, "", "D:\\APP\\", ""},
        {'D', "\\APP\\", 0, "\\X.EXE", "D:\\X.EXE", nullptr},           // from the root
        {'D', "\\APP\\", 0, "\\APP\\X.EXE", "D:\\APP\\X.EXE", "X.EXE"}, // the root back into it
        {'D', "\\APP\\", 0, "\\APPLE\\X", "D:\\APPLE\\X", nullptr}, // a longer name is elsewhere
        {'D', "\\APP\\", 'E', "X", "E:\\APP\\X", nullptr},          // another drive
        {'D', "\\APP\\", 'd', "X", "d:\\APP\\X", "X"},              // letters without case
        {'D', "\\app\\", 0, "\\APP\\X", "D:\\APP\\X", "X"},
    };
    for (const Case &c : cases) {
        OutputPlace place = output_place(c.chosen, c.subdir);
        char full[200];
        written_destination(full, sizeof full, place, c.letter, c.rest);
        EXPECT_STREQ(full, c.full) << c.rest;
        const char *rel = below_output(full, place);
        if (!c.relative) {
            EXPECT_EQ(rel, nullptr) << c.rest;
            continue;
        }
        ASSERT_NE(rel, nullptr) << c.rest;
        EXPECT_STREQ(rel, c.relative) << c.rest;
        // A relative destination names the same file again when it is written (up to
        // the case of the letters, which the comparison ignored).
        char back[200];
        destination_path(back, sizeof back, place, rel, "SOURCE.DAT", 0);
        if (*rel) {
            EXPECT_STRCASEEQ(back, full) << c.rest;
        }
    }
}

TEST(Destination, PathOfAnEntry) {
    OutputPlace place = output_place('E', "\\TOOLS\\");
    struct Case {
        const char *dest, *name;
        int absolute;
        const char *path;
    } cases[] = {
        {"BIN\\A.EXE", "A.EXE", 0, "E:\\TOOLS\\BIN\\A.EXE"},
        {nullptr, "A.EXE", 0, "E:\\TOOLS\\A.EXE"}, // no destination: the source name
        {"", "A.EXE", 0, "E:\\TOOLS\\A.EXE"},
        {"F:\\X\\A.EXE", "A.EXE", 1, "F:\\X\\A.EXE"}, // absolute: as it is
        {nullptr, nullptr, 1, ""},
    };
    for (const Case &c : cases) {
        char path[200];
        destination_path(path, sizeof path, place, c.dest, c.name, c.absolute);
        EXPECT_STREQ(path, c.path) << (c.dest ? c.dest : "(none)");
    }
    OutputPlace none = output_place(0, nullptr);
    EXPECT_EQ(none.letter, 'C');
    EXPECT_STREQ(none.dir, "\\");
}
