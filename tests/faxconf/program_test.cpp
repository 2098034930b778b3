// faxconf as it is run: command lines, modes, the files it leaves, exit statuses.
#include <gtest/gtest.h>

#include "tests/support/runs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Only standard output is captured here; tests that also check the error stream build a shell
// command and redirect both streams to files.
struct Result {
    int status; // exit status as the system reports it (0..255), -1 when it did not exit
    std::string out;
};

// Runs faxconf with these arguments (after the program name) and extra environment
// settings, standard input from /dev/null.
Result run(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        // Settings inherited from the caller are dropped first and the test's own are added after,
        // so a run sees a simulated machine or a drive map only when its test passes one.
        unsetenv("FAXCONF_PORTS");
        unsetenv("INSTALL_DRIVES");
        // putenv keeps the pointer it is given, so each setting needs a copy that lasts until
        // execv replaces the process.
        for (const std::string &e : env) putenv(strdup(e.c_str()));
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(FAXCONF_BIN));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(FAXCONF_BIN, argv.data());
        // Reached only when execv fails. _exit leaves without flushing the stdio buffers or
        // running the exit handlers that the child copied from the test process.
        _exit(127);
    }
    // While the parent still holds a write end, read would never report the end of the output and
    // the loop below would hang.
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int st = 0;
    // The child is waited for only after its output is drained; a child blocked on a full pipe
    // would otherwise never exit.
    waitpid(pid, &st, 0);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

std::string slurp(const std::string &path) { return support::read_file(path, "<missing>"); }

// stat follows links, so a link counts as existing only when its target does.
bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Each test gets a fresh temporary directory with an empty product directory "prod" inside it.
// Machine files lie beside prod, not in it, so a test can empty prod and go on using the same
// machine.
class Program : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char tmpl[] = "/tmp/faxconf_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        prod = dir + "/prod";
        mkdir(prod.c_str(), 0755);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Writes a machine description and returns the environment setting that selects it, ready to
    // hand to run(). The counter gives each description its own file, so one test can keep several
    // machines in use.
    std::string machine(const std::string &text) {
        std::string path = dir + "/machine" + std::to_string(machines++) + ".txt";
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return "FAXCONF_PORTS=sim:" + path;
    }
    std::string dir, prod;
    int machines = 0;
};

// Six devices for one scan: four get a type, 0x264 is counted without one, and 0x1EC never
// synchronises and is left out. That makes five counted channels.
const char *three_boards = "# a board of two channels, a DID channel and a misbehaving device\n"
                           "0x350 class=0 subtype=0 last=0xA8\n"
                           "0x360 class=0 subtype=1\n"
                           "0x104 class=1 reset=2500\n"
                           "0x180 class=3 subtype=2 latency=700\n"
                           "0x1EC class=2 sync=never\n"
                           "0x264 class=0 last=0x11\n";

