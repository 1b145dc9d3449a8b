#pragma once
// Why an update package was refused, one text per PackageCheck::Refusal in
// the four languages: told by the USB update, the download and the
// monitor's start after a refused installation. Installed into gaLanStr
// when first used (rows already filled are left alone).

#include "platform/PackageRefusal.h"

// Why a package was refused, one text per PackageCheck::Refusal.
constexpr int kTextPackageDamaged = 950;       // cut short or damaged
constexpr int kTextPackageInconsistent = 951;  // headers that disagree (zip directory, tar names)
constexpr int kTextPackageUnsafeName = 952;    // a name outside the installation
constexpr int kTextPackageLink = 953;          // links or special files
constexpr int kTextPackageTooLarge = 954;      // inflates past the bound
constexpr int kTextPackageEmpty = 955;         // no entry
constexpr int kTextPackageUnsupported = 956;   // a format that cannot be checked
constexpr int kTextPackageNameClash = 960;     // a name twice, a file and a folder of one name
constexpr int kTextPackageBadName = 961;       // a name too long or with control characters
constexpr int kTextPackageSpecialMode = 962;   // a setuid, setgid or sticky bit
constexpr int kTextPackageDatabaseCompanion = 958;  // a database's journal or log
constexpr int kTextPackageKeptName = 959;           // a name the monitor keeps for its own files

void installPackageRefusalTexts();

// The text that says why a package was refused (installs the texts); 0 for
// Refusal::None.
int refusalTextId(PackageCheck::Refusal refusal);
