#pragma once
// Helpers for raw video streams: an FFmpeg frame into an OpenCV image, the
// stream marker search, and an empty per-view thread. Nothing in the system
// calls them.

#include <QThread>

#include <opencv2/core.hpp>

struct AVFrame;
class QWidget;

// Converts frame with libswscale (fast bilinear, same size) to 3-byte RGB when
// gisColor is set, else to grey, and returns a zero image of imageWidth x
// imageHeight with the converted frame copied into its centre (cut where it
// is larger). A null or empty frame gives an empty image.
cv::Mat avframe_to_cvmat(AVFrame* frame, int imageWidth, int imageHeight);

// Position of the marker 0x73 0x77 0x82 0x70 in data[0 .. len - 1], or -1.
int FindMagicNo(char* data, int len);

// Keeps its camera view (also as its QObject parent); run() does nothing.
class CameraThread : public QThread {
    Q_OBJECT
public:
    explicit CameraThread(QWidget* view);
    QWidget* view() const { return view_; }

protected:
    void run() override {}

private:
    QWidget* view_;
};
