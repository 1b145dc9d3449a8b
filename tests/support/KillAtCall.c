/* The calls are defined here with the C library's names; each counts itself
 * when it changes a stored file and calls the C library's own function,
 * found once with dlsym(RTLD_NEXT). */

#define _GNU_SOURCE
#undef _FORTIFY_SOURCE
#include "tests/support/KillAtCall.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static atomic_bool armed;
static atomic_int passed;
static int killAt;
static atomic_bool refuseArmed;
static char refuseKind[16];
static atomic_int refusals;
static int refuseAt;
static int refuseError;
static int refuseOnwards;
static atomic_bool readArmed;
static atomic_int reads;
static atomic_int failReadAt;
static atomic_bool fileReadsArmed;
static dev_t failingDevice;
static ino_t failingInode;
/* The bytes of that file whose reads fail: [failingFrom, failingTo), or all
 * of them with failingTo 0. */
static long long failingFrom;
static long long failingTo;

void killAtCallArm(const char* point)
{
    killAt = atoi(point);
    atomic_store(&armed, 1);
}

void killAtCallDisarm(void) { atomic_store(&armed, 0); }

void killAtCallPrintSteps(void)
{
    printf("steps %d\n", atomic_load(&passed));
    fflush(stdout);
}

void failCallArm(const char* kind, int n, int error, int onwards)
{
    atomic_store(&refuseArmed, 0);
    snprintf(refuseKind, sizeof refuseKind, "%s", kind);
    refuseAt = n;
    refuseError = error;
    refuseOnwards = onwards;
    atomic_store(&refusals, 0);
    atomic_store(&refuseArmed, 1);
}

int failCallDisarm(void)
{
    atomic_store(&refuseArmed, 0);
    return atomic_load(&refusals);
}

void failSyncArm(int n) { failCallArm("fsync", n, EIO, 0); }

int failSyncDisarm(void) { return failCallDisarm(); }

/* Whether this call of `kind`, which changes a stored file when `counts`, is
 * one the disk refuses (counted when it is of the armed kind; a kind "" is
 * never refused). */
static int refused(const char* kind, int counts)
{
    if (!counts || !*kind || (strcmp(refuseKind, "*") != 0 && strcmp(refuseKind, kind) != 0))
        return 0;
    const int k = atomic_fetch_add(&refusals, 1) + 1;
    if (refuseAt == 0 || k < refuseAt || (k > refuseAt && !refuseOnwards))
        return 0;
    errno = refuseError;
    return 1;
}

void failReadArm(int n)
{
    atomic_store(&reads, 0);
    atomic_store(&failReadAt, n);
    atomic_store(&readArmed, 1);
}

int failReadDisarm(void)
{
    atomic_store(&readArmed, 0);
    return atomic_load(&reads);
}

int failReadsOfArm(const char* path) { return failReadsOfRangeArm(path, 0, 0); }

int failReadsOfRangeArm(const char* path, long long from, long long to)
{
    struct stat st;
    atomic_store(&fileReadsArmed, 0);
    if (stat(path, &st) != 0)
        return -1;
    failingDevice = st.st_dev;
    failingInode = st.st_ino;
    failingFrom = from;
    failingTo = to;
    atomic_store(&fileReadsArmed, 1);
    return 0;
}

void failReadsOfDisarm(void) { atomic_store(&fileReadsArmed, 0); }

/* One point passed: the process ends when it is the point asked for. */
static void point(void)
{
    if (atomic_fetch_add(&passed, 1) + 1 == killAt)
        kill(getpid(), SIGKILL);
}

/* Before and after a call that changes a stored file, when armed. */
static int before(int counts)
{
    if (!counts || !atomic_load(&armed))
        return 0;
    point();
    return 1;
}

static void after(int counted)
{
    if (!counted)
        return;
    const int error = errno;
    point();
    errno = error;
}

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

