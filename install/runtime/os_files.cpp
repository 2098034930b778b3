// Files and directories of the platform layer: handles, reading and writing with
// the write-protect and capacity rules of the drive map, packed times, attribute
// bytes, rename, delete, make and remove directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "install/runtime/os.h"
#include "install/runtime/os_hostdir.h"
#include "install/runtime/os_image.h"
#include "install/runtime/os_internal.h"

enum { HANDLE_BASE = 5 };

struct OsHandle {
    bool used = false;
    bool device = false; // "X:" opened as the drive itself
    bool writable = false;
    bool readable = true;
    // The host descriptor can read although the handle is for writing only: the file
    // was made by this open, and may be read back through os_open_reader.
    bool host_reads = false;
    // The descriptor is the one of the temporary file without a name (see Unnamed),
    // shared with its other handles: closing the handle does not close it.
    bool shares_unnamed = false;
    int fd = -1;
    // The position is the handle's own: reads and writes go to it with pread and pwrite,
    // so that a seek costs the host nothing. Nothing else moves the descriptor. A file
    // that has no positions (a pipe, a terminal) is read and written as a stream.
    off_t pos = 0;
    bool stream = false;
    int drive = -1;
    std::string host;
    std::string real;               // where the file really is, while a drive counts its space
    std::shared_ptr<ImgHandle> img; // a file of an image drive (os_image.cpp)
    // The bytes after a small read of a run of them (see read_ahead): from ahead_at on,
    // while no file has been changed through the layer since (ahead_changes).
    unsigned small_run = 0; // small reads in a row
    std::shared_ptr<unsigned char[]> ahead;
    off_t ahead_at = 0;
    unsigned ahead_len = 0;
    unsigned long long ahead_changes = 0;
    unsigned long long open_number = 0; // see os_handle_host
};

static std::vector<OsHandle> handles;
static unsigned long long opens_made;

// Counts the changes the layer makes to files (writes, sizes, opens for writing, renames,
// deletions): bytes read ahead of a handle stand for the file only while it is the same.
static unsigned long long file_changes = 1;
static void files_change(void) { file_changes++; }
void os_files_changed(void) { files_change(); }

// The temporary file made without a name (os_create_temp): its one host descriptor,
// which its handles share and which is closed when it has its name (or has gone) and no
// handle uses it any more, and where it is to have its name.
struct Unnamed {
    bool pending = false; // has no name yet
    int fd = -1;
    int users = 0; // handles whose descriptor it is
    int drive = -1;
    HdDirRef dir;        // the directory meant to hold it (null: the root)
    std::string dir_rel; // that directory below the root, as the host spells it
    dev_t dir_dev = 0;
    ino_t dir_ino = 0;
    std::string base; // its name there
};
static Unnamed unnamed;
bool os_keep_unnamed = false;

static void unnamed_settle(void) {
    if (unnamed.pending || unnamed.users > 0) return;
    // The host reports nothing at this close (hd_open_unnamed makes such files only where
    // a close cannot fail).
    if (unnamed.fd >= 0) close(unnamed.fd);
    unnamed = Unnamed();
}

// The directory a resolution ended in, which holds (or is to hold) its last name.
static void dir_identity(const OsResolved &r, dev_t &dev, ino_t &ino) {
    if (r.dir) {
        dev = r.dir->dev;
        ino = r.dir->ino;
    } else {
        dev = os_drives[r.drive].root_dev;
        ino = os_drives[r.drive].root_ino;
    }
}

