/*
 * Remembers the media type from picture heads and takes the luma rows of a 4:2:0 picture as its
 * grey image.
 */
#include "ZuvoCameraCore/CameraImage.h"

#include <QJsonValue>

#include <opencv2/imgproc.hpp>

void CameraImage::setMediaType(QJsonObject imageHead)
{
    const QString key = QStringLiteral("mediaType");
    if (imageHead.contains(key))
        _mediaType = imageHead.value(key).toInt();
}

void CameraImage::tranImageType(cv::Mat src, cv::Mat& dst)
{
    cv::cvtColor(src, dst, cv::COLOR_YUV2GRAY_420);
}
