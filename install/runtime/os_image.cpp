// The drive services for media that are FAT disk images, on the rules the host
// directory side keeps: DOS paths resolved without regard to case below the drive's
// root, the write-protect of ro, DOS's refusals (no rename onto an existing name, no
// deletion of a read-only file or of a directory that is not empty, no removal of a
// drive's current directory), packed local times, attribute bytes as they are on the
// disk, and searches in name order. An image is opened once for the whole run, and
// every handle on it shares that one volume, so that two views of the allocation table
// never disagree; what changes goes through to the image at once (fatimage/).
#include "install/runtime/os_image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "install/runtime/os_internal.h"

// The volume's codes are the platform layer's for the same faults, so every img_
// service hands them on as they are; this is the one place that says so.
constexpr bool same(int a, int b) { return a == b; }
static_assert(same(FAT_OK, OS_OK) && same(FAT_E_FILE_NOT_FOUND, OS_E_FILE_NOT_FOUND) &&
                  same(FAT_E_PATH_NOT_FOUND, OS_E_PATH_NOT_FOUND) &&
                  same(FAT_E_ACCESS_DENIED, OS_E_ACCESS_DENIED) &&
                  same(FAT_E_WRITE_PROTECT, OS_E_WRITE_PROTECT) && same(FAT_E_DATA, OS_E_DATA) &&
                  same(FAT_E_FILE_EXISTS, OS_E_FILE_EXISTS) &&
                  same(FAT_E_DISK_FULL, OS_E_DISK_FULL),
              "fatimage's error codes are the platform layer's");
static_assert(same(FAT_A_RDONLY, OS_A_RDONLY) && same(FAT_A_HIDDEN, OS_A_HIDDEN) &&
                  same(FAT_A_SYSTEM, OS_A_SYSTEM) && same(FAT_A_VOLID, OS_A_VOLID) &&
                  same(FAT_A_SUBDIR, OS_A_SUBDIR) && same(FAT_A_ARCH, OS_A_ARCH),
              "fatimage's attribute bits are the platform layer's");

namespace {

// What the image drives keep for the run.
struct ImageState {
    // Every volume opened this run, by image file and partition: one image named twice
    // (by a link, or in two drives) is one volume, as two copies of its allocation
    // table in memory would each hand out the same free clusters.
    std::map<std::string, std::shared_ptr<FatVolume>> volumes;
    // The open files of image drives, so that a rename or deletion reaches their handles.
    std::vector<std::weak_ptr<ImgHandle>> open_files;
};
ImageState images;

std::string volume_key(const std::string &host, int part) {
    struct stat st;
    std::string file = stat(host.c_str(), &st) == 0
                           ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                           : host;
    return file + "|" + std::to_string(part);
}

struct ImgResolved {
    int drive = -1;
    std::shared_ptr<FatVolume> v;
    FatEntry parent;  // the directory holding the last component
    FatEntry entry;   // the last component, when last_exists
    std::string name; // the last component as given
    std::string dos;  // "X:\DIR\NAME", components as found
    bool last_exists = false;
    bool parent_exists = false;
    bool is_root = false;
};

std::string upper(std::string s) { return os_upper(std::move(s)); }

int resolve(const char *path, ImgResolved &out) {
    out = ImgResolved();
    std::vector<std::string> comps;
    int index;
    int rc = os_split_dos(path, index, comps);
    if (rc) return rc;
    rc = img_volume(index, out.v);
    if (rc) return rc;
    out.drive = index;
    out.dos = std::string(1, (char)('A' + index)) + ":";
    FatEntry e = out.v->root_entry();
    out.parent = e;
    out.entry = e;
    out.is_root = comps.empty();
    out.last_exists = out.parent_exists = true;
    bool exists = true;
    for (size_t k = 0; k < comps.size(); k++) {
        const std::string &c = comps[k];
        bool last = k + 1 == comps.size();
        for (unsigned char ch : c)
            if (ch < ' ' || std::strchr("*?<>|\":", ch))
                return os_fail(last ? OS_E_FILE_NOT_FOUND : OS_E_PATH_NOT_FOUND);
        if (last) out.parent = e;
        FatEntry next;
        rc = exists ? out.v->find(e, c, next) : OS_E_FILE_NOT_FOUND;
        if (rc && rc != OS_E_FILE_NOT_FOUND) return os_fail(rc);
        if (rc) {
            exists = false;
            out.dos += "\\" + upper(c);
        } else {
            out.dos += "\\" + upper(next.name);
            // Nothing is below a file.
            if (!last && !next.is_dir()) exists = false;
            e = next;
        }
        if (!exists && !last) out.parent_exists = false;
        out.name = c;
    }
    if (comps.empty()) out.dos += "\\";
    out.last_exists = exists;
    if (exists) out.entry = e;
    return 0;
}

int missing(const ImgResolved &r) {
    return os_fail(r.parent_exists ? OS_E_FILE_NOT_FOUND : OS_E_PATH_NOT_FOUND);
}

int existing(const char *path, ImgResolved &r) {
    int rc = resolve(path, r);
    if (rc) return rc;
    return r.last_exists ? 0 : missing(r);
}

bool write_protected(int index) { return os_drives[index].read_only; }

unsigned long now() { return os_local_time(); }

// The handles on the file at (parent, index): after a rename they follow it, after a
// deletion they lose it.
void handles_follow(const std::shared_ptr<FatVolume> &v, const FatEntry &was,
                    const FatEntry *now_at) {
    for (auto it = images.open_files.begin(); it != images.open_files.end();) {
        auto h = it->lock();
        if (!h) {
            it = images.open_files.erase(it);
            continue;
        }
        if (h->volume == v && !h->gone && h->entry.parent == was.parent &&
            h->entry.index == was.index) {
            if (now_at)
                h->entry = *now_at;
            else
                h->gone = true;
        }
        ++it;
    }
}

} // namespace

