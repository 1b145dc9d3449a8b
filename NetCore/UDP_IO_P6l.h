#pragma once
// The IO-box participant of the KREL protocol: holds an 8-bit input word and
// an 8-bit output word, keeps a heartbeat with its main camera while the
// camera answers, broadcasts need-repair requests while it is silent (and
// switches every output off), reports input changes, takes output words from
// the camera and answers the configuration app. Its binding to the main
// camera is kept in "./iocfg.json".
//
// Frames are handled on the listener thread; the four timers run on the
// node's own thread. The binding is read and written under the node's mutex,
// the words and the last-heard time are atomic.

#include "NetCore/KrelProtocol.h"
#include "NetCore/UDP_Core.h"

#include <QMutex>

#include <atomic>

class QTimer;

class UDP_IO_P6l : public UDP_Core {
    Q_OBJECT
public:
    explicit UDP_IO_P6l(QObject* parent = nullptr);
    ~UDP_IO_P6l() override;

    // Sets or clears one input bit (0 to 7) and reports the word 1 ms later.
    void chgInput(int bit, bool on);
    bool chkThroughPermit(const KREL_Procotol_IO& frame);
    void LoadIOCfg();
    void SaveIOCfg();

    static QString ChgIO_Int2ASCII(int word);
    static int ChgIO_ASCII2Int(const QString& bits);

    // 0 no main camera bound, 1 bound but silent, 2 answering (-1 before loading).
    int linkState() const { return linkState_; }
    int inputWord() const { return input_; }
    int outputWord() const { return output_; }
    // The binding: param1 = main camera uuid, param2 = its address.
    KREL_Procotol_IO binding() const;

public slots:
    QString AnalysisRecvMessage(sockaddr_in saclient, const QByteArray& recvbuf) override;

    void do_req_a2s01_discover(KREL_Procotol_IO Procotol);
    void do_req_a2s02_modifycells(KREL_Procotol_IO Procotol);
    void do_rsp_s2c03_heartbeat(KREL_Procotol_IO Procotol);
    void do_rsp_s2c04_needrepair(KREL_Procotol_IO Procotol);
    void do_req_c2s06_output(KREL_Procotol_IO Procotol);
    void do_req_a2s07_getallstate(KREL_Procotol_IO Procotol);
    void do_snd_s2c03_heartbeat();
    void do_snd_s2c04_needrepair();
    void do_snd_s2c05_input();

    // Timer ticks: heartbeat (300 ms), repair check (1000 ms), input report
    // and output apply (1 ms after a change).
    void TimerHeartbeat();
    void TimerRepair();
    void TimerInputReport();
    void TimerOutputApply();

signals:
    void sigFlushTimer(QTimer* timer, int msec);
    void sigOutputChged(int output_state);
    void rsv_S4();

private:
    bool heardRecently(qint64 nowMs) const;
    void bindTo(const QString& uuid, const QString& address);   // takes the mutex
    void saveLocked();                                          // mutex held

    mutable QMutex mutex_;                 // guards binding_ and the file
    KREL_Procotol_IO binding_;
    std::atomic<int> linkState_{-1};
    std::atomic<qint64> lastHeardMs_{0};   // monotonic ms; 0 never heard
    std::atomic<int> input_{0};
    std::atomic<int> output_{0};
    bool lastcnt_ = false;                 // heard at the previous heartbeat tick
    QTimer* heartbeatTimer_ = nullptr;
    QTimer* repairTimer_ = nullptr;
    QTimer* inputTimer_ = nullptr;
    QTimer* outputTimer_ = nullptr;
};
