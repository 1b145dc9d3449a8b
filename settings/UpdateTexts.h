#pragma once
// Texts of the USB update and the update download dialog beyond the common text table, in the
// four languages. Installed into gaLanStr before either shows one (rows already filled are left alone).

#include "settings/PackageCheck.h"

#include <QString>

constexpr int kTextUpdateCopyFailed = 640;  // a package could not be copied from the USB drive
constexpr int kTextUpdateLibrary = 672;      // the dialog's title
constexpr int kTextUpdateExit = 673;         // the dialog's exit button
constexpr int kTextUpdatePageUp = 674;       // a category's previous-page button
constexpr int kTextUpdatePageDown = 675;     // a category's next-page button
constexpr int kTextUpdateAskDownload = 676;  // the question before a download
constexpr int kTextUpdateDownloaded = 677;   // a download completed
constexpr int kTextUpdateDownloadFailed = 678;
constexpr int kTextUpdateDownloading = 679;  // the progress dialog's label
constexpr int kTextUpdateUnreachable = 680;  // the update server cannot be reached
constexpr int kTextUpdateListingTooDeep = 963; // a listing of the server refused: nested too deeply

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
constexpr int kTextPackageStrayCompanion = 958;  // a database's journal or log without the database

void installUpdateTexts();

// The text that says why a package was refused (installs the texts); 0 for
// Refusal::None.
int refusalTextId(PackageCheck::Refusal refusal);

// The text `textId` (installs the texts), followed on a second line by why
// the package was refused when it was.
QString failureText(int textId, PackageCheck::Refusal refusal);
