// Listings of the directories in which names were looked up or searched, kept from one
// use to the next. A listing belongs to a directory (device and inode) and is trusted
// only while the directory's mtime and ctime are those seen when it was read (or when
// the layer last changed it itself), so names that other programs make, rename or
// delete are seen at the next use. The names the layer itself makes or removes are
// applied to the listing in place: an installation creating tens of thousands of files
// in one directory reads it once, and each lookup costs the same however many there are.
// Directory times may be as coarse as a clock tick: a listing read within a tick or two
// of the directory's last change may miss a name made in that same tick, so such a
// listing is read again at its next use, until the layer's own change vouches for it.
#include "install/runtime/os_dircache.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// Names kept over all listings: about 80 bytes each, so the bound is some 80 MB for
// directories of a million names. A directory bigger than that is read at each use.
enum { MAX_DIRS = 64, MAX_NAMES = 1 << 20 };
// Nanoseconds within which a directory's change and a reading of it count as one moment:
// more than a clock tick of hosts whose file times are that coarse.
const long long RACY_NS = 20 * 1000 * 1000LL;

unsigned char up(unsigned char c) {
    return c >= 'a' && c <= 'z' ? (unsigned char)(c - 'a' + 'A') : c;
}

// Names compared by their capitals (ASCII, as DOS writes them), then as spelled.
int fold_cmp(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        if (a[i] == b[i]) continue; // the same byte is the same capital
        unsigned char x = up((unsigned char)a[i]), y = up((unsigned char)b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// A place among the names: before (-1) or after (+1) every spelling of these capitals.
struct Probe {
    std::string_view caps;
    int side;
};

struct NameOrder {
    using is_transparent = void;
    bool operator()(const std::string &a, const std::string &b) const {
        int c = fold_cmp(a, b);
        return c ? c < 0 : a < b;
    }
    bool operator()(const std::string &a, const Probe &p) const {
        int c = fold_cmp(a, p.caps);
        return c ? c < 0 : p.side > 0;
    }
    bool operator()(const Probe &p, const std::string &a) const {
        int c = fold_cmp(p.caps, a);
        return c ? c < 0 : p.side < 0;
    }
};

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {0, 0}, ctime = {0, 0};
    bool same_dir(const Stamp &o) const { return dev == o.dev && ino == o.ino; }
    bool operator==(const Stamp &o) const {
        return same_dir(o) && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct Listing {
    Stamp stamp;
    unsigned long long used = 0; // for dropping the least recently used
    bool racy = false;           // read too soon after a change to be trusted
    std::set<std::string, NameOrder> names;
};

// The listings kept and the clock that orders their uses.
struct DirCache {
    std::vector<Listing> listings;
    unsigned long long use_clock = 0;
};
DirCache cache;

void stamp_from(const struct stat &st, Stamp &s) {
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
}

bool stamp_of(int fd, Stamp &s) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return true;
}

size_t total_names() {
    size_t n = 0;
    for (const Listing &l : cache.listings) n += l.names.size();
    return n;
}

Listing *find_listing(const Stamp &s) {
    for (Listing &l : cache.listings)
        if (l.stamp.same_dir(s)) return &l;
    return nullptr;
}

void drop(Listing *l) {
    cache.listings.erase(cache.listings.begin() + (l - cache.listings.data()));
}

long long ns_of(const struct timespec &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

// Reads the names of the directory; each is handed to take, which returns false to stop.
// The entries come straight from the host a buffer at a time (what readdir does, without
// the checks and the allocation of a directory stream: three calls and 32 KB fewer for
// each listing). As with readdir, a failed read ends the names.
template <class Take> bool read_names(int dir_fd, Take take) {
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    alignas(struct dirent64) static char buf[8192];
    bool whole = true;
    ssize_t n;
    while (whole && (n = getdents64(fd, buf, sizeof buf)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const struct dirent64 *e = (const struct dirent64 *)(buf + at);
            at += e->d_reclen;
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            if (!take(e->d_name)) {
                whole = false;
                break;
            }
        }
    }
    close(fd);
    return whole;
}

// Reads the directory afresh. False when it cannot be read, changes while it is read
// (since before, the caller's look at it just now), or does not fit: the caller then
// reads it without keeping anything.
bool load(int dir_fd, const Stamp &before, Listing &l) {
    Stamp after;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    l.names.clear();
    bool fits = read_names(dir_fd, [&l](const char *name) {
        if (l.names.size() >= MAX_NAMES) return false;
        l.names.emplace(name);
        return true;
    });
    if (!fits || !stamp_of(dir_fd, after) || !(before == after)) return false;
    l.stamp = after;
    long long changed = std::max(ns_of(after.mtime), ns_of(after.ctime));
    l.racy = changed + RACY_NS >= ns_of(now);
    return true;
}

// The kept listing of the directory, read again when it is out of date; null when the
// directory cannot be kept.
Listing *listing_of(int dir_fd, const struct stat *dir_st = nullptr) {
    Stamp now;
    if (dir_st && S_ISDIR(dir_st->st_mode))
        stamp_from(*dir_st, now);
    else if (!stamp_of(dir_fd, now))
        return nullptr;
    Listing *l = find_listing(now);
    if (l && !l->racy && now == l->stamp) {
        l->used = ++cache.use_clock;
        return l;
    }
    if (l) drop(l);
    Listing fresh;
    if (!load(dir_fd, now, fresh)) return nullptr;
    while (!cache.listings.empty() &&
           (cache.listings.size() >= MAX_DIRS || total_names() + fresh.names.size() > MAX_NAMES)) {
        Listing *oldest = &cache.listings[0];
        for (Listing &o : cache.listings)
            if (o.used < oldest->used) oldest = &o;
        drop(oldest);
    }
    fresh.used = ++cache.use_clock;
    cache.listings.push_back(std::move(fresh));
    return &cache.listings.back();
}

bool begins_with(std::string_view name, std::string_view prefix) {
    return name.size() >= prefix.size() && fold_cmp(name.substr(0, prefix.size()), prefix) == 0;
}

// The listing of a directory the layer has just changed itself, with the directory's
// times as they are now: that change's own.
Listing *kept_listing(int dir_fd, Stamp &now) {
    return stamp_of(dir_fd, now) ? find_listing(now) : nullptr;
}

void restamp(Listing *l, const Stamp &now) {
    l->racy = false;
    l->stamp = now;
    if (l->names.size() > MAX_NAMES) drop(l);
}

} // namespace

std::string os_dircache_lookup(int dir_fd, const std::string &name, const struct stat *dir_st) {
    if (Listing *l = listing_of(dir_fd, dir_st)) {
        auto it = l->names.lower_bound(Probe{name, -1});
        return it != l->names.end() && fold_cmp(*it, name) == 0 ? *it : "";
    }
    std::string best;
    read_names(dir_fd, [&](const char *n) {
        // Two host names that differ only in case: take the same one every time.
        if (fold_cmp(n, name) == 0 && (best.empty() || std::strcmp(n, best.c_str()) < 0)) best = n;
        return true;
    });
    return best;
}

bool os_dircache_known(int, const std::string &name, const struct stat &dir_st,
                       std::string &found) {
    found.clear();
    if (!S_ISDIR(dir_st.st_mode)) return false;
    Stamp now;
    stamp_from(dir_st, now);
    Listing *l = find_listing(now);
    if (!l || l->racy) return false;
    if (!(now == l->stamp)) {
        // Changed by another since: read again at its next use, and meanwhile no change
        // of the layer's own (which takes the directory's times as they are then) can
        // vouch for it.
        drop(l);
        return false;
    }
    l->used = ++cache.use_clock;
    // The spellings of these capitals, smallest first; the exact one when the host has
    // it, as its own lookup would find it.
    auto it = l->names.lower_bound(Probe{name, -1});
    if (it == l->names.end() || fold_cmp(*it, name) != 0) return true;
    found = *it;
    for (; it != l->names.end() && fold_cmp(*it, name) == 0; ++it)
        if (*it == name) {
            found = name;
            break;
        }
    return true;
}

bool os_dircache_next(int dir_fd, const std::string &after, const std::string &prefix,
                      std::string &name) {
    if (Listing *l = listing_of(dir_fd)) {
        auto it = after.empty() ? l->names.begin() : l->names.upper_bound(Probe{after, +1});
        if (!prefix.empty()) {
            // The later of the two places: past after, and where prefix begins.
            auto from = l->names.lower_bound(Probe{prefix, -1});
            if (from == l->names.end() || it == l->names.end()) return false;
            if (NameOrder()(*it, *from)) it = from;
        }
        if (it == l->names.end() || !begins_with(*it, prefix)) return false;
        name = *it;
        return true;
    }
    // Too big to keep: the smallest fitting name of this reading.
    bool found = false;
    read_names(dir_fd, [&](const char *n) {
        if ((after.empty() || fold_cmp(n, after) > 0) && begins_with(n, prefix) &&
            (!found || NameOrder()(n, name))) {
            name = n;
            found = true;
        }
        return true;
    });
    return found;
}

void os_dircache_added(int dir_fd, const std::string &name) {
    Stamp now;
    if (Listing *l = kept_listing(dir_fd, now)) {
        l->names.insert(name);
        restamp(l, now);
    }
}

void os_dircache_removed(int dir_fd, const std::string &name) {
    Stamp now;
    if (Listing *l = kept_listing(dir_fd, now)) {
        l->names.erase(name);
        restamp(l, now);
    }
}

void os_dircache_renamed(int dir_fd, const std::string &from, const std::string &to) {
    Stamp now;
    if (Listing *l = kept_listing(dir_fd, now)) {
        l->names.erase(from);
        l->names.insert(to);
        restamp(l, now);
    }
}
