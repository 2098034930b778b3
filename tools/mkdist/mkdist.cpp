// mkdist: builds distribution disks for INSTALL. Writes libraries of stored and
// compressed sub-files, single compressed files, split files whose fragments go into
// libraries on consecutive disks of a given capacity, DISK.ID files, lists libraries,
// prints the CRCs that scripts give with @CRC, and wraps compressed streams as LZH
// archives so that other tools can check them. See README.md beside this file.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/format/crc.h"
#include "install/format/libformat.h"
#include "tools/mkdist/image.h"
#include "tools/mkdist/lh5enc.h"
#include "tools/mkdist/mkdist.h"

namespace fs = std::filesystem;
typedef std::vector<unsigned char> Bytes;

static const char *USAGE =
    "usage: mkdist COMMAND ARGUMENTS\n"
    "\n"
    "  lib [--append] LIBRARY [-s|-9|-c] FILE[=NAME] ...\n"
    "      write a library; -s stores the files that follow (technique 1, the default),\n"
    "      -9 stores them as technique 9, -c compresses them (technique 11)\n"
    "  compress OUTPUT FILE[=NAME]\n"
    "      write a single compressed file (a library of one compressed sub-file)\n"
    "  split [--capacity SIZE] [--append] FILE[=NAME] LIBRARY[,LIBRARY...] DISKDIR ...\n"
    "      compress FILE and cut it into fragments, one per disk directory in order,\n"
    "      each as a sub-file of LIBRARY on that disk, so that no disk holds more than\n"
    "      SIZE bytes (default 1440K; K = 1,024, M = 1,048,576; files count in\n"
    "      512-byte units); --append adds the first fragment to an existing library\n"
    "  list LIBRARY ...\n"
    "      list the sub-files: name, full and stored size, CRCs, technique, fragment,\n"
    "      last-fragment flag, date\n"
    "  diskid DIR PRODUCT VERSION LABEL\n"
    "      write DIR/DISK.ID (three lines ended by CR LF)\n"
    "  crc FILE ...\n"
    "      print the CRC of each file as a script's @CRC takes it (decimal), then hex\n"
    "  lzh ARCHIVE FILE[=NAME] ...\n"
    "      write an LZH archive (level 0 headers, method -lh5-) of mkdist's streams\n"
    "  stream [--framed] FILE OUTPUT\n"
    "      write the bare compressed stream of FILE, with --framed in 4,096-byte blocks\n"
    "  test LIBRARY ...\n"
    "      check every header, frame and CRC, expanding every compressed member; split\n"
    "      files continue through the libraries in the order given\n"
    "  extract [-C DIR] [-f] LIBRARY ... [NAME ...]\n"
    "      write the members (all, or those named) into DIR with their dates; -f\n"
    "      replaces existing files\n"
    "  build [--images] MANIFEST\n"
    "      build a whole disk set from a manifest (see README.md); --images also\n"
    "      writes each disk DIR as a floppy image DIR.img\n"
    "  image DIR IMAGE [--size 1440K] [--label NAME]\n"
    "      write a disk directory into a fresh FAT12 floppy image\n"
    "\n"
    "NAME is the 8.3 name stored in the library (default: the file's own name in\n"
    "capitals). Exit status 0 on success, 1 on any error.\n";

// Files being written that a failed run must not leave behind: a new file (under its
// temporary name) is removed, a file being appended to is cut back to its old length.
struct Pending {
    std::string path;
    long long keep; // -1: remove
};
static std::vector<Pending> pending;

void die(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    fputs("mkdist: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    for (auto &p : pending)
        if (p.keep < 0)
            unlink(p.path.c_str());
        else if (truncate(p.path.c_str(), (off_t)p.keep) != 0)
            fprintf(stderr, "mkdist: cannot cut %s back to %lld bytes: %s\n", p.path.c_str(),
                    p.keep, strerror(errno));
    exit(1);
}

void undo_on_failure(const std::string &path, long long keep) { pending.push_back({path, keep}); }

void forget_pending(const std::string &path) {
    for (size_t i = 0; i < pending.size(); i++)
        if (pending[i].path == path) {
            pending.erase(pending.begin() + (ptrdiff_t)i);
            return;
        }
}

// ---- host files ----

static Bytes read_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) die("cannot open %s: %s", path.c_str(), strerror(errno));
    Bytes b;
    unsigned char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
    if (ferror(f)) die("cannot read %s: %s", path.c_str(), strerror(errno));
    fclose(f);
    return b;
}

static void write_file(const std::string &path, const Bytes &b, bool append = false) {
    FILE *f = fopen(path.c_str(), append ? "ab" : "wb");
    if (!f) die("cannot create %s: %s", path.c_str(), strerror(errno));
    if (!b.empty() && fwrite(b.data(), 1, b.size(), f) != b.size())
        die("cannot write %s: %s", path.c_str(), strerror(errno));
    if (fclose(f) != 0) die("cannot write %s: %s", path.c_str(), strerror(errno));
}

unsigned long packed_time(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) die("cannot stat %s: %s", path.c_str(), strerror(errno));
    struct tm tm;
    time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    if (tm.tm_year < 80) { // the packed form starts in 1980
        tm.tm_year = 80;
        tm.tm_mon = 0;
        tm.tm_mday = 1;
        tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    }
    if (tm.tm_year > 80 + 127) tm.tm_year = 80 + 127;
    unsigned long date = (unsigned long)(tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday;
    unsigned long tod = (unsigned long)tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2;
    return date << 16 | tod;
}

// Space the files of a directory take, in 512-byte units as the drive map counts them.
static unsigned long long used_space(const std::string &dir, const std::string &except = "") {
    unsigned long long used = 0;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return 0;
    for (auto &e : fs::recursive_directory_iterator(dir, ec)) {
        if (!e.is_regular_file()) continue;
        if (!except.empty() && fs::equivalent(e.path(), except, ec)) continue;
        used += (e.file_size() + 511) / 512 * 512;
    }
    return used;
}

static unsigned long long round512(unsigned long long n) { return (n + 511) / 512 * 512; }

