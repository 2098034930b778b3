// The examples of the script reference, docs/script-language.md, run as its reader
// would run them. A block fenced as ```install-script is a whole INSTALL.DAT; one
// fenced as ```install-fragment is put after a minimal project definition (product
// "Demo" 1.0, output drive C:, directory \APP). An HTML comment right before the
// block, <!-- example ... -->, sets the run up and states its results, one item a line:
//
//   name: NAME               the test's name (else the line number alone)
//   keys: TOKENS             the key script (default none)
//   disks: N                 distribution disks disk1..diskN, labelled "Disk 1".. (default 1)
//   drives: MAP              the drive map, paths below the test's tree
//                            (default A=disk1|..,floppy;C=c,hard,size=20M)
//   env: NAME=VALUE          an environment setting for the run
//   setup: COMMAND           a bash command run in the tree first (mkdist on PATH;
//                            the disks and c/ already exist)
//   manifest                 the last ```mkdist-manifest block is written as MANIFEST
//   status: N                the exit status (default 0)
//   file: X:\PATH            the file exists; "file: X:\PATH = TEXT" with this content
//                            (\r, \n, \t and \\ are escapes, other backslashes stand)
//   nofile: X:\PATH          the file does not exist
//   line: TEXT               the transcript has this line
//   contains: TEXT           the transcript contains this text
//   stdout: TEXT             the standard output contains this text
//
// Every run must end without a syntax report unless a result names one. The script
// goes to disk1/INSTALL.DAT after the set-up commands, beside the link to INSTALL.
#include "tests/support/runs.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace {

const fs::path reference = fs::path(SOURCE_DIR) / "docs/script-language.md";

struct Example {
    int line = 0; // of the opening fence in the Markdown
    std::string name;
    bool fragment = false;
    std::string body;
    std::string manifest; // the last manifest block before it, when asked for
    std::vector<std::pair<std::string, std::string>> items; // directive, value
};

std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Blocks of the reference that look like script text but carry no marking, and
// example comments that belong to no example or name an unknown item: each would
// leave something unchecked without a word.
std::vector<std::string> unmarked;
std::vector<std::string> stray;

bool known_item(const std::string &k) {
    static const char *items[] = {"name",  "keys",     "disks",  "drives", "env",
                                  "setup", "manifest", "status", "file",   "nofile",
                                  "line",  "contains", "stdout"};
    for (const char *i : items)
        if (k == i) return true;
    return false;
}

std::vector<Example> load() {
    std::vector<Example> out;
    std::vector<std::string> lines = e2e::split_lines(e2e::read_file(reference));
    std::vector<std::pair<std::string, std::string>> pending; // from the last comment
    int pending_end = -1;                                     // line after that comment
    std::string manifest;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &l = lines[i];
        if (l.rfind("<!-- example", 0) == 0) {
            pending.clear();
            std::string rest = trim(l.substr(12));
            size_t j = i;
            bool closed = rest.size() >= 3 && rest.compare(rest.size() - 3, 3, "-->") == 0;
            while (!closed && ++j < lines.size()) {
                std::string t = trim(lines[j]);
                if (t == "-->") {
                    closed = true;
                    break;
                }
                if (t.empty()) continue;
                size_t colon = t.find(':');
                if (colon == std::string::npos)
                    pending.emplace_back(t, "");
                else
                    pending.emplace_back(trim(t.substr(0, colon)), trim(t.substr(colon + 1)));
            }
            if (pending_end >= 0) stray.push_back("comment before line " + std::to_string(i + 1));
            for (const auto &item : pending)
                if (!known_item(item.first))
                    stray.push_back("item \"" + item.first + "\" at line " + std::to_string(i + 1));
            i = j;
            pending_end = (int)j + 1;
            continue;
        }
        if (l.rfind("```", 0) != 0) continue;
        std::string info = trim(l.substr(3));
        size_t start = i;
        std::string body;
        while (++i < lines.size() && lines[i].rfind("```", 0) != 0) body += lines[i] + "\n";
        // A comment belongs to the block when only blank lines stand between them.
        bool has_comment = pending_end >= 0;
        for (int k = pending_end; has_comment && k < (int)start; k++)
            if (!trim(lines[k]).empty()) has_comment = false;
        if (info == "mkdist-manifest") {
            manifest = body;
        } else if (info == "install-script" || info == "install-fragment") {
            if (pending_end >= 0 && !has_comment)
                stray.push_back("comment before line " + std::to_string(start + 1));
            Example e;
            e.line = (int)start + 1;
            e.fragment = info == "install-fragment";
            e.body = body;
            if (has_comment) e.items = pending;
            for (const auto &[k, v] : e.items) {
                if (k == "name") e.name = v;
                if (k == "manifest") e.manifest = manifest;
            }
            out.push_back(e);
        } else {
            if (pending_end >= 0)
                stray.push_back("comment before line " + std::to_string(start + 1));
            if (info.empty() && (body.find("@DEFINE") != std::string::npos ||
                                 body.find("@END") != std::string::npos))
                unmarked.push_back("line " + std::to_string(start + 1));
        }
        pending.clear();
        pending_end = -1;
    }
    if (pending_end >= 0) stray.push_back("comment at the end");
    return out;
}