/* The descriptor is a regular file or a folder (a pipe or a terminal is not). */
static int stored(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

/* An open that may change a file: for writing, creating or truncating, of
 * anything but an existing device, pipe or socket. */
static int changing(int dirfd, const char* path, int flags)
{
    struct stat st;
    if ((flags & O_ACCMODE) == O_RDONLY && !(flags & (O_CREAT | O_TRUNC)) && (flags & O_TMPFILE) != O_TMPFILE)
        return 0;
    if (fstatat(dirfd, path, &st, 0) != 0)
        return 1; /* a new file */
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

/* A call of `kind` that changes a stored file when `counts`: refused when
 * the disk refuses it, else made and, when armed, counted as the points
 * before and after it. */
#define COUNTED(kind, type, counts, name, signature, ...)                                                          \
    do {                                                                                                           \
        static type(*fn) signature;                                                                                \
        if (!fn)                                                                                                   \
            fn = (type(*) signature)next(name);                                                                    \
        if (atomic_load(&refuseArmed) && refused(kind, counts))                                                   \
            return (type)-1;                                                                                       \
        const int c = atomic_load(&armed) ? before(counts) : 0;                                                   \
        const type result = fn(__VA_ARGS__);                                                                       \
        after(c);                                                                                                  \
        return result;                                                                                             \
    } while (0)

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    COUNTED("open", int, changing(AT_FDCWD, path, flags), "open", (const char*, int, ...), path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    COUNTED("open", int, changing(AT_FDCWD, path, flags), "open64", (const char*, int, ...), path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    COUNTED("open", int, changing(dirfd, path, flags), "openat", (int, const char*, int, ...),
            dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    COUNTED("open", int, changing(dirfd, path, flags), "openat64", (int, const char*, int, ...),
            dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode) { return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return open64(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }

ssize_t write(int fd, const void* data, size_t size)
{
    COUNTED("write", ssize_t, stored(fd), "write", (int, const void*, size_t), fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    COUNTED("write", ssize_t, stored(fd), "pwrite", (int, const void*, size_t, off_t), fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    COUNTED("write", ssize_t, stored(fd), "pwrite64", (int, const void*, size_t, off64_t), fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    COUNTED("write", ssize_t, stored(fd), "writev", (int, const struct iovec*, int), fd, iov, count);
}

int rename(const char* from, const char* to)
{
    COUNTED("rename", int, 1, "rename", (const char*, const char*), from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    COUNTED("rename", int, 1, "renameat", (int, const char*, int, const char*), fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    COUNTED((flags & RENAME_EXCHANGE) ? "exchange" : "rename", int, 1, "renameat2",
            (int, const char*, int, const char*, unsigned int), fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) { COUNTED("link", int, 1, "link", (const char*, const char*), from, to); }

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    COUNTED("link", int, 1, "linkat", (int, const char*, int, const char*, int), fromDir, from, toDir, to, flags);
}

int symlink(const char* target, const char* path)
{
    COUNTED("link", int, 1, "symlink", (const char*, const char*), target, path);
}

int symlinkat(const char* target, int dir, const char* path)
{
    COUNTED("link", int, 1, "symlinkat", (const char*, int, const char*), target, dir, path);
}

int unlink(const char* path) { COUNTED("unlink", int, 1, "unlink", (const char*), path); }

int unlinkat(int dir, const char* path, int flags)
{
    COUNTED((flags & AT_REMOVEDIR) ? "rmdir" : "unlink", int, 1, "unlinkat", (int, const char*, int), dir, path, flags);
}

/* A folder that is there already: its making fails with EEXIST before any
 * refusal of the disk's, as the kernel looks the name up first. */
static const char* makingKind(int dir, const char* path)
{
    struct stat st;
    return fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) == 0 ? "" : "mkdir";
}

int mkdir(const char* path, mode_t mode)
{
    COUNTED(makingKind(AT_FDCWD, path), int, 1, "mkdir", (const char*, mode_t), path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode)
{
    COUNTED(makingKind(dir, path), int, 1, "mkdirat", (int, const char*, mode_t), dir, path, mode);
}

int rmdir(const char* path) { COUNTED("rmdir", int, 1, "rmdir", (const char*), path); }

int fsync(int fd)
{
    COUNTED("fsync", int, stored(fd), "fsync", (int), fd);
}

int fdatasync(int fd)
{
    COUNTED("fsync", int, stored(fd), "fdatasync", (int), fd);
}

int syncfs(int fd)
{
    COUNTED("fsync", int, stored(fd), "syncfs", (int), fd);
}

/* A read that the disk fails: the n-th read of a regular file by offset,
 * when armed for it, or one of the failing bytes of the failing file. */
static int readFails(int fd, long long offset, size_t size)
{
    struct stat st;
    if (atomic_load(&fileReadsArmed) && fstat(fd, &st) == 0 && st.st_dev == failingDevice && st.st_ino == failingInode &&
        (failingTo == 0 || (offset < failingTo && offset + (long long)size > failingFrom))) {
        errno = EIO;
        return 1;
    }
    if (!atomic_load(&readArmed) || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    if (atomic_fetch_add(&reads, 1) + 1 != atomic_load(&failReadAt))
        return 0;
    errno = EIO;
    return 1;
}

ssize_t pread(int fd, void* data, size_t size, off_t offset)
{
    static ssize_t (*fn)(int, void*, size_t, off_t);
    if (!fn)
        fn = (ssize_t(*)(int, void*, size_t, off_t))next("pread");
    return readFails(fd, offset, size) ? -1 : fn(fd, data, size, offset);
}

ssize_t pread64(int fd, void* data, size_t size, off64_t offset)
{
    static ssize_t (*fn)(int, void*, size_t, off64_t);
    if (!fn)
        fn = (ssize_t(*)(int, void*, size_t, off64_t))next("pread64");
    return readFails(fd, offset, size) ? -1 : fn(fd, data, size, offset);
}

int ftruncate(int fd, off_t length) { COUNTED("truncate", int, stored(fd), "ftruncate", (int, off_t), fd, length); }

int ftruncate64(int fd, off64_t length)
{
    COUNTED("truncate", int, stored(fd), "ftruncate64", (int, off64_t), fd, length);
}

int truncate(const char* path, off_t length)
{
    COUNTED("truncate", int, 1, "truncate", (const char*, off_t), path, length);
}

int truncate64(const char* path, off64_t length)
{
    COUNTED("truncate", int, 1, "truncate64", (const char*, off64_t), path, length);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count)
{
    COUNTED("write", ssize_t, stored(out), "sendfile", (int, int, off_t*, size_t), out, in, offset, count);
}

ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t count, unsigned int flags)
{
    COUNTED("write", ssize_t, stored(out), "copy_file_range", (int, off64_t*, int, off64_t*, size_t, unsigned int), in,
            inOffset, out, outOffset, count, flags);
}