static unsigned long long parse_size(const char *s) {
    char *end;
    errno = 0;
    unsigned long long v = strtoull(s, &end, 10);
    if (end == s || errno) die("bad size: %s", s);
    if (*end == 'K' || *end == 'k')
        v *= 1024, end++;
    else if (*end == 'M' || *end == 'm')
        v *= 1048576, end++;
    if (*end) die("bad size: %s", s);
    return v;
}

// ---- names ----

// The 8.3 form of a name, in capitals; dies with a clear message when it does not fit.
static bool to_dos_name(const std::string &name, std::string &out) {
    static const char *extra = "$&#@!%'`()-{}_~^";
    std::string up;
    for (unsigned char c : name) up += (char)((c >= 'a' && c <= 'z') ? c - 32 : c);
    size_t dot = up.find('.');
    std::string base = up.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : up.substr(dot + 1);
    bool ok =
        !base.empty() && base.size() <= 8 && ext.size() <= 3 && ext.find('.') == std::string::npos;
    for (unsigned char c : base + ext)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && strchr(extra, c))))
            ok = false;
    out = ext.empty() ? base : base + "." + ext;
    return ok;
}

static std::string dos_name(const std::string &name, const std::string &what) {
    std::string out;
    if (!to_dos_name(name, out))
        die("%s: \"%s\" is not a DOS 8.3 file name", what.c_str(), name.c_str());
    return out;
}

struct Source {
    std::string path;
    std::string name; // 8.3, capitals
};

static Source parse_source(const std::string &arg) {
    Source s;
    size_t eq = arg.rfind('=');
    if (eq != std::string::npos && eq > 0) {
        s.path = arg.substr(0, eq);
        s.name = dos_name(arg.substr(eq + 1), s.path);
    } else {
        s.path = arg;
        s.name = dos_name(fs::path(arg).filename().string(), arg);
    }
    return s;
}

// ---- sub-files ----

// ---- files written piece by piece ----

// A library, archive or stream being written. A new file is written under a temporary
// name in its directory and renamed by commit(), so that a failed run leaves nothing
// half-written under the name; a file added to is cut back to its old length instead.
class OutFile {
public:
    OutFile(const std::string &path, bool append) : path_(path) {
        struct stat st;
        // A name that is a link, a device or a pipe is written through, as it is: a
        // rename would put a plain file in its place.
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            seekable_ = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            f_ = fopen(path.c_str(), !seekable_ ? (append ? "ab" : "wb") : append ? "r+b" : "w+b");
            if (!f_ || (seekable_ && append && fseeko(f_, 0, SEEK_END) != 0))
                die("cannot create %s: %s", path.c_str(), strerror(errno));
            if (seekable_ && append) size_ = (unsigned long long)st.st_size;
            direct_ = true;
            return;
        }
        if (append && stat(path.c_str(), &st) == 0) {
            f_ = fopen(path.c_str(), "r+b");
            if (!f_ || fseeko(f_, 0, SEEK_END) != 0)
                die("cannot open %s: %s", path.c_str(), strerror(errno));
            size_ = (unsigned long long)st.st_size;
            undo_on_failure(path_, (long long)size_);
            return;
        }
        fs::path p(path);
        temp_ = (p.parent_path() / ("." + p.filename().string() + ".XXXXXX")).string();
        int fd = mkstemp(temp_.data());
        if (fd < 0) die("cannot create %s: %s", path.c_str(), strerror(errno));
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        f_ = fdopen(fd, "w+b");
        undo_on_failure(temp_, -1);
    }
    ~OutFile() {
        if (f_) fclose(f_);
    }
    void write(const void *p, size_t n) {
        if (n && fwrite(p, 1, n, f_) != n)
            die("cannot write %s: %s", path_.c_str(), strerror(errno));
        size_ += n;
    }
    // Writes over bytes already written (a header whose sizes and CRCs are now known).
    void write_at(unsigned long long at, const void *p, size_t n) {
        if (!seekable_)
            die("%s: cannot write a library there (it is not a regular file)", path_.c_str());
        if (fseeko(f_, (off_t)at, SEEK_SET) != 0 || fwrite(p, 1, n, f_) != n ||
            fseeko(f_, 0, SEEK_END) != 0)
            die("cannot write %s: %s", path_.c_str(), strerror(errno));
    }
    unsigned long long size() const { return size_; }
    // The name the data is under until commit().
    const std::string &where() const { return temp_.empty() ? path_ : temp_; }
    void commit() {
        if (fclose(f_) != 0) die("cannot write %s: %s", path_.c_str(), strerror(errno));
        f_ = nullptr;
        if (direct_) return;
        if (!temp_.empty() && rename(temp_.c_str(), path_.c_str()) != 0)
            die("cannot create %s: %s", path_.c_str(), strerror(errno));
        forget_pending(temp_.empty() ? path_ : temp_);
    }

private:
    std::string path_, temp_;
    FILE *f_ = nullptr;
    unsigned long long size_ = 0;
    bool direct_ = false; // written through a link, to a device or a pipe
    bool seekable_ = true;
};

// Reads a file piece by piece through one buffer of a megabyte.
template <class Fn> static unsigned long long each_piece(const std::string &path, Fn fn) {
    static unsigned char buf[1 << 20];
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) die("cannot open %s: %s", path.c_str(), strerror(errno));
    unsigned long long total = 0;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) die("cannot read %s: %s", path.c_str(), strerror(errno));
        if (n == 0) break;
        fn(buf, (size_t)n);
        total += (unsigned long long)n;
    }
    close(fd);
    return total;
}

static unsigned long long file_size_of(const Source &s) {
    struct stat st;
    if (stat(s.path.c_str(), &st) != 0) die("cannot open %s: %s", s.path.c_str(), strerror(errno));
    if (!S_ISREG(st.st_mode)) die("cannot open %s: not a regular file", s.path.c_str());
    if ((unsigned long long)st.st_size > 0xFFFFFFFFULL)
        die("%s: too large for a library (4 GB limit)", s.path.c_str());
    return (unsigned long long)st.st_size;
}

