// The platform layer's memory of directory listings, so that finding a name without
// regard to case does not read the whole directory again for every new file.
// Used by os_paths.cpp (lookups) and os_files.cpp (names the layer makes or takes away).
#pragma once

#include <string>

// The host name in dir that equals name without regard to case (the smallest of
// several), or "" when there is none or dir cannot be read.
std::string os_dircache_lookup(const std::string &dir, const std::string &name);
// The layer has just made host_path (a file or directory): its directory's listing,
// if kept, gains the name.
void os_dircache_added(const std::string &host_path);
// The layer has just removed or renamed host_path away: its directory's listing loses
// the name, and listings of host_path itself and below it are dropped.
void os_dircache_removed(const std::string &host_path);
