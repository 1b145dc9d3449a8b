/*
 * Compares the two lengths and remembers just the last refused pair, so sizes that alternate are
 * logged at each change.
 */
#include "CameraCore/FrameFit.h"

#include <QtDebug>

bool FrameFit::fits(int length, int capacity)
{
    if (length <= capacity)
        return true;
    if (length != refusedLength_ || capacity != refusedCapacity_) {
        qCritical() << "camera frame of" << length << "bytes refused: the view's buffer holds" << capacity
                    << "bytes";
        refusedLength_ = length;
        refusedCapacity_ = capacity;
    }
    return false;
}
