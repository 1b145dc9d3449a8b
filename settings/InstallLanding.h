#pragma once
// What decides, before the installer moves anything, whether a file can be
// moved into its place by one rename: the place must lie on the staging
// folder's mount (a rename across mounts fails, and a mount point inside
// the installation, a data partition or a bind mount of another folder,
// makes one), and neither the file it replaces nor the folder it lands in
// may be immutable or append-only (chattr +i, +a), which no rename passes.

#include <QByteArray>
#include <QString>

namespace InstallLanding {

// The mount a name lies on: the kernel's mount id where it gives one (two
// bind mounts of one file system share a device, not a mount id), its
// device otherwise.
struct Mount {
    bool byId = false;
    quint64 value = 0;
    bool operator==(const Mount& other) const { return byId == other.byId && value == other.value; }
    bool operator!=(const Mount& other) const { return !(*this == other); }
};

// The mount of `name` in the folder open as `dir` ("" the folder itself),
// without following a link; `ok` false when it cannot be read.
Mount mountOf(int dir, const QByteArray& name, bool* ok);

// Why the file or folder open as `fd` cannot be replaced or changed by a
// rename ("immutable", "append-only"), "" when it can (or the file system
// keeps no such flags).
QString locked(int fd);

// The same for the regular file `name` in the folder open as `dir`.
QString lockedFile(int dir, const QByteArray& name);

} // namespace InstallLanding
