/*
 * Returns the stored pause and doubles it for next time: 640 becomes 1000, not 1280.
 */
#include "face/GrabBackoff.h"

#include <algorithm>

int GrabBackoff::failed()
{
    const int pause = nextMs_;
    nextMs_ = std::min(2 * nextMs_, kLongestMs);
    return pause;
}
