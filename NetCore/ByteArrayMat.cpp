/*
 * Wraps received bytes as a cv::Mat without copying the pixels. matOverBytes hangs a
 * heap-allocated QByteArray on the matrix's UMatData, and OpenCV calls the allocator's deallocate,
 * which drops that array, when the last header goes.
 */
#include "NetCore/ByteArrayMat.h"

#include <cstring>

namespace {

// Frees a picture's bytes by dropping its reference to the array.
class ByteArrayAllocator : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int, const int*, int, void*, size_t*, cv::AccessFlag, cv::UMatUsageFlags) const override
    {
        return nullptr; // pictures are only ever made by matOverBytes
    }
    bool allocate(cv::UMatData*, cv::AccessFlag, cv::UMatUsageFlags) const override { return false; }
    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        delete static_cast<QByteArray*>(u->userdata);
        delete u;
    }
};

const ByteArrayAllocator& allocator()
{
    static const ByteArrayAllocator a;
    return a;
}

} // namespace

cv::Mat matOverBytes(const QByteArray& owner, const char* pixels, int rows, int cols, int type)
{
    const size_t bytes = size_t(rows) * size_t(cols) * CV_ELEM_SIZE(type);
    const char* begin = owner.constData();
    // The first test keeps the offset from being negative before its cast. In a 12-byte array, 10
    // bytes at offset 6 end at 16 and are refused.
    const bool inside = pixels >= begin && size_t(pixels - begin) + bytes <= size_t(owner.size());
    if (rows <= 0 || cols <= 0 || !inside)
        return cv::Mat();
    // An array over foreign bytes (alloc 0) does not keep them alive.
    auto* kept = new QByteArray(owner);
    if (const_cast<QByteArray&>(owner).data_ptr()->alloc == 0) {
        *kept = QByteArray(begin, owner.size());
    }
    // The offset is applied to kept, whose buffer may be the private copy at another address.
    uchar* data = reinterpret_cast<uchar*>(const_cast<char*>(kept->constData() + (pixels - begin)));
    cv::Mat m(rows, cols, type, data);
    auto* u = new cv::UMatData(&allocator());
    u->data = u->origdata = data;
    u->size = bytes;
    // This one reference belongs to m; copies of the header add theirs.
    u->refcount = 1;
    u->userdata = kept;
    u->currAllocator = &allocator();
    u->flags = cv::UMatData::USER_ALLOCATED;
    m.u = u;
    m.allocator = const_cast<ByteArrayAllocator*>(&allocator());
    return m;
}
