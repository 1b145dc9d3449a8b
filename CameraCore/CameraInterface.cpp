/*
 * Converts between QString and the fixed-size text fields of a camera record, and holds the
 * interface's few non-pure members.
 */
#include "CameraCore/CameraInterface.h"

#include <cstring>

namespace {

QString zeroTerminated(const char* field, int size)
{
    const void* end = std::memchr(field, 0, size_t(size));
    const int length = end ? int(static_cast<const char*>(end) - field) : size;
    return QString::fromUtf8(field, length);
}

// Cut text to at most size - 1 bytes without splitting a UTF-8 sequence.
void storeText(char* field, int size, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    int length = qMin(bytes.size(), size - 1);
    // bytes[length] is the first byte cut off; a continuation byte there means a split character.
    // With size 4, "abé" is 61 62 C3 A9: length goes from 3 to 2 and "ab" is stored.
    while (length > 0 && length < bytes.size() && (uchar(bytes[length]) & 0xC0) == 0x80)
        --length;
    // Clears the tail of a longer earlier text and supplies the final zero.
    std::memset(field, 0, size_t(size));
    std::memcpy(field, bytes.constData(), size_t(length));
}

} // namespace

QString cameraInfo::identityText() const { return zeroTerminated(identity, kIdentitySize); }
QString cameraInfo::addressText() const { return zeroTerminated(address, kAddressSize); }
void cameraInfo::setIdentity(const QString& text) { storeText(identity, kIdentitySize, text); }
void cameraInfo::setAddress(const QString& text) { storeText(address, kAddressSize, text); }

CameraInterface::CameraInterface() = default;
CameraInterface::~CameraInterface() = default;

cameraInfo CameraInterface::getCameraInfo()
{
    return camInfo;
}
