#pragma once
// The mapping between the camera parameters (gain 0..64, sharpness 0..100,
// contrast 0..200, gamma 0..250 steps) and a device's own range, shared by
// the drivers that read factory settings back.

// trunc((value - min) / step); 0 when the step is 0 (an empty or too narrow
// range), where the parameter has no meaning.
inline int scaleBack(double value, double min, double step)
{
    if (step == 0.0)
        return 0;
    return int((value - min) / step);
}
