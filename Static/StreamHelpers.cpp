/*
 * Turns an FFmpeg frame into a centred OpenCV picture and finds the stream marker in a byte
 * buffer. The frame is converted at its own size and then cropped or padded by copying, so it is
 * never scaled. The converter context lives for one call.
 */
#include "Static/StreamHelpers.h"

#include "startup/Globals.h"

#include <QWidget>
#include <QtDebug>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

cv::Mat avframe_to_cvmat(AVFrame* frame, int imageWidth, int imageHeight)
{
    if (!frame || frame->width <= 0 || frame->height <= 0 || imageWidth <= 0 || imageHeight <= 0) {
        qWarning("avframe_to_cvmat: no frame or no image size");
        return cv::Mat();
    }
    const bool colour = gisColor != 0;
    const AVPixelFormat target = colour ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
    const int w = frame->width;
    const int h = frame->height;
    SwsContext* ctx = sws_getContext(w, h, AVPixelFormat(frame->format), w, h, target, SWS_FAST_BILINEAR,
                                     nullptr, nullptr, nullptr);
    if (!ctx) {
        qWarning("avframe_to_cvmat: no converter for pixel format %d", frame->format);
        return cv::Mat();
    }
    cv::Mat converted(h, w, colour ? CV_8UC3 : CV_8UC1);
    uint8_t* planes[4] = {};
    int lines[4] = {};
    // Alignment 1 gives lines of exactly w * channels bytes, the layout of the newly created
    // converted, so sws_scale writes straight into its pixels.
    const bool laid = av_image_fill_arrays(planes, lines, converted.data, target, w, h, 1) >= 0;
    if (laid)
        sws_scale(ctx, frame->data, frame->linesize, 0, h, planes, lines);
    // Freed before laid is tested, so the failure return does not leak the context.
    sws_freeContext(ctx);
    if (!laid) {
        qWarning("avframe_to_cvmat: cannot lay the picture over the image");
        return cv::Mat();
    }

    cv::Mat out = cv::Mat::zeros(imageHeight, imageWidth, converted.type());
    // A larger frame gets a negative offset: 1920 in 1280 gives x = -320, so inside starts at 0
    // and the copy at column 320 of converted.
    const cv::Rect placed((imageWidth - w) / 2, (imageHeight - h) / 2, w, h);
    const cv::Rect inside = placed & cv::Rect(0, 0, imageWidth, imageHeight);
    if (!inside.empty()) {
        converted(cv::Rect(inside.x - placed.x, inside.y - placed.y, inside.width, inside.height))
            .copyTo(out(inside));
    }
    return out;
}

int FindMagicNo(char* data, int len)
{
    if (!data) {
        qDebug("FindMagicNo input buf is NULL\n");
        return -1;
    }
    static const unsigned char marker[4] = {0x73, 0x77, 0x82, 0x70};
    int matched = 0;
    for (int i = 0; i < len; ++i) {
        // The cast matters where char is signed: 0x82 would compare as a negative number.
        if (static_cast<unsigned char>(data[i]) == marker[matched]) {
            if (++matched == 4)
                return i - 3;
        } else {
            matched = 0;
        }
    }
    return -1;
}

CameraThread::CameraThread(QWidget* view)
    : QThread(view)
    , view_(view)
{
}