static bool same_name(const std::string &a, const std::string &b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Whether a resolved name is that of the file without a name. The name is the file's
// while it waits for it: an entry the host has under it now is another's (another
// program's), never this file.
static bool is_unnamed(const OsResolved &r) {
    if (!unnamed.pending || r.drive != unnamed.drive || !r.have_dir || r.rel.empty() ||
        !same_name(r.base, unnamed.base))
        return false;
    dev_t dev;
    ino_t ino;
    dir_identity(r, dev, ino);
    return dev == unnamed.dir_dev && ino == unnamed.dir_ino;
}

// Gives the file its name where it was meant to have it, when the way from the root
// still leads to that directory; where it does not, the directory (and a named file in
// it) has gone from the drive, and so does the file.
static void unnamed_name_where_meant(void) {
    OsDrive &d = os_drives[unnamed.drive];
    struct stat st;
    if (d.root_fd >= 0 && hd_stat(d.root_fd, unnamed.dir_rel, st) == 0 &&
        st.st_dev == unnamed.dir_dev && st.st_ino == unnamed.dir_ino) {
        HdPlace p;
        p.root = d.root_fd;
        p.rel = unnamed.dir_rel.empty() ? unnamed.base : unnamed.dir_rel + "/" + unnamed.base;
        p.dir_fd = unnamed.dir ? unnamed.dir->fd : d.root_fd;
        p.base = unnamed.base;
        // An entry another program made under the name meanwhile is not this file: it
        // keeps waiting for its name (see is_unnamed), never to be taken for that entry.
        if (hd_name_unnamed(unnamed.fd, p) == EEXIST) return;
    }
    unnamed.pending = false;
    unnamed_settle();
}

int os_unnamed_met(OsResolved &r) {
    if (!unnamed.pending || r.drive != unnamed.drive) return 0;
    if (is_unnamed(r)) {
        if (os_keep_unnamed) {
            r.unnamed = true;
            r.last_exists = r.have_stat = false;
            return 0;
        }
        // Asked for by its name: from now on it is a file like any other. Where another
        // entry has taken the name meanwhile, neither that entry nor this file is what
        // the name stands for: refused, as a link in the way is.
        struct stat st;
        int err = r.last_exists ? EEXIST : hd_name_unnamed(unnamed.fd, os_place(r));
        if (err == EEXIST) return os_fail(OS_E_ACCESS_DENIED);
        if (err) return os_fail(os_hd_code(err, r));
        if (fstat(unnamed.fd, &st) != 0) return os_fail(os_errno_code(errno, r.host));
        unnamed.pending = false;
        r.last_exists = true;
        r.have_stat = true;
        r.st = st;
        unnamed_settle();
        return 0;
    }
    // The directory meant to hold it, itself (a search of it, its removal or rename).
    dev_t dev = 0;
    ino_t ino = 0;
    if (r.rel.empty()) {
        dev = os_drives[r.drive].root_dev;
        ino = os_drives[r.drive].root_ino;
    } else if (r.last_exists && r.have_stat && S_ISDIR(r.st.st_mode)) {
        dev = r.st.st_dev;
        ino = r.st.st_ino;
    } else {
        return 0;
    }
    if (dev == unnamed.dir_dev && ino == unnamed.dir_ino) unnamed_name_where_meant();
    return 0;
}

void os_unnamed_release(int index) {
    os_ready_drop();
    if (unnamed.pending && unnamed.drive == index) unnamed_name_where_meant();
}

// A new temporary file made without a name for the resolved name r (which the host does
// not have), on a drive whose host can: 0 and its descriptor, or -1 when it is to be
// made by its name instead. marked: the file has its archive attribute already (one
// made ahead, os_ready_take).
static int open_unnamed(const OsResolved &r, int &fd, bool &marked) {
    marked = false;
    OsDrive &d = os_drives[r.drive];
    if (unnamed.fd >= 0 || d.unnamed == 0 || !r.have_dir || r.rel.empty() || os_drive_sized())
        return -1;
    HdPlace place = os_place(r);
    dev_t dev;
    ino_t ino;
    dir_identity(r, dev, ino);
    if (d.unnamed > 0 && dev != d.unnamed_dev) d.unnamed = -1;
    if (d.unnamed < 0) {
        d.unnamed_dev = dev;
        if (!hd_keeps_unnamed(place)) {
            d.unnamed = 0;
            return -1;
        }
    }
    // Once the medium is known to take such files, one made ahead in this very directory,
    // as it is now, is as good as the one made here.
    if (d.unnamed > 0 && place.dir_fd >= 0 && r.have_dir_st && r.dir_st.st_dev == dev &&
        r.dir_st.st_ino == ino && (fd = os_ready_take(place.dir_fd, r.dir_st)) >= 0)
        marked = true;
    else if (int err = hd_open_unnamed(place, O_RDWR, 0666, fd)) {
        // A host without such files says so; any other refusal is the named open's to
        // report (a full disk, a read-only one, no permission).
        if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS) d.unnamed = 0;
        return -1;
    }
    if (d.unnamed < 0) {
        // The first one on this medium is given its name at once, to learn that the host
        // can give such a file a name at all: it is a named file from then on.
        int err = hd_name_unnamed(fd, place);
        if (err) {
            close(fd);
            fd = -1;
            if (err != EEXIST) d.unnamed = 0;
            return -1;
        }
        d.unnamed = 1;
        return 1;
    }
    unnamed.pending = true;
    unnamed.fd = fd;
    unnamed.users = 1;
    unnamed.drive = r.drive;
    unnamed.dir = r.dir;
    size_t slash = r.rel.rfind('/');
    unnamed.dir_rel = slash == std::string::npos ? "" : r.rel.substr(0, slash);
    dir_identity(r, unnamed.dir_dev, unnamed.dir_ino);
    unnamed.base = r.base;
    return 0;
}

static OsHandle *get_handle(int handle) {
    size_t slot = (size_t)(handle - HANDLE_BASE);
    if (handle < HANDLE_BASE || slot >= handles.size() || !handles[slot].used) return nullptr;
    return &handles[slot];
}

static int new_handle(const OsHandle &h) {
    size_t slot = 0;
    while (slot < handles.size() && handles[slot].used) slot++;
    if (slot == handles.size())
        handles.push_back(h);
    else
        handles[slot] = h;
    handles[slot].used = true;
    handles[slot].open_number = ++opens_made;
    return (int)slot + HANDLE_BASE;
}

static const char ATTR_XATTR[] = "user.dos.attrib";

// Hidden, system and archive live in an extended attribute where the host has one.
// A directory keeps its read-only bit there too: DOS never lets that bit stop
// files being made in it, so it must not become a missing write permission.
static const unsigned XATTR_BITS = OS_A_HIDDEN | OS_A_SYSTEM | OS_A_ARCH;

