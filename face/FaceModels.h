#pragma once
// The three face models and the descriptor of one face. Each recognition or
// enrolment works on its own copy (dlib's objects keep per-call state).

#include "face/FaceDescriptorNet.h"
#include "face/FaceFeatureData.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <opencv2/core.hpp>

#include <vector>

struct FaceModels {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor shapePredictor;
    FaceDescriptorNet descriptorNet;

    // Faces the detector finds in a 3-channel 8-bit frame. The frame's bytes
    // are read as blue, green, red.
    std::vector<dlib::rectangle> detect(const cv::Mat& frame);
    // Landmarks, the 150 x 150 chip (padding 0.25) and its descriptor.
    FaceDescriptor describe(const cv::Mat& frame, const dlib::rectangle& face);
};
