#pragma once
// One network card in the network dialog's list: name, hardware address,
// addresses, description, priority and disabled marks, a green or red bar
// for the link state and the receive rate. Its modify button opens the card
// dialog; an accepted edit asks the network dialog, a moment later, to write
// and apply all cards (sigUpdateAll).

#include "settings/NetCardInfo.h"

#include <QWidget>

class QLabel;
class QPushButton;

class Network_CardItem : public QWidget {
    Q_OBJECT
public:
    Network_CardItem(stu_netinfo info, QWidget* parent);

    const stu_netinfo& cardInfo() const { return info; }
    QPushButton* modifyButton() const { return modify_; }
    QLabel* speedText() const { return speedLabel; }

    void chgHardWare(bool active);
    void updateSpeed(const QString& text);

signals:
    void sigUpdateAll();

public slots:
    void reload_information(stu_netinfo record);
    void slotChgCardInfo();

private:
    QLabel* label(const char* name) const;

    stu_netinfo info;
    QLabel* speedLabel = nullptr;
    QPushButton* modify_ = nullptr;
};
