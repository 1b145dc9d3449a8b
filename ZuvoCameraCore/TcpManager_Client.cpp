/*
 * Wraps camera operations in request records, posts them over the manager's reactor and reads the
 * replies through ZuvoReply, except where the caller takes the raw reply. Synchronous operations
 * go through postSync and come back with a status or a result map. Asynchronous ones return at
 * once; of their replies, SlotRecvResponse_async passes on just the pictures whose task id is held
 * in _asyncTaskId. startReactor has to run first, since nothing is sent without a reactor.
 */
#include "ZuvoCameraCore/TcpManager_Client.h"

#include "ZuvoCameraCore/ZuvoReply.h"

#include <QDebug>
#include <QJsonValue>

const QString TcpManager_Client::kPathGetParams = QStringLiteral("/qesk2/camera/getparams");
const QString TcpManager_Client::kPathSetParams = QStringLiteral("/qesk2/camera/setparams");
const QString TcpManager_Client::kPathCommands = QStringLiteral("/qesk2/camera/commands");
const QString TcpManager_Client::kPathGetPic = QStringLiteral("/qesk2/camera/getpic");
const QString TcpManager_Client::kPathPostPic = QStringLiteral("/qesk2/camera/postpic");

namespace {
QJsonObject fromMap(const QVariantMap& map)
{
    QJsonObject o;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        o.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return o;
}
} // namespace

TcpManager_Client::TcpManager_Client() : TcpManager(ZAFT_CLIENT) {}

CTask_FormData TcpManager_Client::request(const QString& path, const QJsonObject* body)
{
    CTask_FormData req;
    req.url = path;
    if (body)
        req.jsonparts.insert(QStringLiteral("body"), *body);
    return req;
}

QJsonObject TcpManager_Client::pictureBody()
{
    QJsonObject body;
    body.insert(QStringLiteral("compulsive"), false);
    return body;
}

// Does not test _netcore itself: a caller must have checked it before posting.
bool TcpManager_Client::postSync(CTask_FormData& req, CTask_FormData& reply, int ms)
{
    return _netcore->post_sync(req, reply, ms);
}

bool TcpManager_Client::isConnect()
{
    if (!_netcore)
        return true;
    // Liveness is judged by a full parameter exchange, not by the socket state: the camera has to
    // answer within kRequestWaitMs, and the answer has to hold results.
    CTask_FormData req = request(kPathGetParams);
    CTask_FormData reply;
    if (!postSync(req, reply, kRequestWaitMs))
        return false;
    return ZuvoReply::hasResults(reply);
}

// The status covers the exchange alone: kNoReply when the post fails, otherwise 0, even if the
// reply had no table. found is cleared first, so the early returns leave it false.
int TcpManager_Client::fetchTable(QJsonObject& table, bool& found)
{
    found = false;
    if (!_netcore)
        return 0;
    CTask_FormData req = request(kPathGetParams);
    CTask_FormData reply;
    if (!postSync(req, reply, kRequestWaitMs))
        return kNoReply;
    found = ZuvoReply::table(reply, table);
    return 0;
}

int TcpManager_Client::act_getparams(QJsonObject& params)
{
    bool found = false;
    return fetchTable(params, found);
}

int TcpManager_Client::act_getparam(QString key, QVariantMap& params)
{
    Q_UNUSED(key); // the whole table comes back
    QJsonObject table;
    bool found = false;
    // Read into a local table, so the caller's params stay as they were unless a table was found.
    const int status = fetchTable(table, found);
    if (found)
        params = table.toVariantMap();
    return status;
}

// An empty map can mean no reactor, no reply or a reply without results; the caller cannot tell
// these apart.
QVariantMap TcpManager_Client::act_setparams(QVariantMap params)
{
    QVariantMap result;
    if (_netcore) {
        const QJsonObject body = fromMap(params);
        CTask_FormData req = request(kPathSetParams, &body);
        CTask_FormData reply;
        if (postSync(req, reply, kRequestWaitMs)) {
            result = ZuvoReply::result(reply);
            if (!result.isEmpty())
                qDebug() << req.url << "response:" << result;
        } else {
            qDebug() << req.url << "act_getParams work error!";
        }
    }
    qDebug() << "-----------------------------------------------";
    return result;
}

QVariantMap TcpManager_Client::act_Command(QVariantMap command)
{
    if (!_netcore)
        return QVariantMap();
    const QJsonObject body = fromMap(command);
    CTask_FormData req = request(kPathCommands, &body);
    CTask_FormData reply;
    if (!postSync(req, reply, kRequestWaitMs)) {
        qDebug() << req.url << "act_Command work error!";
        return QVariantMap();
    }
    qDebug() << req.url << "act_Command success!";
    return ZuvoReply::result(reply);
}

// The task id is not remembered, so SlotRecvResponse_async finds no match for the reply and drops
// it.
void TcpManager_Client::act_CommandAsync(QVariantMap command)
{
    if (!_netcore)
        return;
    const QJsonObject body = fromMap(command);
    CTask_FormData req = request(kPathCommands, &body);
    _netcore->post_async(req);
}

int TcpManager_Client::act_getPicture(cv::Mat& image, QJsonObject& imageHead, int timeout)
{
    if (!_netcore)
        return 0;
    const QJsonObject body = pictureBody();
    CTask_FormData req = request(kPathGetPic, &body);
    CTask_FormData reply;
    if (!postSync(req, reply, timeout))
        return kNoReply;
    ZuvoReply::picture(reply, image, imageHead);
    return 0;
}

// Hands back the undecoded reply. A missing reactor and a failed exchange both give kNoPicture.
int TcpManager_Client::act_getPicture_sync(CTask_FormData& reply, int timeout)
{
    if (!_netcore)
        return kNoPicture;
    const QJsonObject body = pictureBody();
    CTask_FormData req = request(kPathGetPic, &body);
    return postSync(req, reply, timeout) ? 0 : kNoPicture;
}

void TcpManager_Client::act_getPicture_async()
{
    if (!_netcore)
        return;
    const QJsonObject body = pictureBody();
    CTask_FormData req = request(kPathGetPic, &body);
    _netcore->post_async(req);
    // One id is held at a time: a second request before the first answer replaces it, and the
    // first picture is then dropped.
    _asyncTaskId = req.taskid;
}

void TcpManager_Client::SlotRecvResponse_async(CTask_FormData reply)
{
    // The empty test is needed because a reply without an id would otherwise equal the empty "none
    // pending" value.
    if (_asyncTaskId.isEmpty() || reply.taskid != _asyncTaskId)
        return;
    for (auto it = reply.imageparts.cbegin(); it != reply.imageparts.cend(); ++it)
        if (!it.value().empty())
            emit sigRecvPic(it.value());
    // Once cleared, a repeated reply with the same id is ignored.
    _asyncTaskId.clear();
}

void TcpManager_Client::SlotRecvRequest(CTask_FormData request)
{
    Q_UNUSED(request);
}