bool os_member_is_image(int index, int member) {
    const OsDrive &d = os_drives[index];
    return member >= 1 && (size_t)member <= d.image.size() && d.image[(size_t)member - 1];
}

bool os_path_is_image(const std::string &host) {
    struct stat st;
    return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool os_image_check(const std::string &host, int part, bool writable, std::string &why) {
    std::string key = volume_key(host, part);
    if (images.volumes.count(key)) return true;
    auto v = FatVolume::open(host, part, writable, why);
    if (!v) return false;
    images.volumes[key] = std::move(v);
    return true;
}

void os_images_reset(void) {
    images.volumes.clear();
    images.open_files.clear();
}

int os_image_drive_index(int index) {
    if (index < 0 || index > 25 || !os_drives[index].mapped) return -1;
    return os_member_is_image(index, os_drives[index].member) ? index : -1;
}

int os_image_drive(const char *path) {
    if (!path) return -1;
    bool lettered = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                    path[1] == ':';
    return os_image_drive_index(os_drive_index(lettered ? path[0] : 0));
}

int img_volume(int index, std::shared_ptr<FatVolume> &v) {
    const OsDrive &d = os_drives[index];
    if (!d.mapped) return os_fail(OS_E_INVALID_DRIVE);
    if (d.member == 0) return os_fail(OS_E_NOT_READY);
    const std::string &host = d.roots[(size_t)d.member - 1];
    std::string key = volume_key(host, d.part), why;
    auto it = images.volumes.find(key);
    if (it == images.volumes.end()) {
        // Checked when the map was read; an image that has gone since is no medium.
        auto fresh = FatVolume::open(host, d.part, !d.read_only, why);
        if (!fresh) return os_fail(OS_E_NOT_READY);
        it = images.volumes.emplace(key, std::move(fresh)).first;
    }
    v = it->second;
    return 0;
}

int img_member_label(int index, int member, std::string &label) {
    OsDrive &d = os_drives[index];
    int keep = d.member;
    d.member = member;
    std::shared_ptr<FatVolume> v;
    int rc = img_volume(index, v);
    d.member = keep;
    if (rc) return 0;
    FatEntry id;
    if (v->find(v->root_entry(), "DISK.ID", id) != 0 || id.is_dir()) return 0;
    char buf[1001];
    uint32_t n = 0;
    if (v->read(id, 0, buf, 1000, n) != 0) return 0;
    buf[n] = 0;
    // Lines end with CR; whitespace after the CR of a line is skipped.
    std::string lines[3];
    size_t i = 0;
    for (int line = 0; line < 3 && i < n; line++) {
        while (i < n && buf[i] != '\r' && buf[i] != '\n') lines[line] += buf[i++];
        while (i < n && std::strchr("\r\n \t\v\f", buf[i]) && buf[i]) i++;
    }
    label = lines[2];
    while (!label.empty() && std::strchr(" \t\v\f", label.back())) label.pop_back();
    return 1;
}

// ---- files ----

int img_open(const char *path, int access, int disposition, std::shared_ptr<ImgHandle> &out) {
    ImgResolved r;
    int rc = resolve(path, r);
    if (rc) return rc;
    OsDrive &drive = os_drives[r.drive];
    if (os_medium_vanishes(drive)) return os_fail(OS_E_NOT_READY);
    if (r.is_root || (r.last_exists && r.entry.is_dir())) return os_fail(OS_E_ACCESS_DENIED);
    bool exists = r.last_exists;
    bool writes = access != OS_READ || disposition == OS_CREATE_REPLACE ||
                  disposition == OS_CREATE_NEW || (!exists && disposition == OS_OPEN_OR_CREATE);
    if (writes && (write_protected(r.drive) || !r.v->writable()))
        return os_fail(OS_E_WRITE_PROTECT);
    if (exists && disposition == OS_CREATE_NEW) return os_fail(OS_E_FILE_EXISTS);
    if (!exists && disposition == OS_OPEN_EXISTING) return missing(r);
    if (exists && writes && (r.entry.attr & OS_A_RDONLY)) return os_fail(OS_E_ACCESS_DENIED);
    if (!exists) {
        if (!r.parent_exists) return os_fail(OS_E_PATH_NOT_FOUND);
        rc = r.v->create(r.parent, r.name, OS_A_ARCH, (uint32_t)now(), r.entry);
        if (rc) return os_fail(rc);
    } else if (disposition == OS_CREATE_REPLACE) {
        rc = r.v->truncate(r.entry, 0, (uint32_t)now());
        if (rc) return os_fail(rc);
    }
    auto h = std::make_shared<ImgHandle>();
    h->volume = r.v;
    h->entry = r.entry;
    h->drive = r.drive;
    h->writable = access != OS_READ;
    images.open_files.push_back(h);
    out = h;
    return 0;
}

int img_read(ImgHandle &h, void *buf, unsigned count, unsigned *done) {
    if (h.gone) return os_fail(OS_E_INVALID_HANDLE);
    OsDrive &d = os_drives[h.drive];
    // failread=: the read that would pass the set byte fails once, nothing read.
    if (d.fail_read_at >= 0 && d.read + (long long)count > d.fail_read_at) {
        d.fail_read_at = -1;
        return os_fail(OS_E_DATA);
    }
    uint32_t n = 0;
    if (h.pos > 0xFFFFFFFFUL) return 0;
    int rc = h.volume->read(h.entry, (uint32_t)h.pos, buf, count, n);
    if (rc) return os_fail(rc);
    h.pos += n;
    d.read += n;
    if (done) *done = n;
    return 0;
}

int img_write(ImgHandle &h, const void *buf, unsigned count, unsigned *done) {
    if (h.gone) return os_fail(OS_E_INVALID_HANDLE);
    if (!h.writable) return os_fail(OS_E_ACCESS_DENIED);
    if (count == 0) return 0;
    if (write_protected(h.drive)) return os_fail(OS_E_WRITE_PROTECT);
    if (h.pos > 0xFFFFFFFFUL) return os_fail(OS_E_DISK_FULL);
    // failwrite=: this write stops at the set byte of the drive and fails once.
    OsDrive &d = os_drives[h.drive];
    bool fault = d.fail_write_at >= 0 && d.written + (long long)count > d.fail_write_at;
    unsigned want = fault ? (unsigned)(d.fail_write_at - d.written) : count;
    // As on a host file, each write dates the file, until the installer sets its date.
    int rc = want ? h.volume->write(h.entry, (uint32_t)h.pos, buf, want,
                                    h.time_set ? 0 : (uint32_t)now())
                  : 0;
    if (rc) return os_fail(rc);
    h.pos += want;
    d.written += want;
    if (done) *done = want;
    if (fault) {
        d.fail_write_at = -1;
        return os_fail(OS_E_DATA);
    }
    return 0;
}

int img_seek(ImgHandle &h, long offset, int whence, long *new_pos) {
    if (h.gone) return os_fail(OS_E_INVALID_HANDLE);
    if (whence < OS_SEEK_SET || whence > OS_SEEK_END) return os_fail(OS_E_INVALID_PARAMETER);
    h.volume->refresh(h.entry);
    long long base = whence == OS_SEEK_SET   ? 0
                     : whence == OS_SEEK_CUR ? (long long)h.pos
                                             : (long long)h.entry.size;
    if (base + offset < 0) return os_fail(131); // before the start of the file
    h.pos = (unsigned long)(base + offset);
    if (new_pos) *new_pos = (long)h.pos;
    return 0;
}

int img_get_time(ImgHandle &h, unsigned long *packed) {
    if (h.gone) return os_fail(OS_E_INVALID_HANDLE);
    int rc = h.volume->refresh(h.entry);
    if (rc) return os_fail(rc);
    if (packed) *packed = (unsigned long)h.entry.date << 16 | h.entry.time;
    return 0;
}

int img_set_time(ImgHandle &h, unsigned long packed) {
    if (h.gone) return os_fail(OS_E_INVALID_HANDLE);
    if (write_protected(h.drive) || !h.volume->writable()) return os_fail(OS_E_WRITE_PROTECT);
    if ((packed & 0xFFFFFFFFUL) == 0) return 0;
    int rc = h.volume->refresh(h.entry);
    if (rc) return os_fail(rc);
    // A zero date or a zero time leaves that half as it is.
    unsigned long date = (packed >> 16) & 0xFFFF, tim = packed & 0xFFFF;
    if (date == 0) date = h.entry.date;
    if (tim == 0) tim = h.entry.time;
    rc = h.volume->set_time(h.entry, (uint32_t)(date << 16 | tim));
    if (rc) return os_fail(rc);
    h.time_set = true;
    return 0;
}

int img_set_size(ImgHandle &h, unsigned long size) {
    if (h.gone) return os_fail(OS_E_INVALID_HANDLE);
    if (size > 0xFFFFFFFFUL) return os_fail(OS_E_DISK_FULL);
    int rc = h.volume->refresh(h.entry);
    if (rc) return os_fail(rc);
    uint32_t stamp = h.time_set ? 0 : (uint32_t)now();
    if (size < h.entry.size) {
        rc = h.volume->truncate(h.entry, (uint32_t)size, stamp);
    } else if (size > h.entry.size) {
        // Longer: the new part reads as zeros (a write at the end leaves the gap zeroed).
        static const char zero = 0;
        rc = h.volume->write(h.entry, (uint32_t)size - 1, &zero, 1, stamp);
    }
    return rc ? os_fail(rc) : 0;
}

// ---- attributes and names ----

int img_get_attr(const char *path, unsigned *attr) {
    ImgResolved r;
    int rc = existing(path, r);
    if (rc) return rc;
    if (attr) *attr = r.is_root ? OS_A_SUBDIR : r.entry.attr & 0x3F;
    return 0;
}

int img_set_attr(const char *path, unsigned attr) {
    ImgResolved r;
    int rc = existing(path, r);
    if (rc) return rc;
    if (write_protected(r.drive) || !r.v->writable()) return os_fail(OS_E_WRITE_PROTECT);
    if (r.is_root) return os_fail(OS_E_ACCESS_DENIED);
    rc = r.v->set_attr(r.entry, (uint8_t)attr);
    return rc ? os_fail(rc) : 0;
}

int img_rename(const char *old_path, const char *new_path, bool replace) {
    ImgResolved a, b;
    int rc = existing(old_path, a);
    if (rc) return rc;
    rc = resolve(new_path, b);
    if (rc) return rc;
    if (a.drive != b.drive) return os_fail(OS_E_NOT_SAME_DEVICE);
    if (write_protected(a.drive) || !a.v->writable()) return os_fail(OS_E_WRITE_PROTECT);
    if (a.is_root || b.is_root) return os_fail(OS_E_ACCESS_DENIED);
    // DOS does not replace an existing name by renaming onto it; a finished temporary
    // file replaces a file.
    if (b.last_exists) {
        if (b.entry.parent == a.entry.parent && b.entry.index == a.entry.index) return 0;
        if (!replace || b.entry.is_dir() || a.entry.is_dir() || (b.entry.attr & OS_A_RDONLY))
            return os_fail(OS_E_ACCESS_DENIED);
        FatEntry was = a.entry, old = b.entry;
        rc = a.v->replace(a.entry, b.entry);
        if (rc) return os_fail(rc);
        handles_follow(a.v, old, nullptr);
        handles_follow(a.v, was, &a.entry);
        return 0;
    }
    if (!b.parent_exists) return os_fail(OS_E_PATH_NOT_FOUND);
    FatEntry was = a.entry;
    rc = a.v->rename(a.entry, b.parent, b.name);
    if (rc) return os_fail(rc);
    handles_follow(a.v, was, &a.entry);
    return 0;
}

int img_delete(const char *path) {
    ImgResolved r;
    int rc = existing(path, r);
    if (rc) return rc;
    if (write_protected(r.drive) || !r.v->writable()) return os_fail(OS_E_WRITE_PROTECT);
    if (r.is_root || r.entry.is_dir() || (r.entry.attr & OS_A_RDONLY))
        return os_fail(OS_E_ACCESS_DENIED);
    FatEntry was = r.entry;
    rc = r.v->remove(r.entry);
    if (rc) return os_fail(rc);
    handles_follow(r.v, was, nullptr);
    return 0;
}

int img_mkdir(const char *path) {
    ImgResolved r;
    int rc = resolve(path, r);
    if (rc) return rc;
    if (write_protected(r.drive) || !r.v->writable()) return os_fail(OS_E_WRITE_PROTECT);
    if (r.is_root || r.last_exists) return os_fail(OS_E_ACCESS_DENIED);
    if (!r.parent_exists) return os_fail(OS_E_PATH_NOT_FOUND);
    FatEntry made;
    rc = r.v->mkdir(r.parent, r.name, (uint32_t)now(), made);
    return rc ? os_fail(rc) : 0;
}

int img_rmdir(const char *path) {
    ImgResolved r;
    int rc = resolve(path, r);
    if (rc) return rc;
    if (!r.last_exists || !r.entry.is_dir()) return os_fail(OS_E_PATH_NOT_FOUND);
    if (write_protected(r.drive) || !r.v->writable()) return os_fail(OS_E_WRITE_PROTECT);
    if (r.is_root) return os_fail(OS_E_ACCESS_DENIED);
    // The current directory of its drive, or one above it, stays.
    std::string rest = r.dos.substr(3), cwd = os_drives[r.drive].cwd;
    if (cwd == rest || (cwd.size() > rest.size() && cwd.compare(0, rest.size(), rest) == 0 &&
                        cwd[rest.size()] == '\\'))
        return os_fail(OS_E_CURRENT_DIR);
    rc = r.v->remove(r.entry);
    return rc ? os_fail(rc) : 0;
}

int img_dir(const char *path, std::string &dos) {
    ImgResolved r;
    int rc = resolve(path, r);
    if (rc) return rc;
    if (!r.last_exists || !r.entry.is_dir()) return os_fail(OS_E_PATH_NOT_FOUND);
    dos = r.dos;
    return 0;
}

// ---- search and space ----

int img_find(FindRecord *rec) {
    ImgResolved r;
    int rc = resolve(rec->dir, r);
    if (rc) return rc;
    if (!r.last_exists || !r.entry.is_dir()) return os_fail(OS_E_PATH_NOT_FOUND);
    std::vector<FatEntry> list;
    rc = r.v->list(r.entry, list);
    if (rc) return os_fail(rc);
    // In name order, as on the host, so that runs are reproducible.
    std::sort(list.begin(), list.end(),
              [](const FatEntry &x, const FatEntry &y) { return std::strcmp(x.name, y.name) < 0; });
    for (const FatEntry &e : list) {
        std::string name = upper(e.name);
        if (rec->last[0] && name.compare(rec->last) <= 0) continue;
        if (!os_wild_match(rec->pattern, name.c_str())) continue;
        unsigned attr = e.attr & 0x3F;
        if (attr & (OS_A_HIDDEN | OS_A_SYSTEM | OS_A_SUBDIR) & ~rec->mask) continue;
        rec->date = e.date;
        rec->time = e.time;
        rec->size = e.is_dir() ? 0 : e.size;
        rec->attr = (unsigned char)attr;
        std::strcpy(rec->name, name.c_str());
        std::strcpy(rec->last, name.c_str());
        return 0;
    }
    std::strcpy(rec->last, "\xff");
    return os_fail(OS_E_NO_MORE_FILES);
}

int img_disk_space(int index, unsigned long long &free_bytes, unsigned long long &total) {
    std::shared_ptr<FatVolume> v;
    int rc = img_volume(index, v);
    if (rc) return rc;
    free_bytes = v->free_bytes();
    total = v->total_bytes();
    return 0;
}
