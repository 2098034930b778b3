// Temporary files without a name made ahead: a helper thread keeps a few unnamed files
// ready in the directory the installer is writing into, each already carrying a new
// file's archive attribute, so that os_create_temp's unnamed file costs the installer's
// thread no host calls. Making such a file has no effect anyone can see (no entry, no
// name; the kernel frees it when its descriptor closes, even when the program is
// killed), so it can be made before it is asked for.
//
// The helper works only on its own duplicate of the directory's descriptor, with raw
// host calls and this file's state under its lock: nothing of the rest of the layer. A
// ready file stands for one directory (its device and inode, which cannot be another
// directory's while the duplicate holds it) and is made there with the very flags and
// mode of the installer's own create, so its mode, owner and inherited access lists are
// those the installer's own create would give it. Whatever the helper meets (a full
// disk, no permission) it keeps to itself: the installer then makes its file itself.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "install/runtime/helpers.h"
#include "install/runtime/os_internal.h"

namespace {

// How many files are kept ready, and how few there may be before the helper is woken to
// make more: one wake for a dozen files (woken every 4 files of 8, the 2,000 small files
// of bench's tree took ~8 ms longer and ~7 ms more processor time; every 6 files, ~4 ms).
enum { READY_MAX = 16, READY_LOW = 4 };

struct Ready {
    pthread_t tid{};
    bool started = false;
    bool quit = false;
    int dir_fd = -1; // the duplicate of the directory served, -1 for none
    dev_t dev = 0;
    ino_t ino = 0;
    // its owner, group and permissions when it was set: what decides whether a create
    // there is refused, and the owner, group and mode of a new file
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    unsigned long long epoch = 0; // changes whenever the ready files are dropped
    int files[READY_MAX];
    int count = 0;
    bool refused = false; // the host refused the helper's last file
    // The directory descriptor the helper is making a file in right now (outside the
    // lock), and one that was given up meanwhile and is the helper's to close after it.
    int busy_fd = -1;
    int retired_fd = -1;
};

Ready ready;
pthread_mutex_t ready_mu = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t ready_work = PTHREAD_COND_INITIALIZER;
pthread_cond_t ready_made = PTHREAD_COND_INITIALIZER; // for os_ready_idle

const char ARCH_TEXT[] = "0x20"; // the archive bit, as os_files.cpp writes it

// With the lock held: the ready files closed (and so gone) and the directory given up.
void drop_locked(void) {
    for (int i = 0; i < ready.count; i++) close(ready.files[i]);
    ready.count = 0;
    if (ready.dir_fd >= 0) {
        if (ready.dir_fd == ready.busy_fd)
            ready.retired_fd = ready.dir_fd;
        else
            close(ready.dir_fd);
    }
    ready.dir_fd = -1;
    ready.refused = false;
    ready.epoch++;
}

void *ready_helper(void *) {
    pthread_mutex_lock(&ready_mu);
    while (!ready.quit) {
        if (ready.dir_fd < 0 || ready.count >= READY_MAX || ready.refused) {
            pthread_cond_wait(&ready_work, &ready_mu);
            continue;
        }
        int dir = ready.dir_fd;
        unsigned long long epoch = ready.epoch;
        ready.busy_fd = dir;
        pthread_mutex_unlock(&ready_mu);
        int fd = openat(dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
        if (fd >= 0) (void)fsetxattr(fd, "user.dos.attrib", ARCH_TEXT, sizeof ARCH_TEXT - 1, 0);
        pthread_mutex_lock(&ready_mu);
        ready.busy_fd = -1;
        if (ready.retired_fd == dir) {
            close(dir);
            ready.retired_fd = -1;
        }
        if (fd < 0) {
            if (epoch == ready.epoch) ready.refused = true;
        } else if (epoch != ready.epoch || ready.count >= READY_MAX) {
            close(fd);
        } else {
            ready.files[ready.count++] = fd;
        }
        pthread_cond_broadcast(&ready_made);
    }
    pthread_mutex_unlock(&ready_mu);
    return nullptr;
}

// Whether the helper may run: not with INSTALL_THREADS=1 (nothing of the run on another
// thread), nor where the process has one processor. Asked again after each stop.
int ready_wanted = -1;
bool ready_allowed(void) {
    long setting = threads_setting();
    return setting ? setting > 1 : processors_allowed() > 1;
}

bool ready_start(void) {
    if (ready_wanted < 0) ready_wanted = ready_allowed();
    if (!ready_wanted) return false;
    bool made = start_helper(&ready.tid, ready_helper, nullptr);
    if (made)
        ready.started = true;
    else
        ready_wanted = 0; // not tried again for every file until the next stop
    return made;
}

} // namespace

int os_ready_take(int dir_fd, const struct stat &dir_st) {
    if (!ready.started && !ready_start()) return -1;
    pthread_mutex_lock(&ready_mu);
    int fd = -1;
    if (ready.dir_fd >= 0 && ready.dev == dir_st.st_dev && ready.ino == dir_st.st_ino &&
        ready.uid == dir_st.st_uid && ready.gid == dir_st.st_gid && ready.mode == dir_st.st_mode) {
        if (ready.count > 0) fd = ready.files[--ready.count];
        // a refusal is tried again once the installer has made one in line
        if (ready.count == 0) ready.refused = false;
        if (ready.count <= READY_LOW) pthread_cond_signal(&ready_work);
    } else {
        // Another directory, or its owner or permissions changed: its next file is the
        // installer's own, and the helper serves it from now on.
        drop_locked();
        int dup = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
        struct stat st;
        if (dup >= 0 && fstat(dup, &st) == 0 && st.st_dev == dir_st.st_dev &&
            st.st_ino == dir_st.st_ino) {
            ready.dir_fd = dup;
            ready.dev = st.st_dev;
            ready.ino = st.st_ino;
            ready.uid = st.st_uid;
            ready.gid = st.st_gid;
            ready.mode = st.st_mode;
            pthread_cond_signal(&ready_work);
        } else if (dup >= 0) {
            close(dup);
        }
    }
    pthread_mutex_unlock(&ready_mu);
    return fd;
}

void os_ready_drop(void) {
    if (!ready.started) return;
    pthread_mutex_lock(&ready_mu);
    drop_locked();
    pthread_mutex_unlock(&ready_mu);
}

void os_ready_stop(void) {
    ready_wanted = -1;
    if (!ready.started) return;
    pthread_mutex_lock(&ready_mu);
    ready.quit = true;
    pthread_cond_signal(&ready_work);
    pthread_mutex_unlock(&ready_mu);
    pthread_join(ready.tid, nullptr);
    drop_locked();
    ready.started = false;
    ready.quit = false;
}

int os_ready_idle(void) {
    if (!ready.started) return 0;
    pthread_mutex_lock(&ready_mu);
    pthread_cond_signal(&ready_work); // it may be waiting for fewer (READY_LOW)
    while (ready.dir_fd >= 0 && ready.count < READY_MAX && !ready.refused)
        pthread_cond_wait(&ready_made, &ready_mu);
    int n = ready.count;
    pthread_mutex_unlock(&ready_mu);
    return n;
}
