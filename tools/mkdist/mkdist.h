// What the files of mkdist share: the one way out with a message, and the commands that
// live outside mkdist.cpp. Each command is a routine (arguments after the command's name)
// returning the exit status, listed in the command table of mkdist.cpp.
#pragma once

[[noreturn]] void die(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

int cmd_test(int argc, char **argv);      // unpack.cpp
int cmd_extract(int argc, char **argv);   // unpack.cpp
