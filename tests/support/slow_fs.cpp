// A slow disk for the tests and the benches: a FUSE file system that passes
// every call through to a folder, and whose reads and writes can be slowed and
// stalled while it runs.
//
//   slow_fs SOURCE MOUNTPOINT CONTROL [FUSE OPTIONS...]
//
// CONTROL is a small text file of "name=value" lines, read again whenever it
// changes (write it beside and rename it over, so it is never seen half-written):
//   read_delay_ms, write_delay_ms   a fixed delay before every read or write
//   read_rate, write_rate           bytes a second (0: as fast as the disk)
//   stall_read, stall_write         1: reads or writes wait until it is 0 again
//   stall_mkdir                     1: making a folder waits until it is 0 again
// Every open file is read and written without the page cache, so that each read
// of the program reaches this file system and feels its delays.

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

// Kept as a descriptor: the *at calls below resolve names against this folder, whatever the
// working directory is.
static int g_source = -1;          // the folder passed through
static const char* g_control = ""; // the control file's path

// All zero means pass through at full speed, which also holds until a control file has been read.
struct settings {
    long read_delay_ms, write_delay_ms;
    long read_rate, write_rate;
    int stall_read, stall_write, stall_mkdir;
};

// Guards the three variables below, as fuse_main may serve calls on several threads at once.
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static struct settings g_settings;
static struct timespec g_seen_mtime;
static ino_t g_seen_inode;

// Takes over the control file if its inode or modification time differs from what was last read. A
// missing or unreadable file leaves the settings in force, and the next call tries again.
static void reload(void)
{
    struct stat st;
    if (stat(g_control, &st) != 0)
        return;
    pthread_mutex_lock(&g_lock);
    // A file renamed into place normally brings another inode, so two writes within one tick of
    // the clock are still told apart.
    if (st.st_ino == g_seen_inode && st.st_mtim.tv_sec == g_seen_mtime.tv_sec
        && st.st_mtim.tv_nsec == g_seen_mtime.tv_nsec) {
        pthread_mutex_unlock(&g_lock);
        return;
    }
    FILE* file = fopen(g_control, "r");
    if (file) {
        // Starts from zero, not from the old settings: a name left out of the new file goes back
        // to 0.
        struct settings s {};
        char line[128];
        while (fgets(line, sizeof line, file)) {
            char name[64];
            long value;
            // "read_delay_ms=5" gives the name and 5, with or without spaces around the sign. The
            // width 63 leaves room in name for the terminator; lines of another form are skipped.
            if (sscanf(line, " %63[a-z_] = %ld", name, &value) != 2)
                continue;
            if (!strcmp(name, "read_delay_ms")) s.read_delay_ms = value;
            else if (!strcmp(name, "write_delay_ms")) s.write_delay_ms = value;
            else if (!strcmp(name, "read_rate")) s.read_rate = value;
            else if (!strcmp(name, "write_rate")) s.write_rate = value;
            else if (!strcmp(name, "stall_read")) s.stall_read = value != 0;
            else if (!strcmp(name, "stall_write")) s.stall_write = value != 0;
            else if (!strcmp(name, "stall_mkdir")) s.stall_mkdir = value != 0;
        }
        fclose(file);
        // Settings and stamps change together, and only after a successful open, so a failed one
        // is not remembered as seen.
        g_settings = s;
        g_seen_inode = st.st_ino;
        g_seen_mtime = st.st_mtim;
    }
    pthread_mutex_unlock(&g_lock);
}

// Gives the caller a copy, so that it can sleep without holding the lock. reload() takes and
// releases the lock itself, hence it runs before the lock here: the mutex is not recursive.
static struct settings current(void)
{
    reload();
    pthread_mutex_lock(&g_lock);
    struct settings s = g_settings;
    pthread_mutex_unlock(&g_lock);
    return s;
}