TEST_F(Program, DetectsAndWritesEveryFileExactly) {
    // Arguments in order: country, shutdown, fax, directory, mode, voice, sender. Mode 5 asks for
    // the configuration, the batch files and the cover file in one run.
    Result r = run({"49", "200", "555-0100", prod, "5", "555-0199", "Sample Sender"},
                   {machine(three_boards)});
    EXPECT_EQ(r.status, 5); // 0x264 is counted without a type; 0x1EC never answers
    // numchan is 5 because it includes the untyped device, while the per-channel lines cover only
    // the four typed ones. The shutdown argument 200 appears as -56, its value as a signed byte
    // (200 - 256), except on the Direct Inward Dial channel 3, which gets 2. That channel alone
    // has the orxdid and orxdtmf lines, and channel 1 alone has no orxecm line.
    EXPECT_EQ(
        slurp(prod + "/ORVX.$DC"),
        "chassis 1\r\nbuffers 10\r\nnumchan 5\r\ncontrolt 60\r\nqueuet 45\r\nupdatet 300\r\n"
        "channel 1 0 orvx1.01\r\nchannel 2 1 orvx1.02\r\nchannel 3 9 orvx1.03\r\nchannel 4 32 orvx1.04\r\n"
        "country 1 49\r\ncountry 2 49\r\ncountry 3 49\r\ncountry 4 49\r\n"
        "init 1\r\ninit 2\r\ninit 3\r\ninit 4\r\n"
        "boardtype 1 0xc0\r\nboardtype 2 0x1c0\r\nboardtype 3 0x1c1\r\nboardtype 4 0x2c3\r\n"
        "load 1 " +
            prod + "\\ORXKV.BIN\r\nload 2 " + prod + "\\ORXCX.BIN\r\nload 3 " + prod +
            "\\ORXCX.BIN\r\nload 4 " + prod +
            "\\ORXCX.BIN\r\n"
            "csid 1 555-0100\r\ncsid 2 555-0100\r\ncsid 3 555-0100\r\ncsid 4 555-0100\r\n"
            "orxform 1 3\r\norxform 2 3\r\norxform 3 3\r\norxform 4 3\r\n"
            "orxecm 2 1 1\r\norxecm 3 1 1\r\norxecm 4 1 1\r\n"
            "orxdid 3 1 0\r\norxdtmfdigits 3 4 0\r\norxdtmftimeout 3 5 10\r\n"
            "orxshutdown 1 -56\r\norxshutdown 2 -56\r\norxshutdown 3 2\r\norxshutdown 4 -56");
    // The directory is written as it was given and joined to the file name with a backslash, even
    // when it is a host path with slashes. The last line has no line end.
    EXPECT_EQ(slurp(prod + "/OV.BAT"), "SET ORVX=" + prod + "\r\n" + prod + "\\txmgr -a0");
    EXPECT_EQ(slurp(prod + "/OVQM.BAT"),
              "SET ORVX=" + prod + "\r\n" + prod + "\\ovqreset -p3 -q2\r\n" + prod + "\\ovdcp -b1");
    EXPECT_EQ(
        slurp(prod + "/ORVX.CVR"),
        "FROM:        Sample Sender\r\n             FAX:\t555-0100\r\n             VOICE:\t555-0199");
    // The whole output is compared, which also fixes the order of the work: detection,
    // configuration, batch files, cover file. The messages spell the configuration file in lower
    // case although the file on disk is ORVX.$DC.
    EXPECT_EQ(r.out, "Performing Orvanto fax channel detection.  Please wait...\n"
                     "(this could take up to 5 minutes)\n\n\n"
                     "\tQX-10 Basic Fax Channel at address 350\n"
                     "\tQX-20 Fax Channel at address 360\n"
                     "\tQX-20D Direct Inward Dial Fax Channel at address 104\n"
                     "\tQX-80 Fax Channel at address 180\n"
                     "\tNo answer from the device at address 1ec; it is left out\n"
                     "\n\nPress any key to continue \n\n\n"
                     "Created configuration file: " +
                         prod +
                         "\\orvx.$dc\n"
                         "Configuring Quintrel channels\n"
                         "Closed configuration file: " +
                         prod +
                         "\\orvx.$dc\n"
                         "Creating " +
                         prod + "\\OV.BAT\nCreating " + prod +
                         "\\OVQM.BAT\n"
                         "Closed " +
                         prod + "\\OV.BAT\nClosed " + prod +
                         "\\OVQM.BAT\n"
                         "Creating " +
                         prod + "\\ORVX.CVR\nClosing " + prod +
                         "\\ORVX.CVR\n"
                         "Installation completed successfully.\n\n\n\nPress any key to continue\n");
}

