/*
 * Derives the payload kind from the filled maps: images together with files give PkgNone, no parts
 * at all PkgJson.
 */
#include "NetCore/CTask_FormData.h"

#include <QJsonObject>

int CTask_FormData::getTaskPkgType() const
{
    if (!imageparts.isEmpty())
        return fileparts.isEmpty() ? PkgImage : PkgNone;
    if (!fileparts.isEmpty())
        return PkgFile;
    if (jsonparts.isEmpty())
        return PkgJson;
    return jsonparts.first().userType() == QMetaType::QJsonObject ? PkgJson : PkgNone;
}