static void sleep_ns(long long ns)
{
    if (ns <= 0)
        return;
    // Splits into whole seconds and the rest: 2500000000 becomes 2 s and 500000000 ns, as
    // nanosleep refuses a nanosecond part of a full second or more.
    struct timespec t = {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    // nanosleep writes the time left back into t when a signal interrupts it, so the loop sleeps
    // only the remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// Waits as the control file asks before a read or write of `bytes`.
static void hold(int writing, size_t bytes)
{
    struct settings s = current();
    // Polls every 2 ms with fresh settings, so lifting the stall in the control file frees the
    // call. The delay and rate used below are those in force when the stall ends.
    while (writing ? s.stall_write : s.stall_read) {
        sleep_ns(2000000);
        s = current();
    }
    const long delay = writing ? s.write_delay_ms : s.read_delay_ms;
    const long rate = writing ? s.write_rate : s.read_rate;
    // Delay and rate add up: 5 ms and 1000000 bytes a second for 131072 bytes give 5000000 +
    // 131072000 ns, about 136 ms. The size is the one asked for, so a read that meets the end of
    // the file still waits for all of it.
    long long ns = (long long)delay * 1000000LL;
    if (rate > 0)
        ns += (long long)bytes * 1000000000LL / rate;
    sleep_ns(ns);
}

// Paths reach us as "/name"; the source folder is the root.
static const char* rel(const char* path)
{
    // The *at calls ignore their folder descriptor for an absolute path, so the slash must go:
    // "/a/b" becomes "a/b", and "/" becomes ".".
    while (*path == '/')
        ++path;
    return *path ? path : ".";
}

// FUSE handlers report failure as a negative errno. The call is evaluated once and errno is read
// straight after it; results above 0 are flattened to 0, so calls that return a byte count do not
// use this.
#define CHECK(call) ((call) < 0 ? -errno : 0)

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    // An open file is asked through its descriptor, which still works after the file was renamed
    // or unlinked. By path, a link is described itself, not its target.
    if (fi)
        return CHECK(fstat((int)fi->fh, st));
    return CHECK(fstatat(g_source, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

static int fs_access(const char* path, int mask) { return CHECK(faccessat(g_source, rel(path), mask, 0)); }

static int fs_readlink(const char* path, char* buf, size_t size)
{
    // readlinkat does not terminate the text, so one byte is kept back for that. A target too long
    // for the buffer is cut short and still counts as success.
    const ssize_t n = readlinkat(g_source, rel(path), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

// Lists the whole folder in one pass: fill gets offset 0 each time, which tells libfuse to do the
// buffering, so the incoming offset is not needed.
static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    const int fd = openat(g_source, rel(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    // On success the stream owns fd and closedir closes it; only on failure is it closed here.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -errno;
    }
    struct dirent* entry;
    while ((entry = readdir(dir))) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        // Turns the entry's type into the file type bits of a mode, such as DT_DIR (4) into
        // 0040000. No permission bits are filled in.
        st.st_mode = (mode_t)DTTOIF(entry->d_type);
        if (fill(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)))
            break;
    }
    closedir(dir);
    return 0;
}

static int fs_mknod(const char* path, mode_t mode, dev_t rdev) { return CHECK(mknodat(g_source, rel(path), mode, rdev)); }
// The stall is polled like the one in hold(), but the delays and rates do not apply to making
// folders.
static int fs_mkdir(const char* path, mode_t mode)
{
    while (current().stall_mkdir)
        sleep_ns(2000000);
    return CHECK(mkdirat(g_source, rel(path), mode));
}
static int fs_unlink(const char* path) { return CHECK(unlinkat(g_source, rel(path), 0)); }
static int fs_rmdir(const char* path) { return CHECK(unlinkat(g_source, rel(path), AT_REMOVEDIR)); }
// The target is stored as given, not passed through rel(): it is the link's text, which the reader
// of the link resolves.
static int fs_symlink(const char* from, const char* to) { return CHECK(symlinkat(from, g_source, rel(to))); }
static int fs_link(const char* from, const char* to) { return CHECK(linkat(g_source, rel(from), g_source, rel(to), 0)); }

// Needs renameat2 because plain renameat has no flags: a request not to replace an existing name
// must reach the folder.
static int fs_rename(const char* from, const char* to, unsigned int flags)
{
    return CHECK(renameat2(g_source, rel(from), g_source, rel(to), flags));
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    if (fi)
        return CHECK(fchmod((int)fi->fh, mode));
    return CHECK(fchmodat(g_source, rel(path), mode, 0));
}

// By path, a link's own owner is changed, not that of the file it points to.
static int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi)
{
    if (fi)
        return CHECK(fchown((int)fi->fh, uid, gid));
    return CHECK(fchownat(g_source, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi)
{
    if (fi)
        return CHECK(ftruncate((int)fi->fh, size));
    // There is no truncate call relative to a folder descriptor, so a file without a handle is
    // opened for the moment.
    const int fd = openat(g_source, rel(path), O_WRONLY);
    if (fd < 0)
        return -errno;
    // Kept before close(), which could overwrite errno.
    const int result = CHECK(ftruncate(fd, size));
    close(fd);
    return result;
}

static int fs_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi)
{
    if (fi)
        return CHECK(futimens((int)fi->fh, tv));
    return CHECK(utimensat(g_source, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

// The descriptor goes into fi->fh, where the handlers for open files find it, and stays open until
// fs_release.
static int fs_open(const char* path, struct fuse_file_info* fi)
{
    // O_NOFOLLOW is taken out, so openat follows a link in the last part of the path.
    const int fd = openat(g_source, rel(path), fi->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi)
{
    // The mode arrives with the caller's umask already applied, and main() clears this process's
    // own, so it is used as it is.
    const int fd = openat(g_source, rel(path), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = (uint64_t)fd;
    fi->direct_io = 1;
    return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    hold(0, size);
    // pread takes the offset with it and leaves the descriptor's position alone, so calls on one
    // handle can run side by side. Returns 0 at the end of the file.
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int fs_write(const char* path, const char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)path;
    hold(1, size);
    const ssize_t n = pwrite((int)fi->fh, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

// Whatever the path, the figures are those of the disk that holds the source folder.
static int fs_statfs(const char* path, struct statvfs* st)
{
    (void)path;
    return CHECK(fstatvfs(g_source, st));
}

// FUSE calls this once per open handle, when its last user is gone, so each descriptor from
// fs_open or fs_create is closed once.
static int fs_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi)
{
    (void)path;
    return CHECK(datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh));
}

static int fs_fallocate(const char* path, int mode, off_t offset, off_t length, struct fuse_file_info* fi)
{
    (void)path;
    return CHECK(fallocate((int)fi->fh, mode, offset, length));
}

// The lock is taken on the file in the source folder, so it also counts against a program that
// locks that file beside the mount.
static int fs_flock(const char* path, struct fuse_file_info* fi, int op)
{
    (void)path;
    return CHECK(flock((int)fi->fh, op));
}

static int fs_getxattr(const char* path, const char* name, char* value, size_t size)
{
    char full[PATH_MAX];
    // lgetxattr takes no folder descriptor, so the path goes through /proc: with descriptor 3,
    // "/a" becomes "/proc/self/fd/3/a". The l form reads a link itself. A size of 0 asks only for
    // the length needed.
    snprintf(full, sizeof full, "/proc/self/fd/%d/%s", g_source, rel(path));
    const ssize_t n = lgetxattr(full, name, value, size);
    return n < 0 ? -errno : (int)n;
}

static int fs_listxattr(const char* path, char* list, size_t size)
{
    char full[PATH_MAX];
    snprintf(full, sizeof full, "/proc/self/fd/%d/%s", g_source, rel(path));
    const ssize_t n = llistxattr(full, list, size);
    return n < 0 ? -errno : (int)n;
}

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    // Attributes come fresh from the folder every time: tests change files
    // beside the mount (and the program checks sizes while it plays).
    cfg->use_ino = 1;
    // The timeout for missing names matters too: a file made straight in the folder is seen
    // through the mount even if it was just looked up in vain.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return nullptr;
}

static fuse_operations makeOperations()
{
    // Starts with null members, so an operation not set below is left to libfuse's default or
    // refused.
    fuse_operations ops {};
    ops.init = fs_init;
    ops.getattr = fs_getattr;
    ops.access = fs_access;
    ops.readlink = fs_readlink;
    ops.readdir = fs_readdir;
    ops.mknod = fs_mknod;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.link = fs_link;
    ops.rename = fs_rename;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.utimens = fs_utimens;
    ops.open = fs_open;
    ops.create = fs_create;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.statfs = fs_statfs;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.fallocate = fs_fallocate;
    ops.flock = fs_flock;
    ops.getxattr = fs_getxattr;
    ops.listxattr = fs_listxattr;
    return ops;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s SOURCE MOUNTPOINT CONTROL [FUSE OPTIONS...]\n", argv[0]);
        return 2;
    }
    g_source = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (g_source < 0) {
        perror(argv[1]);
        return 2;
    }
    g_control = argv[3];
    // Without this, the server's own umask would take further bits off the modes callers ask for.
    umask(0);
    // fuse_main sees: program, mount point, the options given after CONTROL,
    // in the foreground, with the permission checks of the folder itself.
    static char foreground[] = "-f";
    static char option[] = "-o";
    static char options[] = "default_permissions,allow_other,auto_unmount,fsname=slow_fs";
    char* args[64];
    int count = 0;
    args[count++] = argv[0];
    args[count++] = argv[2];
    args[count++] = foreground;
    args[count++] = option;
    args[count++] = options;
    // Stops at 63 so that the closing null fits into the 64 slots. Five are taken above, so at
    // most 58 further options are passed on and the rest are dropped.
    for (int i = 4; i < argc && count < 63; ++i)
        args[count++] = argv[i];
    args[count] = nullptr;
    const fuse_operations operations = makeOperations();
    return fuse_main(count, args, &operations, nullptr);
}
