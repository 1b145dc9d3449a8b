/*
 * Hands out the process-wide record picture state, built on first use.
 */
#include "inspection/RecordPictures.h"

RecordPictures& recordPictures()
{
    static RecordPictures pictures;
    return pictures;
}
