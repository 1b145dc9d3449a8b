#pragma once
// Frees what a main window leaves in the process-wide globals once it is
// gone (the picture writer thread, the IO link, the hand-over pictures, the
// parameter records and the camera lists), so that the next window of a test
// or benchmark run starts from nothing.

void releaseMainWindowGlobals();