static unsigned lzh_crc(unsigned c, const unsigned char *p, size_t n);

// A file's compressed stream, kept in an unnamed temporary file: its size, and the
// file's size and CRCs as they were read.
struct Stream {
    FILE *f = nullptr;
    unsigned long long size = 0, full_size = 0;
    unsigned short crc_full = CRC_START;
    unsigned lzh = 0; // the LZH archive's CRC of the file, when asked for
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(Stream &&o) {
        std::swap(f, o.f);
        size = o.size;
        full_size = o.full_size;
        crc_full = o.crc_full;
        lzh = o.lzh;
        return *this;
    }
    ~Stream() {
        if (f) fclose(f);
    }
};

static void compress_file(const Source &s, Stream &st, bool with_lzh_crc = false) {
    file_size_of(s);
    st = Stream();
    st.f = tmpfile();
    if (!st.f) die("cannot make a temporary file: %s", strerror(errno));
    Lh5Encoder enc([&](const unsigned char *p, size_t n) {
        if (fwrite(p, 1, n, st.f) != n) die("cannot write a temporary file: %s", strerror(errno));
        st.size += n;
    });
    st.full_size = each_piece(s.path, [&](const unsigned char *p, size_t n) {
        updcrc(&st.crc_full, p, n);
        if (with_lzh_crc) st.lzh = lzh_crc(st.lzh, p, n);
        enc.feed(p, n);
    });
    enc.finish();
    if (st.full_size > 0xFFFFFFFFULL)
        die("%s: too large for a library (4 GB limit)", s.path.c_str());
}

// Copies len stream bytes from `from` on into out, in frames of 4,094 bytes each followed
// by its check value; returns the CRC of what was written.
static unsigned short write_framed(OutFile &out, Stream &st, unsigned long long from,
                                   unsigned long long len) {
    if (fseeko(st.f, (off_t)from, SEEK_SET) != 0)
        die("cannot read a temporary file: %s", strerror(errno));
    unsigned char frame[FRAME_BLOCK];
    unsigned short crc = CRC_START;
    while (len) {
        size_t n = len < FRAME_DATA ? (size_t)len : (size_t)FRAME_DATA;
        if (fread(frame, 1, n, st.f) != n) die("cannot read a temporary file: %s", strerror(errno));
        unsigned short c = crc16(CRC_START, frame, n);
        frame[n] = (unsigned char)(c >> 8);
        frame[n + 1] = (unsigned char)c;
        updcrc(&crc, frame, n + FRAME_CHECK);
        out.write(frame, n + FRAME_CHECK);
        len -= n;
    }
    return crc;
}

static void copy_stream(OutFile &out, Stream &st) {
    rewind(st.f);
    unsigned char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, st.f)) > 0) out.write(buf, n);
}

static LibHeader header_for(const Source &s, unsigned technique) {
    LibHeader h{};
    h.date_time = packed_time(s.path);
    h.flags = LIB_FLAG_LAST;
    h.technique = (unsigned short)technique;
    memcpy(h.name, s.name.c_str(),
           s.name.size() < LIBH_NAME_LEN ? s.name.size() : LIBH_NAME_LEN - 1);
    return h;
}

// Writes a header's place, then the data through fill (which returns the CRC of the
// stored data and may fill in more of the header), then the header itself.
template <class Fill> static void write_subfile(OutFile &out, LibHeader &h, Fill fill) {
    unsigned char hdr[LIB_HEADER_LEN] = {0};
    unsigned long long at = out.size();
    out.write(hdr, LIB_HEADER_LEN);
    h.crc_stored = fill();
    h.stored_size = (unsigned long)(out.size() - at - LIB_HEADER_LEN);
    lib_header_pack(&h, hdr);
    out.write_at(at, hdr, LIB_HEADER_LEN);
}

// A stored sub-file: the file's bytes as they are.
static void add_stored(OutFile &out, const Source &s, unsigned technique) {
    file_size_of(s);
    LibHeader h = header_for(s, technique);
    write_subfile(out, h, [&]() {
        unsigned short crc = CRC_START;
        unsigned long long n = each_piece(s.path, [&](const unsigned char *p, size_t k) {
            updcrc(&crc, p, k);
            out.write(p, k);
        });
        if (n > 0xFFFFFFFFULL) die("%s: too large for a library (4 GB limit)", s.path.c_str());
        h.full_size = (unsigned long)n;
        h.crc_full = crc;
        return crc;
    });
}

// Data that does not shrink is stored instead, as LHA tools fall back to stored data;
// the one-line note says so.
static void note_stored(const Source &s, unsigned long long compressed, unsigned long long size) {
    fprintf(stderr, "mkdist: %s: compressed form not smaller (%llu bytes for %llu); stored\n",
            s.path.c_str(), compressed, size);
}

// A library of one compressed sub-file may be named by a script as a single compressed
// file (@DECOMPRESS), which older installers expand only when its sub-file is
// compressed: from a stored one they install nothing. So such a sub-file (single) keeps
// its compressed form even when that does not shrink.
static void add_member(OutFile &out, const Source &s, unsigned technique, bool single = false) {
    // An empty file is stored even when compression was asked for: older installers do
    // not read the data of a compressed file that expands to nothing, which leaves their
    // read position inside the member for the members that follow.
    if (technique != TECH_COMPRESSED || file_size_of(s) == 0) {
        add_stored(out, s, technique == TECH_COMPRESSED ? (unsigned)TECH_STORED : technique);
        return;
    }
    Stream st;
    compress_file(s, st);
    if (lib_framed_size(st.size) >= st.full_size && single) {
        fprintf(stderr,
                "mkdist: %s: compressed form not smaller (%llu bytes for %llu); kept "
                "compressed, as a single compressed file must be\n",
                s.path.c_str(), (unsigned long long)lib_framed_size(st.size), st.full_size);
    } else if (lib_framed_size(st.size) >= st.full_size) {
        note_stored(s, lib_framed_size(st.size), st.full_size);
        add_stored(out, s, TECH_STORED);
        return;
    }
    LibHeader h = header_for(s, TECH_COMPRESSED);
    h.full_size = (unsigned long)st.full_size;
    h.crc_full = st.crc_full;
    write_subfile(out, h, [&]() { return write_framed(out, st, 0, st.size); });
}

