#pragma once
// The network camera's parameter table as the camera last sent it: one
// member per parameter, each an object {"value", "min", "max"}. Answers
// parameter queries and checks value types before a change is sent.

#include <QJsonObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Capability record of the camera; nothing fills it.
struct tZuvoCameraCapbility {
    int reserved[16] = {};
};

class CameraParam {
public:
    CameraParam() = default;

    int initParams(QJsonObject config);
    // Sets "expose" to {"value": 100, "min": 50, "max": 200}; other members stay.
    void genDefaultConfig();
    // 1 and value = the whole entry (as a map) when the table has name; else 0.
    int getParam(QString name, QVariant& value);
    int getParams(QStringList names, QVariantMap& values);
    // For each name the table has: values[name] = the whole entry (full) or
    // its "value" member (an invalid QVariant when it has none).
    void checkParams(QStringList names, QVariantMap& values, bool full);
    // Writes the values into the "value" member of the entries the table
    // has; other names are ignored.
    int setParams(QVariantMap params);
    // True when every value is an Int, a Double or a String.
    bool checkParamsType(QVariantMap params);
    int getCapability(tZuvoCameraCapbility* capability);

    QJsonObject _params;
};