static unsigned get_xattr_bits(const HdPlace &p) {
    std::string text;
    if (hd_get_xattr(p, ATTR_XATTR, text) != 0 || text.empty() || text.size() > 31) return 0;
    return (unsigned)std::strtoul(text.c_str(), nullptr, 0) & (XATTR_BITS | OS_A_RDONLY);
}

unsigned os_attr_of(int root_fd, const std::string &rel, const struct stat &st) {
    HdPlace p;
    p.root = root_fd;
    p.rel = rel;
    return os_attr_of(p, st);
}

unsigned os_attr_of(const HdPlace &p, const struct stat &st) {
    unsigned a = get_xattr_bits(p);
    if (S_ISDIR(st.st_mode)) {
        a |= OS_A_SUBDIR;
    } else {
        a &= ~(unsigned)OS_A_RDONLY;
        if (!(st.st_mode & S_IWUSR)) a |= OS_A_RDONLY;
    }
    return a;
}

// "0x" and two lower-case hex digits, as printf's "0x%02x" writes them.
static std::string xattr_text(unsigned bits) {
    static const char HEX[] = "0123456789abcdef";
    unsigned b = bits & (XATTR_BITS | OS_A_RDONLY);
    return std::string{'0', 'x', HEX[(b >> 4) & 15], HEX[b & 15]};
}

// Hosts without extended attributes simply do not keep these bits.
static void set_xattr_bits(const OsResolved &r, unsigned bits) {
    (void)hd_set_xattr(os_place(r), ATTR_XATTR, xattr_text(bits));
}

static void set_xattr_bits(int fd, unsigned bits) {
    std::string text = xattr_text(bits);
    (void)fsetxattr(fd, ATTR_XATTR, text.data(), text.size(), 0);
}

// The layer's own rename or deletion of real: open handles follow the file to its new
// name, or lose track of it ("" when it is gone).
static void handles_follow(const std::string &old_real, const std::string &new_real) {
    if (old_real.empty()) return;
    for (OsHandle &h : handles) {
        if (!h.used || h.real.empty()) continue;
        if (h.real == old_real)
            h.real = new_real;
        else if (h.real.size() > old_real.size() && h.real[old_real.size()] == '/' &&
                 h.real.compare(0, old_real.size(), old_real) == 0)
            h.real = new_real.empty() ? "" : new_real + h.real.substr(old_real.size());
    }
}

// After a write of done bytes at pos into the file (st as it was before):
// the drives that count it take the difference in 512-byte units.
static void account_write(const OsHandle &h, const struct stat &st, off_t pos, unsigned done) {
    // Only regular files with a name are counted; with more than one name the file
    // is counted once for each, wherever they are.
    if (done == 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0) return;
    unsigned long long old_end = (unsigned long long)st.st_size;
    unsigned long long new_end = (unsigned long long)pos + done;
    if (new_end <= old_end) return;
    long long delta = (long long)(os_units(new_end) - os_units(old_end));
    if (delta == 0) return;
    if (st.st_nlink > 1)
        os_drive_dirty_all();
    else
        os_drive_adjust(h.real, delta);
}

static bool is_drive_device(const char *path) {
    return path && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && path[2] == 0;
}

// The entry a resolved name stands for, when there is one: 0 with its status, ELOOP for
// a link, ENOENT for none.
static int entry_of(const OsResolved &r, struct stat &st) {
    if (!r.last_exists) return ENOENT;
    if (r.have_stat) {
        st = r.st;
        return 0;
    }
    return hd_stat(os_place(r), st);
}

static int open_file(const char *path, int access, int disposition, int *handle, bool temp);
static int open_resolved(OsResolved &r, int access, int disposition, int *handle, bool temp);

int os_open(const char *path, int access, int disposition, int *handle) {
    return open_file(path, access, disposition, handle, false);
}

int os_create_temp(const char *path, int *handle) {
    return open_file(path, OS_WRITE, OS_CREATE_NEW, handle, true);
}

int os_create_temp_for(const char *final_path, const char *temp_path, int *handle, int *final_rc) {
    if (handle) *handle = -1;
    if (!final_path || !temp_path || !handle || !final_rc) return os_fail(OS_E_INVALID_PARAMETER);
    unsigned attr;
    if (os_image_drive(final_path) >= 0 || os_image_drive(temp_path) >= 0) {
        *final_rc = os_get_attr(final_path, &attr);
        if (*final_rc == OS_E_FILE_NOT_FOUND) return os_create_temp(temp_path, handle);
        return *final_rc ? *final_rc : OS_E_FILE_EXISTS;
    }
    // The final name's lookup finds the directory the temporary name is looked up in.
    OsResolved f, r;
    int rc = os_resolve(final_path, f);
    if (!rc && f.last_exists)
        rc = 0;
    else if (!rc)
        rc = os_fail(os_missing_code(f));
    *final_rc = rc;
    if (rc != OS_E_FILE_NOT_FOUND) return rc ? rc : OS_E_FILE_EXISTS;
    files_change();
    if (!os_resolve_beside(f, final_path, temp_path, r, rc)) rc = os_resolve(temp_path, r);
    if (rc) return rc;
    return open_resolved(r, OS_WRITE, OS_CREATE_NEW, handle, true);
}

