/*
 * Raises a shared counter on construction and lowers it on destruction.
 */
#include "NetCore/CQTcpSocket.h"

#include "NetCore/zaf_debugreport.h"

CQTcpSocket::CQTcpSocket(QObject* parent) : QTcpSocket(parent)
{
    ++zaf_debugreport::remainSocket;
}

CQTcpSocket::~CQTcpSocket()
{
    --zaf_debugreport::remainSocket;
}
