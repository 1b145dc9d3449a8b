#include "records/RegisterFeed.h"

#include "mainwindow/ViZiDorivo.h"
#include "platform/NetPolicy.h"
#include "records/ModbusRegisters.h"
#include "records/TcpServer.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <algorithm>
#include <iterator>

RegisterFeed::RegisterFeed(ViZiDorivoBase* window) : QObject(window), window_(window)
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(window->thread());
    if (dispatcher) {
        // awake: each pass begins (also in loops that process events without
        // waiting); aboutToBlock: the loop has nothing left and goes to sleep.
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, &RegisterFeed::publish, Qt::DirectConnection);
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &RegisterFeed::publish,
                Qt::DirectConnection);
    }
    publish();
}

void RegisterFeed::publish()
{
    const int state[3] = {window_->cyclePhase, window_->showState, window_->currentDetect};
    if (std::equal(std::begin(state), std::end(state), std::begin(published_)))
        return;
    std::copy(std::begin(state), std::end(state), std::begin(published_));
    ModbusRegisters::instance().publishState(state[0], state[1], state[2]);
}

QSharedPointer<TcpServer> RegisterFeed::start(ViZiDorivo* window)
{
    new RegisterFeed(window);
    auto server = QSharedPointer<TcpServer>::create();
    // The counters are zero already; the counter file follows on the GUI thread.
    QObject::connect(server.data(), &TcpServer::modifyData, window, &ViZiDorivo::CountWrite, Qt::QueuedConnection);
    const NetPolicy& policy = NetPolicy::instance();
    server->reAction(policy.modbusAddress, policy.modbusPort);
    return server;
}
