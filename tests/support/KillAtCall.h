#pragma once
// The power-loss cut of a kill child at the level of the C library: once
// armed, every call of the process (and of the libraries it loads: Qt,
// SQLite) that changes a stored file is counted (opening for writing or
// creating, write, rename, link, unlink, mkdir, rmdir, fsync, truncate,
// copy), and the process kills itself (SIGKILL, by its own process id) just
// before or just after one of them: point 2k-1 is just before the k-th call,
// point 2k just after it; with point 0 it never does, and a run to the end
// prints "steps <n>" with the number of points it passed (KillChildRun
// reads it).
//
// The child program defines the calls itself, and they take the place of the
// C library's for every library loaded into it: link this library into an
// executable built with ENABLE_EXPORTS (its symbols then reach the
// libraries' calls), and link nothing else into it that defines them.
//
// Only calls on regular files and folders count: writes to a pipe, to the
// terminal or to a device do not. The calls are written in C: their
// declarations in the C library's headers are C declarations.
//
// The same calls also play a disk that refuses calls: once armed for a kind
// ("open" for an open that may change a file, "write", "rename", "link",
// "unlink", "mkdir", "rmdir", "fsync" for a flush (fsync, fdatasync,
// syncfs), "truncate", "exchange" for a rename that exchanges two names
// (RENAME_EXCHANGE), or "*" for
// all of them), every later call of that kind that changes a stored file is
// counted from 1, and the n-th fails with the given errno without being
// made; with `onwards` every one after it fails too (a disk that turns
// read-only part-way, as ext4 does after an error of its own). A test
// program that links this library (with ENABLE_EXPORTS) arms it around one
// operation of its own; unarmed, every call is only passed on. The calls of
// every thread of the program count.
//
// And a disk that fails a read: every read of a regular file by offset
// (pread) is counted once armed for it, and the n-th fails with EIO; or
// every read of one file fails.

#ifdef __cplusplus
extern "C" {
#endif

// Counts every later call and kills the process at point `point` (the text
// of the child's argument; 0: never).
void killAtCallArm(const char* point);
// Calls are no longer counted from here on.
void killAtCallDisarm(void);
// Prints "steps <n>" (the points passed so far) on standard output and
// flushes it.
void killAtCallPrintSteps(void);

// Counts every later call of `kind` and fails the `n`-th with `error`, and
// with `onwards` every later one too (n 0: none fails, they are only counted).
void failCallArm(const char* kind, int n, int error, int onwards);
// Calls are no longer counted or failed; returns how many were counted.
int failCallDisarm(void);
// A flush that fails: failCallArm("fsync", n, EIO, 0).
void failSyncArm(int n);
int failSyncDisarm(void);

// Counts every later read by offset from 0 and fails the `n`-th with EIO
// (0: none).
void failReadArm(int n);
// Reads are no longer counted or failed; returns how many were counted.
int failReadDisarm(void);

// A file damaged on the disk: every later read by offset of the file `path`
// (the file as it is now, by its device and inode, under whatever name it
// takes later) fails with EIO; reads of other files pass. Returns 0 when
// armed, -1 when `path` cannot be found.
int failReadsOfArm(const char* path);
// The same for the bytes [from, to) of the file alone (a bad sector under
// a page): a read that takes any of them fails, the others pass.
int failReadsOfRangeArm(const char* path, long long from, long long to);
// Reads of that file pass again.
void failReadsOfDisarm(void);

#ifdef __cplusplus
}
#endif
