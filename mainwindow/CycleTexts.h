#pragma once
// Texts of the main window's cycle beyond the common text table (ids from
// 617 on are not used by the table). Installed into gaLanStr by the main
// window at start-up.

constexpr int kTextBoardSilent = 617; // the IO board does not answer; detection stopped
// Ids 623 to 625, 780 and 781: the camera views' and the region store's (InspectionTexts.h).
// Record lines of the operator's decisions that end an alarm or let the
// machine close without a passed check.
constexpr int kTextClearedByDecision = 740;  // the operator cleared the alarm: %1 (the decisions)
constexpr int kTextDecisionSkip = 741;       // cameras %1 switched off for this mould ("Don't Detect")
constexpr int kTextDecisionTemplate = 742;   // the alarm pictures of cameras %1 added as templates ("Add As Temp")
constexpr int kTextDecisionSeparator = 743;  // between two decisions of one line
constexpr int kTextEndSetAfterResampling = 744; // region editing after re-sampling ended ("End Set")
constexpr int kTextDecisionRegionsDeleted = 745; // camera %1's regions of the alarm's detection deleted in the alarm
constexpr int kTextNoRegionsForStep = 746;       // no camera has regions of mould step %1: no result, clamp kept
// No camera has regions of product step %1: every part passes (alarm mode);
// no result and no OK pulse (pulse mode).
constexpr int kTextNoProductRegions = 752;
constexpr int kTextNoProductRegionsPulse = 753;
constexpr int kTextInputEdgeLost = 750;          // a signal of input %1 was lost: the clamp stays locked until the mould is checked
constexpr int kTextMonitorStopped = 754;         // the monitor stood still for %1 s: the clamp stays locked until the mould is checked

// Fills the cycle's rows of gaLanStr in every language, with the camera
// views' and the region store's (rows already filled by the text table are
// left alone).
void installCycleTexts();
