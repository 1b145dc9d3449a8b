#pragma once
// The register server: answers a plant controller's Modbus/TCP requests for
// the monitor's production registers. The main window creates it early in
// its start-up and starts it listening.

#include <QHostAddress>
#include <QObject>

class TcpServer : public QObject {
    Q_OBJECT
public:
    TcpServer();

    // Starts serving on address:port; false (logged) when the network policy
    // does not permit the address.
    bool reAction(const QHostAddress& address, quint16 port);

    QHostAddress listeningAddress() const { return address_; }
    quint16 listeningPort() const { return port_; }

signals:
    void onRecvRequest();
    void modifyData();
    void readyToClose();

private:
    QHostAddress address_;
    quint16 port_ = 0;
};
