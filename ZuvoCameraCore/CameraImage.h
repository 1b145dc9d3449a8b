#pragma once
// Media type of the last picture head that carried one, and the grey
// conversion of a YUV 4:2:0 picture.

#include <QJsonObject>

#include <opencv2/core/mat.hpp>

class CameraImage {
public:
    CameraImage() = default;

    // _mediaType = the head's "mediaType" as an int (0 when not a whole
    // number in the int range); a head without it changes nothing.
    void setMediaType(QJsonObject imageHead);
    // src: one 8-bit channel of height * 3 / 2 rows (luma, then chroma);
    // dst: the height-row luma plane.
    void tranImageType(cv::Mat src, cv::Mat& dst);

    int _mediaType = 0;
};
