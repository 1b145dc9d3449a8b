#pragma once
// The face store and recognition engine. One process-wide instance; the
// models are loaded when face login first needs them, so a missing model
// never keeps the monitor from starting.

#include <QObject>

class FaceFeatureData : public QObject {
    Q_OBJECT
public:
    FaceFeatureData();

    static FaceFeatureData* instance;
    // The instance, created when it does not exist yet.
    static FaceFeatureData* getInstance();
};