const std::vector<Example> &examples() {
    static const std::vector<Example> all = load();
    return all;
}

std::string unescape(const std::string &s) {
    std::string r;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        // Only these are escapes, so that a DOS path is written as it is.
        char c = s[i + 1];
        if (c == 'r' || c == 'n' || c == 't' || c == '\\') {
            r += c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : '\\';
            i++;
        } else {
            r += '\\';
        }
    }
    return r;
}

// A DOS path of the run turned into the host path below the tree: the drive's first
// directory in the map, each component found without regard to letter case.
fs::path host_path(const e2e::Tree &t, const std::string &drives, const std::string &dos) {
    if (dos.size() < 2 || dos[1] != ':') return {};
    char letter = (char)toupper((unsigned char)dos[0]);
    std::string dir;
    std::stringstream entries(drives);
    std::string entry;
    while (std::getline(entries, entry, ';'))
        if (entry.size() > 2 && toupper((unsigned char)entry[0]) == letter && entry[1] == '=')
            dir = entry.substr(2, entry.find_first_of("|,") - 2);
    if (dir.empty()) return {};
    fs::path p = dir[0] == '/' ? fs::path(dir) : t.path(dir);
    std::stringstream parts(dos.substr(2));
    std::string part;
    while (std::getline(parts, part, '\\')) {
        if (part.empty()) continue;
        fs::path next = p / part;
        std::error_code ec;
        if (fs::is_directory(p, ec))
            for (const auto &d : fs::directory_iterator(p, ec)) {
                std::string n = d.path().filename().string();
                if (strcasecmp(n.c_str(), part.c_str()) == 0) next = d.path();
            }
        p = next;
    }
    return p;
}

// The text of the first assignment of a quoted string to name in a script.
std::string quoted_value(const std::string &script, const std::string &name) {
    size_t at = script.find(name);
    while (at != std::string::npos) {
        size_t q = script.find_first_not_of(" \t=", at + name.size());
        if (q != std::string::npos && script[q] == '"' && script.find('=', at) < q)
            return script.substr(q + 1, script.find('"', q + 1) - q - 1);
        at = script.find(name, at + 1);
    }
    return "";
}

void PrintTo(const Example &e, std::ostream *os) { *os << "docs/script-language.md:" << e.line; }

class Reference : public ::testing::TestWithParam<Example> {};

