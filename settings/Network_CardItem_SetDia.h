#pragma once
// The card dialog: static or automatic addressing, address, mask, gateway
// and DNS server, the priority mark and, for a Wi-Fi card, whether it is
// enabled, the network and its password. Confirm refuses a record that
// would cut the PC off or carry unsafe text into the card files, with the
// reason in the message box; the dialog then stays open.

#include "settings/NetCardInfo.h"
#include "widgets/CComp_DialogFrame.h"
#include "widgets/TextSlot.h"

class Network_CardItem_SetDia : public CComp_DialogFrame {
    Q_OBJECT
public:
    Network_CardItem_SetDia(stu_netinfo info, QWidget* parent);

    // The record as edited: the dialog's controls over the record it was given.
    stu_netinfo getNetINfo() const;

    static TextSlots textSlots();

public slots:
    void acceptDialog() override;

private:
    stu_netinfo info;
};
