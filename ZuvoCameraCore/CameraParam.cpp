/*
 * Answers queries on the parameter table _params and changes its entries in memory; nothing here
 * talks to the camera. Names missing from the table are skipped, and getParam reports them with 0.
 * setParams does not call checkParamsType, so a caller that needs the type check runs it first.
 */
#include "ZuvoCameraCore/CameraParam.h"

#include <QJsonValue>

namespace {
const QString kValue = QStringLiteral("value");
}

int CameraParam::initParams(QJsonObject config)
{
    Q_UNUSED(config);
    return 1;
}

void CameraParam::genDefaultConfig()
{
    QJsonObject expose;
    expose.insert(kValue, 100);
    expose.insert(QStringLiteral("min"), 50);
    expose.insert(QStringLiteral("max"), 200);
    _params.insert(QStringLiteral("expose"), expose);
}

int CameraParam::getParam(QString name, QVariant& value)
{
    if (!_params.contains(name))
        return 0;
    value = _params.value(name).toObject().toVariantMap();
    return 1;
}

int CameraParam::getParams(QStringList names, QVariantMap& values)
{
    for (const QString& name : qAsConst(names))
        if (_params.contains(name))
            values[name] = _params.value(name).toObject().toVariantMap();
    return 1;
}

void CameraParam::checkParams(QStringList names, QVariantMap& values, bool full)
{
    for (const QString& name : qAsConst(names)) {
        if (!_params.contains(name))
            continue;
        const QJsonObject entry = _params.value(name).toObject();
        if (full)
            values[name] = entry.toVariantMap();
        else
            values[name] = entry.contains(kValue) ? entry.value(kValue).toVariant() : QVariant();
    }
}

int CameraParam::setParams(QVariantMap params)
{
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        if (!_params.contains(it.key()))
            continue;
        // entry is a copy, so the changed object has to be inserted again to reach _params. Its
        // min and max are kept but not compared with the new value.
        QJsonObject entry = _params.value(it.key()).toObject();
        entry.insert(kValue, QJsonValue::fromVariant(it.value()));
        _params.insert(it.key(), entry);
    }
    return 1;
}

bool CameraParam::checkParamsType(QVariantMap params)
{
    bool ok = true;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        // The exact type counts: a bool or a qlonglong fails although it could be converted to
        // int. An empty map passes.
        const int type = it.value().userType();
        if (type != QMetaType::Int && type != QMetaType::Double && type != QMetaType::QString)
            ok = false;
    }
    return ok;
}

int CameraParam::getCapability(tZuvoCameraCapbility* capability)
{
    Q_UNUSED(capability);
    return 1;
}
