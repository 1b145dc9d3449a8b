/*
 * Shows one network card as a fixed-size tile and runs the dialog that edits it. The record in
 * info is the item's only state: the constructor lays the labels out from it, and
 * reload_information replaces it and refreshes them. An edit goes the other way, from the dialog's
 * controls into info, and is then announced by sigUpdateAll. The name of the preferred card is
 * shared through NetworkManager's priorityCard.
 */
#include "settings/Network_CardItem.h"

#include "settings/NetworkManager.h"
#include "settings/NetworkTexts.h"
#include "settings/Network_CardItem_SetDia.h"
#include "startup/Globals.h"
#include "widgets/KitGlobals.h"
#include "widgets/MApplication.h"
#include "widgets/NumberInput.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char kPlainLabel[] = "QLabel{outline:0px;border:none;font-size:15px;color:white;}";
// The bar belongs to the item alone, not to the widgets inside it.
const char kBarGreen[] =
    "Network_CardItem{border-style:solid;background-color:rgb(110,110,110);border: 0px;border-left: 10px solid green;}";
const char kBarRed[] =
    "Network_CardItem{border-style:solid;background-color:rgb(110,110,110);border: 0px;border-left: 10px solid red;}";
constexpr Qt::Alignment kRowAlign = Qt::Alignment(0x85);

// The object name is the key by which reload_information finds the label again, so it has to match
// the string used there.
QLabel* plainLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(QLatin1String(kPlainLabel));
    return l;
}

// An empty text stands for an unmarked card. The label keeps its fixed size either way, so the row
// does not shift when the mark changes.
QString priorityText(bool priority)
{
    return priority ? tr_id(kTextNetPreferred) : QString();
}

} // namespace

// The record is moved into info, so everything below has to read info; the parameter no longer
// holds the values.
Network_CardItem::Network_CardItem(stu_netinfo record, QWidget* parent) : QWidget(parent), info(std::move(record))
{
    installNetworkTexts();
    setFixedSize(680, 120);
    // A QWidget subclass without its own paintEvent draws no style sheet background or border
    // unless this attribute is set; without it the coloured bar would not appear.
    setAttribute(Qt::WA_StyledBackground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 0, 10, 0);
    outer->setSpacing(5);
    auto* inner = new QWidget(this);
    inner->setMinimumWidth(620);
    outer->addWidget(inner);
    auto* body = new QHBoxLayout(inner);
    body->setSpacing(10);
    body->setContentsMargins(30, 0, 0, 0);

    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->setAlignment(kRowAlign);

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(20);
    if (info.iswifi) {
        auto* wifi = new QLabel(inner);
        wifi->setFixedSize(40, 40);
        wifi->setAlignment(Qt::AlignCenter);
        wifi->setPixmap(QPixmap(QStringLiteral("./images/wifi.png")));
        row1->addWidget(wifi);
    }
    auto* name = new QLabel(info.name, inner);
    name->setMinimumWidth(300);
    name->setStyleSheet(
        QStringLiteral("QLabel{outline:0px;border:none;font-weight:bold;font-size:30px;color:lightblue;}"));
    row1->addWidget(name);
    auto* mac = plainLabel(info.mac, "labmac", inner);
    mac->setMaximumWidth(150);
    row1->addWidget(mac);
    speedLabel = new QLabel(inner);
    speedLabel->setMinimumWidth(80);
    speedLabel->setAlignment(kRowAlign);
    speedLabel->setStyleSheet(QStringLiteral("QLabel{outline:0px;border:none;font-size:15px;color:lightblue;}"));
    row1->addWidget(speedLabel);
    row1->addStretch();

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(20);
    row2->addWidget(plainLabel(info.address, "labip", inner));
    row2->addWidget(plainLabel(info.netmask, "labmask", inner));
    row2->addWidget(plainLabel(info.gateway, "labroute", inner));
    row2->addStretch();

    auto* row3 = new QHBoxLayout;
    QLabel* tip = plainLabel(info.shownDescribe(), "labtip", inner);
    tip->setMaximumWidth(400);
    // The description is hidden in language 3 but still created, because reload_information sets
    // its text in every language.
    tip->setVisible(gLan != 3);
    row3->addWidget(tip);
    row3->addStretch();
    QLabel* priority = plainLabel(priorityText(info.ispriority), "labpriority", inner);
    priority->setFixedSize(80, 15);
    row3->addWidget(priority);

    column->addLayout(row1);
    column->addLayout(row2);
    column->addLayout(row3);
    body->addStretch();
    body->addLayout(column);
    body->addStretch();

    auto* use = new QLabel(inner);
    use->setObjectName(QStringLiteral("labuse"));
    use->setFixedSize(60, 60);
    use->setAlignment(Qt::AlignCenter);
    use->setPixmap(QPixmap(QStringLiteral("./images/error.png")));
    // The mark for a disabled card is always created and only hidden, so that reload_information
    // can switch it later.
    use->setVisible(!info.use);
    body->addWidget(use);

    modify_ = new QPushButton(inner);
    modify_->setIcon(QIcon(QStringLiteral("./images/modify.png")));
    modify_->setFixedSize(60, 60);
    modify_->setIconSize(QSize(40, 40));
    modify_->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:rgb(110,110,110)}"
        "QPushButton:pressed{color:#ffffff;background:#f1c232;}"));
    // The queued connection lets the button finish handling its release before the slot opens a
    // modal dialog with an event loop of its own.
    connect(modify_, &QPushButton::released, this, &Network_CardItem::slotChgCardInfo, Qt::QueuedConnection);
    body->addWidget(modify_);

    // One name is shared by all items: if several records carry the mark, the item built last sets
    // it.
    if (info.ispriority)
        NetworkManager::getInstance()->priorityCard = info.name;
    // The bar starts red and turns green only when chgHardWare(true) is called.
    chgHardWare(false);
}

