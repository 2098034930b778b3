// Shared helpers of the end-to-end tests: a temporary tree of disk directories, the
// built INSTALL run headless in it (key script, transcript, drive map), and readers of
// the transcript. Any test folder may include it ("tests/support/runs.h").
#pragma once

#include <gtest/gtest.h>

#include "tests/support/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// The program under test: the build's INSTALL, or the one E2E_INSTALL names.
inline const char *install_bin() {
    const char *e = getenv("E2E_INSTALL");
    return e && *e ? e : INSTALL_BIN;
}

using support::read_file;
using support::write_file;

inline std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// What one run left behind.
struct RunResult {
    int status = -1;        // exit status as the operating system reports it
    std::string transcript; // INSTALL_TRANSCRIPT
    std::string out, err;   // standard output and error streams
    std::vector<std::string> lines() const { return split_lines(transcript); }

    // A transcript line equal to text.
    bool has_line(const std::string &text) const {
        for (const auto &l : lines())
            if (l == text) return true;
        return false;
    }
    // A transcript line containing text.
    bool mentions(const std::string &text) const {
        return transcript.find(text) != std::string::npos;
    }
    // Index of the first line at or after from equal to text, or -1.
    int find_line(const std::string &text, int from = 0) const {
        auto ls = lines();
        // A from of -1 (an earlier search that found nothing) searches from the start.
        for (int i = from < 0 ? 0 : from; i < (int)ls.size(); i++)
            if (ls[i] == text) return i;
        return -1;
    }
    // The lines appear in this order (not necessarily adjacent).
    bool in_order(const std::vector<std::string> &texts) const {
        int at = 0;
        for (const auto &t : texts) {
            int i = find_line(t, at);
            if (i < 0) return false;
            at = i + 1;
        }
        return true;
    }
    // The "| " lines of the first [WINDOW title] record at or after line from.
    std::vector<std::string> window(const std::string &title, int from = 0) const {
        std::vector<std::string> out;
        auto ls = lines();
        for (int i = from; i < (int)ls.size(); i++) {
            if (ls[i] != "[WINDOW " + title + "]") continue;
            for (int j = i + 1; j < (int)ls.size() && ls[j] != "[END]"; j++)
                out.push_back(ls[j].size() >= 2 ? ls[j].substr(2) : "");
            break;
        }
        return out;
    }
    // All "> " lines joined with line feeds (the text that reached the screen).
    std::string screen_text() const {
        std::string s;
        for (const auto &l : lines())
            if (l.rfind("> ", 0) == 0 || l == ">") s += (l.size() > 2 ? l.substr(2) : "") + "\n";
        return s;
    }
};

