// Host directories as media: paths resolved beneath the root's handle by the kernel or
// by a walk of O_NOFOLLOW steps, and every change made through the handle of the
// directory that holds the entry, so that no link, and no link swapped in meanwhile,
// leads anywhere else.
#include "install/runtime/os_hostdir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <string_view>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "install/runtime/os_dircache.h"

namespace {

// How paths are resolved: walked one name at a time when forced or when the kernel
// turned the one-call resolution down.
struct HostDirState {
    bool force_walk = false;
    bool kernel_lacks_openat2 = false;
    // A file without a name is given one through /proc: the host refuses it by descriptor.
    bool link_by_proc = false;
};
HostDirState hostdir;

// A descriptor closed when it goes out of scope.
// A descriptor closed when it goes out of scope, unless it is only borrowed (the root's).
struct Fd {
    int fd = -1;
    bool own = true;
    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd >= 0 && own) close(fd);
    }
};

// Relative paths name entries below the root: no empty, "." or ".." component.
bool valid_rel(const std::string &rel) {
    if (rel.empty()) return true;
    size_t i = 0;
    while (i <= rel.size()) {
        size_t j = rel.find('/', i);
        if (j == std::string::npos) j = rel.size();
        std::string_view c(rel.data() + i, j - i);
        if (c.empty() || c == "." || c == "..") return false;
        i = j + 1;
    }
    return true;
}

