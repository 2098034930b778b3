// The platform layer's memory of directory listings, so that finding a name without
// regard to case, and the next name of a search, do not read the whole directory again
// for every new file. Used by os_hostdir.cpp, which hands it directory handles it has
// opened beneath a medium's root, and tells it of the names it makes or takes away.
#pragma once

#include <string>
#include <sys/stat.h>

// The host name in the directory that equals name without regard to case (the
// smallest of several), or "" when there is none or it cannot be read. dir_st, when
// given, is the directory's status as the caller has just seen it.
std::string os_dircache_lookup(int dir_fd, const std::string &name,
                               const struct stat *dir_st = nullptr);
// The same answer from the listing kept of the directory alone, dir_st being its status
// as the caller has just seen it: true when a listing read or kept up to date since is
// there to give it (found is then the name, or "" when there is none), false when the
// host must be asked. Nothing is read here.
bool os_dircache_known(int dir_fd, const std::string &name, const struct stat &dir_st,
                       std::string &found);
// The first name whose capitals come after after and begin with prefix (see
// hd_next_name); false when there is none.
bool os_dircache_next(int dir_fd, const std::string &after, const std::string &prefix,
                      std::string &name);
// The layer has just made name in the directory (a file or directory): its listing, if
// kept, gains it.
void os_dircache_added(int dir_fd, const std::string &name);
// The layer has just removed name from the directory, or renamed it away.
void os_dircache_removed(int dir_fd, const std::string &name);
// The layer has just renamed from to to within the directory.
void os_dircache_renamed(int dir_fd, const std::string &from, const std::string &to);
