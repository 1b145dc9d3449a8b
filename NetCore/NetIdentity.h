#pragma once
// Identity text of this device, as the UDP nodes put it into their messages.

#include <QString>

// The UUID of the last ext4 file system that blkid lists, or an empty text.
void udp_genarateSystemID(QString& out);

// The processor's serial number ("<procRoot>/cpuinfo"), else the last group of
// the ext4 file system's UUID, else the start time in milliseconds; without
// ";" and reduced to its last "-"-separated group.
QString getuuid();
