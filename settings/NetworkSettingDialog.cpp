/*
 * Builds the network dialog: a scroll list with one item per network card, beside a column with
 * the link switches, device name, server address and a ping tool. Card data comes from
 * NetworkManager; an accepted edit goes back through writeCard, after which the items are
 * refreshed from the reloaded cards. The link settings live in `config`, filled from a JSON file
 * when the dialog opens and changed again only by the apply button. Two one-second timers poll
 * card activity and link state, while ping runs on a worker pool and a run counter decides whether
 * its result is still shown.
 */
#include "settings/NetworkSettingDialog.h"

#include "platform/JsonReader.h"
#include "records/RemoteLinkState.h"
#include "records/ZAF_NETMN.h"
#include "settings/NetCardCheck.h"
#include "settings/NetworkLabels.h"
#include "settings/NetworkManager.h"
#include "settings/NetworkTexts.h"
#include "settings/Network_CardItem.h"
#include "startup/DeviceHelpers.h"
#include "startup/Globals.h"
#include "widgets/CComp_DiaWait.h"
#include "widgets/C_Type_COM.h"
#include "widgets/Edit.h"
#include "widgets/EditIP.h"
#include "widgets/TextShowWidget.h"
#include "widgets/WarnBox.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

const char kWhere[] = "network dialog";

// Relative, so it is looked up from the working directory of the process.
const QString kConfigFile = QStringLiteral("./") + QStringLiteral("cnt_net/config.json");
// Limit handed to exec, in milliseconds. Four requests waiting 2 s each make 8 s, so an ordinary
// run ends well before it.
constexpr int kPingWaitMs = 15000;
// Rooms of the right column's texts, shared with the text-fit places below.
const QSize kStateLabel(340, 50);
// Includes the check box indicator; textSlots() subtracts that width to get the room left for the
// text.
const QSize kSwitchBox(460, 50);
const QSize kDeviceLabel(200, 50);
const QSize kServerTitle(160, 80);

} // namespace

// The order matters: the cards must be loaded before buildCardList() reads them, and ininconfig()
// must run before buildLinkColumn(), which copies `config` into the widgets.
NetworkSettingDialog::NetworkSettingDialog(QWidget* parent) : CComp_DialogFrame(QString(), parent)
{
    installNetworkTexts();
    setTitleText(tr_id(328));
    // Centres the 1280 x 960 dialog by subtracting half its size. On a 1920 x 1080 screen the
    // corner lands at 320, 60.
    setGeometry(gShowW / 2 - 640, gShowH / 2 - 480, 1280, 960);

    NetworkLabels::addCancelButton(this);

    auto* content = new QHBoxLayout;
    content->setSpacing(100);
    content->setContentsMargins(8, 20, 8, 0);

    NetworkManager* manager = NetworkManager::getInstance();
    manager->initnetcard(false);
    // Measures twice as often as stateTimer reads the result. The destructor switches it off
    // again.
    manager->NDSpeed_Touch(true, 500);

    buildCardList(contentWidget, content);

    stateTimer = new QTimer(this);
    connect(stateTimer, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_ChKState);
    stateTimer->start(1000);

    // The result is ignored on purpose: without a readable file the column shows the defaults of
    // `config`.
    ininconfig();
    buildLinkColumn(content);
    content->addStretch();
    contentWidget->setLayout(content);

    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setDefaultWgt(this, QString());
}

// Polling and measuring stop first. stopPing() then makes a pending result stale, and the wait
// blocks until the last started ping has ended, because stopPing() does not end the program
// itself.
NetworkSettingDialog::~NetworkSettingDialog()
{
    stateTimer->stop();
    linkTimer->stop();
    NetworkManager::getInstance()->NDSpeed_Touch(false, 500);
    stopPing();
    if (pingWatch_)
        pingWatch_->waitForFinished();
}