TEST_P(Reference, ExampleRunsAsTheReferenceSays) {
    const Example &e = GetParam();
    SCOPED_TRACE("docs/script-language.md:" + std::to_string(e.line));
    e2e::Tree t;
    int disks = 1, status = 0;
    std::string keys, drives;
    std::map<std::string, std::string> env = {{"COMSPEC", "C:\\OS2\\CMD.EXE"}};
    std::vector<std::string> setup;
    for (const auto &[k, v] : e.items) {
        if (k == "disks")
            disks = std::stoi(v);
        else if (k == "keys")
            keys = v;
        else if (k == "drives")
            drives = v;
        else if (k == "status")
            status = std::stoi(v);
        else if (k == "setup")
            setup.push_back(v);
        else if (k == "env") {
            size_t eq = v.find('=');
            env[v.substr(0, eq)] = eq == std::string::npos ? "" : v.substr(eq + 1);
        }
    }
    // The disks carry the product and version the script names.
    std::string product = "Demo", version = "1.0";
    if (!e.fragment) {
        product = quoted_value(e.body, "@NAME");
        version = quoted_value(e.body, "@VERSION");
    }
    std::string set;
    for (int d = 1; d <= disks; d++) {
        std::string dir = "disk" + std::to_string(d);
        t.write(dir + "/DISK.ID",
                product + "\r\n" + version + "\r\nDisk " + std::to_string(d) + "\r\n");
        set += (d > 1 ? "|" : "") + dir;
    }
    t.mkdir("c");
    if (drives.empty()) drives = "A=" + set + ",floppy;C=c,hard,size=20M";
    if (!e.manifest.empty()) t.write("MANIFEST", e.manifest);
    for (const auto &cmd : setup) {
        // Quotes inside a command are the Markdown author's; keep them apart from ours.
        std::string quoted;
        for (char c : cmd) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        std::string sh = "cd '" + t.root().string() + "' && PATH='" + std::string(BUILD_DIR) +
                         "':\"$PATH\" bash -euo pipefail -c '" + quoted + "' >setup.log 2>&1";
        ASSERT_EQ(std::system(sh.c_str()), 0) << cmd << "\n" << t.read("setup.log");
    }
    std::string script = e.fragment ? std::string("@DEFINEPROJECT\n"
                                                  "    @NAME     = \"Demo\"\n"
                                                  "    @VERSION  = \"1.0\"\n"
                                                  "    @OUTDRIVE = C\n"
                                                  "    @SUBDIR   = \"\\\\APP\"\n"
                                                  "@ENDPROJECT\n") +
                                          e.body
                                    : e.body;
    t.disk("disk1", script);
    auto r = t.run(drives, keys, env, {}, "disk1/INSTALL");
    std::string shown = "status " + std::to_string(r.status) + "\n--- transcript\n" + r.transcript +
                        "--- stderr\n" + r.err;

    EXPECT_EQ(r.status, status) << shown;
    bool wants_report = false;
    for (const auto &[k, v] : e.items) {
        if (v.find("SYNTAX ERROR") != std::string::npos) wants_report = true;
        if (k == "line") {
            EXPECT_TRUE(r.has_line(v)) << "no transcript line: " << v << "\n" << shown;
        } else if (k == "contains") {
            EXPECT_TRUE(r.mentions(v)) << "transcript lacks: " << v << "\n" << shown;
        } else if (k == "stdout") {
            EXPECT_NE(r.out.find(v), std::string::npos) << "stdout lacks: " << v << "\n" << r.out;
        } else if (k == "file" || k == "nofile") {
            size_t eq = v.find(" = ");
            std::string dos = trim(v.substr(0, eq));
            fs::path p = host_path(t, drives, dos);
            ASSERT_FALSE(p.empty()) << "not a path of the drive map: " << dos;
            if (k == "nofile") {
                EXPECT_FALSE(fs::exists(p)) << dos << " exists\n" << shown;
            } else if (!fs::exists(p)) {
                ADD_FAILURE() << dos << " does not exist\n" << shown;
            } else if (eq != std::string::npos) {
                EXPECT_EQ(e2e::read_file(p), unescape(v.substr(eq + 3))) << dos;
            }
        }
    }
    if (!wants_report) {
        EXPECT_FALSE(r.mentions("SYNTAX ERROR")) << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(Docs, Reference, ::testing::ValuesIn(examples()),
                         [](const ::testing::TestParamInfo<Example> &info) {
                             std::string n = "L" + std::to_string(info.param.line);
                             for (char c : info.param.name)
                                 n += isalnum((unsigned char)c) ? c : '_';
                             return n;
                         });

// Script text shown in a block without a marking would never be run, and an example
// comment away from its block, or with a misspelt item, would check nothing: every
// block that reads like a script is marked, every comment belongs to an example.
TEST(ReferenceBlocks, EveryScriptBlockAndExampleCommentIsRun) {
    examples();
    ASSERT_FALSE(examples().empty());
    EXPECT_TRUE(unmarked.empty()) << "unmarked script blocks at "
                                  << ::testing::PrintToString(unmarked);
    EXPECT_TRUE(stray.empty()) << "example comments that set up nothing: "
                               << ::testing::PrintToString(stray);
}

} // namespace