// The words for lib_header_valid's verdict v (1 to 3), as append and list report it.
static const char *header_fault(int v) {
    return v == 1   ? "no sub-file header"
           : v == 2 ? "unknown record type"
                    : "header check value wrong";
}

// Why an existing file is not a library that sub-files can be added to: "" when it is
// one (a file of no bytes counts: it becomes one), else the reason in words.
static std::string not_a_library(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return strerror(errno);
    std::string why;
    unsigned long long at = 0;
    unsigned char h[LIB_HEADER_LEN];
    for (;;) {
        size_t n = fread(h, 1, LIB_HEADER_LEN, f);
        if (n == 0) break;
        char where[64];
        snprintf(where, sizeof where, " at offset %llu", at);
        if (n < LIB_HEADER_LEN) {
            why = std::string("a header is cut short") + where;
            break;
        }
        if (int v = lib_header_valid(h)) {
            why = std::string(header_fault(v)) + where;
            break;
        }
        LibHeader lh;
        lib_header_unpack(h, &lh);
        at += LIB_HEADER_LEN + lh.stored_size;
        if (fseeko(f, (off_t)at, SEEK_SET) != 0) {
            why = "cannot seek";
            break;
        }
    }
    if (why.empty()) {
        struct stat st;
        if (fstat(fileno(f), &st) != 0 || (unsigned long long)st.st_size != at)
            why = "the data of its last sub-file runs past the end";
    }
    fclose(f);
    return why;
}

// Adding to a file that is not a library would bury the sub-files behind bytes the
// installer cannot read past.
static void check_appendable(const char *cmd, const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return; // made afresh
    if (!S_ISREG(st.st_mode))
        die("%s: %s is not a library file; nothing appended", cmd, path.c_str());
    std::string why = not_a_library(path);
    if (!why.empty())
        die("%s: %s is not a library (%s); nothing appended", cmd, path.c_str(), why.c_str());
}

// ---- commands ----

static int cmd_lib(int argc, char **argv) {
    int i = 0;
    bool append = false;
    if (i < argc && !strcmp(argv[i], "--append")) append = true, i++;
    if (i >= argc) die("lib: no library named\n\n%s", USAGE);
    std::string out = argv[i++];
    if (append) check_appendable("lib", out);
    // every name is checked before the library is begun
    std::vector<std::pair<Source, unsigned>> members;
    unsigned technique = TECH_STORED;
    for (; i < argc; i++) {
        if (!strcmp(argv[i], "-s"))
            technique = TECH_STORED;
        else if (!strcmp(argv[i], "-9"))
            technique = TECH_STORED_9;
        else if (!strcmp(argv[i], "-c"))
            technique = TECH_COMPRESSED;
        else
            members.push_back({parse_source(argv[i]), technique});
    }
    if (members.empty() && !append) die("lib: no files for %s", out.c_str());
    OutFile lib(out, append);
    bool alone = members.size() == 1 && lib.size() == 0;
    for (auto &m : members) add_member(lib, m.first, m.second, alone);
    lib.commit();
    return 0;
}

static int cmd_compress(int argc, char **argv) {
    if (argc != 2) die("compress: needs OUTPUT and FILE\n\n%s", USAGE);
    Source s = parse_source(argv[1]);
    OutFile lib(argv[0], false);
    add_member(lib, s, TECH_COMPRESSED, true);
    lib.commit();
    return 0;
}

static std::vector<std::string> split_list(const std::string &s) {
    std::vector<std::string> v;
    size_t at = 0;
    for (;;) {
        size_t c = s.find(',', at);
        v.push_back(s.substr(at, c - at));
        if (c == std::string::npos) break;
        at = c + 1;
    }
    return v;
}