static int open_file(const char *path, int access, int disposition, int *handle, bool temp) {
    if (handle) *handle = -1;
    if (!path || !handle) return os_fail(OS_E_INVALID_PARAMETER);
    if (is_drive_device(path)) {
        int i = os_drive_index(path[0]);
        if (i < 0 || !os_drives[i].mapped) return os_fail(OS_E_INVALID_DRIVE);
        OsHandle h;
        h.device = true;
        h.drive = i;
        *handle = new_handle(h);
        return 0;
    }
    if (strcasecmp(path, "KBD$") == 0) return os_fail(OS_E_FILE_NOT_FOUND);
    if (access < OS_READ || access > OS_READWRITE || disposition < OS_OPEN_EXISTING ||
        disposition > OS_OPEN_OR_CREATE)
        return os_fail(OS_E_INVALID_PARAMETER);
    if (access != OS_READ || disposition != OS_OPEN_EXISTING) files_change();
    if (os_image_drive(path) >= 0) {
        OsHandle h;
        int rc = img_open(path, access, disposition, h.img);
        if (rc) return rc;
        h.drive = h.img->drive;
        h.writable = h.img->writable;
        *handle = new_handle(h);
        return 0;
    }
    OsResolved r;
    int rc = os_resolve(path, r);
    if (rc) return rc;
    return open_resolved(r, access, disposition, handle, temp);
}

static int open_resolved(OsResolved &r, int access, int disposition, int *handle, bool temp) {
    OsDrive &drive = os_drives[r.drive];
    if (os_medium_vanishes(drive)) return os_fail(OS_E_NOT_READY);
    struct stat st;
    int err = entry_of(r, st);
    if (err == ELOOP) return os_fail(OS_E_ACCESS_DENIED);
    bool exists = err == 0;
    if (exists && S_ISDIR(st.st_mode)) return os_fail(OS_E_ACCESS_DENIED);
    bool writes = access != OS_READ || disposition == OS_CREATE_REPLACE ||
                  disposition == OS_CREATE_NEW || (!exists && disposition == OS_OPEN_OR_CREATE);
    if (writes && os_drives[r.drive].read_only) return os_fail(OS_E_WRITE_PROTECT);
    if (exists && disposition == OS_CREATE_NEW) return os_fail(OS_E_FILE_EXISTS);
    if (!exists && disposition == OS_OPEN_EXISTING) return os_fail(os_missing_code(r));
    // A read-only file is refused for writing even to a privileged host user.
    if (exists && writes && !(st.st_mode & S_IWUSR)) return os_fail(OS_E_ACCESS_DENIED);
    // A file made new is opened for reading as well, whatever the access asked: so that
    // it can be read back through the same open (os_open_reader).
    bool made_new = disposition == OS_CREATE_NEW;
    int flags = O_CLOEXEC | (access == OS_READ                 ? O_RDONLY
                             : access == OS_WRITE && !made_new ? O_WRONLY
                                                               : O_RDWR);
    if (disposition == OS_CREATE_REPLACE)
        flags |= O_CREAT | O_TRUNC;
    else if (disposition == OS_CREATE_NEW)
        flags |= O_CREAT | O_EXCL;
    else if (disposition == OS_OPEN_OR_CREATE)
        flags |= O_CREAT;
    int fd = -1;
    bool marked = false;
    int made = temp && !exists ? open_unnamed(r, fd, marked) : -1;
    if (made < 0) {
        err = hd_open(os_place(r), flags, 0666, fd);
        if (err) return os_fail(os_hd_code(err, r));
    }
    if (!exists && !marked) set_xattr_bits(fd, OS_A_ARCH);
    OsHandle h;
    h.fd = fd;
    h.shares_unnamed = made == 0;
    // A pipe or a terminal in the drive has no positions.
    h.stream = exists && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
    h.drive = r.drive;
    h.writable = access != OS_READ;
    h.readable = access != OS_WRITE;
    h.host_reads = access != OS_WRITE || made_new;
    h.host = r.host;
    if (os_drive_sized() && (h.writable || (flags & O_TRUNC))) {
        // A new file takes no units yet; a replaced one gives its units back.
        h.real = os_real_of(r);
        if (exists && (flags & O_TRUNC) && S_ISREG(st.st_mode) && st.st_size > 0) {
            if (st.st_nlink > 1)
                os_drive_dirty_all();
            else
                os_drive_adjust(h.real, -(long long)os_units((unsigned long long)st.st_size));
        }
    }
    *handle = new_handle(h);
    return 0;
}

