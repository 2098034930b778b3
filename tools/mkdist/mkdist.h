// What the files of mkdist share: the one way out with a message, the packed file time,
// and the commands that live outside mkdist.cpp. Each command is a routine (arguments
// after the command's name) returning the exit status, listed in the command table of
// mkdist.cpp.
#pragma once

#include <string>

[[noreturn]] void die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Output that a failed run must not leave behind: die() removes the file (keep -1) or
// cuts it back to keep bytes, unless it was forgotten first, once complete.
void undo_on_failure(const std::string &path, long long keep);
void forget_pending(const std::string &path);

// A file's last-write time in the packed DOS form (local time, two seconds; 1980 to
// 2107) that library headers and directory entries hold. Dies when it cannot be read.
unsigned long packed_time(const std::string &path);

int cmd_test(int argc, char **argv);    // unpack.cpp
int cmd_extract(int argc, char **argv); // unpack.cpp
