#pragma once
// Request client of the network smart camera over one client connection:
// parameters, commands and pictures on the camera's request paths. Each
// synchronous operation waits for its reply in a nested event loop of the
// calling thread. Replies are read by ZuvoReply.

#include "ZuvoCameraCore/TcpManager.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

class TcpManager_Client : public TcpManager {
    Q_OBJECT
public:
    static constexpr int kRequestWaitMs = 1000;
    // Results of the int operations.
    static constexpr int kNoReply = -12;
    static constexpr int kNoPicture = -1;

    static const QString kPathGetParams;
    static const QString kPathSetParams;
    static const QString kPathCommands;
    static const QString kPathGetPic;
    static const QString kPathPostPic;

    TcpManager_Client();

    bool isConnect();
    int act_getparams(QJsonObject& params);
    int act_getparam(QString key, QVariantMap& params);
    QVariantMap act_setparams(QVariantMap params);
    QVariantMap act_Command(QVariantMap command);
    // Sends the command without waiting for its reply (no event loop runs);
    // the reply is dropped when it comes.
    void act_CommandAsync(QVariantMap command);
    int act_getPicture(cv::Mat& image, QJsonObject& imageHead, int timeout);
    int act_getPicture_sync(CTask_FormData& reply, int timeout);
    void act_getPicture_async();

    // Task id of the pending asynchronous picture request; empty when none.
    QString _asyncTaskId;

    // The request record of a path, with the body as part "body" when given.
    static CTask_FormData request(const QString& path, const QJsonObject* body = nullptr);
    static QJsonObject pictureBody();

signals:
    void sigRecvPic(cv::Mat image);

public slots:
    void SlotRecvResponse_async(CTask_FormData reply) override;
    void SlotRecvRequest(CTask_FormData request) override;

private:
    // The getparams round trip; found tells whether the reply had a JSON part.
    int fetchTable(QJsonObject& table, bool& found);
    bool postSync(CTask_FormData& req, CTask_FormData& reply, int ms);
};