// Runs of reads of a few bytes, as of the headers of a library one after another, are
// served from one read of the next AHEAD bytes: one host call for a run of them instead
// of two for each. A single small read, and anything the read ahead cannot serve whole,
// is read as it always was.
enum { SMALL_READ = 64, AHEAD = 16384 };
static bool read_ahead(OsHandle &h, void *buf, unsigned count) {
    if (h.stream || count > SMALL_READ || count == 0) {
        h.small_run = 0;
        return false;
    }
    if (h.small_run++ == 0) return false;
    bool have = h.ahead_len && h.ahead_changes == file_changes && h.pos >= h.ahead_at &&
                h.pos + (off_t)count <= h.ahead_at + (off_t)h.ahead_len;
    if (!have) {
        h.ahead_len = 0;
        if (!h.ahead) h.ahead.reset(new unsigned char[AHEAD]);
        ssize_t n;
        do n = pread(h.fd, h.ahead.get(), AHEAD, h.pos);
        while (n < 0 && errno == EINTR);
        if (n < (ssize_t)count) return false;
        h.ahead_at = h.pos;
        h.ahead_len = (unsigned)n;
        h.ahead_changes = file_changes;
    }
    std::memcpy(buf, h.ahead.get() + (h.pos - h.ahead_at), count);
    return true;
}

int os_read(int handle, void *buf, unsigned count, unsigned *done) {
    if (done) *done = 0;
    OsHandle *h = get_handle(handle);
    if (!h) return os_fail(OS_E_INVALID_HANDLE);
    if (h->device) return os_fail(OS_E_ACCESS_DENIED);
    if (h->img) return img_read(*h->img, buf, count, done);
    // A handle for writing does not read, even where its host descriptor could.
    if (!h->readable) return os_fail(os_errno_code(EBADF, h->host));
    OsDrive &d = os_drives[h->drive];
    // failread=: the read that would pass the set byte of the drive fails once, as a
    // bad sector does: nothing read, the position where it was.
    if (d.fail_read_at >= 0 && d.read + (long long)count > d.fail_read_at) {
        d.fail_read_at = -1;
        return os_fail(OS_E_DATA);
    }
    if (read_ahead(*h, buf, count)) {
        h->pos += count;
        d.read += count;
        if (done) *done = count;
        return 0;
    }
    unsigned total = 0;
    while (total < count) {
        ssize_t n = h->stream ? read(h->fd, (char *)buf + total, count - total)
                              : pread(h->fd, (char *)buf + total, count - total, h->pos + total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ESPIPE && !h->stream) {
                h->stream = true;
                continue;
            }
            h->pos += total;
            return os_fail(os_errno_code(errno, h->host));
        }
        if (n == 0) break;
        total += (unsigned)n;
    }
    h->pos += total;
    d.read += total;
    if (done) *done = total;
    return 0;
}

int os_handle_host(int handle, int *fd, long long *pos, unsigned long long *open_number) {
    const OsHandle *h = get_handle(handle);
    if (!h || h->device || h->img || h->stream || !h->readable || h->fd < 0)
        return OS_E_INVALID_HANDLE;
    *fd = h->fd;
    *pos = (long long)h->pos;
    *open_number = h->open_number;
    return 0;
}

int os_write(int handle, const void *buf, unsigned count, unsigned *done) {
    if (done) *done = 0;
    files_change();
    OsHandle *h = get_handle(handle);
    if (!h) return os_fail(OS_E_INVALID_HANDLE);
    if (h->device || !h->writable) return os_fail(OS_E_ACCESS_DENIED);
    if (count == 0) return 0;
    if (h->img) return img_write(*h->img, buf, count, done);
    OsDrive &d = os_drives[h->drive];
    if (d.read_only) return os_fail(OS_E_WRITE_PROTECT);
    unsigned long long growth = 0;
    // Sizes matter on a drive that counts its space, and for a file where one does.
    bool counted = os_drive_sized() && (d.has_size || h->real.empty() || os_drive_counts(h->real));
    struct stat st = {};
    off_t pos = 0;
    if (counted) {
        pos = h->pos;
        if (fstat(h->fd, &st) != 0) return os_fail(os_errno_code(errno, h->host));
    }
    if (d.has_size) {
        // The capacity of the drive map counts whole 512-byte units per file.
        unsigned long long old_end = (unsigned long long)st.st_size;
        unsigned long long new_end = (unsigned long long)pos + count;
        if (new_end < old_end) new_end = old_end;
        growth = os_units(new_end) - os_units(old_end);
        if (growth && os_drive_used(h->drive) + growth > d.capacity) return os_fail(OS_E_DISK_FULL);
    }
    // failwrite=: this write stops at the set byte of the drive and fails once.
    bool fault = d.fail_write_at >= 0 && d.written + (long long)count > d.fail_write_at;
    unsigned want = fault ? (unsigned)(d.fail_write_at - d.written) : count;
    unsigned total = 0;
    while (total < want) {
        ssize_t n = h->stream
                        ? write(h->fd, (const char *)buf + total, want - total)
                        : pwrite(h->fd, (const char *)buf + total, want - total, h->pos + total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ESPIPE && !h->stream) {
                h->stream = true;
                continue;
            }
            h->pos += total;
            int code = os_errno_code(errno, h->host);
            // What the host kept of a failed write is its business: count afresh.
            if (counted) os_drive_dirty_all();
            d.written += total;
            if (done) *done = total;
            return os_fail(code);
        }
        total += (unsigned)n;
    }
    h->pos += total;
    d.written += total;
    if (counted) account_write(*h, st, pos, total);
    if (fault) {
        d.fail_write_at = -1;
        if (done) *done = total;
        return os_fail(OS_E_DATA);
    }
    if (done) *done = total;
    return 0;
}