// The most stream bytes whose framed sub-file still fits into `room` bytes of disk,
// the library growing from lib_size bytes.
static unsigned long long fit_stream(unsigned long long room, unsigned long long lib_size,
                                     unsigned long long want) {
    unsigned long long lo = 0, hi = want;
    while (lo < hi) {
        unsigned long long mid = lo + (hi - lo + 1) / 2;
        if (round512(lib_size + LIB_HEADER_LEN + lib_framed_size(mid)) <= room)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

static int cmd_split(int argc, char **argv) {
    unsigned long long capacity = 1440ULL * 1024;
    bool append = false;
    int i = 0;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i++) {
        if (!strcmp(argv[i], "--capacity") && i + 1 < argc)
            capacity = parse_size(argv[++i]);
        else if (!strcmp(argv[i], "--append"))
            append = true;
        else
            die("split: unknown option %s\n\n%s", argv[i], USAGE);
    }
    if (argc - i < 3)
        die("split: needs FILE, LIBRARY and at least one disk directory\n\n%s", USAGE);
    Source src = parse_source(argv[i++]);
    std::vector<std::string> libs = split_list(argv[i++]);
    std::vector<std::string> disks(argv + i, argv + argc);
    for (auto &l : libs) dos_name(l, "split");
    while (libs.size() < disks.size()) libs.push_back(libs.back());
    // one directory twice would have its first fragment replaced by a later one
    for (size_t a = 0; a < disks.size(); a++)
        for (size_t b = 0; b < a; b++) {
            std::error_code ec;
            if (fs::weakly_canonical(fs::absolute(disks[a]), ec).lexically_normal() ==
                fs::weakly_canonical(fs::absolute(disks[b]), ec).lexically_normal())
                die("split: the directory %s is named twice (%s)", disks[a].c_str(),
                    disks[b].c_str());
        }
    if (append) check_appendable("split", (fs::path(disks[0]) / libs[0]).string());

    Stream st;
    compress_file(src, st);
    LibHeader base = header_for(src, TECH_COMPRESSED);
    base.full_size = (unsigned long)st.full_size;
    base.crc_full = st.crc_full;

    // Data that does not shrink is stored when it fits on the first disk as it is; a
    // file that must be split stays compressed, the only form a fragment can take.
    // (Only behind other sub-files: a library of this one file alone may be named as a
    // single compressed file, which must stay compressed; see add_member.)
    if (lib_framed_size(st.size) >= st.full_size) {
        std::string lib_path = (fs::path(disks[0]) / libs[0]).string();
        bool add = append && fs::exists(lib_path);
        unsigned long long lib_size = add ? fs::file_size(lib_path) : 0;
        unsigned long long other = used_space(disks[0], fs::exists(lib_path) ? lib_path : "");
        if (lib_size > 0 &&
            other + round512(lib_size + LIB_HEADER_LEN + st.full_size) <= capacity) {
            note_stored(src, lib_framed_size(st.size), st.full_size);
            fs::create_directories(disks[0]);
            OutFile lib(lib_path, add);
            add_stored(lib, src, TECH_STORED);
            lib.commit();
            printf("%s: %s, %llu stored bytes (unsplit)\n", src.name.c_str(), lib_path.c_str(),
                   st.full_size);
            return 0;
        }
    }

    // Where the fragments go is settled before anything is written: a file that needs
    // more disks leaves none of its fragments behind.
    std::vector<unsigned long long> takes;
    unsigned long long at = 0;
    for (size_t d = 0; d < disks.size() && at < st.size; d++) {
        std::string lib_path = (fs::path(disks[d]) / libs[d]).string();
        bool add = d == 0 && append && fs::exists(lib_path);
        unsigned long long lib_size = add ? fs::file_size(lib_path) : 0;
        unsigned long long other = used_space(disks[d], fs::exists(lib_path) ? lib_path : "");
        unsigned long long room = capacity > other ? capacity - other : 0;
        unsigned long long take = fit_stream(room, lib_size, st.size - at);
        if (take == 0)
            die("split: no room for a fragment of %s in %s (%llu of %llu bytes used)",
                src.path.c_str(), disks[d].c_str(), other + round512(lib_size), capacity);
        takes.push_back(take);
        at += take;
    }
    if (at < st.size)
        die("split: %s needs more disks (%llu of %llu compressed bytes placed)", src.path.c_str(),
            at, st.size);
    if (lib_framed_size(st.size) >= st.full_size && takes.size() == 1)
        fprintf(stderr,
                "mkdist: %s: compressed form not smaller (%llu bytes for %llu); kept "
                "compressed, as a single compressed file must be\n",
                src.path.c_str(), (unsigned long long)lib_framed_size(st.size), st.full_size);
    at = 0;
    for (size_t d = 0; d < takes.size(); d++) {
        bool last = d + 1 == takes.size();
        if (d == 0 && last)
            fprintf(stderr, "mkdist: %s fits on the first disk; written unsplit\n",
                    src.path.c_str());
        fs::create_directories(disks[d]);
        std::string lib_path = (fs::path(disks[d]) / libs[d]).string();
        OutFile lib(lib_path, d == 0 && append);
        LibHeader h = base;
        h.fragment = (d == 0 && last) ? 0 : (unsigned short)(d + 1);
        h.flags = last ? LIB_FLAG_LAST : 0;
        write_subfile(lib, h, [&]() { return write_framed(lib, st, at, takes[d]); });
        lib.commit();
        printf("%s fragment %u: %s, %lu stored bytes%s\n", src.name.c_str(), h.fragment,
               lib_path.c_str(), h.stored_size, last ? " (last)" : "");
        at += takes[d];
    }
    return 0;
}

static const char *technique_name(unsigned t) {
    return t == TECH_STORED       ? "stored"
           : t == TECH_STORED_9   ? "stored9"
           : t == TECH_COMPRESSED ? "lh5"
                                  : "unknown";
}

static int cmd_list(int argc, char **argv) {
    if (argc < 1) die("list: no library named\n\n%s", USAGE);
    int status = 0;
    for (int i = 0; i < argc; i++) {
        // headers only are read: memory does not grow with the library
        int fd = open(argv[i], O_RDONLY);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) die("cannot open %s: %s", argv[i], strerror(errno));
        const unsigned long long size = (unsigned long long)st.st_size;
        unsigned char hdr[LIB_HEADER_LEN];
        if (argc > 1) printf("%s:\n", argv[i]);
        printf("%-12s %10s %10s %6s %6s %-7s %4s %4s %s\n", "NAME", "FULL", "STORED", "CRC", "SCRC",
               "TECH", "FRAG", "LAST", "DATE");
        unsigned long long at = 0;
        while (at < size) {
            if (size - at < LIB_HEADER_LEN ||
                pread(fd, hdr, LIB_HEADER_LEN, (off_t)at) != LIB_HEADER_LEN) {
                fprintf(stderr, "mkdist: %s: truncated header at offset %llu\n", argv[i], at);
                status = 1;
                break;
            }
            int v = lib_header_valid(hdr);
            if (v) {
                fprintf(stderr, "mkdist: %s: %s at offset %zu\n", argv[i], header_fault(v),
                        (size_t)at);
                status = 1;
                break;
            }
            LibHeader h;
            lib_header_unpack(hdr, &h);
            unsigned date = h.date_time >> 16, tod = h.date_time & 0xFFFF;
            printf("%-12s %10lu %10lu %6u %6u %-7s %4u %4s %04u-%02u-%02u %02u:%02u:%02u\n", h.name,
                   h.full_size, h.stored_size, h.crc_full, h.crc_stored,
                   technique_name(h.technique), h.fragment,
                   (h.flags & LIB_FLAG_LAST) ? "yes" : "no", 1980 + (date >> 9), (date >> 5) & 15,
                   date & 31, tod >> 11, (tod >> 5) & 63, (tod & 31) * 2);
            if (size - at - LIB_HEADER_LEN < h.stored_size) {
                fprintf(stderr, "mkdist: %s: data of %s runs past the end\n", argv[i], h.name);
                status = 1;
                break;
            }
            at += LIB_HEADER_LEN + h.stored_size;
        }
        close(fd);
    }
    return status;
}

