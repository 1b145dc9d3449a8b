/*
 * Hands the parent to QTcpServer, so Qt's object tree owns it.
 */
#include "NetCore/CQTcpServer.h"

CQTcpServer::CQTcpServer(QObject* parent) : QTcpServer(parent) {}
