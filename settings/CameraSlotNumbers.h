#pragma once
// The camera number each camera view takes from the next start: entry i
// belongs to view i and holds the number (from 0) under which SaveSN stores
// the serial of that view's camera. The camera-slot screen fills it when it
// is built and when the operator picks numbers.

extern int gCamNO[8];

// What the camera-slot screen does when it is built: entry k = k for every
// view below numCamera, and the table handed to the serial binding.
void InitCameraSlotNumbers();
