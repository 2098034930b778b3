// Listings of the directories in which names were looked up, kept from one lookup to
// the next. A listing is trusted only while its directory's device, inode, mtime and
// ctime are those seen when it was read (or when the layer last changed it itself), so
// names that other programs make, rename or delete are seen at the next lookup. The
// names the layer itself makes or removes are applied to the listing in place: an
// installation creating thousands of files in one directory reads it once.
// Directory times may be as coarse as a clock tick: a listing read within a tick or two
// of the directory's last change may miss a name made in that same tick, so such a
// listing is read again at its next use, until the layer's own change vouches for it.
#include "install/runtime/os_dircache.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unordered_map>
#include <vector>

namespace {

// A few directories and a bounded number of names: a tree of any size costs at most
// this much memory, and a directory too big for it is simply read each time.
enum { MAX_DIRS = 8, MAX_NAMES = 16384 };
// Nanoseconds within which a directory's change and a reading of it count as one moment:
// more than a clock tick of hosts whose file times are that coarse.
const long long RACY_NS = 20 * 1000 * 1000LL;

struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    struct timespec mtime = {0, 0}, ctime = {0, 0};
    bool operator==(const Stamp &o) const {
        return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct Listing {
    std::string dir;
    Stamp stamp;
    unsigned long long used = 0;   // for dropping the least recently used
    bool racy = false;             // read too soon after a change to be trusted
    // folded name -> the host names of that spelling (more than one only when the host
    // holds names that differ in case alone)
    std::unordered_multimap<std::string, std::string> names;
};

std::vector<Listing> listings;
unsigned long long use_clock = 0;

bool stamp_of(const std::string &dir, Stamp &s) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return true;
}

// ASCII folding, as strcasecmp does for the names DOS can write.
std::string fold(const std::string &name) {
    std::string f = name;
    for (char &ch : f)
        if (ch >= 'A' && ch <= 'Z') ch = (char)(ch - 'A' + 'a');
    return f;
}

size_t total_names() {
    size_t n = 0;
    for (const Listing &l : listings) n += l.names.size();
    return n;
}

Listing *find_listing(const std::string &dir) {
    for (Listing &l : listings)
        if (l.dir == dir) return &l;
    return nullptr;
}

void drop(Listing *l) {
    listings.erase(listings.begin() + (l - listings.data()));
}

// Splits "/a/b/NAME" into "/a/b" and "NAME" the way paths are joined in os_paths.cpp.
bool split(const std::string &path, std::string &dir, std::string &name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return false;
    dir = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
    return true;
}

// Reads dir afresh. False when it cannot be read, changes while it is read, or does
// not fit: the caller then scans it without keeping anything.
long long ns_of(const struct timespec &t) { return t.tv_sec * 1000000000LL + t.tv_nsec; }

bool load(const std::string &dir, Listing &l) {
    Stamp before, after;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (!stamp_of(dir, before)) return false;
    DIR *dp = opendir(dir.c_str());
    if (!dp) return false;
    l.names.clear();
    bool fits = true;
    while (struct dirent *e = readdir(dp)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (l.names.size() >= MAX_NAMES) {
            fits = false;
            break;
        }
        l.names.emplace(fold(e->d_name), e->d_name);
    }
    closedir(dp);
    if (!fits || !stamp_of(dir, after) || !(before == after)) return false;
    l.dir = dir;
    l.stamp = after;
    long long changed = std::max(ns_of(after.mtime), ns_of(after.ctime));
    l.racy = changed + RACY_NS >= ns_of(now);
    return true;
}

std::string best_of(const Listing &l, const std::string &name) {
    std::string best;
    auto range = l.names.equal_range(fold(name));
    // Two host names that differ only in case: take the same one every time.
    for (auto it = range.first; it != range.second; ++it)
        if (best.empty() || std::strcmp(it->second.c_str(), best.c_str()) < 0) best = it->second;
    return best;
}

// The listing as read now, for the directories too big to keep.
std::string scan(const std::string &dir, const std::string &name) {
    DIR *dp = opendir(dir.c_str());
    if (!dp) return "";
    std::string best, folded = fold(name);
    while (struct dirent *e = readdir(dp)) {
        if (fold(e->d_name) != folded) continue;
        if (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
    closedir(dp);
    return best;
}

} // namespace

std::string os_dircache_lookup(const std::string &dir, const std::string &name) {
    Listing *l = find_listing(dir);
    Stamp now;
    if (l && !l->racy && stamp_of(dir, now) && now == l->stamp) {
        l->used = ++use_clock;
        return best_of(*l, name);
    }
    if (l) drop(l);
    Listing fresh;
    if (!load(dir, fresh)) return scan(dir, name);
    while (!listings.empty() &&
           (listings.size() >= MAX_DIRS || total_names() + fresh.names.size() > MAX_NAMES)) {
        Listing *oldest = &listings[0];
        for (Listing &o : listings)
            if (o.used < oldest->used) oldest = &o;
        drop(oldest);
    }
    fresh.used = ++use_clock;
    listings.push_back(std::move(fresh));
    return best_of(listings.back(), name);
}

void os_dircache_added(const std::string &host_path) {
    std::string dir, name;
    if (!split(host_path, dir, name)) return;
    Listing *l = find_listing(dir);
    if (!l) return;
    auto range = l->names.equal_range(fold(name));
    bool known = false;
    for (auto it = range.first; it != range.second && !known; ++it) known = it->second == name;
    if (!known) l->names.emplace(fold(name), name);
    // The directory's new times are this change's own; a listing that has grown past the
    // bound is read again next time instead.
    l->racy = false;
    if (l->names.size() > MAX_NAMES || !stamp_of(dir, l->stamp)) drop(l);
}

void os_dircache_removed(const std::string &host_path) {
    std::string dir, name;
    if (split(host_path, dir, name)) {
        if (Listing *l = find_listing(dir)) {
            auto range = l->names.equal_range(fold(name));
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == name) {
                    l->names.erase(it);
                    break;
                }
            l->racy = false;
            if (!stamp_of(dir, l->stamp)) drop(l);
        }
    }
    // A directory renamed or removed takes the listings of everything below it along.
    for (size_t i = listings.size(); i-- > 0;) {
        const std::string &d = listings[i].dir;
        if (d == host_path || (d.size() > host_path.size() &&
                               d.compare(0, host_path.size(), host_path) == 0 &&
                               d[host_path.size()] == '/'))
            listings.erase(listings.begin() + (long)i);
    }
}