// What each mode does: detection (and ORVX.$DC), batch files, cover file; exit status.
TEST_F(Program, ModeTable) {
    // Odd modes detect and write the configuration, -1 included. Modes 2 to 5, 8 and 9 write the
    // batch files, and of these 4, 5, 8 and 9 also write the cover file. The mode is read as a
    // leading number: "9x" acts as 9 and "abc" as 0.
    struct Case {
        const char *mode;
        bool config, batch, cover;
        int status;
    } cases[] = {
        {"0", false, false, false, 0},  {"1", true, false, false, 1},
        {"2", false, true, false, 0},   {"3", true, true, false, 1},
        {"4", false, true, true, 0},    {"5", true, true, true, 1},
        {"6", false, false, false, 0},  {"7", true, false, false, 1},
        {"8", false, true, true, 0},    {"9", true, true, true, 1},
        {"10", false, false, false, 0}, {"11", true, false, false, 1},
        {"-1", true, false, false, 1},  {"abc", false, false, false, 0},
        {"9x", true, true, true, 1},
    };
    // With one device, a successful detection exits with 1, the number of channels; modes that do
    // not detect exit with 0.
    std::string sim = machine("0x250 class=2\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Files left by the previous mode would make the existence checks below pass or fail
        // wrongly. The "*" stands outside the quotes so that the shell expands it.
        std::system(("rm -f '" + prod + "'/*").c_str());
        Result r = run({"1", "1", "fax", prod, c.mode, "voice", "sender"}, {sim});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(exists(prod + "/ORVX.$DC"), c.config);
        EXPECT_EQ(exists(prod + "/OV.BAT"), c.batch);
        EXPECT_EQ(exists(prod + "/OVQM.BAT"), c.batch);
        EXPECT_EQ(exists(prod + "/ORVX.CVR"), c.cover);
        EXPECT_EQ(r.out.find("detection") != std::string::npos, c.config);
    }
}

// Three statuses tell the failures apart: 255 for a directory, configuration file or machine that
// cannot be used, 254 when no channel is found, and 253 when writing the configuration fails.
TEST_F(Program, FailureStatuses) {
    std::string one = machine("0x250 class=2\n");
    // No directory.
    Result r = run({"1", "1", "fax"}, {one});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "\nORVX environment variable not set.  Exiting installation");
    // An empty directory argument ends the same way as a missing one.
    EXPECT_EQ(run({"1", "1", "fax", "", "5"}, {one}).status, 255);
    // No channel: the empty machine.
    r = run({"1", "1", "fax", prod, "5"}, {machine("")});
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.out.find("\nno Quintrel boards found"), std::string::npos);
    // Mode 5 also asks for batch files, so their absence shows that the run stopped at the failed
    // detection.
    EXPECT_FALSE(exists(prod + "/OV.BAT"));
    // A directory that is not there: nothing is said to be created.
    r = run({"1", "1", "fax", dir + "/none", "5"}, {one});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("\n\n\nError opening ORVX.$DC file.  Exiting installation\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Created configuration file"), std::string::npos) << r.out;
    // A disk that is full.
    ASSERT_EQ(symlink("/dev/full", (prod + "/ORVX.$DC").c_str()), 0);
    // /dev/full can be opened but refuses every write, so the run gets past the open and fails
    // while writing. The link is followed here because prod is a host path and no drive map is
    // set.
    r = run({"1", "1", "fax", prod, "5"}, {one});
    EXPECT_EQ(r.status, 253);
    EXPECT_NE(r.out.find("Error writing to ORVX.$DC file.  Exiting installation \n"),
              std::string::npos);
    EXPECT_FALSE(exists(prod + "/OV.BAT"));
    // A machine file that cannot be used.
    r = run({"1", "1", "fax", prod, "5"}, {"FAXCONF_PORTS=sim:" + dir + "/nothing.txt"});
    EXPECT_EQ(r.status, 255);
    // This setting lacks the "sim:" form altogether, whereas the one before names a file that does
    // not exist.
    r = run({"1", "1", "fax", prod, "5"}, {"FAXCONF_PORTS=bogus"});
    EXPECT_EQ(r.status, 255);
}

