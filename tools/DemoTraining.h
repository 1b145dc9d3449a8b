#pragma once
// The training of the demo installation and of the cycle tests: the empty
// mould as template picture, and inspection regions over the mould stored in
// the region tables of PARAM.db. Works in the current directory (the
// installation folder), before the main window exists; needs a
// QApplication (the region store reads and writes through the main window's
// database connection, which a stand-in provides here).

#include "CameraCore/MouldScene.h"

#include <QSizeF>
#include <QString>

#include <map>
#include <vector>

#include <opencv2/core.hpp>

namespace DemoTraining {

// One inspection region: its box in image pixels, function code, the three
// parameter words and the NG output (0..3 for N1..N4) of its position.
struct Region {
    cv::Rect box;
    int func = 0;
    int a = 0;
    int b = 0;
    int c = 0;
    int output = 0;
};

// The demo's regions. Mould check: the sprue positions the frame, a
// grey-template region over each cavity floor finds left-over parts, sheets
// and spots, a similarity region over each core insert short shots; NG
// outputs N1..N4 by cavity. Product check: a similarity check of the sprue
// bush, clear of the cavities.
std::vector<Region> mouldCheckRegions();
std::vector<Region> productCheckRegions();

// The mould scene as a grey 1920 x 1080 frame (rendered once).
const cv::Mat& sceneGrey(MouldScene::Kind kind);

// Writes `frame` (8-bit grey) as template 0 of detection `detection` of
// camera `camera` ("./cammer<camera+1><detection+1>/template0.bmp").
bool writeTemplate(int camera, int detection, const cv::Mat& frame, QString* error);

// Stores the regions of each listed detection in camera `camera`'s table
// (other detections keep no regions). Boxes are in image pixels and stored
// at `screenScale` (screen size / picture size), as the views store them.
bool storeRegions(int camera, const std::map<int, std::vector<Region>>& detections, QSizeF screenScale,
                  QString* error);

// Stores parameters (number → value) in PARAM.db.
bool storeParameters(const std::map<int, int>& params, QString* error);
// Stores the screen language (0 simplified Chinese, 1 English, 2
// traditional Chinese, 3 Japanese) in PARAM.db.
bool storeLanguage(int language, QString* error);

// The demo's parameters: a standard machine, the cycle on input 0 (mould
// open) with the product check 0.5 s after it and the mould check 1.0 s
// after that, positioning on the sprue, every input and output plain
// (active = 1).
std::map<int, int> demoParameters();

// Trains `cameras` cameras of the installation in the current directory
// with the empty mould and the demo regions, for a screen of `screen`
// pixels.
bool trainDemo(int cameras, QSize screen, QString* error);

} // namespace DemoTraining
