#pragma once
// The data of one camera view that the region store and the inspection
// engine read and write: frame size and scales, frame buffers, templates and
// ignore masks, region masks and the results of the last inspection. The
// camera view derives from it; tests and benchmarks use it alone.
//
// Buffers are allocated once by allocateBuffers() and never re-allocated:
// the engine lays cv::Mat headers over them frame after frame.

#include <opencv2/core.hpp>

#include <vector>

class CammerSingleton;

class CammerViewData {
public:
    static constexpr int kDetections = 8;
    static constexpr int kRegions = 50;
    static constexpr int kBlobEntries = 100; // entry 0: count; 1..99: boxes
    static constexpr int kMaxBoxes = kBlobEntries - 1;

    explicit CammerViewData(int cameraNo);
    virtual ~CammerViewData();
    CammerViewData(const CammerViewData&) = delete;
    CammerViewData& operator=(const CammerViewData&) = delete;

    // Frame size, byte counts, scales and every buffer: colour frames hold 4
    // bytes per pixel. Templates and ignore masks exist for `detections`
    // detections with `templateSlots` slots each; every template starts
    // empty (slot flag 0, zeroed).
    void allocateBuffers(int width, int height, bool colour, int detections, int templateSlots);

    // W x H 8-bit single-channel header over a buffer of at least pixelCount
    // bytes (no copy).
    cv::Mat greyImage(std::vector<uchar>& buffer) const;
    // Template t of detection d as a header over its frameBytes bytes: W x H
    // 8-bit (grey camera) or 8-bit 4-channel (colour camera). Empty when the
    // slot does not exist.
    cv::Mat templateImage(int d, int t);

    // Temperature of a temperature region (hundredths of a degree); the view
    // asks its driver. 0 here.
    virtual int HotCameraGetTemperature(int detect, int region);
    // Schedules a repaint of the view; nothing here.
    virtual void repaintView();

    // Region stores of the view (the view owns them).
    CammerSingleton* regionStore = nullptr;
    CammerSingleton* regionEdit = nullptr;

    int cameraNo;
    int imageWidth = 0;
    int imageHeight = 0;
    int pixelCount = 0;
    int frameBytes = 0;
    float screenScaleX = 1.0f; // screen / image
    float screenScaleY = 1.0f;

    cv::Mat roiMasks[kDetections][kRegions];     // live regions, image pixels
    cv::Mat roiMasksEdit[kDetections][kRegions]; // edit copy

    std::vector<uchar> rawFrame;     // frameBytes: newest frame
    std::vector<uchar> homoImage;    // frameBytes: aligned by the homography
    std::vector<uchar> workImage;    // frameBytes: positioned, inspected
    std::vector<uchar> reducedImage; // pixelCount, colour cameras only
    std::vector<uchar> testMask;     // pixelCount: per-region results

    std::vector<uchar> ignoreMask[kDetections];                  // pixelCount each
    std::vector<std::vector<uchar>> templates[kDetections];      // gTempNum x frameBytes
    std::vector<int> templateValid[kDetections];                 // gTempNum flags
    int templateCount[kDetections] = {};
    int templateShown = 0;

    unsigned char roiOK[kDetections][kRegions] = {};
    unsigned char resultOK = 1;
    int roiValue[kDetections][kRegions] = {};
    int roiBlobs[kDetections][kRegions][kBlobEntries][4] = {};
    bool testShown = false;

    bool isThermal = false;
    bool isSimulated = true;
};
