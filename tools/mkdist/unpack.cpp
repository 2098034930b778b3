// `mkdist test` and `mkdist extract`: read libraries as the installer does, sub-file by
// sub-file, and check everything that can be checked: every header, every frame of
// compressed data, every CRC (header, frames, stored data, the expanded file). The
// libraries given are one sequence, so that the fragments of a split file on
// consecutive disks are joined and checked as one file. Extracted files are written
// under a temporary name beside their place and renamed only when their CRC is right.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/format/crc.h"
#include "install/format/libformat.h"
#include "tools/mkdist/lh5dec.h"
#include "tools/mkdist/mkdist.h"

namespace fs = std::filesystem;

namespace {

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

struct Library {
    std::string path;
    int fd;
    unsigned long long size;
};

struct Sub {
    LibHeader h;
    std::string name;        // as stored, without a trailing full stop
    size_t lib;              // which library
    unsigned long long at;   // offset of the header
    unsigned long long data; // offset of the stored data
};

bool same_name(const Sub &a, const Sub &b) { return !strcasecmp(a.name.c_str(), b.name.c_str()); }

// The sub-files of the libraries, in order, as one sequence. A damaged header ends its
// library, as it ends the installer's scan: the fault is reported and counted, and the
// sequence goes on with the next library.
class Walker {
public:
    // strict: also a name INSTALL refuses ends the library, as it ends INSTALL's scan
    // (extract takes such a member and refuses it on its own).
    explicit Walker(const std::vector<std::string> &paths, bool strict = false) : strict_(strict) {
        for (auto &p : paths) {
            int fd = open(p.c_str(), O_RDONLY);
            if (fd < 0) die("cannot open %s: %s", p.c_str(), strerror(errno));
            struct stat st;
            if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
                die("%s is not a library file", p.c_str());
            libs_.push_back({p, fd, (unsigned long long)st.st_size});
        }
    }
    ~Walker() {
        for (auto &l : libs_) close(l.fd);
    }

    // The next sub-file, left in place until take(); false at the end.
    bool peek(Sub &s) {
        while (!peeked_ && li_ < libs_.size()) {
            const Library &l = libs_[li_];
            if (l.size == 0) {
                // INSTALL ends the installation at a library of no bytes
                printf("%s: the file is empty, which INSTALL refuses as a library\n",
                       l.path.c_str());
                faults_++;
                next_library();
                continue;
            }
            if (at_ >= l.size) {
                next_library();
                continue;
            }
            unsigned char raw[LIB_HEADER_LEN];
            if (l.size - at_ < LIB_HEADER_LEN) {
                library_fault("a header is cut short by the end of the file");
                continue;
            }
            read_at(l, raw, LIB_HEADER_LEN, at_);
            int v = lib_header_valid(raw);
            if (v) {
                library_fault(v == 1   ? "no sub-file header (signature or length wrong)"
                              : v == 2 ? "unknown record type"
                                       : "header check value wrong (damaged header)");
                continue;
            }
            Sub c;
            lib_header_unpack(raw, &c.h);
            c.name = c.h.name;
            if (!c.name.empty() && c.name.back() == '.') c.name.pop_back();
            if (strict_ && !lib_name_plain(c.h.name)) {
                library_fault(format("the name \"%s\" is not a plain DOS 8.3 name, which INSTALL "
                                     "takes for a damaged header",
                                     c.h.name)
                                  .c_str());
                continue;
            }
            c.lib = li_;
            c.at = at_;
            c.data = at_ + LIB_HEADER_LEN;
            if (c.h.technique != TECH_STORED && c.h.technique != TECH_STORED_9 &&
                c.h.technique != TECH_COMPRESSED) {
                library_fault(format("%s has the unknown technique %u, where INSTALL stops",
                                     c.name.c_str(), c.h.technique)
                                  .c_str());
                continue;
            }
            if (c.h.stored_size > l.size - c.data) {
                library_fault(
                    format("the data of %s runs past the end of the file", c.name.c_str()).c_str());
                continue;
            }
            cur_ = c;
            peeked_ = true;
        }
        if (peeked_) s = cur_;
        return peeked_;
    }

    void take() {
        at_ = cur_.data + cur_.h.stored_size;
        peeked_ = false;
    }

    const Library &lib(size_t i) const { return libs_[i]; }
    int faults() const { return faults_; }

