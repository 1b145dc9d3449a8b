#pragma once
// The TCP socket of the network core; counts its live instances.

#include <QTcpSocket>

class CQTcpSocket : public QTcpSocket {
    Q_OBJECT
public:
    explicit CQTcpSocket(QObject* parent = nullptr);
    ~CQTcpSocket() override;
};