QLabel* Network_CardItem::label(const char* name) const
{
    return findChild<QLabel*>(QLatin1String(name));
}

void Network_CardItem::chgHardWare(bool active)
{
    setStyleSheet(QLatin1String(active ? kBarGreen : kBarRed));
    update();
}

void Network_CardItem::updateSpeed(const QString& text)
{
    speedLabel->setText(text);
    update();
}

// Refreshes the labels that show editable values or the description. The card's name, hardware
// address and Wi-Fi picture stay as built, so the record has to belong to the same card. The
// labels are used without a null check: renaming one in the constructor means renaming it here.
void Network_CardItem::reload_information(stu_netinfo record)
{
    info = std::move(record);
    label("labip")->setText(info.address);
    label("labmask")->setText(info.netmask);
    label("labroute")->setText(info.gateway);
    label("labtip")->setText(info.shownDescribe());
    label("labuse")->setVisible(!info.use);
    label("labpriority")->setText(priorityText(info.ispriority));
    update();
}

// Edits a copy of info in a modal dialog and takes the result over only when it was accepted. The
// labels keep the old values until reload_information is called.
void Network_CardItem::slotChgCardInfo()
{
    QWidget* host = gpNetDialog.data();
    auto* dialog = new Network_CardItem_SetDia(info, host);
    // Centres the dialog on the host: for a host 1200 wide and a dialog 800 wide, x is 200.
    // Without a host the dialog has no parent and is not moved.
    if (host)
        dialog->move((host->width() - dialog->width()) / 2, (host->height() - dialog->height()) / 2);
    const int result = dialog->exec();
    if (gpNumPad) {
        // The pad was placed for this card's dialog: the next edit makes a new one.
        gpNumPad->close();
        // Deletion waits for the event loop, so the shared pointer is cleared at once to keep
        // others from using the closed pad.
        gpNumPad->deleteLater();
        gpNumPad = nullptr;
    }
    if (result == QDialog::Accepted) {
        // The values are read from the dialog's controls, so this has to come before the dialog is
        // deleted.
        info = dialog->getNetINfo();
        if (info.ispriority)
            NetworkManager::getInstance()->priorityCard = info.name;
    }
    // The result was kept in a local variable because it is tested again after the deletion.
    delete dialog;
    if (result == QDialog::Accepted)
        QTimer::singleShot(100, this, &Network_CardItem::sigUpdateAll);
    if (MApplication::_instance)
        MApplication::_instance->manualStopTscTimeup();
}
