// Media that are host directories: every open, creation, rename, deletion, attribute
// change, status and listing the platform layer does on a drive goes through these
// routines, each given the directory handle of the medium's root and a path relative to
// it ("" for the root itself, "A/B/NAME" with the names as the host spells them).
// Used by os_paths.cpp, os_files.cpp, os_search.cpp, os_drives.cpp and os_exec.cpp only.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

// Nothing here follows a link or reaches above the root, and nothing is checked first
// and done later: each path is resolved beneath the root in one step by the kernel
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS), or one component at a time with
// O_NOFOLLOW where the kernel lacks openat2, and the last component is acted on through
// its directory's handle without following it. Results are 0 or an errno value; a link
// met on the way, or as the entry itself, is ELOOP.

// The handle of a medium's root (the host path as the drive map gives it; links in the
// map's own path are the user's choice and are followed).
int hd_open_root(const std::string &host_root, int &fd);
// Forgets the directory handles kept below a root whose handle is about to be closed.
void hd_forget_root(int root);

// A directory below a medium's root, its handle kept from one resolution to the next, so
// that a path is not opened afresh for every service asked of it. A kept handle is only
// ever used after the resolution has found, one name at a time from the root and without
// following a link, that the way there still leads to that very directory (device and
// inode); anything else opens the directory again beneath the root.
struct HdDir {
    int fd = -1; // O_PATH
    int root = -1;
    std::string rel;
    dev_t dev = 0;
    ino_t ino = 0;
    unsigned long long used = 0;
    HdDir() = default;
    HdDir(const HdDir &) = delete;
    HdDir &operator=(const HdDir &) = delete;
    ~HdDir();
};
using HdDirRef = std::shared_ptr<HdDir>;
// The handle of directory rel below root, whose entry in its parent the resolution has
// just found with status st (a directory): the kept one when it is that directory, else
// one opened beneath the root. 0 or an errno value (ELOOP for a link on the way).
int hd_dir(int root, const std::string &rel, const struct stat &st, HdDirRef &out);

// Where an entry is, as a resolution found it: below root at rel ("" for the root
// itself) and, when the resolution kept them, the handle of the directory that holds it
// with its name there, and the handle of the entry itself when it is a directory. The
// services below act through those handles, and through root and rel where there are none.
struct HdPlace {
    int root = -1;
    std::string rel;
    int dir_fd = -1;
    std::string base;
    int self_fd = -1;
};
// Opens a file (or, with O_DIRECTORY, a directory) with open's flags and mode; O_CREAT
// never makes anything but the entry named.
int hd_open(int root, const std::string &rel, int flags, mode_t mode, int &fd);
// The status of the entry itself.
int hd_stat(int root, const std::string &rel, struct stat &st);
// The entry of directory dir named name without regard to letter case: the exact
// spelling when the host has it, else the smallest of the host's spellings. 0 with its
// host name and status; ENOENT when there is none.
int hd_lookup(int root, const std::string &dir, const std::string &name, std::string &found,
              struct stat &st);
// The same in the directory of handle dir_fd; dir_st, when given, is that directory's
// status as the resolution has just seen it.
int hd_lookup_in(int dir_fd, const struct stat *dir_st, const std::string &name, std::string &found,
                 struct stat &st);
// The first name of directory dir whose capitals come after after (all names when
// empty) and begin with prefix, in the order of their capitals; of names that differ in
// case alone, the smallest. 0 with the name, ENOENT when there is no more.
int hd_next_name(int root, const std::string &dir, const std::string &after,
                 const std::string &prefix, std::string &name);
int hd_mkdir(int root, const std::string &rel, mode_t mode);
int hd_rmdir(int root, const std::string &rel);
int hd_unlink(int root, const std::string &rel);
// Renames within the medium; an existing entry under the new name is never replaced
// (EEXIST) unless replace is set (the caller has checked that it is a file).
int hd_rename(int root, const std::string &from, const std::string &to, bool replace = false);
int hd_chmod(int root, const std::string &rel, mode_t mode);
// One extended attribute of the entry; ENODATA/ENOTSUP when the host keeps none.
int hd_get_xattr(int root, const std::string &rel, const char *name, std::string &value);
int hd_set_xattr(int root, const std::string &rel, const char *name, const std::string &value);

// The same services on an entry where a resolution found it.
int hd_open(const HdPlace &p, int flags, mode_t mode, int &fd);
int hd_stat(const HdPlace &p, struct stat &st);
int hd_mkdir(const HdPlace &p, mode_t mode);
int hd_rmdir(const HdPlace &p);
int hd_unlink(const HdPlace &p);
// file: the entry is a regular file (see hd_rename's relink).
int hd_rename(const HdPlace &from, const HdPlace &to, bool replace = false, bool file = false);
int hd_chmod(const HdPlace &p, mode_t mode);
int hd_get_xattr(const HdPlace &p, const char *name, std::string &value);
int hd_set_xattr(const HdPlace &p, const char *name, const std::string &value);
// Whether the file system of the directory of place p is one where a file may be made
// without a name (hd_open_unnamed) and where the close of a descriptor reports nothing:
// only there is the close of such a file left until it has its name.
bool hd_keeps_unnamed(const HdPlace &p);
// A regular file that has no name yet, made in the directory of place p (p's own name is
// not made) with open's access flags and mode; the host's refusal where it makes none.
int hd_open_unnamed(const HdPlace &p, int flags, mode_t mode, int &fd);
// Gives the file of descriptor fd, made by hd_open_unnamed, the name of place p, which no
// entry may have (EEXIST).
int hd_name_unnamed(int fd, const HdPlace &p);
int hd_statvfs(int root, struct statvfs &sv);
// Bytes of the regular files below an open directory, in 512-byte units, listing
// directories from depth on down to 64 (links are not entered).
unsigned long long hd_tree_units(int dir_fd, int depth);

// Case-blind lookup of a name in a host directory outside every drive (the host PATH).
std::string hd_find_in_host_dir(const std::string &dir, const std::string &name);

// For the tests: resolve with the component walk even where openat2 exists.
void hd_force_walk(bool on);
