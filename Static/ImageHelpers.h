#pragma once
// The pixel and image helpers shared by the camera drivers, the inspection
// engine, the camera views and the region shapes.

#include "Static/ImageGeometry.h"
#include "Static/PixelConvert.h"
#include "Static/ScreenGeometry.h"
#include "Static/StreamHelpers.h"
