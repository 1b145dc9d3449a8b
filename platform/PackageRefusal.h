#pragma once
// Why an update package is refused (PackageCheck), as a kind the operator's
// screens name in every language and the installer's record of its outcome
// keeps.

namespace PackageCheck {

// Why a package is refused, for the operator's message; the log line tells
// the details.
enum class Refusal {
    None,
    Damaged,       // cut short, damaged data, a failed CRC, data after its end
    Inconsistent,  // headers that disagree: a zip's local headers, directory and
                   // layout, a tar member named two ways, a global tar name
    UnsafeName,    // an entry whose name leaves the installation
    Link,          // a symbolic or hard link, a device or other special entry
    TooLarge,      // inflates past the bound, or holds too many entries
    Empty,         // holds no file
    Unsupported,   // encryption, zip64, a method or kind that cannot be checked,
                   // data that no check of the archive covers
    NameClash,     // a name twice, or a file and a folder of one name
    BadName,       // a name too long for the file system or with a control character
    SpecialMode,   // a setuid, setgid or sticky bit
    DatabaseCompanion,  // a database's journal or log ("X-journal", "X-wal",
                        // "X-shm"), with its database X or without it
    KeptName,           // a name the program keeps for its own files (its
                        // update packages, records, markers, temporaries)
};

} // namespace PackageCheck
