#pragma once
// Records and callback types of the network camera device functions.

#include <opencv2/core/mat.hpp>

#include <cstddef>

// One discovered camera: the device identity (its serial text) and its IPv4
// address text, each zero-terminated in its field.
struct tZuvoCameraDevInfo {
    static constexpr int kIdentitySize = 32;
    static constexpr int kAddressSize = 32;

    unsigned char reserved[224];
    char deviceIdentity[kIdentitySize];
    char addressText[kAddressSize];
    unsigned char reserved2[4];
};
static_assert(sizeof(tZuvoCameraDevInfo) == 292, "device record layout");
static_assert(offsetof(tZuvoCameraDevInfo, deviceIdentity) == 224, "device identity at byte 224");
static_assert(offsetof(tZuvoCameraDevInfo, addressText) == 256, "address text at byte 256");

// Frame head record of ZuvoCameraImageProcess; nothing fills it.
struct tZuvoFrameHead {
    int reserved[8];
};

using ZuvoImageCallback = void (*)(cv::Mat image, void* user);
using ZuvoStatusCallback = void (*)(unsigned int state, unsigned int detail, void* user);
