// The file-name helpers of the verbs: wildcard renaming, the wildcard test and path
// completion against a current directory, on drives mapped to a temporary tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "install/compiler/outdrive.h"
#include "install/compiler/verbs.h"
#include "install/runtime/files.h"
#include "install/runtime/os.h"

namespace fs = std::filesystem;

// A * copies the rest of the name's base or extension, and a ? copies the character at its own
// position: A?C.TXT on XYZ.DOC takes the Y and gives AYC.TXT. The directory of the result is the
// pattern's, and the dot in C:\V1.0 is not taken for the start of an extension.
TEST(ExpandWild, AppliesThePatternToTheNamePart) {
    struct Case {
        const char *pattern, *name, *result;
    } cases[] = {
        {"*.BAK", "FOO.TXT", "FOO.BAK"},
        {"FOO.*", "BAR.TXT", "FOO.TXT"},
        {"A?C.TXT", "XYZ.DOC", "AYC.TXT"},
        {"*.BAK", "FOO", "FOO.BAK"},
        {"C:\\OUT\\*.BAK", "C:\\V1.0\\README.TXT", "C:\\OUT\\README.BAK"},
        {"*.?X?", "FOO.TXT", "FOO.TXT"},
        {"?.*", "XYZ.DOC", "X.DOC"},          // the extension starts after the name's dot
        {"????????.OLD", "AB.TXT", "AB.OLD"}, // "?" past the base copies nothing
        {"*", "FOO.TXT", "FOO.TXT"},
        {"*.*", "FOO", "FOO"}, // no trailing dot
        {"NEW.TXT", "OLD.DAT", "NEW.TXT"},
    };
    for (const auto &c : cases) {
        char name[WILD_RESULT_SIZE];
        strcpy(name, c.name);
        EXPECT_STREQ(expand_wild(c.pattern, name), c.result) << c.pattern << " on " << c.name;
    }
}

TEST(HasWild, StarOrQuestionMark) {
    EXPECT_TRUE(has_wild("*.TXT"));
    EXPECT_TRUE(has_wild("A?"));
    EXPECT_FALSE(has_wild("C:\\DIR\\FILE.TXT"));
    EXPECT_FALSE(has_wild(nullptr));
}

class FullPath : public ::testing::Test {
protected:
    fs::path base;
    // The order matters: INSTALL_DRIVES is set before platform_init, and D:\WORK has to exist on a
    // mapped drive before os_chdir can make it that drive's current directory.
    void SetUp() override {
        char tmpl[] = "/tmp/fpXXXXXX";
        base = mkdtemp(tmpl);
        fs::create_directories(base / "c" / "DIR" / "SUB");
        fs::create_directories(base / "d" / "WORK");
        std::string drives = "C=" + (base / "c").string() + ";D=" + (base / "d").string();
        setenv("INSTALL_DRIVES", drives.c_str(), 1);
        platform_init(nullptr);
        os_chdir("D:\\WORK");
    }
    void TearDown() override { fs::remove_all(base); }
};

// The directory passed in serves paths on its own drive C; D:NAME is completed from the \WORK set
// in SetUp instead.
TEST_F(FullPath, CompletesAgainstTheCurrentDirectory) {
    struct Case {
        const char *path, *result;
    } cases[] = {
        {"FILE", "C:\\DIR\\SUB\\FILE"},
        {".\\FILE", "C:\\DIR\\SUB\\FILE"},
        {"..\\FILE", "C:\\DIR\\FILE"},
        {"..\\..\\..\\..\\FILE", "C:\\FILE"}, // never above the root
        {"\\X\\Y", "C:\\X\\Y"},
        {"a/b", "C:\\DIR\\SUB\\a\\b"},
        {"C:\\ABS\\NAME", "C:\\ABS\\NAME"},
        {"D:NAME", "D:\\WORK\\NAME"}, // that drive's own current directory
        {"..", "C:\\DIR\\SUB\\"},
        {"AB:C", "AB:C"},
        {"C:X:Y", "C:X:Y"}, // a colon past the drive: left alone
    };
    for (const auto &c : cases) {
        char path[VERB_PATH_SIZE];
        strcpy(path, c.path);
        EXPECT_STREQ(full_path(path, sizeof path, "C:\\DIR\\SUB"), c.result) << c.path;
    }
}

TEST_F(FullPath, CutsTheResultToTheSize) {
    char path[32];
    strcpy(path, "NAME.TXT");
    full_path(path, 10, "C:\\DIR\\SUB");
    EXPECT_STREQ(path, "C:\\DIR\\SU");
}

TEST(SubdirAnswer, IsUpperCasedAndFramedByBackslashes) {
    struct Case {
        const char *answer, *result;
    } cases[] = {
        {"app   ", "\\APP\\"}, {"\\a\\b", "\\A\\B\\"}, {"", "\\"},
        {"   ", "\\"},         {"  \\x\\ ", "\\X\\"},  {"\\", "\\"},
    };
    for (const auto &c : cases) {
        char out[300];
        normalise_subdir_answer(c.answer, out, sizeof out);
        EXPECT_STREQ(out, c.result) << '"' << c.answer << '"';
    }
}
