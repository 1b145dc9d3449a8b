#pragma once
// The network dialog of the settings screen: on the left the PC's network
// cards (link state and receive rate every second; editing one writes the
// card files and applies them), on the right the state of the remote-monitor
// link, its settings in "cnt_net/config.json" with the button that saves
// them and restarts the link, and a ping tool against an IPv4 address.

#include "widgets/CComp_DialogFrame.h"
#include "widgets/TextSlot.h"

#include <QFutureWatcher>
#include <QMap>
#include <QString>

#include "platform/SystemPort.h"

class EditIP;
class Edit;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;
class TextShowWidget;

class NetworkSettingDialog : public CComp_DialogFrame {
    Q_OBJECT
public:
    struct stuconfig {
        QString devicename;
        QString serveraddr;
        QString serverport = QStringLiteral("10432");
        bool device_worknetfunc = false;
        bool device_workvideo = false;
        QString videoapp_dir = QStringLiteral("/root/bin-ZAD/cnt_net/");
        QString workspace = QStringLiteral("/root/bin-ZAD/cnt_net/workspace/");
    };

    explicit NetworkSettingDialog(QWidget* parent);
    ~NetworkSettingDialog() override;

    bool ininconfig();
    const stuconfig& configuration() const { return config; }

    QMap<QString, QWidget*> cardItems;
    QCheckBox* netFuncBox = nullptr;
    QCheckBox* videoBox = nullptr;
    Edit* deviceNameEdit = nullptr;
    EditIP* serverAddrEdit = nullptr;
    QLabel* stateLabel = nullptr;
    TextShowWidget* pingView = nullptr;
    Edit* pingEdit = nullptr;
    QPushButton* pingButton = nullptr;
    QPushButton* applyButton = nullptr;
    QWidget* cardList = nullptr;

    static TextSlots textSlots();

public slots:
    void slotTimeout_ChKState();
    void slotTimeout_PPYState();
    void slotUpdateAll();
    void slotUpdatePPY();
    void slotPing();

signals:
    // A ping ended and its output is shown.
    void pingFinished();

private:
    void buildCardList(QWidget* parent, class QHBoxLayout* content);
    void buildLinkColumn(class QHBoxLayout* content);
    void stopPing();

    stuconfig config;
    QTimer* stateTimer = nullptr;
    QTimer* linkTimer = nullptr;
    QFutureWatcher<SystemResult>* pingWatch_ = nullptr;
    int pingRun_ = 0;
};
