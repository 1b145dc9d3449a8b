#pragma once
// The texts the camera view and the result pictures write beside a region:
// its number, its parameter and its measured value; and the name of a
// detection as the status lines show it.

#include <QString>

class CammerSingleton;

namespace RegionLabel {

// "%1" with the value; in the view, temperature regions (function 9) in
// degrees from hundredths (2534 -> "25.34"), on result pictures the plain
// value (the degrees are part of the parameter text there).
QString valueText(int function, int value, bool resultPicture);

// The region's parameter by its function: function 0 without the region's
// own words (parameter 149 = 0) shows parameter 132, 1 words B--C, 6 word B,
// 9 word B--low byte of word C (with " / <temperature> " on result
// pictures), every other function word C.
QString parameterText(const CammerSingleton& regions, int d, int r, int value, bool resultPicture);

// "%1: %2 / %3 " (number, parameter, value) while the detection has fewer
// than 11 regions, else "%1: %2" (number, value).
QString label(const CammerSingleton& regions, int d, int r, int value, bool resultPicture);

// Text id 263 + d in the one-side machine mode (parameter 170 = 0), else 372 + d.
QString detectionName(int d);

} // namespace RegionLabel