    void read_at(const Library &l, unsigned char *buf, size_t n, unsigned long long at) const {
        size_t done = 0;
        while (done < n) {
            ssize_t r = pread(l.fd, buf + done, n - done, (off_t)(at + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0)
                die("cannot read %s: %s", l.path.c_str(), r < 0 ? strerror(errno) : "cut short");
            done += (size_t)r;
        }
    }

private:
    void next_library() {
        li_++;
        at_ = 0;
    }
    void library_fault(const char *what) {
        printf("%s: offset %llu: %s; the rest of the library is unreadable\n",
               libs_[li_].path.c_str(), at_, what);
        faults_++;
        next_library();
    }

    std::vector<Library> libs_;
    bool strict_;
    size_t li_ = 0;
    unsigned long long at_ = 0;
    bool peeked_ = false;
    Sub cur_;
    int faults_ = 0;
};

struct Sink {
    virtual void put(const unsigned char *p, size_t n) = 0;
    virtual ~Sink() = default;
};

struct NoSink : Sink {
    void put(const unsigned char *, size_t) override {}
};

// The stream of a compressed file: the frames of its sub-file and, for a split file,
// of the fragments that follow it in the sequence, each frame and each fragment's
// stored-data CRC checked on the way.
class FramedIn : public Lh5Input {
public:
    FramedIn(Walker &w, const Sub &first)
        : w_(w), cur_(first), pos_(first.data), left_(first.h.stored_size),
          number_(first.h.fragment ? first.h.fragment : 1) {}

    size_t read(unsigned char *buf, size_t max) override {
        (void)max; // the decoder takes a whole frame (4,096 bytes) at a time
        for (;;) {
            if (left_ == 0) {
                if (scrc_ != cur_.h.crc_stored)
                    throw Lh5Fault(where("the CRC of the stored data is wrong"));
                if (cur_.h.flags & LIB_FLAG_LAST) return 0;
                Sub s;
                if (!w_.peek(s))
                    throw Lh5Fault(
                        format("fragment %u is missing (no more libraries)", number_ + 1));
                if (!same_name(s, cur_) || s.h.technique != TECH_COMPRESSED ||
                    s.h.fragment != number_ + 1)
                    throw Lh5Fault(format("fragment %u is missing (%s fragment %u follows)",
                                          number_ + 1, s.name.c_str(), s.h.fragment));
                w_.take();
                cur_ = s;
                pos_ = s.data;
                left_ = s.h.stored_size;
                scrc_ = CRC_START;
                number_++;
                fragments_++;
                continue;
            }
            unsigned n = left_ < FRAME_BLOCK ? (unsigned)left_ : (unsigned)FRAME_BLOCK;
            w_.read_at(w_.lib(cur_.lib), frame_, n, pos_);
            updcrc(&scrc_, frame_, n);
            if (n < FRAME_CHECK || crc16(CRC_START, frame_, n) != 0)
                throw Lh5Fault(where(
                    format("the frame at offset %llu has a wrong check value", pos_).c_str()));
            pos_ += n;
            left_ -= n;
            if (n == FRAME_CHECK) continue;
            memcpy(buf, frame_, n - FRAME_CHECK);
            return n - FRAME_CHECK;
        }
    }

    // Reads what the decoder left: the rest of the frames and fragments are checked too.
    void drain() {
        unsigned char b[FRAME_BLOCK];
        while (read(b, sizeof b))
            ;
    }

    // After a fault: passes over the fragments of this file that follow.
    void skip_rest() {
        Sub s;
        while (!(cur_.h.flags & LIB_FLAG_LAST) && w_.peek(s) && same_name(s, cur_) &&
               s.h.technique == TECH_COMPRESSED && s.h.fragment == number_ + 1) {
            w_.take();
            cur_ = s;
            number_++;
            fragments_++;
        }
    }

    unsigned fragments() const { return fragments_; }

private:
    std::string where(const char *what) const {
        if (fragments_ == 1 && cur_.h.fragment == 0)
            return format("%s: %s", w_.lib(cur_.lib).path.c_str(), what);
        return format("fragment %u in %s: %s", cur_.h.fragment, w_.lib(cur_.lib).path.c_str(),
                      what);
    }

