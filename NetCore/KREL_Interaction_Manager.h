#pragma once
// The smart-camera node (role "C") of the KREL protocol: answers the IO box's
// heartbeat, need-repair and input-state messages, keeps the IO box's input
// word and the camera's commanded output word, sends that word to the IO box
// when this camera is its cell's main camera, keeps the cell configuration in
// "./camcfg.json", answers the configuration app's discover and modify-cells
// requests and, as main camera, keeps a table of its sub cameras.
//
// Frames are handled on the listener thread; timers and queued slots run on
// the node's own thread. The cell configuration and the sub-camera table are
// only read or written under cellMutex (readers take a copy); the IO words
// are atomic.

#include "NetCore/KrelProtocol.h"
#include "NetCore/UDP_Core.h"

#include <QMetaObject>
#include <QMutex>

#include <atomic>

class QTimer;

class KREL_Interaction_Manager : public UDP_Core {
    Q_OBJECT
public:
    KREL_Interaction_Manager();
    ~KREL_Interaction_Manager() override;

    std::atomic<int> inputReceived{0};   // input word of the last heartbeat or input-state message
    std::atomic<int> outputReceived{0};  // output word the IO box reported in its last heartbeat
    std::atomic<int> inputState{0};      // input word as this node publishes it
    std::atomic<int> outputState{0};     // output word this camera commands
    std::atomic<int> ioLastRecv{0};      // last accepted IO-box frame, 10 ms units modulo 1e9
    QMutex cellMutex;
    std::atomic<int> heartbeatCount{0};
    std::atomic<int> needRepairCount{0};
    QTimer* inputTimer = nullptr;
    QTimer* outputTimer = nullptr;

    static KREL_Interaction_Manager* __instance;
    // Creates the instance on first use, then asks the IO box for its state.
    static bool FlushIO();

    bool IsMainCamera();
    bool IOIsConnected();
    void Update_IOLastRecvMsg();
    void chgIO_OutputState(int bit, bool on);
    bool vivadozoera_send_a2c21_discover();
    bool setSubCamera_KREL(KREL_WorkCamera camera);
    QList<KREL_WorkCamera> getSubCamera_KREL();
    bool chkThroughPermit(const KREL_Procotol_Struct& Procotol);
    QString MakeCamCfg2Str(const KREL_Procotol_Struct& cfg);
    bool ParseStr2CamCfg(const QString& text, KREL_Procotol_Struct& cfg);
    void LoadCamCfg();
    void SaveCamCfg();
    static QString ChgIO_Int2ASCII(int word);
    static int ChgIO_ASCII2Int(const QString& bits);

    // Runs a member slot with the record on the node's own thread.
    template <class Node>
    void QueueRunSlot(void (Node::*slot)(KREL_Procotol_Struct), KREL_Procotol_Struct Procotol)
    {
        Node* self = static_cast<Node*>(this);
        emit sig_do_queueslotfunc(Procotol);
        QMetaObject::invokeMethod(
            this, [self, slot, Procotol] { (self->*slot)(Procotol); }, Qt::QueuedConnection);
    }

    // Where the node receives: on every card, requests on the camera port
    // (the card's address and its subnet's last-octet-255 address) and
    // answers to its own discovery on the app port. Returns the OR of the
    // addListen results.
    int listenOnCards();

    // Copies taken under cellMutex.
    KREL_Procotol_Struct cellConfig();
    KREL_WorkDevices workCameraTable();

public slots:
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override;
    void PrintRecvMsg(QString a, QString b) override;

    void do_req_s2c03_heartbeat(KREL_Procotol_Struct Procotol);
    void do_req_s2c04_needrepair(KREL_Procotol_Struct Procotol);
    void do_req_s2c05_inputstate(KREL_Procotol_Struct Procotol);
    void do_req_a2c21_discover(KREL_Procotol_Struct Procotol);
    void do_req_a2c22_modifycells(KREL_Procotol_Struct Procotol);
    void do_rsp_a2c21_discover(KREL_Procotol_Struct Procotol);
    void do_snd_c2s06_OutputIO();

signals:
    void sig_do_queueslotfunc(KREL_Procotol_Struct Procotol);
    void sigFlushIOTimer(QTimer* timer, int msec);
    void sig_chgIO_InputState(int io_inputs);
    void sig_do_req_s2c04_needrepair(KREL_Procotol_Struct Procotol);
    void sig_do_req_a2c22_modifycells(KREL_Procotol_Struct Procotol);

private:
    void TimerInput();
    void TimerOutput();
    void saveLocked();   // cellMutex held
    QString handleHeartbeat(const KrelFrame& frame, KREL_Procotol_Struct& p);
    QString handleNeedRepair(const KrelFrame& frame, KREL_Procotol_Struct& p);
    QString handleInputState(const KrelFrame& frame, KREL_Procotol_Struct& p);
    QString handleSubCameraAnswer(const KrelFrame& frame, KREL_Procotol_Struct& p);
    QString handleModifyCells(const KrelFrame& frame, KREL_Procotol_Struct& p);

    KREL_Procotol_Struct cell;      // the own cell configuration (cellMutex)
    KREL_WorkDevices workCameras;   // sub cameras known to the main camera (cellMutex)
};
