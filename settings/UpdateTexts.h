#pragma once
// Texts of the USB update and the update download dialog beyond the common text table, in the
// four languages. Installed into gaLanStr before either shows one (rows already filled are left alone).

#include "settings/PackageCheck.h"
#include "startup/PackageRefusalTexts.h"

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
constexpr int kTextUpdateNotAPackage = 1040;  // the file chosen on the USB drive is of no package kind

void installUpdateTexts();

// The text `textId` (installs the texts), followed on a second line by why
// the package was refused when it was.
QString failureText(int textId, PackageCheck::Refusal refusal);
