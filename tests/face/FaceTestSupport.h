#pragma once
// Where the face tests find the converted descriptor model, the packaged
// landmark model and the sample pictures that come with the model's package
// (all produced by the setup into the build folder).

#include <QString>

namespace facetest {

QString descriptorModel();  // the converted model file
QString shapeModel();       // the 68-point landmark model
QString samplePicture(int n); // the package's sample picture n (1..6)
// Empty when the models and pictures are there, otherwise why the test skips.
QString missingModels();

} // namespace facetest
