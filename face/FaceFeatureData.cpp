#include "face/FaceFeatureData.h"

FaceFeatureData* FaceFeatureData::instance = nullptr;

FaceFeatureData::FaceFeatureData() = default;

FaceFeatureData* FaceFeatureData::getInstance()
{
    if (!instance)
        instance = new FaceFeatureData;
    return instance;
}