static void check_id_line(const char *s, const char *what) {
    size_t n = strlen(s);
    if (n == 0 || n > 255 || strpbrk(s, "\r\n"))
        die("diskid: the %s must be 1 to 255 characters on one line", what);
    if (s[0] == ' ' || s[0] == '\t' || s[n - 1] == ' ' || s[n - 1] == '\t')
        die("diskid: the %s must not begin or end with blanks (INSTALL trims them)", what);
}

static void write_disk_id(const std::string &dir, const char *product, const char *version,
                          const char *label) {
    check_id_line(product, "product");
    check_id_line(version, "version");
    check_id_line(label, "label");
    fs::create_directories(dir);
    std::string text = std::string(product) + "\r\n" + version + "\r\n" + label + "\r\n";
    write_file((fs::path(dir) / DISK_ID_NAME).string(), Bytes(text.begin(), text.end()));
}

static int cmd_diskid(int argc, char **argv) {
    if (argc != 4) die("diskid: needs DIR PRODUCT VERSION LABEL\n\n%s", USAGE);
    write_disk_id(argv[0], argv[1], argv[2], argv[3]);
    return 0;
}

// Streams each file through one fixed buffer: memory stays the same whatever the size.
static int cmd_crc(int argc, char **argv) {
    if (argc < 1) die("crc: no file named\n\n%s", USAGE);
    static unsigned char buf[1 << 17];
    for (int i = 0; i < argc; i++) {
        int fd = open(argv[i], O_RDONLY);
        if (fd < 0) die("cannot open %s: %s", argv[i], strerror(errno));
        unsigned short c = CRC_START;
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) die("cannot read %s: %s", argv[i], strerror(errno));
            if (n == 0) break;
            updcrc(&c, buf, (size_t)n);
        }
        close(fd);
        printf("%u 0x%04X %s\n", c, c, argv[i]);
    }
    return 0;
}

// The archive CRC of LZH headers: CRC-16 with the reflected polynomial 0xA001, start 0.
// The archive's CRC-16 (reflected, 0xA001), eight bytes per step through eight tables:
// a megabyte bit by bit took a twelfth of the time of compressing it.
static unsigned lzh_crc(unsigned c, const unsigned char *p, size_t n) {
    static unsigned short table[8][256];
    if (!table[0][1]) {
        for (unsigned b = 0; b < 256; b++) {
            unsigned c = b;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            table[0][b] = (unsigned short)c;
        }
        for (unsigned b = 0; b < 256; b++)
            for (int t = 1; t < 8; t++)
                table[t][b] =
                    (unsigned short)((table[t - 1][b] >> 8) ^ table[0][table[t - 1][b] & 0xFF]);
    }
    for (; n >= 8; n -= 8, p += 8) {
        c ^= p[0] | (unsigned)p[1] << 8;
        c = table[7][c & 0xFF] ^ table[6][c >> 8] ^ table[5][p[2]] ^ table[4][p[3]] ^
            table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^ table[0][p[7]];
    }
    while (n--) c = (c >> 8) ^ table[0][(c ^ *p++) & 0xFF];
    return c;
}

static int cmd_lzh(int argc, char **argv) {
    if (argc < 2) die("lzh: needs ARCHIVE and at least one FILE\n\n%s", USAGE);
    std::vector<Source> sources;
    for (int i = 1; i < argc; i++) sources.push_back(parse_source(argv[i]));
    OutFile arc(argv[0], false);
    for (const Source &s : sources) {
        Stream st;
        compress_file(s, st, true);
        unsigned long when = packed_time(s.path);
        // level 0: size, checksum, method, sizes, time, attribute, level, name, CRC
        Bytes h;
        h.push_back(0);
        h.push_back(0);
        for (char c : std::string("-lh5-")) h.push_back((unsigned char)c);
        unsigned char n4[4];
        lib_put32(n4, (unsigned long)st.size);
        h.insert(h.end(), n4, n4 + 4);
        lib_put32(n4, (unsigned long)st.full_size);
        h.insert(h.end(), n4, n4 + 4);
        lib_put32(n4, when);
        h.insert(h.end(), n4, n4 + 4);
        h.push_back(0x20);
        h.push_back(0);
        h.push_back((unsigned char)s.name.size());
        h.insert(h.end(), s.name.begin(), s.name.end());
        lib_put16(n4, st.lzh);
        h.insert(h.end(), n4, n4 + 2);
        h[0] = (unsigned char)(h.size() - 2);
        unsigned sum = 0;
        for (size_t k = 2; k < h.size(); k++) sum += h[k];
        h[1] = (unsigned char)sum;
        arc.write(h.data(), h.size());
        copy_stream(arc, st);
    }
    unsigned char end = 0;
    arc.write(&end, 1);
    arc.commit();
    return 0;
}

static int cmd_stream(int argc, char **argv) {
    bool framed = false;
    if (argc > 0 && !strcmp(argv[0], "--framed")) framed = true, argc--, argv++;
    if (argc != 2) die("stream: needs FILE and OUTPUT\n\n%s", USAGE);
    Stream st;
    compress_file(Source{argv[0], ""}, st);
    OutFile out(argv[1], false);
    if (framed)
        write_framed(out, st, 0, st.size);
    else
        copy_stream(out, st);
    out.commit();
    return 0;
}

// ---- manifest ----

struct Manifest {
    std::string path;
    int line = 0;
    std::string product, version;
    unsigned long long capacity = 1440ULL * 1024;
    std::string disk_dir;          // current disk's directory
    std::vector<std::string> dirs; // every disk so far, in order
    std::string lib_path;          // open library, empty when none
    std::string lib_name;
    std::unique_ptr<OutFile> lib;
    // a split file whose fragments continue on the next disks
    Stream split;
    unsigned long long split_at = 0;
    unsigned split_fragment = 0;
    LibHeader split_header{};
};