// A temporary tree for one test: disk directories below root(), the program linked
// onto the first disk, runs of INSTALL from there.
class Tree {
public:
    Tree() {
        std::string tmpl = (fs::temp_directory_path() / "e2e-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        root_ = mkdtemp(buf.data());
    }
    ~Tree() {
        if (!getenv("E2E_KEEP")) {
            std::error_code ec;
            fs::remove_all(root_, ec);
        }
    }
    Tree(const Tree &) = delete;
    Tree &operator=(const Tree &) = delete;

    const fs::path &root() const { return root_; }
    fs::path path(const std::string &rel) const { return root_ / rel; }
    void write(const std::string &rel, const std::string &text) const {
        write_file(path(rel), text);
    }
    void mkdir(const std::string &rel) const { fs::create_directories(path(rel)); }
    bool exists(const std::string &rel) const { return fs::exists(path(rel)); }
    std::string read(const std::string &rel) const { return read_file(path(rel)); }

    // A disk directory with INSTALL linked into it (the program "on the disk") and,
    // when script is not empty, the script as INSTALL.DAT.
    void disk(const std::string &rel, const std::string &script = "") const {
        mkdir(rel);
        fs::path link = path(rel) / "INSTALL";
        std::error_code ec;
        fs::remove(link, ec);
        fs::create_symlink(install_bin(), link);
        if (!script.empty()) write(rel + "/INSTALL.DAT", script);
    }

    // Runs INSTALL as program (relative to root, default the link on disk "a") with
    // the drive map (relative paths are taken below root), the key script and extra
    // environment; standard input is /dev/null. The current directory is the program's.
    RunResult run(const std::string &drives, const std::string &keys = "",
                  const std::map<std::string, std::string> &env = {},
                  const std::vector<std::string> &args = {},
                  const std::string &program = "a/INSTALL") const {
        return finish(start(drives, keys, env, args, program), program);
    }

    // The two halves of run, for tests that act on the running program (signals).
    pid_t start(const std::string &drives, const std::string &keys = "",
                const std::map<std::string, std::string> &env = {},
                const std::vector<std::string> &args = {},
                const std::string &program = "a/INSTALL") const {
        fs::path transcript = root_ / "transcript.txt";
        fs::path out = root_ / "stdout.txt", err = root_ / "stderr.txt";
        fs::remove(transcript);
        fs::path prog = root_ / program;
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            if (chdir(prog.parent_path().c_str()) != 0) _exit(127);
            setenv("INSTALL_CONSOLE", "headless", 1);
            setenv("INSTALL_TRANSCRIPT", transcript.c_str(), 1);
            setenv("INSTALL_KEYS", keys.c_str(), 1);
            setenv("INSTALL_DRIVES", absolute_drives(drives).c_str(), 1);
            unsetenv("INSTALL_RECORD");
            unsetenv("INSTALL_TRACE");
            for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<std::string> argv_s{prog.string()};
            argv_s.insert(argv_s.end(), args.begin(), args.end());
            std::vector<char *> argv;
            for (auto &s : argv_s) argv.push_back(s.data());
            argv.push_back(nullptr);
            execv(prog.c_str(), argv.data());
            _exit(127);
        }
        return pid;
    }

    RunResult finish(pid_t pid, const std::string &program = "a/INSTALL") const {
        RunResult r;
        fs::path transcript = root_ / "transcript.txt";
        fs::path out = root_ / "stdout.txt", err = root_ / "stderr.txt";
        int st = 0;
        waitpid(pid, &st, 0);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.transcript = read_file(transcript);
        r.out = read_file(out);
        r.err = read_file(err);
        // In the sanitizer build a report on the error stream is a fault of the run,
        // whatever its exit status says.
        if (r.err.find("runtime error:") != std::string::npos ||
            r.err.find("Sanitizer") != std::string::npos)
            ADD_FAILURE() << "sanitizer report from " << program << ":\n" << r.err;
        return r;
    }

    // Paths of a drive map written relative to the tree, made absolute.
    std::string absolute_drives(const std::string &drives) const {
        std::string result;
        std::stringstream entries(drives);
        std::string entry;
        while (std::getline(entries, entry, ';')) {
            if (entry.empty()) continue;
            if (!result.empty()) result += ';';
            size_t eq = entry.find('=');
            if (eq == std::string::npos) {
                result += entry;
                continue;
            }
            std::string letter = entry.substr(0, eq + 1);
            std::string rest = entry.substr(eq + 1);
            size_t comma = rest.find(',');
            std::string paths = rest.substr(0, comma);
            std::string options = comma == std::string::npos ? "" : rest.substr(comma);
            std::string abs;
            std::stringstream ps(paths);
            std::string p;
            while (std::getline(ps, p, '|')) {
                if (!abs.empty()) abs += '|';
                abs += p.empty() || p[0] == '/' ? p : (root_ / p).string();
            }
            result += letter + abs + options;
        }
        return result;
    }

private:
    fs::path root_;
};

// A minimal project definition that satisfies @ENDPROJECT: output drive C, \APP.
inline std::string project_header(const std::string &extra = "") {
    return "@DEFINEPROJECT\r\n"
           "  @NAME = \"Demo\"\r\n"
           "  @VERSION = \"1.0\"\r\n"
           "  @OUTDRIVE = C\r\n"
           "  @SUBDIR = \"\\\\APP\"\r\n" +
           extra + "@ENDPROJECT\r\n";
}

} // namespace e2e