TEST_F(Program, BatchAndCoverFailuresDoNotStopTheRun) {
    // Mode 4 does no detection, so no machine is passed. Both kinds of file fail to open and the
    // status still stays 0, unlike a configuration file that cannot be opened, which ends the run
    // with 255.
    Result r = run({"1", "1", "fax", dir + "/none", "4"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nError opening " + dir + "/none\\OV.BAT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("error opening " + dir + "/none\\ORVX.CVR\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Installation completed successfully.\n"), std::string::npos);
}

// Short command lines: what is there is used, the rest is empty or 0.
TEST_F(Program, ShortCommandLines) {
    std::string one = machine("0x250 class=2\n");
    // Five arguments: voice and sender are missing, so the cover file keeps their labels with
    // nothing after them.
    Result r = run({"x", "2", "fax", prod, "9"}, {one});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(prod + "/ORVX.CVR"),
              "FROM:        \r\n             FAX:\tfax\r\n             VOICE:\t");
    std::string config = slurp(prod + "/ORVX.$DC");
    EXPECT_NE(config.find("\r\ncountry 1 0\r\n"), std::string::npos); // "x" is no number
    EXPECT_EQ(run({"1", "1", "fax", prod}, {one}).status, 0);         // no mode: mode 0
    // With no arguments there is no directory either, hence 255.
    EXPECT_EQ(run({}, {one}).status, 255);
}

// --help or a command line of the wrong length: the program's own message stays as it
// is on the standard output, the usage line follows on the error stream; a full
// command line gets none.
TEST_F(Program, UsageLineAfterTheProgramsOwnMessage) {
    // A full command line has seven arguments. "--help" counts as a single argument, so the run
    // still fails for want of a directory, with status 255, before the usage line is added.
    const std::string usage = "\nUsage: faxconf country shutdown fax directory mode voice sender\n";
    struct Case {
        std::string args, out, err;
        int status;
    } cases[] = {
        {"--help", "\nORVX environment variable not set.  Exiting installation", usage, 255},
        {"", "\nORVX environment variable not set.  Exiting installation", usage, 255},
        {"1 0 fax '" + prod + "' 0",
         "Installation completed successfully.\n\n\n\nPress any key to continue\n", usage, 0},
        {"1 0 fax '" + prod + "' 0 voice sender",
         "Installation completed successfully.\n\n\n\nPress any key to continue\n", "", 0},
    };
    for (const Case &c : cases) {
        // The shell sends the two streams to separate files, so each can be compared exactly. The
        // same two variables are cleared as in run().
        std::string cmd = "env -u FAXCONF_PORTS -u INSTALL_DRIVES " FAXCONF_BIN " " + c.args +
                          " </dev/null 2>'" + dir + "/err' >'" + dir + "/out'";
        int st = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, c.status) << c.args;
        EXPECT_EQ(slurp(dir + "/out"), c.out) << c.args;
        EXPECT_EQ(slurp(dir + "/err"), c.err) << c.args;
    }
}

