#pragma once
// The listening server of the network core.

#include <QTcpServer>

class CQTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit CQTcpServer(QObject* parent = nullptr);

signals:
    void sigNewDescriptor(qintptr socketDescriptor);
};
