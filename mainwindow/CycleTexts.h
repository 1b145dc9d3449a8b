#pragma once
// Texts of the main window's cycle beyond the common text table (ids from
// 617 on are not used by the table). Installed into gaLanStr by the main
// window at start-up.

constexpr int kTextBoardSilent = 617; // the IO board does not answer; detection stopped

// Fills the cycle's rows of gaLanStr in every language (rows already filled
// by the text table are left alone).
void installCycleTexts();