int os_seek(int handle, long offset, int whence, long *new_pos) {
    OsHandle *h = get_handle(handle);
    if (!h) return os_fail(OS_E_INVALID_HANDLE);
    if (h->device) return os_fail(132);
    if (h->img) return img_seek(*h->img, offset, whence, new_pos);
    int w = whence == OS_SEEK_SET   ? SEEK_SET
            : whence == OS_SEEK_CUR ? SEEK_CUR
            : whence == OS_SEEK_END ? SEEK_END
                                    : -1;
    if (w < 0) return os_fail(OS_E_INVALID_PARAMETER);
    if (h->stream) {
        // A stream has no place of its own to go to: the host says what it makes of it.
        off_t r = lseek(h->fd, (off_t)offset, w);
        if (r < 0) return os_fail(os_errno_code(errno, h->host));
        h->pos = r;
    } else {
        off_t base = w == SEEK_SET ? 0 : h->pos;
        if (w == SEEK_END) {
            struct stat st;
            if (fstat(h->fd, &st) != 0) return os_fail(os_errno_code(errno, h->host));
            base = st.st_size;
        }
        if ((long long)base + offset < 0) return os_fail(131); // before the start of the file
        h->pos = base + (off_t)offset;
    }
    if (new_pos) *new_pos = (long)h->pos;
    return 0;
}

int os_close(int handle) {
    OsHandle *h = get_handle(handle);
    if (!h) return os_fail(OS_E_INVALID_HANDLE);
    int rc = 0;
    if (h->img) files_change(); // an image's file takes what was written at the latest now
    if (h->shares_unnamed) {
        *h = OsHandle();
        unnamed.users--;
        unnamed_settle();
        return 0;
    }
    if (h->fd >= 0 && close(h->fd) != 0) rc = os_fail(os_errno_code(errno, h->host));
    *h = OsHandle();
    return rc;
}

