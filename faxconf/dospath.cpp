// Where the product directory lies on this machine, and the opening of the files
// written into it. A directory with a drive letter is a DOS path on the drives INSTALL
// maps with INSTALL_DRIVES (which it passes on to faxconf); anything else is a host
// path. On a drive each existing component is found without regard to letter case, as
// DOS finds it, ".." never climbs above the root, and no link is followed: the path is
// taken one directory handle at a time from the root's, each step refusing a link
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, O_NOFOLLOW where the kernel
// lacks it), so a link put in the product directory, or swapped in while faxconf
// runs, cannot make it write anywhere else. These are the installer's rules in
// faxconf's own few lines. A drive whose medium is a disk image is written through the
// FAT volume library (fatimage/) that INSTALL and mkdist link too (it talks to nothing
// but its image).
#include "faxconf/faxconf.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "fatimage/fat_volume.h"

namespace {

// The root of a drive: the first medium of its entry; false when the drive is not
// mapped or holds no medium. Without INSTALL_DRIVES the map is C=/. Blanks around an
// entry are only layout, as INSTALL reads the map. The options come as ",opt,...,",
// in small letters.
bool drive_root(char letter, std::string *root, std::string *options_given = nullptr) {
    const char *env = std::getenv("INSTALL_DRIVES");
    std::string map = env != nullptr && *env ? env : "C=/";
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    size_t start = 0;
    while (start <= map.size()) {
        size_t end = map.find(';', start);
        if (end == std::string::npos) end = map.size();
        std::string entry = map.substr(start, end - start);
        start = end + 1;
        size_t first = entry.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        if (entry.size() < 2 || entry[1] != '=' ||
            std::toupper(static_cast<unsigned char>(entry[0])) != letter)
            continue;
        std::string rest = entry.substr(2);
        size_t comma = rest.find(',');
        std::string paths = rest.substr(0, comma);
        if (comma != std::string::npos) {
            std::string options = "," + rest.substr(comma + 1) + ",";
            for (char &c : options)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (options.find(",empty,") != std::string::npos) return false;
            if (options_given != nullptr) *options_given = options;
        }
        *root = paths.substr(0, paths.find('|'));
        return !root->empty();
    }
    return false;
}

bool has_drive(const char *dir) {
    return std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':';
}

std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The name of an entry of the directory equal to name without regard to case (the
// exact spelling first), else name itself, in capitals on a drive as DOS creates names.
std::string find_entry(int dir_fd, const std::string &name, bool dos) {
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (DIR *d = fd >= 0 ? fdopendir(fd) : nullptr) {
        std::string best;
        while (dirent *e = readdir(d))
            if (strcasecmp(e->d_name, name.c_str()) == 0 &&
                (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0))
                best = e->d_name;
        closedir(d);
        if (!best.empty()) return best;
    } else if (fd >= 0) {
        close(fd);
    }
    return dos ? upper(name) : name;
}

// One step below a directory handle, never through a link: -1 with errno (ELOOP for a
// link) when it cannot be taken.
int step(int dir_fd, const std::string &name, int flags, mode_t mode) {
    static bool no_openat2 = false;
    if (!no_openat2) {
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
        how.mode = (flags & O_CREAT) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        long fd = syscall(SYS_openat2, dir_fd, name.c_str(), &how, sizeof how);
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
        no_openat2 = true;
    }
    int fd = openat(dir_fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    struct stat st;
    if (fd < 0 && errno == ENOTDIR &&
        fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        errno = ELOOP;
    return fd;
}

// The components of a DOS directory below its drive's root, ".." folded without
// climbing above it.
std::vector<std::string> dos_components(const char *rest) {
    std::vector<std::string> parts;
    std::string text = rest;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find_first_of("\\/", i);
        if (j == std::string::npos) j = text.size();
        std::string part = text.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

// ---- drives whose medium is a disk image ----

// The images written this run, one volume each however many files are open on it (two
// copies of its allocation table would hand out the same clusters).
std::map<std::string, std::shared_ptr<FatVolume>> volumes;

struct ImageFile {
    std::shared_ptr<FatVolume> volume;
    FatEntry entry;
    uint32_t pos = 0;
};

int errno_of(int code) {
    switch (code) {
    case FAT_E_DISK_FULL: return ENOSPC;
    case FAT_E_WRITE_PROTECT: return EROFS;
    case FAT_E_ACCESS_DENIED: return EACCES;
    case FAT_E_FILE_NOT_FOUND:
    case FAT_E_PATH_NOT_FOUND: return ENOENT;
    default: return EIO;
    }
}

// The packed DOS date and time of now, local time, as INSTALL dates what it writes.
uint32_t dos_now() {
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900 < 1980 ? 1980 : tm.tm_year + 1900;
    return (uint32_t)(year - 1980) << 25 | (uint32_t)(tm.tm_mon + 1) << 21 |
           (uint32_t)tm.tm_mday << 16 | (uint32_t)tm.tm_hour << 11 | (uint32_t)tm.tm_min << 5 |
           (uint32_t)(tm.tm_sec / 2);
}

ssize_t image_write(void *cookie, const char *buf, size_t n) {
    auto *f = static_cast<ImageFile *>(cookie);
    int rc = f->volume->write(f->entry, f->pos, buf, (uint32_t)n, dos_now());
    if (rc != 0) {
        errno = errno_of(rc);
        return -1;
    }
    f->pos += (uint32_t)n;
    return (ssize_t)n;
}

int image_close(void *cookie) {
    delete static_cast<ImageFile *>(cookie);
    return 0;
}

// Opens dir\name for writing in the FAT volume of the image, made empty as a host
// file opened for writing is; each write goes through to the image at once.
FILE *open_on_image(const std::string &image, const std::string &options, const char *dir,
                    const char *name) {
    int part = 0;
    size_t at = options.find(",part=");
    if (at != std::string::npos) part = std::atoi(options.c_str() + at + 6);
    if (options.find(",ro,") != std::string::npos) {
        errno = EROFS;
        return nullptr;
    }
    std::string key = image + "|" + std::to_string(part), why;
    std::shared_ptr<FatVolume> &v = volumes[key];
    if (!v) {
        v = FatVolume::open(image, part, true, why);
        if (!v) {
            volumes.erase(key);
            std::fprintf(stderr, "faxconf: %s: %s\n", image.c_str(), why.c_str());
            errno = EIO;
            return nullptr;
        }
    }
    FatEntry cur = v->root_entry(), next;
    for (const std::string &part_name : dos_components(dir + 2)) {
        int rc = v->find(cur, part_name, next);
        if (rc == 0 && !next.is_dir()) rc = FAT_E_PATH_NOT_FOUND;
        if (rc != 0) {
            errno = rc == FAT_E_FILE_NOT_FOUND ? ENOENT : errno_of(rc);
            return nullptr;
        }
        cur = next;
    }
    FatEntry file;
    int rc = v->find(cur, name, file);
    if (rc == 0)
        rc = file.is_dir() || (file.attr & 0x01) ? FAT_E_ACCESS_DENIED
                                                 : v->truncate(file, 0, dos_now());
    else if (rc == FAT_E_FILE_NOT_FOUND)
        rc = v->create(cur, name, 0x20, dos_now(), file);
    if (rc != 0) {
        errno = errno_of(rc);
        return nullptr;
    }
    cookie_io_functions_t io = {nullptr, image_write, nullptr, image_close};
    FILE *f = fopencookie(new ImageFile{v, file, 0}, "w", io);
    if (f == nullptr) errno = ENOMEM;
    return f;
}

// Opens dir\name for writing on a drive; -1 with errno when it cannot (an image drive
// hands back its stream in *image_file instead).
int open_on_drive(const char *dir, const char *name, FILE **image_file) {
    std::string root, options;
    if (!drive_root(dir[0], &root, &options)) {
        errno = ENODEV;
        return -1;
    }
    struct stat st;
    if (stat(root.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        *image_file = open_on_image(root, options, dir, name);
        return *image_file != nullptr ? 0 : -1;
    }
    // A path without a backslash after the colon is taken from the root as well:
    // faxconf has no current directory of its own on the drive.
    int cur = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (cur < 0) return -1;
    for (const std::string &part : dos_components(dir + 2)) {
        int next = step(cur, find_entry(cur, part, true), O_PATH | O_DIRECTORY, 0);
        int err = errno;
        close(cur);
        if (next < 0) {
            errno = err;
            return -1;
        }
        cur = next;
    }
    int fd = step(cur, find_entry(cur, name, true), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = errno;
    close(cur);
    errno = err;
    return fd;
}

} // namespace

FILE *open_product_file(const char *dir, const char *name) {
    int fd;
    if (has_drive(dir)) {
        FILE *image_file = nullptr;
        fd = open_on_drive(dir, name, &image_file);
        if (image_file != nullptr) return image_file;
    } else {
        // A host path is the user's own, links and all.
        fd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            int dir_fd = fd;
            fd = openat(dir_fd, find_entry(dir_fd, name, false).c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            int err = errno;
            close(dir_fd);
            errno = err;
        }
    }
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (f == nullptr) {
        int err = errno;
        if (fd >= 0) close(fd);
        // The product's own message follows on the standard output; the reason goes to
        // the error stream.
        std::fprintf(stderr, "faxconf: %s\\%s: %s\n", dir, name,
                     err == ELOOP    ? "a link is in the way; links are not followed on a drive"
                     : err == ENODEV ? "the drive is not mapped or holds no disk"
                                     : std::strerror(err));
    }
    return f;
}
