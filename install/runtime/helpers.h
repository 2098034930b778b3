// Helper threads of a run: how many processors INSTALL_THREADS gives it, and starting a
// helper that takes no signal. The signals that end a run (DESIGN: SIGTERM, SIGINT,
// SIGHUP) are the installer's thread's alone; every helper (decoding on several
// processors, decoding ahead, files made ahead) is started through here.
#pragma once

#include <pthread.h>

// INSTALL_THREADS when it holds a whole number of 1 or more, else 0 (not set, or not a
// number: the default).
long threads_setting(void);

// The processors the process may run on, at least 1.
unsigned processors_allowed(void);

// pthread_create with every signal blocked in the new thread; true when it started.
bool start_helper(pthread_t *tid, void *(*routine)(void *), void *arg);
