/*
 * Sizes the pixel buffers of one camera view and hands out cv::Mat headers that lie over them
 * without a copy. allocateBuffers has to run first: greyImage and templateImage test the sizes it
 * set and return an empty Mat when the buffer is absent or too short. A header holds a bare
 * pointer, so it must not outlive its vector or a reallocation of it.
 */
#include "inspection/CammerViewData.h"

#include <QDebug>

#include <algorithm>

CammerViewData::CammerViewData(int no) : cameraNo(no) {}

CammerViewData::~CammerViewData() = default;

void CammerViewData::allocateBuffers(int width, int height, bool colour, int detections, int templateSlots)
{
    imageWidth = std::max(0, width);
    imageHeight = std::max(0, height);
    pixelCount = imageWidth * imageHeight;
    frameBytes = colour ? 4 * pixelCount : pixelCount;
    rawFrame.assign(size_t(frameBytes), 0);
    homoImage.assign(size_t(frameBytes), 0);
    workImage.assign(size_t(frameBytes), 0);
    if (colour)
        reducedImage.assign(size_t(pixelCount), 0);
    else
        reducedImage.clear();
    testMask.assign(size_t(pixelCount), 0);

    const int used = std::clamp(detections, 0, kDetections);
    // A count of 0 or less still gives one slot, so each detection in use has a template 0.
    const int slotCount = std::max(1, templateSlots);
    for (int d = 0; d < kDetections; ++d) {
        if (d < used) {
            ignoreMask[d].assign(size_t(pixelCount), 0);
            templates[d].assign(size_t(slotCount), std::vector<uchar>(size_t(frameBytes), 0));
            templateValid[d].assign(size_t(slotCount), 0);
        } else {
            ignoreMask[d].clear();
            templates[d].clear();
            templateValid[d].clear();
        }
        templateCount[d] = 0;
    }
}

cv::Mat CammerViewData::greyImage(std::vector<uchar>& buffer) const
{
    if (pixelCount <= 0 || buffer.size() < size_t(pixelCount))
        return cv::Mat();
    return cv::Mat(imageHeight, imageWidth, CV_8UC1, buffer.data());
}

cv::Mat CammerViewData::templateImage(int d, int t)
{
    if (d < 0 || d >= kDetections || t < 0 || t >= int(templates[d].size()))
        return cv::Mat();
    std::vector<uchar>& buf = templates[d][size_t(t)];
    if (buf.size() < size_t(frameBytes) || pixelCount <= 0)
        return cv::Mat();
    // Four bytes per pixel mean colour: at 640 x 480 pixelCount is 307200, so frameBytes of
    // 1228800 gives CV_8UC4 and 307200 gives CV_8UC1.
    const int type = frameBytes == 4 * pixelCount && frameBytes != pixelCount ? CV_8UC4 : CV_8UC1;
    return cv::Mat(imageHeight, imageWidth, type, buf.data());
}

int CammerViewData::HotCameraGetTemperature(int, int)
{
    return 0;
}

void CammerViewData::repaintView() {}