int os_open_reader(int handle, int *reader) {
    if (reader) *reader = -1;
    OsHandle *h = get_handle(handle);
    if (!reader || !h || h->device || h->img || h->stream || !h->host_reads || h->fd < 0)
        return os_fail(OS_E_INVALID_HANDLE);
    if (os_medium_vanishes(os_drives[h->drive])) return os_fail(OS_E_NOT_READY);
    // The file without a name has one descriptor for all its handles.
    bool shares = h->shares_unnamed;
    int fd = shares ? h->fd : fcntl(h->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return os_fail(os_errno_code(errno, h->host));
    if (shares) unnamed.users++;
    OsHandle r;
    r.fd = fd;
    r.shares_unnamed = shares;
    r.drive = h->drive;
    r.host = h->host;
    *reader = new_handle(r); // (which may move h in the table)
    return 0;
}

int os_handle_dos_path(int handle, char *dos, unsigned size) {
    OsHandle *h = get_handle(handle);
    if (!h || h->device || h->host.empty()) return 1;
    return os_dos_path(h->host.c_str(), dos, size) == 0 ? 0 : 1;
}

int os_get_handle_time(int handle, unsigned long *packed) {
    OsHandle *h = get_handle(handle);
    if (!h || h->device) return os_fail(OS_E_INVALID_HANDLE);
    if (h->img) return img_get_time(*h->img, packed);
    struct stat st;
    if (fstat(h->fd, &st) != 0) return os_fail(os_errno_code(errno, h->host));
    if (packed) *packed = os_pack_time((long long)st.st_mtime);
    return 0;
}

int os_set_handle_time(int handle, unsigned long packed) {
    OsHandle *h = get_handle(handle);
    if (!h || h->device) return os_fail(OS_E_INVALID_HANDLE);
    if (os_drives[h->drive].read_only) return os_fail(OS_E_WRITE_PROTECT);
    if (h->img) return img_set_time(*h->img, packed);
    // A zero date or a zero time leaves that half as it is.
    unsigned long date = (packed >> 16) & 0xFFFF, tim = packed & 0xFFFF;
    if ((packed & 0xFFFFFFFFUL) == 0) return 0;
    if (date == 0 || tim == 0) {
        struct stat st;
        if (fstat(h->fd, &st) != 0) return os_fail(os_errno_code(errno, h->host));
        unsigned long have = os_pack_time((long long)st.st_mtime);
        if (date == 0) date = (have >> 16) & 0xFFFF;
        if (tim == 0) tim = have & 0xFFFF;
    }
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = (time_t)os_unpack_time(date << 16 | tim);
    ts[1].tv_nsec = 0;
    if (futimens(h->fd, ts) != 0) return os_fail(os_errno_code(errno, h->host));
    return 0;
}

int os_handle_type(int handle, unsigned *type) {
    OsHandle *h = get_handle(handle);
    if (!h) return os_fail(OS_E_INVALID_HANDLE);
    unsigned t = h->device ? 1 : 0;
    if (os_drives[h->drive].kind == OS_DRV_REMOTE) t |= 0x8000;
    if (type) *type = t;
    return 0;
}

int os_removable_media(int handle, unsigned char *fixed) {
    OsHandle *h = get_handle(handle);
    if (!h) return os_fail(OS_E_INVALID_HANDLE);
    if (!h->device) return os_fail(1);
    switch (os_drives[h->drive].kind) {
    case OS_DRV_FLOPPY:
        if (fixed) *fixed = 0;
        return 0;
    case OS_DRV_HARD:
        if (fixed) *fixed = 1;
        return 0;
    case OS_DRV_REMOTE: return os_fail(50);
    default: return os_fail(OS_E_NOT_READY);
    }
}

// ---- attributes and names ----

// A name that must be there, and not as a link. With keep, the temporary file without a
// name counts as there (r.unnamed; st is then not set).
static int resolve_existing(const char *path, OsResolved &r, struct stat &st, bool keep = false) {
    os_keep_unnamed = keep;
    int rc = os_resolve(path, r);
    os_keep_unnamed = false;
    if (rc || r.unnamed) return rc;
    int err = entry_of(r, st);
    if (err) return os_fail(os_hd_code(err, r));
    return 0;
}

int os_get_attr(const char *path, unsigned *attr) {
    if (os_image_drive(path) >= 0) return img_get_attr(path, attr);
    OsResolved r;
    struct stat st;
    int rc = resolve_existing(path, r, st);
    if (rc) return rc;
    if (attr) *attr = os_attr_of(os_place(r), st);
    return 0;
}

int os_dir_exists(const char *path) {
    if (os_image_drive(path) >= 0) {
        unsigned attr = 0;
        return img_get_attr(path, &attr) == 0 && (attr & OS_A_SUBDIR) ? 1 : 0;
    }
    OsResolved r;
    return os_resolve(path, r) == 0 && os_resolved_dir(r) ? 1 : 0;
}

int os_set_attr(const char *path, unsigned attr) {
    if (os_image_drive(path) >= 0) return img_set_attr(path, attr);
    OsResolved r;
    struct stat st;
    int rc = resolve_existing(path, r, st);
    if (rc) return rc;
    if (os_drives[r.drive].read_only) return os_fail(OS_E_WRITE_PROTECT);
    if (!S_ISDIR(st.st_mode)) {
        mode_t mode = st.st_mode & 07777;
        mode = (attr & OS_A_RDONLY) ? (mode & ~(mode_t)0222) : (mode | S_IWUSR);
        int err = hd_chmod(os_place(r), mode);
        if (err) return os_fail(os_hd_code(err, r));
        attr &= ~(unsigned)OS_A_RDONLY;
    }
    set_xattr_bits(r, attr);
    return 0;
}

static int move_entry(const char *old_path, const char *new_path, bool replace);

int os_rename(const char *old_path, const char *new_path) {
    return move_entry(old_path, new_path, false);
}

int os_replace(const char *old_path, const char *new_path) {
    return move_entry(old_path, new_path, true);
}

static int move_entry(const char *old_path, const char *new_path, bool replace) {
    files_change();
    int ia = os_image_drive(old_path), ib = os_image_drive(new_path);
    if (ia >= 0 || ib >= 0)
        return ia == ib ? img_rename(old_path, new_path, replace) : os_fail(OS_E_NOT_SAME_DEVICE);
    OsResolved a, b;
    struct stat st;
    int rc = resolve_existing(old_path, a, st, true);
    if (rc) return rc;
    // A name beside the old one (a temporary file put in place) is looked up in the
    // directory the old one's resolution has just found.
    if (!os_resolve_beside(a, old_path, new_path, b, rc)) rc = os_resolve(new_path, b);
    if (rc) return rc;
    if (a.drive != b.drive) return os_fail(OS_E_NOT_SAME_DEVICE);
    if (os_drives[a.drive].read_only) return os_fail(OS_E_WRITE_PROTECT);
    struct stat st2;
    if (a.unnamed && unnamed.pending) {
        // A temporary file without a name takes the new one at once where no entry has
        // it. Anything else it does as a named file: it takes its own name first.
        if (entry_of(b, st2) == ENOENT) {
            int err = hd_name_unnamed(unnamed.fd, os_place(b));
            if (err == EEXIST) return os_fail(OS_E_ACCESS_DENIED);
            if (err) return os_fail(os_hd_code(err, b));
            unnamed.pending = false;
            unnamed_settle();
            return 0;
        }
        OsResolved named;
        rc = os_resolve(old_path, named);
        if (rc) return rc;
        if (unnamed.pending) return os_fail(OS_E_ACCESS_DENIED); // the name is another's now
        return move_entry(old_path, new_path, replace);
    }
    // DOS does not replace an existing name by renaming onto it; a finished
    // temporary file replaces a file (the units of the replaced one leave the drive).
    bool replacing = false;
    std::string replaced_real;
    int there = entry_of(b, st2);
    if (there == 0 || there == ELOOP) {
        if (a.rel == b.rel) return 0;
        if (!replace || there != 0 || !S_ISREG(st2.st_mode) || !(st2.st_mode & S_IWUSR))
            return os_fail(OS_E_ACCESS_DENIED);
        replacing = true;
        if (os_drive_sized()) replaced_real = os_real_of(b);
    }
    // The entry itself moves: where it was and what it holds.
    bool sized = os_drive_sized();
    std::string old_real = sized ? os_real_of(a) : "";
    int err = hd_rename(os_place(a), os_place(b), replacing, S_ISREG(st.st_mode));
    if (err == EEXIST) return os_fail(OS_E_ACCESS_DENIED);
    if (err) return os_fail(os_hd_code(err, b));
    if (sized && replacing) {
        os_drive_moved(b.host, replaced_real, "", -1, os_units((unsigned long long)st2.st_size));
        handles_follow(replaced_real, "");
    }
    if (sized) {
        std::string new_real = os_real_of(b);
        if (new_real.empty() || old_real.empty()) {
            os_drive_dirty_all();
        } else {
            int dir_fd = -1;
            if (S_ISDIR(st.st_mode) &&
                hd_open(b.root_fd, b.rel, O_PATH | O_DIRECTORY, 0, dir_fd) != 0)
                os_drive_dirty_all();
            else
                os_drive_moved(a.host, old_real, new_real, dir_fd,
                               S_ISREG(st.st_mode) ? os_units((unsigned long long)st.st_size) : 0);
            if (dir_fd >= 0) close(dir_fd);
        }
        handles_follow(old_real, new_real);
    }
    return 0;
}

int os_set_size(int handle, unsigned long size) {
    files_change();
    OsHandle *h = get_handle(handle);
    if (!h) return os_fail(OS_E_INVALID_HANDLE);
    if (h->device || !h->writable) return os_fail(OS_E_ACCESS_DENIED);
    if (os_drives[h->drive].read_only) return os_fail(OS_E_WRITE_PROTECT);
    if (h->img) return img_set_size(*h->img, size);
    struct stat st = {};
    if (fstat(h->fd, &st) != 0) return os_fail(os_errno_code(errno, h->host));
    if (ftruncate(h->fd, (off_t)size) != 0) return os_fail(os_errno_code(errno, h->host));
    if (os_drive_sized() && S_ISREG(st.st_mode) && st.st_nlink > 0) {
        long long delta =
            (long long)os_units(size) - (long long)os_units((unsigned long long)st.st_size);
        if (st.st_nlink > 1)
            os_drive_dirty_all();
        else if (delta)
            os_drive_adjust(h->real, delta);
    }
    return 0;
}

int os_delete(const char *path) {
    files_change();
    if (os_image_drive(path) >= 0) return img_delete(path);
    OsResolved r;
    struct stat st;
    int rc = resolve_existing(path, r, st, true);
    if (rc) return rc;
    if (os_drives[r.drive].read_only) return os_fail(OS_E_WRITE_PROTECT);
    if (r.unnamed) {
        // A temporary file without a name goes with its last handle.
        unnamed.pending = false;
        unnamed_settle();
        return 0;
    }
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return os_fail(OS_E_ACCESS_DENIED);
    bool sized = os_drive_sized();
    std::string real = sized ? os_real_of(r) : "";
    int err = hd_unlink(os_place(r));
    if (err) return os_fail(os_hd_code(err, r));
    if (sized) {
        os_drive_moved(r.host, real, "", -1,
                       S_ISREG(st.st_mode) ? os_units((unsigned long long)st.st_size) : 0);
        handles_follow(real, "");
    }
    return 0;
}

int os_mkdir(const char *path) {
    if (os_image_drive(path) >= 0) return img_mkdir(path);
    OsResolved r;
    int rc = os_resolve(path, r);
    if (rc) return rc;
    if (os_drives[r.drive].read_only) return os_fail(OS_E_WRITE_PROTECT);
    if (r.dos.size() <= 3) return os_fail(OS_E_ACCESS_DENIED); // the root itself
    struct stat st;
    int there = entry_of(r, st);
    if (there == 0 || there == ELOOP) return os_fail(OS_E_ACCESS_DENIED);
    int err = hd_mkdir(os_place(r), 0777);
    if (err) {
        int code = os_hd_code(err, r);
        return os_fail(code == OS_E_FILE_NOT_FOUND ? OS_E_PATH_NOT_FOUND : code);
    }
    return 0;
}

int os_rmdir(const char *path) {
    if (os_image_drive(path) >= 0) return img_rmdir(path);
    OsResolved r;
    struct stat st;
    int rc = os_resolve(path, r);
    if (rc) return rc;
    int there = entry_of(r, st);
    if (there == ELOOP) return os_fail(OS_E_ACCESS_DENIED);
    if (there || !S_ISDIR(st.st_mode)) return os_fail(OS_E_PATH_NOT_FOUND);
    if (os_drives[r.drive].read_only) return os_fail(OS_E_WRITE_PROTECT);
    if (r.dos.size() <= 3) return os_fail(OS_E_ACCESS_DENIED);
    // The current directory of its drive, or one above it, stays.
    std::string rest = r.dos.substr(3), cwd = os_drives[r.drive].cwd;
    if (cwd == rest || (cwd.size() > rest.size() && cwd.compare(0, rest.size(), rest) == 0 &&
                        cwd[rest.size()] == '\\'))
        return os_fail(OS_E_CURRENT_DIR);
    // An empty directory takes no units: no drive's figure changes.
    int err = hd_rmdir(os_place(r));
    if (err) return os_fail(os_hd_code(err, r));
    return 0;
}
