#pragma once
// An installation folder prepared for the inspection cycle, shared by the
// cycle tests and the cycle benchmark: parameters stored in PARAM.db, the
// empty mould as template picture of every camera and detection, and
// inspection regions over the mould (the part left over in the occupied
// mould makes exactly one of them NG). Works in the current directory,
// before the main window exists.

#include "CameraCore/MouldScene.h"

#include <QString>

#include <map>

#include <opencv2/core.hpp>

namespace CycleRig {

// The settings of the end-to-end tests: machine type 0, input 0 starts
// the cycle and triggers the product check (0.5 s), input 2 the mould check
// (1.0 s), both enabled, no re-inspection, watchdog, confirmation, pulses or
// interlock lead; all polarities plain; 5 pictures kept per folder. The
// inspection uses the regions' own parameters, no alignment.
std::map<int, int> baseParameters();

// Stores the parameters in PARAM.db of the current directory.
bool storeParameters(const std::map<int, int>& params, QString* error);

// The mould scene as a grey 1920 x 1080 frame (rendered once).
const cv::Mat& sceneGrey(MouldScene::Kind kind);

// Writes the empty mould as template 0 of detections 0..detections-1 of
// cameras 0..cameras-1 ("./cammer<c+1><d+1>/template0.bmp").
bool writeTemplates(int cameras, int detections, QString* error);

// Stores `regions` regions (at most 50) in detections 0..detections-1 of
// cameras 0..cameras-1: first the four cavities (grey template), then a grid
// over the plate of every inspecting function, each good on the empty mould.
// Region outputs are N1 except `partOutput` for the region over the part.
bool writeRegions(int cameras, int detections, int regions, int partOutput, QString* error);

// Index of the region over the cavity with the left-over part.
int partRegion();

} // namespace CycleRig
