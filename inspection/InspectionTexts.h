#pragma once
// Texts of the camera views and the region store beyond the common text
// table, installed into gaLanStr with the main window's cycle texts.

constexpr int kTextNotInspected = 623;      // a camera view whose step had no region to judge
constexpr int kTextRegionsUnreadable = 624; // a camera's region store could not be read (%1 camera)
constexpr int kTextRegionsNotSaved = 625;   // a camera's regions could not be saved (%1 camera)
constexpr int kTextTemplatesDamaged = 780;  // a camera's template or mask file is damaged (%1 camera)
constexpr int kTextPictureNotSaved = 781;   // a template or mask picture could not be written (%1 camera)

// Fills these rows of gaLanStr in every language (rows already filled by the
// text table are left alone).
void installInspectionTexts();
