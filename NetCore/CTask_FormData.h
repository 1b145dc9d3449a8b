#pragma once
// One message of the TCP message protocol: a request (non-empty url) or a
// reply (empty url) with its JSON parts, images and files, and the timing
// record of its task. A value type that travels through queued signals.

#include "NetCore/TcpTsk_Info.h"

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <opencv2/core/mat.hpp>

class CTask_FormData {
public:
    // Kinds of payload, as getTaskPkgType() returns them.
    enum PkgType { PkgNone = 0, PkgJson = 1, PkgImage = 2, PkgFile = 3 };

    CTask_FormData() = default;

    // 0 nothing to send, 1 JSON, 2 images, 3 file.
    int getTaskPkgType() const;

    QString method = QStringLiteral("POST");
    QString url;
    QString taskid;
    int sessionid = -1;      // sending: -1 every session, -2 none, else that session
    QMap<QString, QString> strparts;
    QMap<QString, QVariant> jsonparts;
    QMap<QString, cv::Mat> imageparts;
    QMap<QString, QByteArray> fileparts;
    TcpTsk_Info tskinfo;
};

Q_DECLARE_METATYPE(CTask_FormData)