TEST_F(Program, DirectoryOfAtMostNinetyCharacters) {
    std::string longest = prod + "/";
    // Pads the path to exactly 90 characters whatever the length of the temporary name: with 29
    // characters up to the slash, 61 are added.
    longest += std::string(90 - longest.size(), 'd');
    ASSERT_EQ(longest.size(), 90u);
    mkdir(longest.c_str(), 0755);
    EXPECT_EQ(run({"1", "1", "fax", longest, "2"}).status, 0);
    EXPECT_TRUE(exists(longest + "/OVQM.BAT"));
    std::string longer = longest + "e";
    // The 91-character directory really exists, so the refusal can only come from its length.
    mkdir(longer.c_str(), 0755);
    Result r = run({"1", "1", "fax", longer, "2"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("longer than 90 characters"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(longer + "/OV.BAT"));
}

// A DOS directory lands below the drive's root, found without regard to case; the
// files name it as given.
TEST_F(Program, DosDirectoryThroughTheDriveMap) {
    mkdir((dir + "/root").c_str(), 0755);
    mkdir((dir + "/root/Orvx").c_str(), 0755);
    // Blanks around an entry are layout, as INSTALL reads the map.
    std::string drives = "INSTALL_DRIVES=A=" + dir + "/floppy,floppy; \td=" + dir + "/root|" + dir +
                         "/other,hard,size=20M ";
    // "D:" matches the map's lower-case "d", and ORVX finds the directory Orvx. Of the two
    // directories listed for the drive, the first is the one used.
    Result r = run({"1", "1", "fax", "D:\\ORVX", "4"}, {drives});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(slurp(dir + "/root/Orvx/OV.BAT"), "SET ORVX=D:\\ORVX\r\nD:\\ORVX\\txmgr -a0");
    EXPECT_NE(r.out.find("Creating D:\\ORVX\\ORVX.CVR\n"), std::string::npos);
    // ".." stops at the root; an existing file of another case is the one written.
    FILE *f = std::fopen((dir + "/root/Orvx/ov.bat").c_str(), "wb");
    std::fclose(f);
    // The upper-case file from the first run has to go, so that the empty ov.bat is the only name
    // that matches.
    std::remove((dir + "/root/Orvx/OV.BAT").c_str());
    // Both ".." steps are taken at the root and stay there, so the path ends in Orvx again; the
    // batch file still records it unresolved.
    EXPECT_EQ(run({"1", "1", "fax", "d:\\..\\..\\orvx", "2"}, {drives}).status, 0);
    EXPECT_EQ(slurp(dir + "/root/Orvx/ov.bat"),
              "SET ORVX=d:\\..\\..\\orvx\r\nd:\\..\\..\\orvx\\txmgr -a0");
    EXPECT_FALSE(exists(dir + "/root/Orvx/OV.BAT"));
    // A drive that is not mapped.
    r = run({"1", "1", "fax", "Q:\\ORVX", "2"}, {drives});
    // An unmapped drive is treated like any batch file that cannot be opened: a message, and
    // status 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nError opening Q:\\ORVX\\OV.BAT"), std::string::npos);
}

// On a drive no link is followed, as INSTALL follows none: a file of the product
// directory that is a link, or a link on the way to it, is refused with the program's
// own message and the reason on the error stream, and what the link names is untouched.
TEST_F(Program, LinksOnADriveAreNotFollowed) {
    const std::string c = dir + "/c", outside = dir + "/outside";
    mkdir(c.c_str(), 0755);
    mkdir((c + "/FAXDEMO").c_str(), 0755);
    mkdir(outside.c_str(), 0755);
    FILE *f = std::fopen((outside + "/victim.txt").c_str(), "wb");
    std::fputs("victim", f);
    std::fclose(f);
    // A relative link target is resolved from the link's own directory, so this one climbs from
    // c/FAXDEMO to the directory that holds both c and outside.
    ASSERT_EQ(symlink("../../outside/victim.txt", (c + "/FAXDEMO/ORVX.CVR").c_str()), 0);
    ASSERT_EQ(symlink("../outside/victim.txt", (c + "/FAXDEMO/ORVX.$DC").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (c + "/OUT").c_str()), 0);
    // This link stays on the drive, which shows that a link is refused for being a link and not
    // for where it leads.
    ASSERT_EQ(symlink("FAXDEMO", (c + "/INSIDE").c_str()), 0);
    std::string sim = machine("0x250 class=2\n");
    // The mode picks which link is met: 4 reaches the linked cover file, 1 the linked
    // configuration file, and 2 a linked directory on the way to OV.BAT. Only the configuration
    // failure changes the exit status. In the third path the ".." steps stop at the root, and
    // "out" then matches the link OUT.
    struct Case {
        const char *dir, *mode, *out;
        int status;
    } cases[] = {
        {"C:\\FAXDEMO", "4", "error opening C:\\FAXDEMO\\ORVX.CVR\n", 0},
        {"C:\\FAXDEMO", "1", "Error opening ORVX.$DC file.  Exiting installation\n", 255},
        {"c:\\faxdemo\\..\\..\\out", "2", "\nError opening c:\\faxdemo\\..\\..\\out\\OV.BAT", 0},
        {"C:\\INSIDE", "2", "\nError opening C:\\INSIDE\\OV.BAT", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.dir);
        // The machine setting comes after "-u FAXCONF_PORTS", so it replaces an inherited one.
        // Single quotes keep the shell from touching the backslashes of the directory.
        std::string cmd = "env -u FAXCONF_PORTS INSTALL_DRIVES='C=" + c + "' " + sim +
                          " " FAXCONF_BIN " 1 1 fax '" + k.dir + "' " + k.mode +
                          " voice sender </dev/null 2>'" + dir + "/err' >'" + dir + "/out'";
        int st = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(st) ? WEXITSTATUS(st) : -1, k.status);
        EXPECT_NE(slurp(dir + "/out").find(k.out), std::string::npos) << slurp(dir + "/out");
        EXPECT_NE(
            slurp(dir + "/err").find("a link is in the way; links are not followed on a drive"),
            std::string::npos)
            << slurp(dir + "/err");
    }
    EXPECT_EQ(slurp(outside + "/victim.txt"), "victim");
    EXPECT_FALSE(exists(outside + "/OV.BAT"));
    EXPECT_FALSE(exists(outside + "/OVQM.BAT"));
    struct stat st;
    // lstat looks at the link itself, so this also catches a run that replaced the link with a
    // regular file.
    ASSERT_EQ(lstat((c + "/FAXDEMO/ORVX.CVR").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

} // namespace

namespace {

// The way the product runs it: INSTALL's finishing block starts faxconf with the
// product directory as a DOS path; faxconf's status is the installation's.
TEST(StartedByTheInstaller, DetectsAndWritesIntoTheInstalledDirectory) {
    e2e::Tree t;
    // The directory has to exist beforehand, since faxconf reports an error when its directory is
    // missing.
    t.mkdir("c/APP");
    t.write("machine.txt", "0x250 class=2\n0x1A0 class=1\n");
    // The build directory goes first on PATH because the script starts faxconf by its bare name.
    // The fallback avoids building a string from a null pointer when PATH is unset.
    std::string bin = BUILD_DIR;
    // Escapes are undone twice, by the C++ literal and by the installer's script. The quoted "555
    // 0100" thus arrives as one argument, and the four backslashes before APP end up as one.
    t.disk(
        "a",
        e2e::project_header() +
            "@FINISH\r\n@EXECUTE (\"faxconf\", \"1 7 \\\"555 0100\\\" C:\\\\APP 5 555-0199 Sender\")\r\n"
            "@ENDFINISH\r\n");
    e2e::RunResult r =
        t.run("A=a,floppy;C=c,hard", "",
              {{"FAXCONF_PORTS", "sim:" + t.path("machine.txt").string()},
               {"PATH", bin + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/bin")}});
    // Two devices are counted, and the installer passes faxconf's status 2 on as its own.
    EXPECT_EQ(r.status, 2) << r.transcript << r.err;
    EXPECT_NE(t.read("c/APP/ORVX.$DC").find("\r\nload 1 C:\\APP\\ORXCX.BIN\r\n"),
              std::string::npos);
    EXPECT_EQ(t.read("c/APP/OV.BAT"), "SET ORVX=C:\\APP\r\nC:\\APP\\txmgr -a0");
    EXPECT_EQ(
        t.read("c/APP/ORVX.CVR"),
        "FROM:        Sender\r\n             FAX:\t555 0100\r\n             VOICE:\t555-0199");
}

} // namespace