[[noreturn]] static void bad_manifest(const Manifest &m, const char *what) {
    die("%s:%d: %s", m.path.c_str(), m.line, what);
}

static std::vector<std::string> words(const Manifest &m, const std::string &line) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        if (i >= line.size() || line[i] == '#') break;
        std::string t;
        if (line[i] == '"') {
            for (i++; i < line.size() && line[i] != '"'; i++) t += line[i];
            // a quote left open would silently swallow the rest of the line
            if (i >= line.size()) bad_manifest(m, "a quoted word is not closed");
            i++;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') t += line[i++];
        }
        w.push_back(t);
    }
    return w;
}

static void open_lib(Manifest &m, const std::string &name) {
    m.lib_name = name;
    m.lib_path = (fs::path(m.disk_dir) / name).string();
    m.lib.reset(new OutFile(m.lib_path, false));
}

static void close_lib(Manifest &m) {
    if (m.lib_path.empty()) return;
    m.lib->commit();
    m.lib.reset();
    m.lib_path.clear();
}

static bool split_pending(const Manifest &m) { return m.split_at < m.split.size; }

// Puts as much of the pending split file as fits on the current disk into the open
// library (the first fragment may follow other members; later ones come first).
static void place_fragment(Manifest &m) {
    unsigned long long other = used_space(m.disk_dir, m.lib->where());
    unsigned long long room = m.capacity > other ? m.capacity - other : 0;
    unsigned long long rest = m.split.size - m.split_at;
    unsigned long long take = fit_stream(room, m.lib->size(), rest);
    if (take == 0) bad_manifest(m, "no room on this disk for a fragment of the split file");
    bool last = take == rest;
    LibHeader h = m.split_header;
    h.fragment = (m.split_fragment == 1 && last) ? 0 : (unsigned short)m.split_fragment;
    h.flags = last ? LIB_FLAG_LAST : 0;
    write_subfile(*m.lib, h, [&]() { return write_framed(*m.lib, m.split, m.split_at, take); });
    m.split_at += take;
    m.split_fragment++;
    if (last) {
        m.split = Stream();
        m.split_at = 0;
    }
}

struct ManifestLine {
    int number;
    std::string text;
    std::vector<std::string> words;
};

// Whether a path lies inside a directory (or is it), both made absolute with their links
// resolved.
static bool inside(const fs::path &path, const fs::path &dir) {
    auto r = path.lexically_relative(dir);
    return !r.empty() && *r.begin() != "..";
}

// The first entry of a directory that a build does not write there (a build writes
// DISK.ID and plain files of 8.3 names in capitals), or "" when there is none. A
// directory with entries but no DISK.ID was not made by a build.
static std::string foreign_entry(const fs::path &d) {
    bool any = false, id = false;
    for (auto &e : fs::directory_iterator(d)) {
        std::string name = e.path().filename().string(), dos;
        any = true;
        if (e.is_symlink() || !e.is_regular_file()) return name;
        if (name == DISK_ID_NAME)
            id = true;
        else if (!to_dos_name(name, dos) || dos != name)
            return name;
    }
    return any && !id ? "no " DISK_ID_NAME : "";
}

// A build empties its disk directories, so each must be one it may empty: inside the
// manifest's directory, holding neither the manifest nor any source, no other disk's,
// and empty or holding nothing but what a build writes. All are checked before the
// first is touched.
template <class Rel>
static void check_disk_dirs(Manifest &m, const std::vector<ManifestLine> &lines, const Rel &rel) {
    std::error_code ec;
    fs::path here = fs::weakly_canonical(fs::absolute(m.path), ec);
    fs::path tree = here.parent_path();
    std::vector<std::pair<fs::path, std::string>> sources;
    for (auto &l : lines) {
        const std::string &k = l.words[0];
        if ((k == "file" || k == "store" || k == "store9" || k == "compress" || k == "split" ||
             k == "compressed") &&
            l.words.size() >= 2)
            sources.push_back(
                {fs::weakly_canonical(fs::absolute(rel(l.words[1])), ec).lexically_normal(),
                 l.words[1]});
    }
    std::vector<std::pair<fs::path, int>> disks;
    for (auto &l : lines) {
        if (l.words[0] != "disk" || l.words.size() != 3) continue;
        m.line = l.number;
        const std::string &name = l.words[2];
        fs::path raw = fs::absolute(rel(name));
        fs::path d = fs::weakly_canonical(raw, ec).lexically_normal();
        auto refuse = [&](const std::string &why) {
            bad_manifest(m, ("disk directory " + name + " " + why).c_str());
        };
        if (fs::is_symlink(raw)) refuse("is a link; name the directory itself");
        if (fs::exists(raw) && !fs::is_directory(raw)) refuse("is not a directory");
        if (inside(here, d)) refuse("holds the manifest");
        if (!inside(d, tree)) refuse("lies outside the manifest's directory " + tree.string());
        for (auto &s : sources)
            if (inside(s.first, d)) refuse("holds the source " + s.second);
        for (auto &o : disks) {
            if (o.first == d)
                refuse("is the directory of the disk on line " + std::to_string(o.second) + " too");
            if (inside(d, o.first) || inside(o.first, d))
                refuse("and the directory of the disk on line " + std::to_string(o.second) +
                       " lie one inside the other");
        }
        if (fs::is_directory(raw)) {
            std::string f = foreign_entry(raw);
            if (!f.empty())
                refuse("holds what a build does not write (" + f +
                       "); empty it or name another directory");
        }
        disks.push_back({d, l.number});
    }
}