    Walker &w_;
    Sub cur_;
    unsigned long long pos_, left_;
    unsigned short scrc_ = CRC_START;
    unsigned number_;
    unsigned fragments_ = 1;
    unsigned char frame_[FRAME_BLOCK];
};

// A member that begins where it must not: a fragment whose predecessors are not there.
bool orphan(const Sub &s) { return s.h.technique == TECH_COMPRESSED && s.h.fragment > 1; }

// Passes over a member (and the following fragments of a split file) unread.
void skip_member(Walker &w, const Sub &first) {
    if (first.h.technique != TECH_COMPRESSED) return;
    FramedIn in(w, first);
    in.skip_rest();
}

// Expands one member into out; "" when it is sound, else its fault in words. The walker
// has taken the first sub-file; the fragments after it are taken here.
std::string run_member(Walker &w, const Sub &s, Sink &out, unsigned &fragments) {
    fragments = 1;
    if (orphan(s)) {
        FramedIn in(w, s);
        in.skip_rest();
        return format("fragment %u without the fragments before it", s.h.fragment);
    }
    unsigned short crc = CRC_START;
    if (s.h.technique != TECH_COMPRESSED) {
        if (s.h.stored_size != s.h.full_size)
            return format("stored size %lu differs from the full size %lu (damaged header)",
                          s.h.stored_size, s.h.full_size);
        unsigned char buf[1 << 16];
        const Library &l = w.lib(s.lib);
        for (unsigned long long at = 0; at < s.h.stored_size;) {
            size_t n =
                s.h.stored_size - at < sizeof buf ? (size_t)(s.h.stored_size - at) : sizeof buf;
            w.read_at(l, buf, n, s.data + at);
            updcrc(&crc, buf, n);
            out.put(buf, n);
            at += n;
        }
        if (crc != s.h.crc_full)
            return format("CRC 0x%04X where the header says 0x%04X (damaged data)", crc,
                          s.h.crc_full);
        if (crc != s.h.crc_stored)
            return format("the CRC of the stored data is wrong (0x%04X, header 0x%04X)", crc,
                          s.h.crc_stored);
        return "";
    }
    FramedIn in(w, s);
    try {
        unsigned long remaining = s.h.full_size;
        if (remaining) {
            Lh5Decoder d(in);
            while (remaining) {
                unsigned n = remaining < Lh5Decoder::WINDOW ? (unsigned)remaining
                                                            : (unsigned)Lh5Decoder::WINDOW;
                const unsigned char *p = d.next(n);
                updcrc(&crc, p, n);
                out.put(p, n);
                remaining -= n;
            }
        }
        in.drain();
    } catch (const Lh5Fault &f) {
        in.skip_rest();
        fragments = in.fragments();
        return f.what();
    }
    fragments = in.fragments();
    if (crc != s.h.crc_full)
        return format("CRC 0x%04X where the header says 0x%04X (damaged data)", crc, s.h.crc_full);
    return "";
}

void member_line(const Sub &s, const std::string &result) {
    printf("%-12s %10lu  %s\n", s.name.c_str(), s.h.full_size, result.c_str());
}

std::string sound(unsigned fragments) {
    return fragments > 1 ? format("OK (%u fragments)", fragments) : "OK";
}

// ---- extract ----

// A file being extracted: a temporary name in the directory until its CRC is right.
class FileSink : public Sink {
public:
    FileSink(const std::string &dir, const std::string &name) : final_(dir + "/" + name) {
        temp_ = dir + "/." + name + ".XXXXXX";
        fd_ = mkstemp(temp_.data());
        if (fd_ < 0) die("cannot create a file in %s: %s", dir.c_str(), strerror(errno));
        undo_on_failure(temp_, -1);
    }
    ~FileSink() override {
        if (fd_ >= 0) {
            close(fd_);
            unlink(temp_.c_str());
        }
        forget_pending(temp_);
    }
    void put(const unsigned char *p, size_t n) override {
        while (n) {
            ssize_t w = write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                throw Lh5Fault(format("cannot write %s: %s", final_.c_str(),
                                      w < 0 ? strerror(errno) : "nothing written"));
            p += w;
            n -= (size_t)w;
        }
    }
    // Gives the file its date and puts it in place: "" or why not. Without replace an
    // existing file (one made meanwhile included) is kept.
    std::string commit(unsigned long packed, bool replace, bool &kept) {
        kept = false;
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
        struct timespec t[2];
        t[0].tv_sec = t[1].tv_sec = from_packed(packed);
        t[0].tv_nsec = t[1].tv_nsec = 0;
        futimens(fd_, t);
        if (close(fd_) != 0) {
            fd_ = -1;
            unlink(temp_.c_str());
            return format("cannot write %s: %s", final_.c_str(), strerror(errno));
        }
        fd_ = -1;
        int r = replace ? rename(temp_.c_str(), final_.c_str())
                        : renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, final_.c_str(),
                                    RENAME_NOREPLACE);
        if (r != 0) {
            int e = errno;
            unlink(temp_.c_str());
            if (e == EEXIST) {
                kept = true;
                return "";
            }
            return format("cannot create %s: %s", final_.c_str(), strerror(e));
        }
        return "";
    }

private:
    static time_t from_packed(unsigned long p) {
        unsigned date = (unsigned)(p >> 16), tod = (unsigned)(p & 0xFFFF);
        struct tm tm = {};
        tm.tm_year = 80 + (int)(date >> 9);
        tm.tm_mon = (int)((date >> 5) & 15) - 1;
        tm.tm_mday = (int)(date & 31);
        tm.tm_hour = (int)(tod >> 11);
        tm.tm_min = (int)((tod >> 5) & 63);
        tm.tm_sec = (int)(tod & 31) * 2;
        tm.tm_isdst = -1;
        return mktime(&tm);
    }