// One directory at a time, none of them a link.
int walk(int root, const std::string &rel, int &fd) {
    int cur = fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (cur < 0) return errno;
    size_t i = 0;
    while (i < rel.size()) {
        size_t j = rel.find('/', i);
        if (j == std::string::npos) j = rel.size();
        std::string c = rel.substr(i, j - i);
        i = j + 1;
        int next = openat(cur, c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int e = errno;
            struct stat st;
            if (e == ENOTDIR && fstatat(cur, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                e = ELOOP;
            close(cur);
            return e;
        }
        close(cur);
        cur = next;
    }
    fd = cur;
    return 0;
}

// A handle of directory rel (the root's own, borrowed, for "").
int open_dir(int root, const std::string &rel, Fd &out) {
    int &fd = out.fd;
    fd = -1;
    out.own = true;
    if (!valid_rel(rel)) return EINVAL;
    if (rel.empty()) {
        fd = root;
        out.own = false;
        return 0;
    }
    if (!hostdir.force_walk && !hostdir.kernel_lacks_openat2) {
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        // EAGAIN: a rename elsewhere raced with the resolution; the kernel asks for
        // another try, and after a few the walk does it.
        for (int tries = 0; tries < 8; tries++) {
            long r = syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
            if (r >= 0) {
                fd = (int)r;
                return 0;
            }
            if (errno == EAGAIN || errno == EINTR) continue;
            if (errno == ENOSYS || errno == EPERM) {
                hostdir.kernel_lacks_openat2 = true;
                break;
            }
            return errno;
        }
    }
    return walk(root, rel, fd);
}

// The handle of the directory holding rel, and rel's last name.
int open_parent(int root, const std::string &rel, Fd &fd, std::string &base) {
    size_t slash = rel.rfind('/');
    base = slash == std::string::npos ? rel : rel.substr(slash + 1);
    if (base.empty() || base == "." || base == "..") return EINVAL;
    return open_dir(root, slash == std::string::npos ? "" : rel.substr(0, slash), fd);
}

// The handle of the directory holding the entry of a place, and its name there: the
// resolution's own handle where it kept one.
int place_parent(const HdPlace &p, Fd &parent, std::string &base) {
    if (p.dir_fd >= 0 && !p.rel.empty()) {
        parent.fd = p.dir_fd;
        parent.own = false;
        base = p.base;
        return 0;
    }
    return open_parent(p.root, p.rel, parent, base);
}

// A handle of the entry itself, never of what a link names.
int open_entry(const HdPlace &p, int &fd) {
    fd = -1;
    if (p.rel.empty()) {
        fd = fcntl(p.root, F_DUPFD_CLOEXEC, 0);
        return fd < 0 ? errno : 0;
    }
    Fd parent;
    std::string base;
    if (int e = place_parent(p, parent, base)) return e;
    fd = openat(parent.fd, base.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    int e = fstat(fd, &st) != 0 ? errno : S_ISLNK(st.st_mode) ? ELOOP : 0;
    if (e) {
        close(fd);
        fd = -1;
    }
    return e;
}

// The name through which the host acts on a handle's file as a path would: attribute
// and permission calls do not take the handles that name an entry without opening it.
std::string proc_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Where /proc is not there: the entry opened for reading, not following a link.
int open_readable(const HdPlace &p, int &fd) {
    Fd entry;
    if (int e = open_entry(p, entry.fd)) return e;
    fd = openat(entry.fd, ".", O_RDONLY | O_CLOEXEC); // directories
    if (fd >= 0) return 0;
    Fd parent;
    std::string base;
    if (p.rel.empty()) return errno;
    if (int e = place_parent(p, parent, base)) return e;
    fd = openat(parent.fd, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return fd < 0 ? errno : 0;
}

// The directory handles kept between resolutions, the least recently used given up
// first.
enum { MAX_KEPT_DIRS = 16 };
struct KeptDirs {
    std::vector<HdDirRef> dirs;
    unsigned long long clock = 0;
};
KeptDirs kept;

std::string dir_part(const std::string &rel) {
    size_t slash = rel.rfind('/');
    return slash == std::string::npos ? "" : rel.substr(0, slash);
}

} // namespace

// A place known only by its path below the root.
static HdPlace at(int root, const std::string &rel) {
    HdPlace p;
    p.root = root;
    p.rel = rel;
    return p;
}

HdDir::~HdDir() {
    if (fd >= 0) close(fd);
}

void hd_force_walk(bool on) { hostdir.force_walk = on; }

int hd_open_root(const std::string &host_root, int &fd) {
    fd = open(host_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? errno : 0;
}

void hd_forget_root(int root) {
    auto &v = kept.dirs;
    for (size_t i = v.size(); i-- > 0;)
        if (v[i]->root == root) v.erase(v.begin() + (long)i);
}

int hd_dir(int root, const std::string &rel, const struct stat &st, HdDirRef &out) {
    out.reset();
    auto &v = kept.dirs;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i]->root != root || v[i]->rel != rel) continue;
        if (v[i]->dev == st.st_dev && v[i]->ino == st.st_ino) {
            v[i]->used = ++kept.clock;
            out = v[i];
            return 0;
        }
        v.erase(v.begin() + (long)i); // another directory has that name now
        break;
    }
    Fd d;
    if (int e = open_dir(root, rel, d)) return e;
    struct stat now;
    if (fstat(d.fd, &now) != 0) return errno;
    auto h = std::make_shared<HdDir>();
    h->fd = d.fd;
    d.fd = -1;
    h->root = root;
    h->rel = rel;
    h->dev = now.st_dev;
    h->ino = now.st_ino;
    h->used = ++kept.clock;
    out = h;
    // Changed between the lookup and the opening: good for this use, not to be kept.
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino || rel.empty()) return 0;
    if (v.size() >= MAX_KEPT_DIRS) {
        size_t oldest = 0;
        for (size_t i = 1; i < v.size(); i++)
            if (v[i]->used < v[oldest]->used) oldest = i;
        v.erase(v.begin() + (long)oldest);
    }
    v.push_back(h);
    return 0;
}