void NetworkSettingDialog::buildCardList(QWidget* parent, QHBoxLayout* content)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setMinimumWidth(700);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(C_Type_COM::getSlider());
    cardList = new QWidget(scroll);
    auto* list = new QVBoxLayout(cardList);
    list->setSpacing(10);
    // Height of the list: each item's minimum height plus the 10 pixels of layout spacing. Two
    // items of 120 give 260.
    int total = 0;
    const QMap<QString, stu_netinfo> cards = NetworkManager::getInstance()->readNetInfo();
    for (auto it = cards.begin(); it != cards.end(); ++it) {
        auto* item = new Network_CardItem(it.value(), cardList);
        // Queued, so the slot runs from the event loop after the item has finished emitting. The
        // slot may open a modal box and reloads this very item. sender() still names the item in a
        // queued call.
        connect(item, &Network_CardItem::sigUpdateAll, this, &NetworkSettingDialog::slotUpdateAll,
                Qt::QueuedConnection);
        list->addWidget(item);
        total += item->minimumHeight() + 10;
        // Keyed by card name, the key under which slotTimeout_ChKState() looks up speeds and
        // slotUpdateAll() the reloaded cards.
        cardItems.insert(it.key(), item);
    }
    list->addStretch();
    // The scroll area does not resize its widget by default, so the list needs its full size set
    // here to be scrollable.
    cardList->setFixedSize(800, total);
    scroll->setWidget(cardList);
    content->addWidget(scroll);
}

void NetworkSettingDialog::buildLinkColumn(QHBoxLayout* content)
{
    auto* column = new QVBoxLayout;
    column->setSpacing(10);

    auto* stateRow = new QHBoxLayout;
    stateLabel = new QLabel(contentWidget);
    stateLabel->setObjectName(QStringLiteral("lab_showstate"));
    stateLabel->setStyleSheet(QStringLiteral("QLabel{outline:0px;border:none;font-size:20px;color:lightblue;}"));
    stateLabel->setFixedSize(kStateLabel);
    stateLabel->setWordWrap(true);
    stateRow->addWidget(stateLabel);
    applyButton = new QPushButton(contentWidget);
    applyButton->setIcon(QIcon(QStringLiteral("./images/Rotate.png")));
    applyButton->setFixedSize(100, 50);
    applyButton->setIconSize(QSize(60, 40));
    applyButton->setStyleSheet(QStringLiteral(
        "QPushButton{outline:0px;border:none;font-size:32px;color:white;background-color:rgb(110,110,110)}"
        "QPushButton:pressed{color:#ffffff;background:#f1c232;}"));
    connect(applyButton, &QPushButton::clicked, this, &NetworkSettingDialog::slotUpdatePPY);
    stateRow->addWidget(applyButton);
    stateRow->addStretch();
    column->addLayout(stateRow);

    netFuncBox = new QCheckBox(tr_id(598), contentWidget);
    // Toggling a switch has no effect by itself; slotUpdatePPY() reads both boxes when the apply
    // button is pressed.
    netFuncBox->setChecked(config.device_worknetfunc);
    NetworkLabels::fit(netFuncBox, kSwitchBox);
    column->addWidget(netFuncBox);
    videoBox = new QCheckBox(tr_id(599), contentWidget);
    videoBox->setChecked(config.device_workvideo);
    NetworkLabels::fit(videoBox, kSwitchBox);
    column->addWidget(videoBox);

    auto* nameRow = new QHBoxLayout;
    auto* nameLabel = new QLabel(tr_id(600), contentWidget);
    NetworkLabels::fit(nameLabel, kDeviceLabel);
    nameRow->addWidget(nameLabel);
    deviceNameEdit = new Edit(6, contentWidget, 1);
    deviceNameEdit->setMaximumWidth(200);
    deviceNameEdit->setText(config.devicename);
    nameRow->addWidget(deviceNameEdit);
    nameRow->addStretch();
    column->addLayout(nameRow);

    serverAddrEdit = new EditIP(tr_id(602), 0, contentWidget);
    serverAddrEdit->setAddress(config.serveraddr);
    NetworkLabels::fit(serverAddrEdit->titleLabel(), kServerTitle);
    column->addWidget(serverAddrEdit);

    linkTimer = new QTimer(this);
    connect(linkTimer, &QTimer::timeout, this, &NetworkSettingDialog::slotTimeout_PPYState);
    linkTimer->start(1000);
    // Fills the label at once instead of leaving it empty for the first second.
    slotTimeout_PPYState();

    pingView = new TextShowWidget(this);
    pingView->hide();
    // Hiding the view drops the result of a ping that is still running.
    connect(pingView, &TextShowWidget::sigHideWidget, this, &NetworkSettingDialog::stopPing);

    auto* pingRow = new QHBoxLayout;
    pingButton = new QPushButton(QStringLiteral("Ping"), contentWidget);
    pingButton->setFixedSize(150, 50);
    pingButton->setStyleSheet(
        QStringLiteral("outline:0px;border:none;font-size:32px;color:white;background-color:#00BCD4;"));
    connect(pingButton, &QPushButton::clicked, this, &NetworkSettingDialog::slotPing);
    pingRow->addWidget(pingButton);
    pingEdit = new Edit(6, contentWidget, 1);
    pingEdit->setFixedSize(400, 50);
    pingEdit->setText(serverAddrEdit->getAddress());
    pingRow->addWidget(pingEdit);
    pingRow->addStretch();
    column->addLayout(pingRow);
    // The ping target follows the server address: each change there replaces whatever was typed
    // into the ping field.
    connect(serverAddrEdit, &EditIP::textchange, pingEdit,
            [this](const QString&) { pingEdit->setText(serverAddrEdit->getAddress()); });

    column->addStretch();
    content->addLayout(column);
}