    std::string final_, temp_;
    int fd_;
};

// A name from a header that stays a plain file name inside the directory.
bool plain_name(const std::string &n) {
    if (n.empty() || n == "." || n == "..") return false;
    for (unsigned char c : n)
        if (c == '/' || c == '\\' || c < 0x20) return false;
    return true;
}

// Whether a file begins with a sub-file header: what tells libraries from member names.
bool looks_like_library(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < LIB_HEADER_LEN) return false;
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    unsigned char h[4];
    bool yes =
        fread(h, 1, 4, f) == 4 && h[0] == LIB_SIG && h[1] == LIB_SIG && h[3] == LIB_HEADER_LEN;
    fclose(f);
    return yes;
}

} // namespace

int cmd_test(int argc, char **argv) {
    if (argc < 1) die("test: no library named");
    Walker w(std::vector<std::string>(argv, argv + argc), true);
    int members = 0, faults = 0;
    Sub s;
    while (w.peek(s)) {
        w.take();
        members++;
        NoSink none;
        unsigned fragments;
        std::string fault = run_member(w, s, none, fragments);
        member_line(s, fault.empty() ? sound(fragments) : fault);
        faults += !fault.empty();
    }
    faults += w.faults();
    printf("%d member%s tested, %d fault%s\n", members, members == 1 ? "" : "s", faults,
           faults == 1 ? "" : "s");
    return faults ? 1 : 0;
}

int cmd_extract(int argc, char **argv) {
    std::string dir = ".";
    bool force = false;
    int i = 0;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (!strcmp(argv[i], "-C") && i + 1 < argc)
            dir = argv[++i];
        else if (!strcmp(argv[i], "-f"))
            force = true;
        else
            die("extract: unknown option %s", argv[i]);
    }
    if (i >= argc) die("extract: no library named");
    std::vector<std::string> libs{argv[i++]};
    while (i < argc && looks_like_library(argv[i])) libs.push_back(argv[i++]);
    std::vector<std::string> names(argv + i, argv + argc);
    std::vector<bool> found(names.size());
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) die("extract: cannot make the directory %s", dir.c_str());

    Walker w(libs);
    int written = 0, kept = 0, faults = 0;
    Sub s;
    while (w.peek(s)) {
        w.take();
        bool wanted = names.empty();
        for (size_t k = 0; k < names.size(); k++)
            if (!strcasecmp(names[k].c_str(), s.name.c_str())) wanted = found[k] = true;
        if (!wanted) {
            skip_member(w, s);
            continue;
        }
        if (!plain_name(s.name)) {
            skip_member(w, s);
            member_line(s, "refused: the name would leave " + dir);
            faults++;
            continue;
        }
        struct stat st;
        if (!force && lstat((dir + "/" + s.name).c_str(), &st) == 0) {
            skip_member(w, s);
            member_line(s, "kept: the file exists (-f replaces it)");
            kept++;
            continue;
        }
        unsigned fragments;
        std::string fault;
        bool was_kept = false;
        {
            FileSink out(dir, s.name);
            fault = run_member(w, s, out, fragments);
            if (fault.empty()) fault = out.commit(s.h.date_time, force, was_kept);
        }
        if (!fault.empty()) {
            member_line(s, fault + "; not written");
            faults++;
        } else if (was_kept) {
            member_line(s, "kept: the file exists (-f replaces it)");
            kept++;
        } else {
            member_line(s, fragments > 1 ? format("written (%u fragments)", fragments)
                                         : std::string("written"));
            written++;
        }
    }
    faults += w.faults();
    for (size_t k = 0; k < names.size(); k++)
        if (!found[k]) {
            printf("%s: not in the libraries\n", names[k].c_str());
            faults++;
        }
    printf("%d written, %d kept, %d fault%s\n", written, kept, faults, faults == 1 ? "" : "s");
    return faults ? 1 : 0;
}