int hd_open(const HdPlace &p, int flags, mode_t mode, int &fd) {
    fd = -1;
    if (p.rel.empty()) {
        if (!(flags & O_DIRECTORY)) return EISDIR;
        fd = openat(p.root, ".", (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_CLOEXEC);
        return fd < 0 ? errno : 0;
    }
    Fd parent;
    std::string base;
    if (int e = place_parent(p, parent, base)) return e;
    fd = openat(parent.fd, base.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    if (flags & O_CREAT) os_dircache_added(parent.fd, base);
    return 0;
}

int hd_stat(const HdPlace &p, struct stat &st) {
    if (p.rel.empty()) return fstat(p.root, &st) == 0 ? 0 : errno;
    Fd parent;
    std::string base;
    if (int e = place_parent(p, parent, base)) return e;
    if (fstatat(parent.fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return S_ISLNK(st.st_mode) ? ELOOP : 0;
}

int hd_lookup_in(int dir_fd, const struct stat *dir_st, const std::string &name, std::string &found,
                 struct stat &st) {
    found.clear();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return EINVAL;
    // A directory whose listing is kept, and unchanged since by anyone but the layer, is
    // asked nothing about a name it does not have: the common case of a new file.
    if (dir_st && os_dircache_known(dir_fd, name, *dir_st, found)) {
        if (found.empty()) return ENOENT;
        if (fstatat(dir_fd, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return S_ISLNK(st.st_mode) ? ELOOP : 0;
        if (errno != ENOENT) return errno;
        found.clear(); // gone since: the host answers below
    }
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        found = name;
    } else {
        if (errno != ENOENT) return errno;
        // The listing is kept between lookups: a directory of thousands of new files is
        // not read once for each of them.
        found = os_dircache_lookup(dir_fd, name, dir_st);
        if (found.empty()) return ENOENT;
        if (fstatat(dir_fd, found.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    }
    return S_ISLNK(st.st_mode) ? ELOOP : 0;
}

int hd_lookup(int root, const std::string &dir, const std::string &name, std::string &found,
              struct stat &st) {
    found.clear();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return EINVAL;
    Fd d;
    if (int e = open_dir(root, dir, d)) return e;
    return hd_lookup_in(d.fd, nullptr, name, found, st);
}

int hd_next_name(int root, const std::string &dir, const std::string &after,
                 const std::string &prefix, std::string &name) {
    Fd d;
    if (int e = open_dir(root, dir, d)) return e;
    return os_dircache_next(d.fd, after, prefix, name) ? 0 : ENOENT;
}

int hd_mkdir(const HdPlace &p, mode_t mode) {
    Fd parent;
    std::string base;
    if (int e = place_parent(p, parent, base)) return e;
    if (mkdirat(parent.fd, base.c_str(), mode) != 0) return errno;
    os_dircache_added(parent.fd, base);
    return 0;
}

// Removes the entry of a place (a directory with AT_REMOVEDIR) and from its listing.
static int remove_entry(const HdPlace &p, int flags) {
    Fd parent;
    std::string base;
    if (int e = place_parent(p, parent, base)) return e;
    if (unlinkat(parent.fd, base.c_str(), flags) != 0) return errno;
    os_dircache_removed(parent.fd, base);
    return 0;
}

int hd_rmdir(const HdPlace &p) { return remove_entry(p, AT_REMOVEDIR); }

int hd_unlink(const HdPlace &p) { return remove_entry(p, 0); }

// A file takes a name no entry has by a second link under it, and then loses its old
// one: the end of a rename that does not replace, and the new name only ever stands for
// the whole file. The host does it with one search of the directory fewer: the old name's
// removal leaves the host knowing that name is not there, where a rename leaves it
// nothing, so the next temporary file of that name is made without looking for it first.
// 0, EEXIST when the new name is taken, -1 when it is to be renamed instead (a host
// without links, or the old name could not be removed: then nothing has changed).
static int relink(int from_dir, const char *a, int to_dir, const char *b) {
    if (linkat(from_dir, a, to_dir, b, 0) != 0) return errno == EEXIST ? EEXIST : -1;
    if (unlinkat(from_dir, a, 0) == 0) return 0;
    unlinkat(to_dir, b, 0);
    return -1;
}

int hd_rename(const HdPlace &from, const HdPlace &to, bool replace, bool file) {
    Fd pa, pb;
    std::string a, b;
    if (int e = place_parent(from, pa, a)) return e;
    // Both names in one directory, the case of every temporary file put in place: that
    // directory's one handle serves both.
    bool one_dir = from.dir_fd >= 0 && !from.rel.empty() && !to.rel.empty()
                       ? to.dir_fd == from.dir_fd
                       : from.dir_fd < 0 && to.dir_fd < 0 && from.root == to.root &&
                             dir_part(from.rel) == dir_part(to.rel);
    if (one_dir && !to.rel.empty()) {
        pb.fd = pa.fd;
        pb.own = false;
        size_t slash = to.rel.rfind('/');
        b = to.dir_fd >= 0               ? to.base
            : slash == std::string::npos ? to.rel
                                         : to.rel.substr(slash + 1);
        if (b.empty() || b == "." || b == "..") return EINVAL;
    } else if (int e = place_parent(to, pb, b)) {
        return e;
    }
    int linked = -1;
    if (replace) {
        // The old entry goes in the same step as the new one takes its name.
        if (renameat(pa.fd, a.c_str(), pb.fd, b.c_str()) != 0) return errno;
    } else if (file && (linked = relink(pa.fd, a.c_str(), pb.fd, b.c_str())) != -1) {
        if (linked) return linked;
    } else if (syscall(SYS_renameat2, pa.fd, a.c_str(), pb.fd, b.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS) return errno;
        // A file system that cannot refuse to replace: the name is looked at first.
        struct stat st;
        if (fstatat(pb.fd, b.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
        if (renameat(pa.fd, a.c_str(), pb.fd, b.c_str()) != 0) return errno;
    }
    if (pa.fd == pb.fd) {
        os_dircache_renamed(pa.fd, a, b);
    } else {
        os_dircache_removed(pa.fd, a);
        os_dircache_added(pb.fd, b);
    }
    return 0;
}

int hd_chmod(const HdPlace &p, mode_t mode) {
    Fd entry;
    if (int e = open_entry(p, entry.fd)) return e;
    if (chmod(proc_name(entry.fd).c_str(), mode) == 0) return 0;
    if (errno != ENOENT) return errno;
    Fd file;
    if (int e = open_readable(p, file.fd)) return e;
    return fchmod(file.fd, mode) == 0 ? 0 : errno;
}

// A directory's attributes are reached through the resolution's handle of it, where it
// kept one; anything else through a handle of the entry itself.
static int attribute_handle(const HdPlace &p, Fd &entry) {
    if (p.self_fd >= 0 && !p.rel.empty()) {
        entry.fd = p.self_fd;
        entry.own = false;
        return 0;
    }
    return open_entry(p, entry.fd);
}

int hd_get_xattr(const HdPlace &p, const char *name, std::string &value) {
    value.clear();
    Fd entry;
    if (int e = attribute_handle(p, entry)) return e;
    char buf[256];
    ssize_t n = getxattr(proc_name(entry.fd).c_str(), name, buf, sizeof buf);
    if (n < 0 && errno == ENOENT) {
        Fd file;
        if (int e = open_readable(p, file.fd)) return e;
        n = fgetxattr(file.fd, name, buf, sizeof buf);
    }
    if (n < 0) return errno;
    value.assign(buf, (size_t)n);
    return 0;
}

int hd_set_xattr(const HdPlace &p, const char *name, const std::string &value) {
    Fd entry;
    if (int e = attribute_handle(p, entry)) return e;
    if (setxattr(proc_name(entry.fd).c_str(), name, value.data(), value.size(), 0) == 0) return 0;
    if (errno != ENOENT) return errno;
    Fd file;
    if (int e = open_readable(p, file.fd)) return e;
    return fsetxattr(file.fd, name, value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int hd_open(int root, const std::string &rel, int flags, mode_t mode, int &fd) {
    return hd_open(at(root, rel), flags, mode, fd);
}
int hd_stat(int root, const std::string &rel, struct stat &st) {
    return hd_stat(at(root, rel), st);
}
int hd_mkdir(int root, const std::string &rel, mode_t mode) {
    return hd_mkdir(at(root, rel), mode);
}
int hd_rmdir(int root, const std::string &rel) { return hd_rmdir(at(root, rel)); }
int hd_unlink(int root, const std::string &rel) { return hd_unlink(at(root, rel)); }
int hd_rename(int root, const std::string &from, const std::string &to, bool replace) {
    return hd_rename(at(root, from), at(root, to), replace);
}
int hd_chmod(int root, const std::string &rel, mode_t mode) {
    return hd_chmod(at(root, rel), mode);
}
int hd_get_xattr(int root, const std::string &rel, const char *name, std::string &value) {
    return hd_get_xattr(at(root, rel), name, value);
}
int hd_set_xattr(int root, const std::string &rel, const char *name, const std::string &value) {
    return hd_set_xattr(at(root, rel), name, value);
}

int hd_open_unnamed(const HdPlace &p, int flags, mode_t mode, int &fd) {
    fd = -1;
    if (p.rel.empty()) return EISDIR;
    Fd parent;
    std::string base;
    if (int e = place_parent(p, parent, base)) return e;
    fd = openat(parent.fd, ".", (flags & O_ACCMODE) | O_TMPFILE | O_CLOEXEC, mode);
    return fd < 0 ? errno : 0;
}

bool hd_keeps_unnamed(const HdPlace &p) {
    Fd parent;
    std::string base;
    struct statfs fs;
    if (place_parent(p, parent, base) != 0 || fstatfs(parent.fd, &fs) != 0) return false;
    switch ((unsigned long)fs.f_type) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC: return true;
    default: return false;
    }
}

int hd_name_unnamed(int fd, const HdPlace &p) {
    Fd parent;
    std::string base;
    if (int e = place_parent(p, parent, base)) return e;
    // By the descriptor itself where the host lets this user, else by its name in /proc.
    int e = 0;
    if (!hostdir.link_by_proc) {
        if (linkat(fd, "", parent.fd, base.c_str(), AT_EMPTY_PATH) == 0) {
            os_dircache_added(parent.fd, base);
            return 0;
        }
        e = errno;
        if (e != ENOENT && e != EPERM) return e;
        hostdir.link_by_proc = true;
    }
    if (linkat(AT_FDCWD, proc_name(fd).c_str(), parent.fd, base.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return errno;
    os_dircache_added(parent.fd, base);
    return 0;
}

int hd_statvfs(int root, struct statvfs &sv) { return fstatvfs(root, &sv) == 0 ? 0 : errno; }

unsigned long long hd_tree_units(int dir_fd, int depth) {
    if (depth > 64) return 0;
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR *dp = fdopendir(fd);
    if (!dp) {
        close(fd);
        return 0;
    }
    unsigned long long sum = 0;
    while (struct dirent *e = readdir(dp)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        struct stat st;
        if (fstatat(dirfd(dp), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            sum += ((unsigned long long)st.st_size + 511) / 512 * 512;
        } else if (S_ISDIR(st.st_mode)) {
            Fd sub;
            sub.fd = openat(dirfd(dp), e->d_name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub.fd >= 0) sum += hd_tree_units(sub.fd, depth + 1);
        }
    }
    closedir(dp);
    return sum;
}

std::string hd_find_in_host_dir(const std::string &dir, const std::string &name) {
    Fd d;
    d.fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (d.fd < 0) return "";
    struct stat st;
    if (fstatat(d.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    return os_dircache_lookup(d.fd, name);
}
