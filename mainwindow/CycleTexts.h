#pragma once
// Texts of the main window's cycle beyond the common text table (ids from
// 617 on are not used by the table). Installed into gaLanStr by the main
// window at start-up.

constexpr int kTextBoardSilent = 617; // the IO board does not answer; detection stopped
constexpr int kTextClearedNoCheck = 621;    // record: the operator cleared the alarm, no camera checks the mould
constexpr int kTextClearedTemplates = 622;  // record: the operator cleared the alarm with new templates
// Ids 623 to 625: the camera views' and the region store's (InspectionTexts.h).

// Fills the cycle's rows of gaLanStr in every language, with the camera
// views' and the region store's (rows already filled by the text table are
// left alone).
void installCycleTexts();