static int cmd_build(int argc, char **argv) {
    bool images = argc > 0 && !strcmp(argv[0], "--images");
    if (images) argc--, argv++;
    if (argc != 1) die("build: needs a MANIFEST\n\n%s", USAGE);
    Manifest m;
    m.path = argv[0];
    Bytes text = read_file(m.path);
    fs::path base = fs::path(m.path).parent_path();
    auto rel = [&](const std::string &p) {
        return fs::path(p).is_absolute() ? p : (base / p).string();
    };
    std::string all(text.begin(), text.end());
    std::vector<ManifestLine> lines;
    for (size_t at = 0; at <= all.size();) {
        size_t nl = all.find('\n', at);
        std::string line = all.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? all.size() + 1 : nl + 1;
        m.line++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> w = words(m, line);
        if (!w.empty()) lines.push_back({m.line, line, w});
    }
    check_disk_dirs(m, lines, rel);
    for (const ManifestLine &ml : lines) {
        m.line = ml.number;
        const std::string &line = ml.text;
        const std::vector<std::string> &w = ml.words;
        const std::string &k = w[0];
        if (k == "product" && w.size() == 2) {
            m.product = w[1];
        } else if (k == "version" && w.size() == 2) {
            m.version = w[1];
        } else if (k == "capacity" && w.size() == 2) {
            m.capacity = parse_size(w[1].c_str());
        } else if (k == "disk" && w.size() == 3) {
            std::string continued = split_pending(m) ? m.lib_name : "";
            close_lib(m);
            if (m.product.empty() || m.version.empty())
                bad_manifest(m, "product and version must come before the first disk");
            m.disk_dir = rel(w[2]);
            // checked before anything was written: empty, or holding only what a
            // build writes
            if (fs::exists(m.disk_dir))
                for (auto &e : fs::directory_iterator(m.disk_dir)) fs::remove(e.path());
            write_disk_id(m.disk_dir, m.product.c_str(), m.version.c_str(), w[1].c_str());
            m.dirs.push_back(m.disk_dir);
            if (!continued.empty()) {
                open_lib(m, continued);
                place_fragment(m);
            }
        } else if (m.disk_dir.empty()) {
            bad_manifest(m, "a disk line must come first");
        } else if (split_pending(m) && k != "end") {
            bad_manifest(m, "the split file continues: the next line must be a disk line");
        } else if (k == "file" && (w.size() == 2 || w.size() == 3)) {
            close_lib(m);
            std::string src = rel(w[1]);
            std::string name =
                dos_name(w.size() == 3 ? w[2] : fs::path(src).filename().string(), src);
            if (!fs::is_regular_file(src)) bad_manifest(m, ("cannot open " + src).c_str());
            fs::copy_file(src, fs::path(m.disk_dir) / name, fs::copy_options::overwrite_existing);
            fs::last_write_time(fs::path(m.disk_dir) / name, fs::last_write_time(src));
        } else if (k == "library" && w.size() == 2) {
            close_lib(m);
            open_lib(m, dos_name(w[1], m.path));
        } else if (k == "split" && (w.size() == 2 || w.size() == 3)) {
            if (m.lib_path.empty()) bad_manifest(m, "split belongs inside a library");
            Source s{rel(w[1]), ""};
            s.name = dos_name(w.size() == 3 ? w[2] : fs::path(s.path).filename().string(), s.path);
            compress_file(s, m.split);
            LibHeader h = header_for(s, TECH_COMPRESSED);
            h.full_size = (unsigned long)m.split.full_size;
            h.crc_full = m.split.crc_full;
            // data that does not shrink is stored when it fits here as it is
            unsigned long long other = used_space(m.disk_dir, m.lib->where());
            if (lib_framed_size(m.split.size) >= m.split.full_size &&
                other + round512(m.lib->size() + LIB_HEADER_LEN + m.split.full_size) <=
                    m.capacity) {
                note_stored(s, lib_framed_size(m.split.size), m.split.full_size);
                m.split = Stream();
                add_stored(*m.lib, s, TECH_STORED);
                continue;
            }
            m.split_at = 0;
            m.split_fragment = 1;
            m.split_header = h;
            place_fragment(m);
        } else if ((k == "store" || k == "store9" || k == "compress") &&
                   (w.size() == 2 || w.size() == 3)) {
            if (m.lib_path.empty()) bad_manifest(m, "store and compress belong inside a library");
            Source s{rel(w[1]), ""};
            s.name = dos_name(w.size() == 3 ? w[2] : fs::path(s.path).filename().string(), s.path);
            add_member(*m.lib, s,
                       k == "store"    ? TECH_STORED
                       : k == "store9" ? TECH_STORED_9
                                       : TECH_COMPRESSED);
        } else if (k == "end" && w.size() == 1) {
            close_lib(m);
        } else if (k == "compressed" && (w.size() == 2 || w.size() == 3)) {
            close_lib(m);
            Source s{rel(w[1]), ""};
            s.name = dos_name(w.size() == 3 ? w[2] : fs::path(s.path).filename().string(), s.path);
            OutFile single((fs::path(m.disk_dir) / s.name).string(), false);
            add_member(single, s, TECH_COMPRESSED, true);
            single.commit();
        } else {
            bad_manifest(m, ("cannot read \"" + line + "\"").c_str());
        }
    }
    if (split_pending(m)) bad_manifest(m, "the split file needs more disks");
    close_lib(m);
    for (auto &d : m.dirs) {
        unsigned long long used = used_space(d);
        if (used > m.capacity)
            fprintf(stderr, "mkdist: warning: %s holds %llu bytes, more than %llu\n", d.c_str(),
                    used, m.capacity);
    }
    if (images) build_images(m.dirs, m.capacity);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        fputs(USAGE, argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    // One line per command; a command in a file of its own is declared in mkdist.h.
    static const struct {
        const char *name;
        int (*run)(int, char **);
    } commands[] = {
        {"lib", cmd_lib},   {"compress", cmd_compress}, {"split", cmd_split},
        {"list", cmd_list}, {"diskid", cmd_diskid},     {"crc", cmd_crc},
        {"lzh", cmd_lzh},   {"stream", cmd_stream},     {"build", cmd_build},
        {"test", cmd_test}, {"extract", cmd_extract},   {"image", cmd_image},
    };
    // The host file system's own refusals (a directory that cannot be emptied, a
    // file that cannot be copied) end the run with its words, never an abort.
    try {
        for (auto &c : commands)
            if (!strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
    } catch (const std::exception &e) {
        die("%s", e.what());
    }
    die("unknown command \"%s\"\n\n%s", argv[1], USAGE);
}