// Returns false when the file cannot be opened or parsed, leaving `config` untouched. A key that
// is absent or of another JSON type keeps its current value, so a 1 in place of true is ignored.
bool NetworkSettingDialog::ininconfig()
{
    QFile f(kConfigFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const JsonReader::Result json = JsonReader::read(f.readAll());
    if (!json.ok()) {
        qWarning().noquote() << kConfigFile << "cannot be read:" << json.error;
        return false;
    }
    const QJsonObject o = json.object();
    if (o.value(QStringLiteral("devicename")).isString())
        config.devicename = o.value(QStringLiteral("devicename")).toString();
    if (o.value(QStringLiteral("serveraddr")).isString())
        config.serveraddr = o.value(QStringLiteral("serveraddr")).toString();
    if (o.value(QStringLiteral("device_worknetfunc")).isBool())
        config.device_worknetfunc = o.value(QStringLiteral("device_worknetfunc")).toBool();
    if (o.value(QStringLiteral("device_workvideo")).isBool())
        config.device_workvideo = o.value(QStringLiteral("device_workvideo")).toBool();
    return true;
}

// Takes the widgets' values into `config`, stores them, then hands the two switches to the link
// before starting it.
void NetworkSettingDialog::slotUpdatePPY()
{
    config.device_worknetfunc = netFuncBox->isChecked();
    config.device_workvideo = videoBox->isChecked();
    config.devicename = deviceNameEdit->text();
    config.serveraddr = serverAddrEdit->getAddress();
    const stuconfig c = config;
    updateLinkConfig([&c](QJsonObject& o) {
        o.insert(QStringLiteral("device_worknetfunc"), c.device_worknetfunc);
        o.insert(QStringLiteral("device_workvideo"), c.device_workvideo);
        o.insert(QStringLiteral("devicename"), c.devicename);
        o.insert(QStringLiteral("serveraddr"), c.serveraddr);
        o.insert(QStringLiteral("serverport"), c.serverport);
        // These two have no widget here, so a value already in the file wins and `config` only
        // fills a gap.
        if (!o.contains(QStringLiteral("videoapp_dir")))
            o.insert(QStringLiteral("videoapp_dir"), c.videoapp_dir);
        if (!o.contains(QStringLiteral("workspace")))
            o.insert(QStringLiteral("workspace"), c.workspace);
    });
    ZAF_NETMN* link = ZAF_NETMN::getInstance();
    link->setWorkTask(config.device_worknetfunc, config.device_workvideo);
    link->InitStart();
}

void NetworkSettingDialog::slotTimeout_ChKState()
{
    const QMap<QString, stu_speedinfo> speeds = NetworkManager::getInstance()->speedInfo();
    for (auto it = speeds.begin(); it != speeds.end(); ++it) {
        // A measured interface without an item in the list yields null here and is skipped.
        if (auto* item = qobject_cast<Network_CardItem*>(cardItems.value(it.key()))) {
            item->chgHardWare(it->active);
            item->updateSpeed(it->speed);
        }
    }
}

void NetworkSettingDialog::slotTimeout_PPYState()
{
    stateLabel->setText(tr_id(ZAF_NETMN::getInstance()->stateTextId()));
}

// Writes the edited card, applies it and refreshes the list. A refusal shows its text and ends
// here, with the card files unchanged and the script not run.
void NetworkSettingDialog::slotUpdateAll()
{
    // The card item whose edit was accepted: only its card is written.
    auto* edited = qobject_cast<Network_CardItem*>(sender());
    // sender() is null when the slot is called directly rather than through a signal.
    if (!edited) {
        qWarning() << "network dialog: no edited card to write";
        return;
    }
    NetworkManager* manager = NetworkManager::getInstance();
    const stu_netinfo card = edited->cardInfo();
    if (const int refused = manager->writeCard(card)) {
        WarnBox box(nullptr);
        box.setText(cardRefusal(card.name, refused));
        box.exec();
        return;
    }
    // Forced, so the card script runs and applies the new settings even though the wired file
    // exists.
    manager->initnetcard(true);
    const QMap<QString, stu_netinfo> fresh = manager->readNetInfo();
    // Every item is refreshed, not just the edited one, since the priority rule in writeCard() can
    // change other cards too. A card missing from the reload keeps its old display, and a new one
    // gets no item until the dialog is reopened.
    for (auto it = cardItems.begin(); it != cardItems.end(); ++it) {
        auto* item = qobject_cast<Network_CardItem*>(it.value());
        if (item && fresh.contains(it.key()))
            item->reload_information(fresh.value(it.key()));
    }
    update();
}

// Checks the target, then runs ping on a worker thread so the dialog stays responsive. The output
// appears in one piece when the program has ended.
void NetworkSettingDialog::slotPing()
{
    const QString target = pingEdit->text().trimmed();
    if (const int refused = NetCardCheck::checkPingTarget(target)) {
        WarnBox box(nullptr);
        box.setText(tr_id(refused));
        box.exec();
        return;
    }
    stopPing();
    // The view is a child of the dialog, so the button's corner is mapped to dialog coordinates.
    // With the button 50 high, the view starts 120 pixels below its top edge.
    pingView->move(pingButton->mapTo(this, QPoint(0, 0)) + QPoint(0, pingButton->height() + 70));
    pingView->textBrowser()->clear();
    pingView->show();
    pingView->raise();
    const int run = ++pingRun_;
    if (!pingWatch_)
        pingWatch_ = new QFutureWatcher<SystemResult>(this);
    // The watcher is reused, so the handler of the previous run is removed first; otherwise one
    // more would pile up with each ping. The new one is connected before setFuture() so that a
    // quick finish is not missed.
    pingWatch_->disconnect(this);
    connect(pingWatch_, &QFutureWatcherBase::finished, this, [this, run] {
        if (run != pingRun_)
            return; // closed or replaced meanwhile
        QString out = QString::fromUtf8(pingWatch_->result().output);
        // append() starts a new paragraph itself, so a final newline would leave an empty line.
        if (out.endsWith(QLatin1Char('\n')))
            out.chop(1);
        pingView->textBrowser()->append(out);
        emit pingFinished();
    });
    // Four echo requests, two seconds each at most: the program ends by itself.
    pingWatch_->setFuture(QtConcurrent::run(&CComp_DiaWait::workPool(), [target] {
        // Runs on the worker thread and uses only its own copy of the target, no widget.
        return SystemPort::instance().exec(QStringLiteral("ping"),
                                           {QStringLiteral("-c"), QStringLiteral("4"), QStringLiteral("-W"),
                                            QStringLiteral("2"), target},
                                           kPingWaitMs);
    }));
}

// Makes the current run stale and empties the view. The ping program is not ended; it runs out by
// itself and its result is ignored.
void NetworkSettingDialog::stopPing()
{
    ++pingRun_;
    if (pingView)
        pingView->textBrowser()->clear();
}

// Lists the places of this dialog where translated text must fit, with their room and text ids.
// Ids and sizes have to match what buildLinkColumn() sets; the 20 for the link state is the font
// size in that label's style sheet.
TextSlots NetworkSettingDialog::textSlots()
{
    using NetworkLabels::labelSlot;
    const QSize switchText(kSwitchBox.width() - NetworkLabels::kIndicatorWidth, kSwitchBox.height());
    return NetworkLabels::cancelSlots(QLatin1String(kWhere)) +
           NetworkLabels::lineSlots(QStringLiteral("%1: link switches").arg(kWhere), switchText, {598, 599},
                                    NetworkLabels::kPixelSize) +
           TextSlots{
               labelSlot(QStringLiteral("network dialog: link state"), kStateLabel,
                         {603, 604, 605, 606, 607, kTextHelperSilent}, 20),
               labelSlot(QStringLiteral("network dialog: device id"), kDeviceLabel, {600}),
               labelSlot(QStringLiteral("network dialog: server address"), kServerTitle, {602}),
           };
}
